// CImage over our GDI: a 32-bit DIB section, with the colour indices and table of an indexed picture kept beside it.
#include "atlimage.h"

#include <QFile>

#include <cstring>
#include <vector>

#include "Dibs.h"
#include "GdiObjects.h"
#include "ImageCodec.h"
#include "qwin32ui.h"

using qwin32::gdi::Decoded;

// Loads, saves, draws and gives raw access to one picture, whose whole state sits in this struct.
// Loading a file or stream decodes the bytes and goes through Create and Attach, which start from
// an emptied state, so flags and index data have to be set after them. For an indexed picture the
// indices and table are the truth and the bitmap is only a rendering of them; handing out writable
// bits marks it stale, and GetDC, the HBITMAP conversion and Detach repaint it first. Drawing goes
// through one counted DC, and saving builds a QImage from the state and encodes that.
struct ATL::CImage::State {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;  // the section's memory
    int width = 0, height = 0, stride = 0;
    bool bottomUp = true;
    bool alpha = false;  // premultiplied pixels drawn through AlphaBlend
    bool section = false;
    // Indexed pictures: indices bottom-up in rows of indexStride bytes, and the colour table.
    bool indexed = false;
    int indexStride = 0;
    std::vector<uint8_t> indices;
    std::vector<RGBQUAD> table;
    // Set when the non-const GetBits hands out the indices, cleared by RenderIndices.
    bool indicesDirty = false;
    // A negative value means that no colour is transparent.
    LONG transparentIndex = -1;
    mutable HDC dc = nullptr;
    mutable HGDIOBJ previous = nullptr;
    // Calls of GetDC not yet matched by ReleaseDC; dc and previous are meaningful only while this
    // is above zero.
    mutable int dcUses = 0;

    // Rows count from the top of the picture whatever the memory order. With height 100 and
    // bottomUp, row 0 lies 99 strides past bits. Callers check bits for null first.
    uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(stride) * (bottomUp ? height - 1 - y : y));
    }
    uint8_t* IndexRow(int y) { return indices.data() + static_cast<ptrdiff_t>(indexStride) * (height - 1 - y); }
    // Paints the indices through the table into the bitmap, so that drawing shows the current table.
    void RenderIndices() {
        if (!indexed || !bits) return;
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = IndexRow(y);
            uint32_t* out = Row(y);
            for (int x = 0; x < width; ++x) {
                const RGBQUAD& c = table[in[x]];
                // The top byte is forced to opaque because the table carries no alpha. Red 1,
                // green 2, blue 3 gives 0xFF010203.
                out[x] = 0xFF000000u | (c.rgbRed << 16) | (c.rgbGreen << 8) | c.rgbBlue;
            }
        }
        indicesDirty = false;
    }
};

namespace ATL {
namespace {

// Runs a blit with the image's own DC as its source.
template <typename Blit>
BOOL FromImageDc(const CImage& image, Blit blit) {
    // With no bitmap GetDC returns null without counting a use, and the ReleaseDC below then does
    // nothing, so the pair stays balanced either way.
    HDC source = image.GetDC();
    const BOOL ok = source && blit(source);
    image.ReleaseDC();
    return ok;
}

// The name is lowered first, so the extension matches in any case. An unknown extension gives
// null, which Encode turns into a failure.
const char* FormatOfPath(LPCWSTR path) {
    const QString name = qwin32::gdi::PathOf(path).toLower();
    if (name.endsWith(QLatin1String(".png"))) return "png";
    if (name.endsWith(QLatin1String(".bmp")) || name.endsWith(QLatin1String(".dib"))) return "bmp";
    if (name.endsWith(QLatin1String(".gif"))) return "gif";
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")) || name.endsWith(QLatin1String(".jpe")))
        return "jpeg";
    return nullptr;
}

}  // namespace

CImage::CImage() : state_(std::make_unique<State>()) {}
CImage::~CImage() { Destroy(); }

// Detach has already taken the bitmap out of the image's DC and reset the state, so the handle is
// free to be deleted here. On an empty image this does nothing.
void CImage::Destroy() {
    HBITMAP bitmap = Detach();
    if (bitmap) DeleteObject(bitmap);
}

// Gives the bitmap to the caller, who then has to delete it. Outstanding GetDC uses are all ended
// first, since the bitmap must not stay selected in a DC that belongs to this image.
HBITMAP CImage::Detach() {
    State& s = *state_;
    while (s.dcUses > 0) ReleaseDC();
    // The indices are lost with the state, so pending writes to them must reach the bitmap now.
    if (s.indicesDirty) s.RenderIndices();
    HBITMAP bitmap = s.bitmap;
    // The state is reset in place rather than reallocated, so references to it, such as the one
    // Adopt holds across Create, stay valid.
    s = State();
    return bitmap;
}

// Takes over the bitmap; if it can't be described, the image stays empty and the handle stays with
// the caller. The row order comes from the bitmap's header, not from the orientation argument.
void CImage::Attach(HBITMAP bitmap, DIBOrientation) {
    Destroy();
    DIBSECTION ds{};
    const int got = GetObjectW(bitmap, sizeof ds, &ds);
    if (got <= 0) return;
    State& s = *state_;
    s.bitmap = bitmap;
    s.width = ds.dsBm.bmWidth;
    s.height = ds.dsBm.bmHeight;
    s.stride = ds.dsBm.bmWidthBytes;
    // GetObjectW fills the whole DIBSECTION only for a section. A plain bitmap yields the shorter
    // BITMAP, so it is kept without bits: it can be drawn, but GetBits and GetPixelAddress return
    // null.
    s.section = got == static_cast<int>(sizeof(DIBSECTION)) && ds.dsBm.bmBits;
    s.bits = s.section ? static_cast<uint8_t*>(ds.dsBm.bmBits) : nullptr;
    s.bottomUp = s.section && ds.dsBmih.biHeight > 0;
}

// A negative height asks for a top-down picture: -10 makes 10 rows with the top one first in
// memory. A request for 24 bits also gets a 32-bit section, so callers must step by GetBPP and
// GetPitch, not by the depth they asked for.
BOOL CImage::Create(int width, int height, int bpp, DWORD flags) {
    Destroy();
    if (width <= 0 || height == 0 || (bpp != 32 && bpp != 24)) return FALSE;
    void* bits = nullptr;
    HBITMAP bitmap = qwin32::gdi::NewSection32(width, height < 0 ? -height : height, height > 0, &bits);
    if (!bitmap) return FALSE;
    Attach(bitmap);
    // Has to follow Attach, which resets the state and would clear the flag.
    state_->alpha = flags & createAlphaChannel;
    return TRUE;
}

namespace {
// Loads a decoded picture into the image: indexed when it came with indices, else 32 bits (premultiplied alpha).
HRESULT Adopt(CImage& image, CImage::State& s, const Decoded& decoded) {
    if (decoded.frames.empty()) return E_FAIL;
    const QImage& picture = decoded.frames[0];
    if (!image.Create(picture.width(), picture.height(), 32)) return E_OUTOFMEMORY;
    const bool alpha = Gdiplus::PixelFormat(decoded.pixelFormat) & PixelFormatAlpha;
    if (!decoded.indices.empty()) {
        s.indexed = true;
        // Rows are padded to a multiple of four bytes: a width of 5 gives (5 + 3) & ~3 = 8.
        s.indexStride = (picture.width() + 3) & ~3;
        s.indices.assign(static_cast<size_t>(s.indexStride) * picture.height(), 0);
        // The decoded indices are top-down and unpadded, so at width 5 row 2 starts at index 10.
        // IndexRow flips the order and the padding bytes stay zero.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(s.IndexRow(y), &decoded.indices[static_cast<size_t>(y) * picture.width()],
                        static_cast<size_t>(picture.width()));
        s.table.assign(256, RGBQUAD{});
        for (size_t i = 0; i < decoded.colorTable.size() && i < 256; ++i) {
            const QRgb c = decoded.colorTable[i];
            s.table[i] = RGBQUAD{static_cast<BYTE>(qBlue(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qRed(c)), 0};
        }
        // The table shrinks to the picture's own number of colours, which GetMaxColorTableEntries
        // then reports. An empty table keeps one black entry.
        s.table.resize(std::max<size_t>(decoded.colorTable.size(), 1));
        s.RenderIndices();
        return S_OK;
    }
    s.alpha = alpha;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uint32_t* out = s.Row(y);
        // AlphaBlend expects colours already multiplied by their alpha. A picture without alpha
        // gets an opaque top byte instead.
        for (int x = 0; x < picture.width(); ++x) out[x] = alpha ? qPremultiply(in[x]) : (in[x] | 0xFF000000u);
    }
    return S_OK;
}
}  // namespace

HRESULT CImage::Load(LPCWSTR fileName) {
    // The old picture goes before anything is read, so a failed load leaves the image empty rather
    // than unchanged.
    Destroy();
    QByteArray bytes;
    if (!qwin32::gdi::ReadFileBytes(fileName, &bytes)) return E_FAIL;
    return Adopt(*this, *state_, qwin32::gdi::DecodeImage(bytes, true));
}

HRESULT CImage::Load(IStream* stream) {
    Destroy();
    QByteArray bytes;
    if (!qwin32::gdi::ReadStreamBytes(stream, &bytes)) return E_FAIL;
    return Adopt(*this, *state_, qwin32::gdi::DecodeImage(bytes, true));
}

void CImage::LoadFromResource(HINSTANCE instance, LPCWSTR name) {
    Destroy();
    // Asking for a DIB section lets Attach find the pixel memory. A failed load is not reported
    // here; the caller sees it through IsNull.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap) Attach(bitmap);
}

void CImage::LoadFromResource(HINSTANCE instance, UINT id) { LoadFromResource(instance, MAKEINTRESOURCEW(id)); }

namespace {
QImage PictureOf(const CImage::State& s) {
    // Built from the indices and table, not the bitmap, so the saved picture stays indexed and
    // includes index writes that haven't been rendered yet.
    if (s.indexed) {
        QImage out(s.width, s.height, QImage::Format_Indexed8);
        QVector<QRgb> table;
        for (const RGBQUAD& c : s.table) table.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
        out.setColorTable(table);
        for (int y = 0; y < s.height; ++y)
            std::memcpy(out.scanLine(y), s.indices.data() + static_cast<ptrdiff_t>(s.indexStride) * (s.height - 1 - y),
                        static_cast<size_t>(s.width));
        return out;
    }
    QImage out;
    if (s.bits) {
        out = QImage(s.width, s.height, s.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < s.height; ++y) {
            const uint32_t* in = s.Row(y);
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            // Undoes the premultiplication done on loading, because Format_ARGB32 holds straight
            // alpha.
            for (int x = 0; x < s.width; ++x) row[x] = s.alpha ? qUnpremultiply(in[x]) : (in[x] | 0xFF000000u);
        }
    } else if (s.bitmap) {
        qwin32::BitmapImage(s.bitmap, &out);
        out = out.convertToFormat(QImage::Format_RGB32);
    }
    return out;
}

HRESULT Encode(const CImage::State& s, const char* format, QByteArray* bytes) {
    if (!s.bitmap) return E_FAIL;
    if (!format) return E_FAIL;
    {
        // Drawing through the image's own DC may still sit in its painter.
        qwin32::gdi::Guard lock(qwin32::gdi::Lock());
        if (auto bitmap = qwin32::gdi::FindAs<qwin32::gdi::Bitmap>(s.bitmap, OBJ_BITMAP)) qwin32::gdi::EndPainterOf(*bitmap);
    }
    return qwin32::gdi::EncodeImage(PictureOf(s), format, -1, bytes) ? S_OK : E_FAIL;
}
}  // namespace

HRESULT CImage::Save(LPCWSTR fileName, REFGUID fileType) const {
    if (!fileName) return E_INVALIDARG;
    // GUID_NULL means that the file's extension picks the format; any other type overrides the
    // extension.
    const char* format = fileType == GUID_NULL ? FormatOfPath(fileName) : qwin32::gdi::FormatOfImageFormat(fileType);
    QByteArray bytes;
    // Encoding finishes in memory before the file is opened, so an unknown format or a failed
    // encode doesn't truncate an existing file.
    const HRESULT hr = Encode(*state_, format, &bytes);
    if (FAILED(hr)) return hr;
    QFile file(qwin32::gdi::PathOf(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return E_FAIL;
    return S_OK;
}

HRESULT CImage::Save(IStream* stream, REFGUID fileType) const {
    QByteArray bytes;
    const HRESULT hr = Encode(*state_, qwin32::gdi::FormatOfImageFormat(fileType), &bytes);
    if (FAILED(hr)) return hr;
    return qwin32::gdi::WriteStreamBytes(stream, bytes) ? S_OK : E_FAIL;
}

bool CImage::IsNull() const { return state_->bitmap == nullptr; }
CImage::operator HBITMAP() const {
    if (state_->indicesDirty) state_->RenderIndices();
    return state_->bitmap;
}
int CImage::GetWidth() const { return state_->width; }
int CImage::GetHeight() const { return state_->height; }
// Reports how GetBits lays out pixels, so an indexed picture says 8 although its bitmap has 32
// bits.
int CImage::GetBPP() const { return state_->bitmap ? (state_->indexed ? 8 : 32) : 0; }
bool CImage::IsDIBSection() const { return state_->section; }
bool CImage::IsIndexed() const { return state_->indexed; }
int CImage::GetMaxColorTableEntries() const { return state_->indexed ? static_cast<int>(state_->table.size()) : 0; }

// Negative when the top row is last in memory, so that GetBits plus y times the pitch reaches row
// y in either order. Index rows are always stored bottom-up.
int CImage::GetPitch() const {
    const State& s = *state_;
    const int stride = s.indexed ? s.indexStride : s.stride;
    return s.bottomUp || s.indexed ? -stride : stride;
}

// Points at the top row of the picture, not at the start of the memory. For a bottom-up picture of
// 100 rows with a stride of 400 that is byte 39600, and a pitch of -400 leads down to row 1 at
// 39200.
const void* CImage::GetBits() const {
    const State& s = *state_;
    if (s.indexed) return s.indices.data() + static_cast<ptrdiff_t>(s.indexStride) * (s.height - 1);
    if (!s.bits) return nullptr;
    return s.bottomUp ? s.bits + static_cast<ptrdiff_t>(s.stride) * (s.height - 1) : s.bits;
}

void* CImage::GetBits() {
    // Drawing clears this mark, so a caller has to fetch the bits again before writing more
    // indices.
    if (state_->indexed) state_->indicesDirty = true;  // the caller may write indices
    return const_cast<void*>(static_cast<const CImage*>(this)->GetBits());
}

void* CImage::GetPixelAddress(int x, int y) {
    auto* top = static_cast<uint8_t*>(GetBits());
    if (!top) return nullptr;
    // For 4 indexed rows of 8 bytes the top row is at 24, so pixel (2, 1) is at 24 - 8 + 2 = 18.
    // The caller keeps x and y inside the picture.
    return top + static_cast<ptrdiff_t>(GetPitch()) * y + x * (GetBPP() / 8);
}

COLORREF CImage::GetPixel(int x, int y) const {
    const State& s = *state_;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
    // Resolved through the table, so index writes show here before the bitmap is repainted.
    if (s.indexed) {
        const RGBQUAD& c = s.table[s.indices[static_cast<size_t>(s.indexStride) * (s.height - 1 - y) + x]];
        return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    if (!s.bits) return CLR_INVALID;
    return qwin32::gdi::ColorOf(s.Row(y)[x]);
}

void CImage::SetPixel(int x, int y, COLORREF color) {
    State& s = *state_;
    // Indexed pictures are left alone: a colour put into their bitmap would be lost at the next
    // RenderIndices.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height || s.indexed || !s.bits) return;
    s.Row(y)[x] = qwin32::gdi::PixelOf(color);
}

void CImage::GetColorTable(UINT start, UINT count, RGBQUAD* colors) const {
    const State& s = *state_;
    // Stops at the end of the table and leaves the remaining output entries untouched. A picture
    // that isn't indexed has an empty table, so nothing is copied.
    for (UINT i = 0; colors && i < count && start + i < s.table.size(); ++i) colors[i] = s.table[start + i];
}

void CImage::SetColorTable(UINT start, UINT count, const RGBQUAD* colors) {
    State& s = *state_;
    if (!s.indexed || !colors) return;
    for (UINT i = 0; i < count && start + i < s.table.size(); ++i) s.table[start + i] = colors[i];
    // The bitmap holds resolved colours, so a table change shows only after repainting.
    s.RenderIndices();
}

// The index is stored unchecked; TransparentBlt tests it against the table when it is used.
LONG CImage::SetTransparentColor(LONG index) {
    const LONG previous = state_->transparentIndex;
    state_->transparentIndex = index;
    return previous;
}
LONG CImage::GetTransparentColor() const { return state_->transparentIndex; }

HDC CImage::GetDC() const {
    State& s = *state_;
    if (!s.bitmap) return nullptr;
    if (s.indicesDirty) s.RenderIndices();
    // Only the first use creates the DC and selects the bitmap; nested uses share it. Each
    // successful call needs its own ReleaseDC.
    if (s.dcUses++ == 0) {
        s.dc = CreateCompatibleDC(nullptr);
        s.previous = SelectObject(s.dc, s.bitmap);
    }
    return s.dc;
}

void CImage::ReleaseDC() const {
    State& s = *state_;
    // Surplus releases are ignored, and the DC lives until the last use ends.
    if (s.dcUses == 0 || --s.dcUses > 0) return;
    // The original object goes back first, so that the bitmap is no longer selected when the DC is
    // deleted.
    SelectObject(s.dc, s.previous);
    DeleteDC(s.dc);
    s.dc = nullptr;
}

BOOL CImage::BitBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, DWORD rop) const {
    return FromImageDc(*this, [&](HDC source) { return ::BitBlt(dc, x, y, width, height, source, sourceX, sourceY, rop); });
}
BOOL CImage::BitBlt(HDC dc, int x, int y, DWORD rop) const { return BitBlt(dc, x, y, GetWidth(), GetHeight(), 0, 0, rop); }
BOOL CImage::BitBlt(HDC dc, const RECT& d, const POINT& s, DWORD rop) const {
    return BitBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, s.x, s.y, rop);
}

BOOL CImage::StretchBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, DWORD rop) const {
    return FromImageDc(*this, [&](HDC source) {
        return ::StretchBlt(dc, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
    });
}
BOOL CImage::StretchBlt(HDC dc, int x, int y, int width, int height, DWORD rop) const {
    return StretchBlt(dc, x, y, width, height, 0, 0, GetWidth(), GetHeight(), rop);
}
BOOL CImage::StretchBlt(HDC dc, const RECT& d, DWORD rop) const {
    return StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, rop);
}
BOOL CImage::StretchBlt(HDC dc, const RECT& d, const RECT& s, DWORD rop) const {
    return StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, s.top, s.right - s.left,
                      s.bottom - s.top, rop);
}

BOOL CImage::AlphaBlend(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, BYTE alpha, BYTE op) const {
    // Per-pixel alpha is used only when the pixels are premultiplied; otherwise the constant alpha
    // alone sets the blend.
    const BLENDFUNCTION blend{op, 0, alpha, static_cast<BYTE>(state_->alpha ? AC_SRC_ALPHA : 0)};
    return FromImageDc(*this, [&](HDC source) {
        return ::AlphaBlend(dc, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, blend);
    });
}
BOOL CImage::AlphaBlend(HDC dc, int x, int y, BYTE alpha, BYTE op) const {
    return AlphaBlend(dc, x, y, GetWidth(), GetHeight(), 0, 0, GetWidth(), GetHeight(), alpha, op);
}

BOOL CImage::TransparentBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                            int sourceHeight, UINT transparent) const {
    const State& s = *state_;
    // CLR_INVALID stands for the image's own transparent index. If the picture isn't indexed or
    // the index is outside the table, it is drawn opaque.
    if (transparent == CLR_INVALID) {
        if (!s.indexed || s.transparentIndex < 0 || s.transparentIndex >= static_cast<LONG>(s.table.size()))
            return StretchBlt(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
        // The index becomes a colour because the blit compares colours, so other entries with the
        // same colour turn transparent too.
        const RGBQUAD& c = s.table[static_cast<size_t>(s.transparentIndex)];
        transparent = RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    return FromImageDc(*this, [&](HDC source) {
        return ::TransparentBlt(dc, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, transparent);
    });
}
BOOL CImage::TransparentBlt(HDC dc, int x, int y, int width, int height, UINT transparent) const {
    return TransparentBlt(dc, x, y, width, height, 0, 0, GetWidth(), GetHeight(), transparent);
}
BOOL CImage::TransparentBlt(HDC dc, const RECT& d, UINT transparent) const {
    return TransparentBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, transparent);
}

BOOL CImage::Draw(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight) const {
    // Per-pixel alpha takes precedence over a transparent index, and a plain stretch is left for
    // pictures with neither.
    if (state_->alpha) return AlphaBlend(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
    if (state_->transparentIndex >= 0)
        return TransparentBlt(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
    return StretchBlt(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
}
BOOL CImage::Draw(HDC dc, int x, int y) const { return Draw(dc, x, y, GetWidth(), GetHeight()); }
BOOL CImage::Draw(HDC dc, const POINT& p) const { return Draw(dc, p.x, p.y); }
BOOL CImage::Draw(HDC dc, int x, int y, int width, int height) const {
    return Draw(dc, x, y, width, height, 0, 0, GetWidth(), GetHeight());
}
BOOL CImage::Draw(HDC dc, const RECT& d) const { return Draw(dc, d.left, d.top, d.right - d.left, d.bottom - d.top); }
BOOL CImage::Draw(HDC dc, const RECT& d, const RECT& s) const {
    return Draw(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, s.top, s.right - s.left, s.bottom - s.top);
}

}  // namespace ATL
