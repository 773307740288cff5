// GDI+ images and bitmaps, start-up tokens, the encoder list and image attributes.
#include <QFile>
#include <QPainter>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <unistd.h>

#include "GdiObjects.h"
#include "Icons.h"
#include "ImageCodec.h"
#include "ImageAttributes.h"
#include "gdiplus.h"
#include "qwin32ui.h"

using namespace Gdiplus;
using qwin32::gdi::Decoded;

namespace {

// ---- start-up tokens
struct Tokens {
    // Guards both fields below; start-up and shutdown hold it while they change them.
    std::mutex mutex;
    std::set<ULONG_PTR> live;
    // Fills the low half of the token, under the process id: the first start in process 5 gets
    // 0x500000001.
    ULONG_PTR next = 1;
};
Tokens& StartupTokens() {
    // Allocated once and not freed, so a shutdown call made while static objects are being
    // destroyed still finds the mutex and the set.
    static auto* tokens = new Tokens;
    return *tokens;
}

// ---- live bitmaps
struct LiveBitmaps {
    std::mutex mutex;
    // Register stores a Bitmap pointer here, while ~Image erases its own Image pointer. The two
    // must be the same address, so Image has to stay at the start of a Bitmap object.
    std::set<const void*> addresses;
};
LiveBitmaps& Live() {
    static auto* live = new LiveBitmaps;
    return *live;
}

// ---- encoders
struct Encoder {
    CLSID clsid;
    GUID format;
    // GetImageEncoders hands these string pointers to callers as they are, so they must point to
    // text that lives as long as the program, as literals do.
    const WCHAR* name;
    const WCHAR* description;
    const WCHAR* extensions;
    const WCHAR* mime;
    const char* qtFormat;
};
const Encoder kEncoders[] = {
    {quillo::com::MakeGuid("557CF400-1A04-11D3-9A73-0000F81EF32E"), ImageFormatBMP, L"Built-in BMP Codec", L"BMP",
     L"*.BMP;*.DIB;*.RLE", L"image/bmp", "bmp"},
    {quillo::com::MakeGuid("557CF401-1A04-11D3-9A73-0000F81EF32E"), ImageFormatJPEG, L"Built-in JPEG Codec", L"JPEG",
     L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg", "jpeg"},
    {quillo::com::MakeGuid("557CF402-1A04-11D3-9A73-0000F81EF32E"), ImageFormatGIF, L"Built-in GIF Codec", L"GIF",
     L"*.GIF", L"image/gif", "gif"},
    {quillo::com::MakeGuid("557CF406-1A04-11D3-9A73-0000F81EF32E"), ImageFormatPNG, L"Built-in PNG Codec", L"PNG",
     L"*.PNG", L"image/png", "png"},
};
constexpr UINT kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// Returns the first usable quality entry as 0 to 100, or -1 when the caller gave none. No more
// than 16 entries are looked at, whatever Count says. The value is read as unsigned, so 250 and a
// stored -5 both come out as 100.
int QualityOf(const EncoderParameters* params) {
    if (!params) return -1;
    for (UINT i = 0; i < params->Count && i < 16; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        if (p.Guid == EncoderQuality && p.NumberOfValues >= 1 && p.Value && p.Type == EncoderParameterValueTypeLong)
            return static_cast<int>(std::min<ULONG>(100, *static_cast<const ULONG*>(p.Value)));
    }
    return -1;
}

// An image (not a bitmap) of a GIF animation holds only its active frame's pixels (frames).
Image::Native* Load(const QByteArray* bytes, Status* status, bool frames = false) {
    // The caller gets a Native to own on each path, failures included, so constructors can set its
    // fields without a null check. The outcome travels through status alone.
    auto* native = new Image::Native;
    if (!bytes) {
        *status = FileNotFound;
        return native;
    }
    // The assignment is the test: Open either gives a frame reader, or null, and then the bytes go
    // on to the full decode below.
    if (frames && (native->lazy = qwin32::gdi::GifFrames::Open(*bytes, &native->data))) {
        *status = Ok;
        return native;
    }
    native->data = qwin32::gdi::DecodeImage(*bytes);
    *status = native->data.status;
    return native;
}

Image::Native* LoadFile(const WCHAR* filename, Status* status, bool frames = false) {
    QByteArray bytes;
    // A failed read becomes a null pointer, which Load reports as FileNotFound.
    return Load(qwin32::gdi::ReadFileBytes(filename, &bytes) ? &bytes : nullptr, status, frames);
}

Image::Native* LoadStream(IStream* stream, Status* status, bool frames = false) {
    QByteArray bytes;
    // An unreadable stream is reported as InvalidParameter, unlike an unreadable file, and still
    // yields a Native.
    if (!qwin32::gdi::ReadStreamBytes(stream, &bytes)) {
        *status = InvalidParameter;
        return new Image::Native;
    }
    return Load(&bytes, status, frames);
}

Image::Native* FromPicture(const QImage& picture, PixelFormat format) {
    auto* native = new Image::Native;
    // Set before the early return, so that even a bitmap without pixels is taken off the live list
    // by ~Image.
    native->isBitmap = true;
    if (picture.isNull()) return native;
    // Pixels are held as ARGB32 whatever the format argument says, and the loops over QRgb rows
    // rely on that. pixelFormat records what callers are told.
    native->data.frames.push_back(picture.convertToFormat(QImage::Format_ARGB32));
    native->data.format = ImageFormatMemoryBMP;
    native->data.pixelFormat = format;
    return native;
}

bool HasAlpha(PixelFormat format) { return format & PixelFormatAlpha; }

}  // namespace

// ---- start-up
Status Gdiplus::GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    // Nothing is written and no token is issued until both checks have passed.
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    if (output) *output = GdiplusStartupOutput{};
    Tokens& t = StartupTokens();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The process id in the high bits: a token carried to another process is not live there.
    *token = (static_cast<ULONG_PTR>(getpid()) << 32) | t.next++;
    t.live.insert(*token);
    return Ok;
}

void Gdiplus::GdiplusShutdown(ULONG_PTR token) {
    Tokens& t = StartupTokens();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Erasing a token that is not in the set does nothing, so a repeated shutdown has no effect.
    t.live.erase(token);
}

// ---- encoders
Status Gdiplus::GetImageEncodersSize(UINT* numEncoders, UINT* size) {
    if (!numEncoders || !size) return InvalidParameter;
    *numEncoders = kEncoderCount;
    *size = kEncoderCount * sizeof(ImageCodecInfo);
    return Ok;
}

Status Gdiplus::GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
    // The count must match exactly while the size may be larger, so callers should pass on what
    // GetImageEncodersSize gave them.
    if (!encoders || numEncoders != kEncoderCount || size < kEncoderCount * sizeof(ImageCodecInfo)) return InvalidParameter;
    for (UINT i = 0; i < kEncoderCount; ++i) {
        ImageCodecInfo info{};
        info.Clsid = kEncoders[i].clsid;
        info.FormatID = kEncoders[i].format;
        info.CodecName = kEncoders[i].name;
        info.FormatDescription = kEncoders[i].description;
        info.FilenameExtension = kEncoders[i].extensions;
        info.MimeType = kEncoders[i].mime;
        info.Flags = 0x00010007;  // encoder, decoder, supports bitmaps, built in
        info.Version = 1;
        encoders[i] = info;
    }
    return Ok;
}

const char* qwin32::gdi::FormatOfEncoder(const CLSID& clsid) {
    for (const Encoder& e : kEncoders)
        if (e.clsid == clsid) return e.qtFormat;
    // Encode depends on this null to tell an unknown encoder from a failed encoding.
    return nullptr;
}

// Compares the address without reading through it, so the pointer may be of any kind. The answer
// holds as long as no other thread destroys the bitmap.
bool qwin32::IsLiveGdiplusBitmap(const void* address) {
    LiveBitmaps& l = Live();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.addresses.count(address) != 0;
}

// ---- Image
Image::Image() = default;

Image::Image(const WCHAR* filename, BOOL) {
    Status status = Ok;
    // The true asks for GIF animations to be read one frame at a time; the Bitmap constructors
    // leave it out and have the bytes decoded up front.
    native_ = LoadFile(filename, &status, true);
    SetStatus(status);
}

Image::Image(IStream* stream, BOOL) {
    Status status = Ok;
    native_ = LoadStream(stream, &status, true);
    SetStatus(status);
}

Image::~Image() {
    // The address must leave the set before the memory is released, or a new object at the same
    // place could pass for a live bitmap.
    if (native_ && native_->isBitmap) {
        LiveBitmaps& l = Live();
        std::lock_guard<std::mutex> lock(l.mutex);
        l.addresses.erase(this);
    }
    delete native_;
}

Image* Image::FromFile(const WCHAR* filename, BOOL icm) { return new Image(filename, icm); }
Image* Image::FromStream(IStream* stream, BOOL icm) { return new Image(stream, icm); }

// Stores failures and passes the status through, so callers can return it in one step. Ok does not
// wipe an earlier failure; that stays until GetLastStatus reads it.
Status Image::SetStatus(Status status) const {
    if (status != Ok) lastResult_ = status;
    return status;
}

Status Image::GetLastStatus() const {
    const Status s = lastResult_;
    // Reading resets the result: after one failure the first call returns it and the second
    // returns Ok, unless something failed in between.
    lastResult_ = Ok;
    return s;
}

// Builds an empty object of the right kind, then copies the contents over. Lock state is left
// behind, so the clone of a locked bitmap starts unlocked.
Image* Image::Clone() {
    if (native_->Empty()) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    // A null HBITMAP gives an empty Bitmap with no error recorded, already on the live list; a
    // plain Image must not be on it.
    auto* copy = native_->isBitmap ? static_cast<Image*>(Bitmap::FromHBITMAP(nullptr, nullptr)) : new Image();
    if (!copy->native_) copy->native_ = new Native;
    const bool isBitmap = copy->native_->isBitmap;
    copy->native_->data = native_->data;
    copy->native_->active = native_->active;
    copy->native_->isBitmap = isBitmap;
    if (native_->lazy) {  // only images are read a frame at a time, so the copy is an image too
        // The copy needs a reader of its own, since the two images can go on to select different
        // frames.
        copy->native_->lazy = native_->lazy->Reopen();
        copy->native_->lazyIndex = native_->lazyIndex;
    }
    // QImage copies share pixels until one is written; detaching separates them at once.
    for (QImage& frame : copy->native_->data.frames) frame.detach();
    return copy;
}

UINT Image::GetWidth() { return native_->Empty() ? 0 : static_cast<UINT>(native_->Frame().width()); }
UINT Image::GetHeight() { return native_->Empty() ? 0 : static_cast<UINT>(native_->Frame().height()); }
PixelFormat Image::GetPixelFormat() { return native_->data.pixelFormat; }

Status Image::GetRawFormat(GUID* format) {
    if (!format) return SetStatus(InvalidParameter);
    *format = native_->data.format;
    return Ok;
}

UINT Image::GetFrameDimensionsCount() { return native_->Empty() ? 0 : 1; }

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) {
    if (!ids || count < 1 || native_->Empty()) return SetStatus(InvalidParameter);
    // An animation has the time dimension, any other picture the page dimension. GetFrameCount
    // makes the same choice, and the two must agree.
    ids[0] = native_->data.animated ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

UINT Image::GetFrameCount(const GUID* dimension) {
    if (!dimension || native_->Empty()) return 0;
    const GUID own = native_->data.animated ? FrameDimensionTime : FrameDimensionPage;
    // With a lazy reader, frames holds just the active picture, so the count has to come from the
    // reader.
    const size_t count = native_->lazy ? native_->lazy->Count() : native_->data.frames.size();
    return *dimension == own ? static_cast<UINT>(count) : 0;
}

Status Image::SelectActiveFrame(const GUID* dimension, UINT index) {
    // A wrong dimension counts zero frames, so the index test rejects it too.
    if (!dimension || index >= GetFrameCount(dimension)) return SetStatus(InvalidParameter);
    // UnlockBits writes to the frame that is active at that moment, so switching during a lock
    // would put the pixels into the wrong frame.
    if (native_->locked) return SetStatus(WrongState);
    if (native_->lazy) {
        if (index == native_->lazyIndex) return Ok;
        // Read into a local first, so a failed read leaves the current frame and lazyIndex as they
        // were.
        QImage frame;
        if (!native_->lazy->Read(index, &frame)) return SetStatus(GenericError);
        native_->data.frames[0] = std::move(frame);
        native_->lazyIndex = index;
        return Ok;
    }
    native_->active = index;
    return Ok;
}

// Gives the size of header and data as one block: ten delays need sizeof(PropertyItem) + 40 bytes,
// a loop count 2 extra bytes. Zero means that the image lacks the property.
UINT Image::GetPropertyItemSize(PROPID id) {
    if (id == PropertyTagFrameDelay && !native_->data.delays.empty())
        return static_cast<UINT>(sizeof(PropertyItem) + 4 * native_->data.delays.size());
    if (id == PropertyTagLoopCount && native_->data.animated) return sizeof(PropertyItem) + 2;
    SetStatus(PropertyNotFound);
    return 0;
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) {
    const UINT need = GetPropertyItemSize(id);
    if (need == 0) return SetStatus(PropertyNotFound);
    if (!buffer || size < need) return SetStatus(InvalidParameter);
    buffer->id = id;
    buffer->length = need - sizeof(PropertyItem);
    // The value lies in the caller's buffer right behind the header, so the pointer goes stale if
    // the block is moved or copied elsewhere.
    buffer->value = reinterpret_cast<BYTE*>(buffer) + sizeof(PropertyItem);
    if (id == PropertyTagFrameDelay) {
        buffer->type = PropertyTagTypeLong;
        auto* values = static_cast<BYTE*>(buffer->value);
        for (size_t i = 0; i < native_->data.delays.size(); ++i) {
            const LONG v = native_->data.delays[i];
            std::memcpy(values + 4 * i, &v, 4);
        }
    } else {
        buffer->type = PropertyTagTypeShort;
        // The loop count is a 16-bit property: 70000 is stored as 65535 instead of wrapping to
        // 4464.
        const WORD loops = static_cast<WORD>(std::min(native_->data.loops, 0xFFFF));
        std::memcpy(buffer->value, &loops, 2);
    }
    return Ok;
}

Image* Image::GetThumbnailImage(UINT width, UINT height, GetThumbnailImageAbort, void*) {
    if (native_->Empty()) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    const QImage& frame = native_->Frame();
    QSize size(static_cast<int>(width), static_cast<int>(height));
    // With no size given, the picture is fitted into 120 x 120: 1200 x 600 becomes 120 x 60. A
    // 2400 x 10 strip would get height 0, so each side is raised to at least 1.
    if (width == 0 && height == 0) size = frame.size().scaled(120, 120, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (size.width() <= 0 || size.height() <= 0 || size.width() > qwin32::gdi::kMaxImageSide ||
        size.height() > qwin32::gdi::kMaxImageSide) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    // A large picture is first sampled down to four times the thumbnail, then smoothed: the same look at a fraction
    // of the work.
    const QImage* from = &frame;
    QImage sampled;
    // Both sides must be more than eight times as large: for a 100 x 100 thumbnail, 4000 x 3000 is
    // first sampled to 400 x 400, while 4000 x 700 is smoothed directly.
    if (frame.width() > 8 * size.width() && frame.height() > 8 * size.height()) {
        sampled = frame.scaled(size * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        from = &sampled;
    }
    QImage scaled = from->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The 1 x 1 bitmap is a shell that brings the live-list entry and a first frame to replace.
    // The caller owns the result.
    auto* thumb = new Bitmap(1, 1);
    thumb->GetNative()->data.frames[0] = scaled.convertToFormat(QImage::Format_ARGB32);
    thumb->GetNative()->data.pixelFormat = PixelFormat32bppARGB;
    return thumb;
}

namespace {
// Serves both Save methods. Just the current frame is encoded, and a locked image is refused
// because its changes may still sit in the lock buffer.
Status Encode(Image::Native& native, const CLSID* encoder, const EncoderParameters* params, QByteArray* bytes) {
    if (!encoder) return InvalidParameter;
    const char* format = qwin32::gdi::FormatOfEncoder(*encoder);
    if (!format) return UnknownImageFormat;
    if (native.Empty()) return InvalidParameter;
    if (native.locked) return WrongState;
    return qwin32::gdi::EncodeImage(native.Frame(), format, QualityOf(params), bytes) ? Ok : GenericError;
}
}  // namespace

Status Image::Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params) {
    QByteArray bytes;
    // Encoding finishes in memory before the file is opened, so a failed encoding does not
    // truncate a file that already exists.
    const Status status = Encode(*native_, encoder, params, &bytes);
    if (status != Ok) return SetStatus(status);
    if (!filename) return SetStatus(InvalidParameter);
    QFile file(qwin32::gdi::PathOf(filename));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return SetStatus(Win32Error);
    return Ok;
}

Status Image::Save(IStream* stream, const CLSID* encoder, const EncoderParameters* params) {
    QByteArray bytes;
    const Status status = Encode(*native_, encoder, params, &bytes);
    if (status != Ok) return SetStatus(status);
    return qwin32::gdi::WriteStreamBytes(stream, bytes) ? Ok : SetStatus(Win32Error);
}

// ---- Bitmap
namespace {
// Each Bitmap constructor ends with this call, even when loading failed, and ~Image takes the
// entry out again. A new constructor must do the same, or IsLiveGdiplusBitmap will not know its
// objects.
void Register(Bitmap* bitmap) {
    LiveBitmaps& l = Live();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.addresses.insert(bitmap);
}
}  // namespace

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    Status status = Ok;
    native_ = LoadFile(filename, &status);
    native_->isBitmap = true;
    SetStatus(status);
    Register(this);
}

Bitmap::Bitmap(IStream* stream, BOOL) {
    Status status = Ok;
    native_ = LoadStream(stream, &status);
    native_->isBitmap = true;
    SetStatus(status);
    Register(this);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    const bool known = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ||
                       format == PixelFormat32bppRGB || format == PixelFormat24bppRGB;
    if (!known || width <= 0 || height <= 0 || width > qwin32::gdi::kMaxImageSide ||
        height > qwin32::gdi::kMaxImageSide) {
        native_ = FromPicture(QImage(), format);
        SetStatus(InvalidParameter);
    } else {
        QImage picture(width, height, QImage::Format_ARGB32);
        // Formats with alpha start fully transparent, the others opaque black.
        picture.fill(HasAlpha(format) ? 0u : 0xFF000000u);
        native_ = FromPicture(picture, format);
        // Qt gives a null image when the pixels cannot be allocated, which shows up here as an
        // empty Native.
        if (native_->Empty()) SetStatus(OutOfMemory);
    }
    Register(this);
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    QImage picture;
    if (bitmap && qwin32::BitmapImage(bitmap, &picture)) {
        // GDI bitmaps carry no alpha that GDI+ reads: the picture is opaque.
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) row[x] |= 0xFF000000u;
        }
    }
    native_ = FromPicture(picture, PixelFormat32bppRGB);
    // A null handle is not recorded as an error; Image::Clone relies on this to get its empty
    // bitmap.
    if (native_->Empty() && bitmap) SetStatus(InvalidParameter);
    Register(this);
}

Bitmap::Bitmap(HICON icon) {
    QImage picture;
    qwin32::gdi::IconPicture(icon, &picture);
    native_ = FromPicture(picture, PixelFormat32bppARGB);
    if (native_->Empty()) SetStatus(InvalidParameter);
    Register(this);
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) { return new Bitmap(filename, icm); }
Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) { return new Bitmap(stream, icm); }
Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }
Bitmap* Bitmap::FromHICON(HICON icon) { return new Bitmap(icon); }

Bitmap* Bitmap::Clone(const Rect& rect, PixelFormat format) {
    if (native_->Empty()) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    const QRect r(rect.X, rect.Y, rect.Width, rect.Height);
    // The rectangle must lie wholly inside the frame and is not clipped: in a 100 x 100 picture, x
    // 60 with width 50 is refused.
    if (r.isEmpty() || !native_->Frame().rect().contains(r)) {
        SetStatus(InvalidParameter);
        return nullptr;
    }
    if (format == PixelFormatDontCare) format = native_->data.pixelFormat;
    // A whole frame is shared until either side is written (Qt copies the pixels then); one being painted on is
    // copied now.
    const QImage& frame = native_->Frame();
    QImage part = r == frame.rect() && !frame.paintingActive() ? frame : frame.copy(r);
    if (!HasAlpha(format))
        for (int y = 0; y < part.height(); ++y) {
            // scanLine makes Qt separate shared pixels first, so the source keeps its alpha
            // values.
            auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) row[x] |= 0xFF000000u;
        }
    auto* copy = new Bitmap(1, 1);
    copy->native_->data.frames[0] = part;
    copy->native_->data.pixelFormat = format;
    return copy;
}

Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format) {
    return Clone(Rect(x, y, width, height), format);
}

Bitmap* Bitmap::Clone(const RectF& rect, PixelFormat format) {
    return Clone(Rect(static_cast<INT>(rect.X), static_cast<INT>(rect.Y), static_cast<INT>(rect.Width),
                      static_cast<INT>(rect.Height)),
                 format);
}

namespace {
int BytesPerPixel(PixelFormat format) { return format == PixelFormat24bppRGB ? 3 : 4; }

// Converts between our ARGB pixels and a lock buffer's format.
uint32_t ToBuffer(QRgb pixel, PixelFormat format) {
    // Premultiplying turns 0x80FF0000 into 0x80800000. ARGB and 24-bit fall through unchanged; for
    // 24-bit, LockBits drops the alpha byte.
    if (format == PixelFormat32bppPARGB) return qPremultiply(pixel);
    if (format == PixelFormat32bppRGB) return pixel | 0xFF000000u;
    return pixel;
}
QRgb FromBuffer(uint32_t value, PixelFormat format) {
    if (format == PixelFormat32bppPARGB) return qUnpremultiply(value);
    if (format == PixelFormat32bppRGB) return value | 0xFF000000u;
    return value;
}
}  // namespace

// Copies the rectangle into a buffer in the requested format and notes rectangle, format and flags
// for UnlockBits. The frame's own pixels are not exposed, so changes reach them on unlock.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (!data || native_->Empty()) return SetStatus(InvalidParameter);
    if (native_->locked) return SetStatus(WrongState);
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
        format != PixelFormat24bppRGB)
        return SetStatus(InvalidParameter);
    const QImage& frame = native_->Frame();
    const QRect r = rect ? QRect(rect->X, rect->Y, rect->Width, rect->Height) : frame.rect();
    if (r.isEmpty() || !frame.rect().contains(r)) return SetStatus(InvalidParameter);
    const int bpp = BytesPerPixel(format);
    const bool userBuffer = flags & ImageLockModeUserInputBuf;
    // A negative stride is accepted, with Scan0 at the first row; its absolute value must cover a
    // full row of pixels.
    if (userBuffer && (!data->Scan0 || std::abs(data->Stride) < r.width() * bpp)) return SetStatus(InvalidParameter);
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and get a stride of 16.
    const int stride = userBuffer ? data->Stride : ((r.width() * bpp + 3) & ~3);
    uint8_t* base;
    if (userBuffer) {
        base = static_cast<uint8_t*>(data->Scan0);
    } else {
        // Without the read flag this buffer stays zeroed, and a write lock later stores whatever
        // it holds, so such a caller has to fill the whole rectangle.
        native_->lockBuffer.assign(static_cast<size_t>(stride) * r.height(), 0);
        base = native_->lockBuffer.data();
    }
    if (flags & ImageLockModeRead) {
        for (int y = 0; y < r.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(frame.constScanLine(r.y() + y)) + r.x();
            uint8_t* out = base + static_cast<ptrdiff_t>(stride) * y;
            for (int x = 0; x < r.width(); ++x) {
                const uint32_t v = ToBuffer(in[x], format);
                if (bpp == 4) {
                    std::memcpy(out + 4 * x, &v, 4);
                } else {
                    // 24-bit pixels are laid out blue, green, red.
                    out[3 * x] = v & 0xFF;
                    out[3 * x + 1] = (v >> 8) & 0xFF;
                    out[3 * x + 2] = (v >> 16) & 0xFF;
                }
            }
        }
    }
    native_->locked = true;
    native_->lockRect = r;
    native_->lockFormat = format;
    native_->lockFlags = flags;
    data->Width = static_cast<UINT>(r.width());
    data->Height = static_cast<UINT>(r.height());
    data->Stride = stride;
    data->PixelFormat = format;
    data->Scan0 = base;
    data->Reserved = 0;
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
    if (!data || !native_->locked) return SetStatus(WrongState);
    Native& n = *native_;
    // Without the write flag, edits made in the buffer are dropped.
    if (n.lockFlags & ImageLockModeWrite) {
        QImage& frame = n.Frame();
        const int bpp = BytesPerPixel(n.lockFormat);
        // Address and stride come from the caller's structure, the rest from the values saved at
        // lock time, so data must come back as LockBits filled it.
        const auto* base = static_cast<const uint8_t*>(data->Scan0);
        for (int y = 0; y < n.lockRect.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(frame.scanLine(n.lockRect.y() + y)) + n.lockRect.x();
            const uint8_t* in = base + static_cast<ptrdiff_t>(data->Stride) * y;
            for (int x = 0; x < n.lockRect.width(); ++x) {
                // 24-bit pixels come back opaque: the bytes 0x10, 0x20, 0x30 become 0xFF302010.
                uint32_t v;
                if (bpp == 4)
                    std::memcpy(&v, in + 4 * x, 4);
                else
                    v = 0xFF000000u | (in[3 * x + 2] << 16) | (in[3 * x + 1] << 8) | in[3 * x];
                out[x] = FromBuffer(v, n.lockFormat);
            }
        }
    }
    n.locked = false;
    // A Scan0 that pointed into this buffer is invalid from here on. clear alone would keep the
    // capacity, hence the shrink.
    n.lockBuffer.clear();
    n.lockBuffer.shrink_to_fit();
    return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
    if (!color || native_->Empty() || !native_->Frame().rect().contains(x, y)) return SetStatus(InvalidParameter);
    color->SetValue(reinterpret_cast<const QRgb*>(native_->Frame().constScanLine(y))[x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    if (native_->Empty() || !native_->Frame().rect().contains(x, y)) return SetStatus(InvalidParameter);
    // The end of a write lock would overwrite the pixel, so setting one is refused meanwhile.
    if (native_->locked) return SetStatus(WrongState);
    reinterpret_cast<QRgb*>(native_->Frame().scanLine(y))[x] = color.GetValue();
    return Ok;
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap) {
    if (!bitmap || native_->Empty()) return SetStatus(InvalidParameter);
    QImage picture(native_->Frame().size(), QImage::Format_ARGB32);
    picture.fill(background.GetValue());
    {
        // Translucent pixels blend over the background colour. The inner block ends the painter
        // before the picture is handed on.
        QPainter painter(&picture);
        painter.drawImage(0, 0, native_->Frame());
    }
    *bitmap = qwin32::CreateBitmapFromImage(picture);
    return *bitmap ? Ok : SetStatus(OutOfMemory);
}

Status Bitmap::GetHICON(HICON* icon) {
    if (!icon || native_->Empty()) return SetStatus(InvalidParameter);
    *icon = qwin32::gdi::IconFromPicture(native_->Frame());
    return *icon ? Ok : SetStatus(OutOfMemory);
}

// ---- ImageAttributes
ImageAttributes::ImageAttributes() : native_(new Native) {}
ImageAttributes::~ImageAttributes() { delete native_; }

Status ImageAttributes::SetRemapTable(UINT mapSize, const ColorMap* map, ColorAdjustType) {
    // Sizes from 1 to 4096 are accepted, and a refused call leaves the old table in place.
    if (!map || mapSize == 0 || mapSize > 4096) return InvalidParameter;
    native_->remap.clear();
    // Keys are full colour values, alpha included. If an old colour appears twice, the later entry
    // wins.
    for (UINT i = 0; i < mapSize; ++i) native_->remap[map[i].oldColor.GetValue()] = map[i].newColor.GetValue();
    return Ok;
}

Status ImageAttributes::ClearRemapTable(ColorAdjustType) {
    native_->remap.clear();
    return Ok;
}

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType) {
    native_->keyed = true;
    native_->keyLow = low.GetValue();
    native_->keyHigh = high.GetValue();
    return Ok;
}

Status ImageAttributes::ClearColorKey(ColorAdjustType) {
    // The old bounds stay stored; SetColorKey overwrites both when it turns the flag on again.
    native_->keyed = false;
    return Ok;
}
