// Clipboard formats and the toolkit's MIME data: text (UTF-32 wide text, or code page 936, with CRLF), pictures
// (CF_BITMAP and 24- or 32-bit CF_DIB), file lists (CF_HDROP of local files), and the bounded reading of text
// blocks that other programs hand us.
#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include <shellapi.h>

#include "ClipboardData.h"
#include "ImageCodec.h"
#include "qwin32ui.h"
#include "wingdi.h"
#include "winnls.h"

namespace qwin32::ui::clip {
namespace {

// Every narrow text conversion in this file goes through this code page, CF_OEMTEXT as well as
// CF_TEXT. ReadClipboardText sits outside this namespace and spells the same number out, so the
// two have to change together.
constexpr UINT kAnsiCodePage = 936;

// Copies the bytes into a new movable global block, which belongs to the caller. The result is
// null when the allocation fails, and a size of zero skips the lock and the copy.
HGLOBAL BlockOf(const void* data, size_t size) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!h) return nullptr;
    if (size) {
        void* p = GlobalLock(h);
        std::memcpy(p, data, size);
        GlobalUnlock(h);
    }
    return h;
}

// Paragraph breaks as Windows programs keep them on the clipboard.
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring out;
    // The extra sixteenth leaves room for the added carriage returns; text with more breaks than
    // that simply grows the string.
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r') {
            out += L"\r\n";
            // Skipping the LF of an existing CRLF pair keeps it one break: "a\r\nb\nc\rd" becomes
            // "a\r\nb\r\nc\r\nd", with three breaks before and after.
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else if (c == L'\n') {
            out += L"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The way back for text read from the clipboard: CRLF and a lone CR both become one LF, and a lone
// LF passes through the else branch, so "a\r\nb\rc" gives "a\nb\nc".
std::wstring WithLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Both branches store the terminator with the text, because ReadClipboardText takes a block
// without one as empty. An empty string therefore still makes a block holding just the terminator.
HGLOBAL TextBlock(const std::wstring& text, UINT format) {
    if (format == CF_UNICODETEXT) return BlockOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    // The first call only measures. The length is passed explicitly, so n leaves out the
    // terminator, which the + 1 at the end adds from c_str().
    const int n = WideCharToMultiByte(kAnsiCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string bytes(static_cast<size_t>(std::max(0, n)), '\0');
    if (n > 0)
        WideCharToMultiByte(kAnsiCodePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr,
                            nullptr);
    return BlockOf(bytes.c_str(), bytes.size() + 1);
}

// Text of its own, not the text the toolkit makes up from a URL list.
bool HasPlainText(const QMimeData& mime) {
    // A prefix match, so that a type with parameters such as "text/plain;charset=utf-8" counts
    // too.
    for (const QString& format : mime.formats())
        if (format.startsWith(QLatin1String("text/plain"))) return true;
    return false;
}

// The bound on each side is shared by both directions: ImageOf applies it to pictures going out
// and AddStandard to bitmaps coming in.
bool ImageFits(const QImage& image) {
    return !image.isNull() && image.width() <= gdi::kMaxImageSide && image.height() <= gdi::kMaxImageSide;
}

QImage ImageOf(const QMimeData& mime) {
    if (!mime.hasImage()) return {};
    QImage image = qvariant_cast<QImage>(mime.imageData());
    // DibBlock copies four bytes per pixel straight from the scan lines, so the picture has to be
    // in a 32-bit format by the time it leaves here. A picture beyond the bounds comes back null,
    // like one that is absent.
    return ImageFits(image) ? image.convertToFormat(QImage::Format_ARGB32) : QImage();
}

// A packed 32-bit bottom-up DIB of the picture.
HGLOBAL DibBlock(const QImage& image) {
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = image.width();
    h.biHeight = image.height();
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Four bytes per pixel already end on the 4-byte boundary a DIB row needs, so no padding is
    // added.
    const size_t row = static_cast<size_t>(image.width()) * 4;
    h.biSizeImage = static_cast<DWORD>(row * static_cast<size_t>(image.height()));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof h + h.biSizeImage);
    if (!block) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(p, &h, sizeof h);
    // A positive biHeight means the bottom row is stored first. With a height of 3, picture row 0
    // goes to slot 2 and row 2 to slot 0.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(p + sizeof h + row * static_cast<size_t>(image.height() - 1 - y), image.constScanLine(y), row);
    GlobalUnlock(block);
    return block;
}

// A 24- or 32-bit uncompressed DIB within its block; a null image for anything else.
QImage ReadDib(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    // The header must fit before it is read; this also catches a GlobalSize of zero.
    if (size < sizeof(BITMAPINFOHEADER)) return {};
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    if (!p) return {};
    BITMAPINFOHEADER h;
    // The header is copied out, so that the checks and the pixel loop work on the same values.
    std::memcpy(&h, p, sizeof h);
    QImage image;
    // Widened before the sign is changed, since the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biSize >= sizeof h && h.biSize <= size && h.biPlanes == 1 && (h.biBitCount == 24 || h.biBitCount == 32) &&
        h.biCompression == BI_RGB && width > 0 && height > 0 && width <= gdi::kMaxImageSide &&
        height <= gdi::kMaxImageSide) {
        // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
        // is 3, and 3 * 4 makes a stride of 12 bytes for 9 bytes of pixels.
        const uint64_t stride = ((uint64_t(width) * h.biBitCount + 31) / 32) * 4;
        // Computed in 64 bits so that the sum can't wrap. Pixels are taken to start at biSize,
        // which lets longer headers than BITMAPINFOHEADER through.
        if (h.biSize + stride * uint64_t(height) <= size) {
            image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
            // The loops use the image's own size, so if QImage could not allocate its pixels they
            // do nothing and the null image is returned.
            for (int y = 0; y < image.height(); ++y) {
                // A negative height marks a top-down DIB, whose rows are already in the picture's
                // order; otherwise they are read from the end.
                const int source = h.biHeight < 0 ? y : image.height() - 1 - y;
                const uint8_t* row = p + h.biSize + stride * static_cast<uint64_t>(source);
                auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const uint8_t* px = row + x * (h.biBitCount / 8);
                    // DIB pixels lie in memory as blue, green, red. The 24-bit form has no fourth
                    // byte and is made opaque.
                    out[x] = qRgba(px[2], px[1], px[0], h.biBitCount == 32 ? px[3] : 255);
                }
            }
        }
    }
    GlobalUnlock(block);
    return image;
}

}  // namespace

// The handles RenderStandard returns are released through here; the format must be the one the
// handle was made for, because it picks the function that frees it.
void FreeHandle(UINT format, HANDLE handle) {
    if (!handle) return;
    if (format == CF_BITMAP) DeleteObject(static_cast<HGDIOBJ>(handle));
    else GlobalFree(handle);
}

bool IsStandardFormat(UINT format) {
    switch (format) {
    case CF_TEXT:
    case CF_OEMTEXT:
    case CF_UNICODETEXT:
    case CF_BITMAP:
    case CF_DIB:
    case CF_HDROP: return true;
    default: return false;
    }
}

std::vector<std::wstring> LocalFiles(const QMimeData& mime) {
    std::vector<std::wstring> files;
    if (!mime.hasUrls()) return files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(url.toLocalFile().toStdWString());
    return files;
}

// Files come first, then text, then pictures. A picture is listed on hasImage() alone, so
// RenderStandard may still return null for one that exceeds the bounds.
std::vector<UINT> StandardFormatsOf(const QMimeData& mime) {
    std::vector<UINT> formats;
    if (!LocalFiles(mime).empty()) formats.push_back(CF_HDROP);
    if (HasPlainText(mime)) formats.insert(formats.end(), {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT});
    if (mime.hasImage()) formats.insert(formats.end(), {CF_BITMAP, CF_DIB});
    return formats;
}

HANDLE RenderStandard(const QMimeData& mime, UINT format) {
    switch (format) {
    case CF_UNICODETEXT:
    case CF_TEXT:
    case CF_OEMTEXT:
        // Without this test mime.text() could supply text made up from the URLs, a format
        // StandardFormatsOf does not list.
        if (!HasPlainText(mime)) return nullptr;
        return TextBlock(WithCrLf(mime.text().toStdWString()), format);
    case CF_BITMAP: {
        const QImage image = ImageOf(mime);
        return image.isNull() ? nullptr : qwin32::CreateBitmapFromImage(image);
    }
    case CF_DIB: {
        const QImage image = ImageOf(mime);
        return image.isNull() ? nullptr : DibBlock(image);
    }
    case CF_HDROP: {
        const auto files = LocalFiles(mime);
        return files.empty() ? nullptr : qwin32::MakeDropFiles(files, POINT{0, 0}, false);
    }
    default: return nullptr;
    }
}

// Reads the handle without freeing it, so it stays with whoever passed it in. Each format replaces
// the entry of its kind in the MIME data: of CF_BITMAP and CF_DIB, the one added last stays.
bool AddStandard(QMimeData* mime, UINT format, HANDLE handle) {
    switch (format) {
    case CF_UNICODETEXT:
    case CF_TEXT:
    case CF_OEMTEXT:
        mime->setText(QString::fromStdWString(WithLf(qwin32::ReadClipboardText(handle, format))));
        return true;
    case CF_BITMAP: {
        QImage image;
        if (!qwin32::BitmapImage(static_cast<HBITMAP>(handle), &image) || !ImageFits(image)) return false;
        mime->setImageData(image);
        return true;
    }
    case CF_DIB: {
        const QImage image = ReadDib(handle);
        if (image.isNull()) return false;
        mime->setImageData(image);
        return true;
    }
    case CF_HDROP: {
        auto drop = static_cast<HDROP>(handle);
        QList<QUrl> urls;
        // The index 0xFFFFFFFF asks for the number of files instead of a path.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // With a null buffer the call returns the length without the terminator, hence the +
            // 1. The second call returns the characters copied, and resizing to that drops the
            // terminator again: a path of 4 characters uses a buffer of 5 and ends at 4.
            std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
            urls.push_back(QUrl::fromLocalFile(QString::fromStdWString(path)));
        }
        mime->setUrls(urls);
        return true;
    }
    default: return false;
    }
}

}  // namespace qwin32::ui::clip

std::wstring qwin32::ReadClipboardText(HGLOBAL block, UINT format) {
    const SIZE_T size = block ? GlobalSize(block) : 0;
    if (size == 0) return {};
    const void* data = GlobalLock(block);
    if (!data) return {};
    std::wstring text;
    if (format == CF_UNICODETEXT) {
        const auto* chars = static_cast<const wchar_t*>(data);
        // Division rounds down, so stray bytes that don't make up a whole character are not read.
        const size_t n = size / sizeof(wchar_t);
        const wchar_t* end = std::find(chars, chars + n, L'\0');
        // The block may be larger than its text, and its size says nothing of where the text ends.
        // Only a terminator found within the block does; without one the result stays empty.
        if (end != chars + n) {
            text.assign(chars, end);
            // Units that are no character become U+FFFD, so that the text converts anywhere.
            for (wchar_t& c : text) {
                // The unsigned value puts a negative wchar_t above 0x10FFFF, so one comparison
                // covers both ends of the range.
                const auto u = static_cast<uint32_t>(c);
                if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) c = 0xFFFD;
            }
        }
    } else if (format == CF_TEXT || format == CF_OEMTEXT) {
        const auto* bytes = static_cast<const char*>(data);
        const char* end = static_cast<const char*>(std::memchr(bytes, 0, size));
        // An empty string skips the conversion, since MultiByteToWideChar treats a length of zero
        // as an error.
        if (end && end != bytes) {
            // The API takes an int length, so longer text is cut at the largest one.
            const int length = static_cast<int>(std::min<ptrdiff_t>(end - bytes, 0x7FFFFFFF));
            const int n = MultiByteToWideChar(936, 0, bytes, length, nullptr, 0);
            if (n > 0) {
                text.resize(static_cast<size_t>(n));
                MultiByteToWideChar(936, 0, bytes, length, text.data(), n);
            }
        }
    }
    GlobalUnlock(block);
    return text;
}
