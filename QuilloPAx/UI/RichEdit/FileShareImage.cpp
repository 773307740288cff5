/*
 * Draws a file transfer's card into one bitmap that is kept and repainted in place. Create must
 * succeed first: it picks the picture, draws the name and size, and for a sent picture fills the
 * preview bytes. UpdateProgress and SetState then repaint only the strip at the bottom and report
 * through the changed callback; without a card they do nothing. The helpers above the class load,
 * shrink and encode images in memory, and signal failure by an empty result so that the card can
 * fall back to a shell icon.
 */
#include "FileShareImage.h"

#include <objidl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "UiUtil.h"

using namespace Gdiplus;

namespace {

constexpr REAL kLineHeight = 16;
// A 40-pixel thumbnail at x 110 spans 110 to 150, centred in the 260-pixel card; from y 6 it ends
// at 46, just above the name line at 49.
constexpr INT kPictureX = 110;
constexpr INT kPictureY = 6;
constexpr UINT kIconSide = 32;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// From the last full stop on, lower-cased; empty without one.
std::wstring ExtensionOf(const std::wstring& name) {
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? std::wstring() : Lower(name.substr(dot));
}

// GDI+ constructors report failure through the status, not through a null pointer, so images are
// checked here before they are used.
bool Loaded(Image* image) {
    return image != nullptr && image->GetLastStatus() == Ok && image->GetWidth() > 0 && image->GetHeight() > 0;
}

bool FindEncoder(const wchar_t* mime, CLSID& clsid) {
    UINT count = 0, size = 0;
    if (GetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
    // The encoder list needs more bytes than count structures: the strings its pointers refer to
    // lie in the same buffer. So the buffer is sized in bytes, and only the CLSID, a plain value,
    // is copied out.
    std::vector<unsigned char> buffer(size);
    auto* encoders = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GetImageEncoders(count, size, encoders) != Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (encoders[i].MimeType != nullptr && std::wcscmp(encoders[i].MimeType, mime) == 0) {
            clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

// The image encoded by the encoder of that type into memory; empty on failure.
std::vector<unsigned char> Encode(Image& image, const wchar_t* mime, const EncoderParameters* parameters = nullptr) {
    std::vector<unsigned char> bytes;
    CLSID clsid{};
    if (!FindEncoder(mime, clsid)) return bytes;
    IStream* stream = nullptr;
    // TRUE lets the stream free its memory on the final Release, so no handle has to be freed
    // here.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return bytes;
    ULARGE_INTEGER end{};
    // The stream position after Save serves as the encoded length. The second Seek rewinds, as
    // Read would otherwise start behind the data.
    if (image.Save(stream, &clsid, parameters) == Ok &&
        SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end)) && end.QuadPart > 0 &&
        SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) {
        bytes.resize(static_cast<size_t>(end.QuadPart));
        ULONG read = 0;
        if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) read = 0;
        // Shrinks to what was really read; a failed read gives an empty vector.
        bytes.resize(read);
    }
    stream->Release();
    return bytes;
}

std::shared_ptr<Image> Decode(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return nullptr;
    std::shared_ptr<Image> image = Util::LoadImageFromMemory(bytes.data(), bytes.size());
    return Loaded(image.get()) ? image : nullptr;
}

std::unique_ptr<Image> Thumbnail(Image& image) {
    // GetThumbnailImage hands over a new object that the caller must delete, hence the unique_ptr.
    // Both sides are given, so a picture that is not square is stretched to 40 x 40.
    std::unique_ptr<Image> thumb(image.GetThumbnailImage(CFileShareImage::kThumbnailSide,
                                                         CFileShareImage::kThumbnailSide));
    return Loaded(thumb.get()) ? std::move(thumb) : nullptr;
}

// A BMP or ICO file drawn over white at 40 x 40 and encoded as JPEG of quality 100, in memory.
std::vector<unsigned char> WhiteBackedJpeg(const std::wstring& path) {
    Image file(path.c_str());
    if (!Loaded(&file)) return {};
    const INT side = static_cast<INT>(CFileShareImage::kThumbnailSide);
    Bitmap white(side, side, PixelFormat32bppARGB);
    {
        // The inner scope ends the Graphics before the bitmap is encoded, so drawing is complete
        // by then.
        Graphics graphics(&white);
        graphics.Clear(Color(Color::White));
        graphics.DrawImage(&file, 0, 0, side, side);
    }
    // The parameter block stores only the address of this variable, so it must be a LONG and live
    // until Encode returns.
    LONG quality = 100;
    EncoderParameters parameters{};
    parameters.Count = 1;
    parameters.Parameter[0].Guid = EncoderQuality;
    parameters.Parameter[0].NumberOfValues = 1;
    parameters.Parameter[0].Type = EncoderParameterValueTypeLong;
    parameters.Parameter[0].Value = &quality;
    return Encode(white, L"image/jpeg", &parameters);
}

// The shell's icon for a file of that name (the file need not exist) as a bitmap.
std::unique_ptr<Image> IconOf(const std::wstring& name) {
    SHFILEINFOW info{};
    // SHGFI_USEFILEATTRIBUTES makes the shell go by the name alone, which is what lets a received
    // file have an icon before it is on disk.
    if (SHGetFileInfoW(name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) == 0 ||
        info.hIcon == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Image> icon(new Bitmap(info.hIcon));
    // The icon handle belongs to the caller of SHGetFileInfoW; the bitmap has its own pixels by
    // now.
    DestroyIcon(info.hIcon);
    return Loaded(icon.get()) ? std::move(icon) : nullptr;
}

// A sent file's picture: the 40 x 40 thumbnail of a picture file (BMP and ICO over white), else its icon.
std::unique_ptr<Image> FilePicture(const std::wstring& path, bool& thumbnail) {
    const std::wstring extension = ExtensionOf(FileNameOfPath(path));
    std::unique_ptr<Image> picture;
    if (extension == L".png" || extension == L".jpg" || extension == L".gif" || extension == L".jpeg") {
        Image file(path.c_str());
        if (Loaded(&file)) picture = Thumbnail(file);
    } else if (extension == L".ico" || extension == L".bmp") {
        if (std::shared_ptr<Image> jpeg = Decode(WhiteBackedJpeg(path))) picture = Thumbnail(*jpeg);
    }
    // Set before the icon fallback, so a picture file that fails to load counts as having no
    // thumbnail and Create makes no preview for it.
    thumbnail = picture != nullptr;
    return picture ? std::move(picture) : IconOf(path);
}

REAL TextWidth(Graphics& graphics, const Font& font, const std::wstring& text) {
    if (text.empty()) return 0;
    // Trailing spaces are measured because the tail is placed by this width: a name ending in a
    // space would otherwise run into it. The 10000-pixel box keeps long names from being limited.
    StringFormat format(StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces);
    RectF box;
    graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, RectF(0, 0, 10000, kLineHeight),
                           &format, &box);
    return box.Width;
}

void DrawCardText(Graphics& graphics, const Font& font, const std::wstring& text, const RectF& rect,
              StringAlignment alignment, StringTrimming trimming) {
    // GDI+ takes a layout width of 0 as no limit, so a name with no room left would be drawn in
    // full without this test.
    if (text.empty() || rect.Width <= 0) return;
    StringFormat format(StringFormatFlagsNoWrap);
    format.SetAlignment(alignment);
    format.SetLineAlignment(StringAlignmentCenter);
    format.SetTrimming(trimming);
    SolidBrush black(Color(Color::Black));
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, rect, &format, &black);
}

// A name and, right behind it, a tail: the pair centred in the card's width, its left edge at least minLeft, the
// name cut with an ellipsis to at most room minus the tail's width.
void DrawNameAndTail(Graphics& graphics, const Font& font, const std::wstring& name, const std::wstring& tail, REAL y,
                     REAL minLeft, REAL room) {
    // For a 200-pixel name, a 30-pixel tail, room 185 and minLeft 37, the name is cut to 155 and
    // the pair starts at (260 - 155 - 30) / 2 = 37.5. A tail wider than the room leaves the name
    // width 0, and only the tail is drawn.
    const REAL tailWidth = TextWidth(graphics, font, tail);
    const REAL nameWidth = std::max<REAL>(0, std::min(TextWidth(graphics, font, name), room - tailWidth));
    const REAL left = std::max(minLeft, (CFileShareImage::kWidth - nameWidth - tailWidth) / 2);
    DrawCardText(graphics, font, name, RectF(left, y, nameWidth, kLineHeight), StringAlignmentNear,
             StringTrimmingEllipsisCharacter);
    DrawCardText(graphics, font, tail, RectF(left + nameWidth, y, tailWidth + 1, kLineHeight), StringAlignmentNear,
             StringTrimmingNone);
}

// The size is in pixels, so the text fits the card's fixed coordinates whatever the screen's DPI.
Font CardFont() { return Font(L"新宋体", 12, FontStyleRegular, UnitPixel); }

// Stays in KB at any size, unlike FormatRemainingSize: 1536 bytes give "(1.50KB)".
std::wstring SizeText(unsigned long long size) {
    wchar_t text[64];
    std::swprintf(text, 64, L"(%.2fKB)", static_cast<double>(size) / 1024.0);
    return text;
}

}  // namespace

std::wstring FileNameOfPath(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// 512 bytes give "0.50KB". GB is the largest unit, so 2048 GB is shown as such.
std::wstring FormatRemainingSize(unsigned long long bytes) {
    double value = static_cast<double>(bytes) / 1024.0;
    const wchar_t* unit = L"KB";
    if (value >= 1024) {
        value /= 1024;
        unit = L"MB";
        if (value >= 1024) {
            value /= 1024;
            unit = L"GB";
        }
    }
    wchar_t text[64];
    std::swprintf(text, 64, L"%.2f%ls", value, unit);
    return text;
}

// The speed is divided as an integer and loses its fraction: 1536 bytes per second show as "1K".
std::wstring FormatProgressText(unsigned long long speed, unsigned long long remaining) {
    unsigned long long shown = speed;
    const wchar_t* unit = L"B";
    if (speed >= 1048576ull) {
        shown = speed / 1048576ull;
        unit = L"M";
    } else if (speed >= 1024) {
        shown = speed / 1024;
        unit = L"K";
    }
    wchar_t text[160];
    std::swprintf(text, 160, L"还剩余%ls没有完成，速度为：%llu%ls/S", FormatRemainingSize(remaining).c_str(), shown, unit);
    return text;
}

std::vector<unsigned char> MakeFilePreview(const std::wstring& path) {
    std::wstring extension = ExtensionOf(FileNameOfPath(path));
    if (extension == L".bmp" || extension == L".ico") {
        // These go through a JPEG over white: the preview is made again from it.
        std::shared_ptr<Image> jpeg = Decode(WhiteBackedJpeg(path));
        std::unique_ptr<Image> thumb = jpeg ? Thumbnail(*jpeg) : nullptr;
        return thumb ? Encode(*thumb, L"image/jpeg") : std::vector<unsigned char>();
    }
    Image file(path.c_str());
    if (!Loaded(&file)) return {};
    std::unique_ptr<Image> thumb = Thumbnail(file);
    if (!thumb) return {};
    // The type follows the name's extension, not the content; a loadable file with any other
    // extension is encoded as JPEG.
    const wchar_t* mime = extension == L".gif" ? L"image/gif" : extension == L".png" ? L"image/png" : L"image/jpeg";
    return Encode(*thumb, mime);
}

CFileShareImage::CFileShareImage() {
    GdiplusStartupInput input;
    GdiplusStartup(&m_gdiplusToken, &input, nullptr);
}

// The GDI+ objects must go before GdiplusShutdown. Left to the member destructors they would be
// deleted after it, as those run when this body has ended.
CFileShareImage::~CFileShareImage() {
    m_picture.reset();
    m_card.reset();
    GdiplusShutdown(m_gdiplusToken);
}

Image* CFileShareImage::GetImage() { return m_card.get(); }

bool CFileShareImage::IsAnimated() { return false; }

// Hands out the card itself, which stays owned by this object; that is why FreeFrame has nothing
// to do.
Bitmap* CFileShareImage::NextFrame() { return m_card.get(); }

void CFileShareImage::FreeFrame() {}

void CFileShareImage::Changed() {
    if (m_changed) m_changed();
}

// Changes description only when sending, where preview is replaced or emptied. It does not invoke
// the changed callback.
bool CFileShareImage::Create(TFileDescription& description) {
    m_card = std::make_unique<Bitmap>(kWidth, kHeight, PixelFormat32bppARGB);
    if (m_card->GetLastStatus() != Ok) {
        m_card.reset();
        return false;
    }
    m_sending = description.sending;
    m_fileName = FileNameOfPath(description.path);
    m_fileSize = description.size;
    const size_t dot = m_fileName.find_last_of(L'.');
    // Split so that a long name is cut in its base while the extension stays visible: "a.b.docx"
    // gives "a.b" and ".docx".
    const std::wstring base = dot == std::wstring::npos ? m_fileName : m_fileName.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : m_fileName.substr(dot);

    Graphics graphics(m_card.get());
    if (m_sending) {
        m_picture = FilePicture(description.path, m_thumbnail);
        if (m_picture) graphics.DrawImage(m_picture.get(), kPictureX, kPictureY);
        description.preview = m_thumbnail ? MakeFilePreview(description.path) : std::vector<unsigned char>();
    } else {
        // A peer's preview: decoded only when small, shown only when it is a small picture.
        if (!description.preview.empty() && description.preview.size() <= kMaxPreviewBytes) {
            m_picture = Decode(description.preview);
            if (m_picture && (m_picture->GetWidth() > kMaxPreviewSide || m_picture->GetHeight() > kMaxPreviewSide)) {
                m_picture.reset();
            }
        }
        // Has to be read before the icon fallback below, since m_picture may hold an icon
        // afterwards.
        m_thumbnail = m_picture != nullptr;
        if (!m_picture) m_picture = IconOf(m_fileName);
        // Forced to 32 x 32, so a peer's picture of any accepted size stays clear of the name
        // line.
        if (m_picture) graphics.DrawImage(m_picture.get(), kPictureX, kPictureY, kIconSide, kIconSide);
    }

    const Font font = CardFont();
    DrawNameAndTail(graphics, font, base, extension, 49, 37, 185);
    Pen black(Color(Color::Black), 1);
    graphics.DrawRectangle(&black, 5, 69, 250, 16);
    // The size belongs to the tail, so the ellipsis shortens the base and never the size.
    DrawNameAndTail(graphics, font, base, extension + SizeText(m_fileSize), 71, 5, 250);
    return true;
}

void CFileShareImage::UpdateProgress(unsigned long long speed, unsigned long long done, unsigned long long total) {
    if (!m_card) return;
    // Without this cap, total - done below would wrap to a huge remaining size.
    done = std::min(done, total);
    Graphics graphics(m_card.get());
    SolidBrush white(Color(Color::White));
    graphics.FillRectangle(&white, 5, 70, 250, 16);
    // The bar's one-pixel frame around (5, 70)-(255, 86) as four filled edges: a stroked outline costs several
    // times as much, and this runs for every progress event.
    SolidBrush black(Color(Color::Black));
    graphics.FillRectangle(&black, 5, 70, 251, 1);
    graphics.FillRectangle(&black, 5, 86, 251, 1);
    graphics.FillRectangle(&black, 5, 71, 1, 15);
    graphics.FillRectangle(&black, 255, 71, 1, 15);
    if (total > 0) {
        // The 128-bit product cannot overflow for any 64-bit size. Half done gives 125 - 1 = 124
        // pixels; all done gives 249, columns 6 to 254, which ends right beside the frame at 255.
        // Below 2/250 of the total the result is 0 or less and nothing is drawn.
        const INT filled = static_cast<INT>(static_cast<unsigned __int128>(250) * done / total) - 1;
        SolidBrush green(Color(0xFF00FF00));
        if (filled > 0) graphics.FillRectangle(&green, 6, 71, filled, 15);
    }
    const Font font = CardFont();
    // Drawn after the bar, so that the text lies on top of the green.
    DrawCardText(graphics, font, FormatProgressText(speed, total - done), RectF(5, 72, 250, kLineHeight),
             StringAlignmentCenter, StringTrimmingEllipsisPath);
    Changed();
}

void CFileShareImage::SetState(int state) {
    if (!m_card || (state != 3 && state != 4)) return;
    const wchar_t* text = state == 3 ? L"已经被取消" : L"传送完毕,双击打开文件";
    Graphics graphics(m_card.get());
    SolidBrush white(Color(Color::White));
    // Rows 69 to 86 and columns 5 to 255 take in both the frame drawn by Create (from row 69) and
    // the one drawn by UpdateProgress (down to row 86).
    graphics.FillRectangle(&white, 5, 69, 251, 18);
    // Size and state text form the tail and stay whole; the full name, extension included, is what
    // gets shortened.
    DrawNameAndTail(graphics, CardFont(), m_fileName, SizeText(m_fileSize) + text, 70, 5, 250);
    Changed();
}
