// Icons and cursors (pictures with a hot spot in a table of their own), the standard icons, LoadImage and
// LoadBitmap from files and module resources.
#include "Icons.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "Dibs.h"
#include "GdiObjects.h"
#include "ImageCodec.h"
#include "qwin32ui.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

// Keeps icons and cursors as ARGB pictures in one table and hands out made-up numbers as their
// handles. Loading fetches bytes from a file or module resource, picks the picture that fits best
// and passes it to IconFromPicture, as CreateIconIndirect does with pictures built from bitmaps;
// drawing and queries look the handle up again. The table and the map of standard icons have no
// lock of their own, so code touching them must hold Lock(). Standard icons are drawn on first
// use, shared and not counted, while other icons count as user objects until DestroyIcon.
struct Icon {
    QImage picture;  // Format_ARGB32
    bool isIcon = true;
    int hotX = 0, hotY = 0;
    bool shared = false;
};

struct IconTable {
    // Entries are shared pointers, so an icon found by FindIcon stays alive for the code using it
    // even if its handle is erased.
    std::unordered_map<uintptr_t, std::shared_ptr<Icon>> icons;
    // Values grow and are never reused, away from GDI objects, moveable memory and pointers.
    uintptr_t next = uintptr_t(3) << 40;
};

IconTable& Icons() {
    static auto* table = new IconTable;
    return *table;
}

// Atomic because CountUserObject and LiveUserObjects do not take Lock() themselves.
std::atomic<long> g_userObjects{0};

// The caller must hold Lock(), and shared has to be final by now, since it decides whether the
// icon counts. DestroyIcon goes by the same flag when it subtracts.
HICON AddIcon(std::shared_ptr<Icon> icon) {
    IconTable& t = Icons();
    const uintptr_t value = t.next;
    t.next += 8;
    // Must come before the move below, which empties icon.
    if (!icon->shared) CountUserObject(+1);
    t.icons.emplace(value, std::move(icon));
    return reinterpret_cast<HICON>(value);
}

std::shared_ptr<Icon> FindIcon(HICON handle) {
    IconTable& t = Icons();
    auto it = t.icons.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.icons.end()) {
        // The error code is set here, so callers just return their own failure value.
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The standard icons, drawn by us: a window, a red stop, a blue question, a yellow warning, a blue information.
QImage StandardPicture(UINT_PTR id) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // Clears to transparent; Qt leaves the pixels of a new image undefined.
    image.fill(0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    switch (id) {
        case 32513:  // hand
            p.setBrush(QColor(200, 30, 30));
            p.drawEllipse(QRectF(1, 1, 30, 30));
            p.setPen(QPen(Qt::white, 4));
            p.drawLine(QPointF(10, 10), QPointF(22, 22));
            p.drawLine(QPointF(22, 10), QPointF(10, 22));
            break;
        case 32515: {  // exclamation
            QPainterPath triangle;
            triangle.moveTo(16, 1);
            triangle.lineTo(31, 30);
            triangle.lineTo(1, 30);
            triangle.closeSubpath();
            p.fillPath(triangle, QColor(240, 200, 20));
            p.fillRect(QRect(14, 9, 4, 13), Qt::black);
            p.fillRect(QRect(14, 24, 4, 4), Qt::black);
            break;
        }
        case 32514:  // question
        case 32516:  // asterisk
            p.setBrush(QColor(30, 90, 200));
            p.drawEllipse(QRectF(1, 1, 30, 30));
            if (id == 32516) {
                p.fillRect(QRect(14, 7, 4, 4), Qt::white);
                p.fillRect(QRect(14, 13, 4, 12), Qt::white);
            } else {
                p.setPen(QPen(Qt::white, 4));
                // Qt counts angles in sixteenths of a degree: the hook starts at the left and runs
                // 270 degrees clockwise to its lowest point, (16, 17), where the stem begins.
                p.drawArc(QRectF(10, 6, 12, 11), 180 * 16, -270 * 16);
                p.fillRect(QRect(14, 17, 4, 5), Qt::white);
                p.fillRect(QRect(14, 24, 4, 4), Qt::white);
            }
            break;
        default:  // application, logo, shield
            p.fillRect(QRect(2, 4, 28, 24), QColor(60, 60, 60));
            p.fillRect(QRect(3, 5, 26, 4), QColor(40, 100, 210));
            p.fillRect(QRect(3, 10, 26, 17), Qt::white);
            break;
    }
    return image;
}

HICON StandardIcon(UINT_PTR id) {
    static std::unordered_map<UINT_PTR, HICON>* shared = new std::unordered_map<UINT_PTR, HICON>;
    // Other ids give null without an error code; LoadIconW sets one.
    if (id < 32512 || id > 32518) return nullptr;
    auto it = shared->find(id);
    if (it != shared->end()) return it->second;
    auto icon = std::make_shared<Icon>();
    icon->picture = StandardPicture(id);
    icon->shared = true;
    // The handle is remembered, so later calls for the same id return the same one.
    return (*shared)[id] = AddIcon(icon);
}

// The bytes of a module resource, or false.
bool ResourceBytes(HINSTANCE instance, LPCWSTR name, LPCWSTR type, QByteArray* bytes) {
    HRSRC resource = FindResourceW(instance, name, type);
    if (!resource) return false;
    // The bytes are copied out below, so the caller's array does not depend on the resource
    // memory.
    const void* data = LockResource(LoadResource(instance, resource));
    const DWORD size = SizeofResource(instance, resource);
    if (!data) return false;
    *bytes = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return true;
}

// A packed DIB (a bitmap resource as Windows keeps it) gets the file header that makes it a .bmp file.
QByteArray AsBitmapFile(const QByteArray& bytes) {
    if (bytes.size() < 40) return bytes;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, bytes.constData(), 4);
    // Data that does not start with one of these header sizes is passed on unchanged, for example
    // a resource that already begins with BM.
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) return bytes;
    uint16_t bitCount = 0;
    uint32_t compression = 0, colorsUsed = 0;
    std::memcpy(&bitCount, bytes.constData() + 14, 2);
    std::memcpy(&compression, bytes.constData() + 16, 4);
    std::memcpy(&colorsUsed, bytes.constData() + 32, 4);
    // Up to 8 bits per pixel a colour table follows, 4 bytes a colour. A stored count of 0 means a
    // full table, which is 256 colours at 8 bits.
    uint32_t colors = bitCount <= 8 ? (colorsUsed ? std::min<uint32_t>(colorsUsed, 256) : (1u << bitCount)) : 0;
    // The colour masks follow a 40-byte header as 12 extra bytes but are part of the longer
    // headers.
    const uint32_t masks = (compression == BI_BITFIELDS && headerSize == 40) ? 12 : 0;
    // An 8-bit picture with a full table has its pixels at 14 + 40 + 1024 = 1078, a plain 24-bit
    // one at 54.
    const uint32_t offset = 14 + headerSize + masks + 4 * colors;
    QByteArray file("BM", 2);
    auto put32 = [&file](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    // Together with BM this makes the 14 bytes: file size, a reserved zero and the pixel offset.
    // put32 writes the host's byte order, which must be little-endian as the format demands.
    put32(static_cast<uint32_t>(14 + bytes.size()));
    put32(0);
    put32(offset);
    return file + bytes;
}

// The icon file's picture nearest the size (0 x 0: the first one).
QImage PickIconPicture(const QByteArray& bytes, int width, int height) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt takes megabytes here, hence the shift by 20, and applies the limit to all image readers
    // in the process.
    reader.setAllocationLimit(static_cast<int>(kMaxDecodedBytes >> 20));
    QImage best;
    // A reader that cannot tell its count may give 0 or less; one picture is still tried then, and
    // no more than 64 otherwise.
    const int count = std::min(std::max(reader.imageCount(), 1), 64);
    for (int i = 0; i < count; ++i) {
        QImage picture;
        // The first picture that fails ends the search, and the best one so far is used.
        if ((i > 0 && !reader.jumpToImage(i)) || !reader.read(&picture) || picture.isNull()) break;
        if (picture.width() > kMaxImageSide || picture.height() > kMaxImageSide) return QImage();
        if (width == 0 && height == 0) return picture.convertToFormat(QImage::Format_ARGB32);
        const auto distance = [&](const QImage& im) { return std::abs(im.width() - width) + std::abs(im.height() - height); };
        // Ties keep the earlier picture: for 32 x 32, a 16 x 16 and a 48 x 48 picture are both 32
        // away, so whichever comes first is scaled.
        if (best.isNull() || distance(picture) < distance(best)) best = picture;
    }
    if (best.isNull()) return best;
    if (best.width() != width || best.height() != height)
        best = best.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return best.convertToFormat(QImage::Format_ARGB32);
}

HBITMAP BitmapFromPicture(QImage picture, int width, int height, bool section) {
    if (picture.isNull()) return nullptr;
    // A side of 0 keeps the picture's own length, so proportions may change: 100 x 50 with width
    // 40 and height 0 becomes 40 x 50.
    if ((width > 0 || height > 0) && (width != picture.width() || height != picture.height()))
        picture = picture.scaled(width > 0 ? width : picture.width(), height > 0 ? height : picture.height(),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (!section) return qwin32::CreateBitmapFromImage(picture);
    void* bits = nullptr;
    HBITMAP bitmap = NewSection32(picture.width(), picture.height(), true, &bits);
    if (!bitmap) return nullptr;
    const size_t stride = static_cast<size_t>(picture.width()) * 4;
    // The section's rows run bottom to top: of 10 rows, row 0 goes to position 9. Rows of 32-bit
    // pixels need no padding, so each is copied whole.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + stride * static_cast<size_t>(picture.height() - 1 - y),
                    picture.constScanLine(y), stride);
    return bitmap;
}

}  // namespace

void CountUserObject(int delta) { g_userObjects += delta; }
DWORD LiveUserObjects() { return static_cast<DWORD>(g_userObjects.load()); }

bool IconPicture(HICON handle, QImage* image) {
    Guard lock(Lock());
    auto icon = FindIcon(handle);
    if (!icon || !image) return false;
    *image = icon->picture;
    return true;
}

HICON IconFromPicture(const QImage& picture, bool isIcon, int hotX, int hotY) {
    if (picture.isNull()) return nullptr;
    Guard lock(Lock());
    auto icon = std::make_shared<Icon>();
    // The loops over QRgb rows in GetIconInfo and DrawIconEx count on this format.
    icon->picture = picture.convertToFormat(QImage::Format_ARGB32);
    icon->isIcon = isIcon;
    icon->hotX = hotX;
    icon->hotY = hotY;
    return AddIcon(icon);
}

}  // namespace qwin32::gdi

using namespace qwin32::gdi;

HICON CreateIconIndirect(PICONINFO info) {
    // One bitmap is enough: a colour one, or a mask alone that holds both halves of a monochrome
    // icon.
    if (!info || (!info->hbmColor && !info->hbmMask)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QImage color, mask;
    if (info->hbmColor && !qwin32::BitmapImage(info->hbmColor, &color)) return nullptr;
    if (info->hbmMask && !qwin32::BitmapImage(info->hbmMask, &mask)) return nullptr;
    QImage picture;
    if (!color.isNull()) {
        picture = color;
        // A single pixel with alpha makes the colour bitmap's own alpha count, and the mask is
        // ignored. Otherwise the mask decides: where it is not black the pixel becomes
        // transparent, and the rest, including pixels beyond a smaller mask, becomes opaque.
        bool anyAlpha = false;
        for (int y = 0; y < picture.height() && !anyAlpha; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(row[x])) {
                    anyAlpha = true;
                    break;
                }
        }
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            const auto* m = !mask.isNull() && y < mask.height() ? reinterpret_cast<const QRgb*>(mask.constScanLine(y)) : nullptr;
            for (int x = 0; x < picture.width(); ++x) {
                if (anyAlpha) continue;
                const bool transparent = m && x < mask.width() && (m[x] & 0xFFFFFF) != 0;
                row[x] = transparent ? 0u : (row[x] | 0xFF000000u);
            }
        }
    } else {
        // A monochrome icon: the AND mask above the XOR picture.
        const int h = mask.height() / 2;
        // A 32 x 64 mask gives a 32 x 32 icon: rows 0 to 31 are the AND half, rows 32 to 63 the
        // XOR half.
        if (h <= 0) return nullptr;
        picture = QImage(mask.width(), h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            const auto* andRow = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            const auto* xorRow = reinterpret_cast<const QRgb*>(mask.constScanLine(y + h));
            auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < mask.width(); ++x)
                out[x] = (andRow[x] & 0xFFFFFF) ? 0u : (0xFF000000u | (xorRow[x] & 0xFFFFFF));
        }
    }
    return IconFromPicture(picture, info->fIcon, static_cast<int>(info->xHotspot), static_cast<int>(info->yHotspot));
}

BOOL GetIconInfo(HICON handle, PICONINFO info) {
    Guard lock(Lock());
    auto icon = FindIcon(handle);
    if (!icon || !info) return FALSE;
    QImage mask(icon->picture.size(), QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(icon->picture.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        // White marks transparent pixels, which is how CreateIconIndirect reads a mask. Partly
        // transparent pixels count as opaque.
        for (int x = 0; x < mask.width(); ++x) out[x] = qAlpha(in[x]) ? 0xFF000000u : 0xFFFFFFFFu;
    }
    info->fIcon = icon->isIcon;
    // Icons report their centre, whatever hot spot was stored; cursors report the stored one.
    info->xHotspot = static_cast<DWORD>(icon->isIcon ? icon->picture.width() / 2 : icon->hotX);
    info->yHotspot = static_cast<DWORD>(icon->isIcon ? icon->picture.height() / 2 : icon->hotY);
    // Both bitmaps are made anew for each call and are the caller's to delete.
    info->hbmColor = qwin32::CreateBitmapFromImage(icon->picture);
    info->hbmMask = qwin32::CreateBitmapFromImage(mask);
    return info->hbmColor && info->hbmMask;
}

BOOL DestroyIcon(HICON handle) {
    Guard lock(Lock());
    auto icon = FindIcon(handle);
    if (!icon) return FALSE;
    // Destroying a shared icon reports success but leaves it valid, since other callers hold the
    // same handle.
    if (icon->shared) return TRUE;
    Icons().icons.erase(reinterpret_cast<uintptr_t>(handle));
    CountUserObject(-1);
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON CopyIcon(HICON handle) {
    Guard lock(Lock());
    auto icon = FindIcon(handle);
    if (!icon) return nullptr;
    auto copy = std::make_shared<Icon>(*icon);
    // Cleared before AddIcon, so the copy of a standard icon is counted and can be destroyed like
    // any other.
    copy->shared = false;
    return AddIcon(copy);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    const auto id = reinterpret_cast<UINT_PTR>(name);
    // Values below 0x10000 are numeric ids, not string pointers; without a module they name
    // standard icons. The lock covers StandardIcon's map as well as the table.
    if (!instance && id < 0x10000) {
        Guard lock(Lock());
        HICON icon = StandardIcon(id);
        if (!icon) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return icon;
    }
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

BOOL DrawIconEx(HDC handle, int x, int y, HICON iconHandle, int width, int height, UINT, HBRUSH flickerFree, UINT flags) {
    Guard lock(Lock());
    auto dc = FindDc(handle);
    auto icon = FindIcon(iconHandle);
    if (!dc || !icon) return FALSE;
    // Each zero side is replaced separately, by the system icon size or by the picture's own
    // length.
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->picture.width();
    if (height == 0) height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->picture.height();
    if (flickerFree) {
        // Filled before the icon is drawn, so that its transparent parts show this brush.
        RECT r{x, y, x + width, y + height};
        FillRect(handle, &r, flickerFree);
    }
    QPainter* p = Painter(*dc);
    if (!p) return TRUE;  // a DC without a bitmap draws nothing
    // Shares its pixels with the stored icon until the first scanLine call below separates them,
    // so the icon itself is not changed.
    QImage picture = icon->picture;
    // The mask alone draws black where the icon has any alpha and white elsewhere. With both
    // DI_NORMAL bits set, or neither, the picture keeps its alpha.
    if ((flags & DI_NORMAL) == DI_MASK) {
        for (int yy = 0; yy < picture.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(yy));
            for (int xx = 0; xx < picture.width(); ++xx) row[xx] = qAlpha(row[xx]) ? 0xFF000000u : 0xFFFFFFFFu;
        }
    } else if ((flags & DI_NORMAL) == DI_IMAGE) {
        for (int yy = 0; yy < picture.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(yy));
            // The image alone ignores transparency, so pixels stored as 0 come out black.
            for (int xx = 0; xx < picture.width(); ++xx) row[xx] |= 0xFF000000u;
        }
    }
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(QRect(x, y, width, height), picture);
    p->restore();
    return TRUE;
}

// Zero sizes with DI_DEFAULTSIZE select the system icon size, not the picture's own.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (!name || width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QByteArray bytes;
    bool found;
    if (flags & LR_LOADFROMFILE) {
        found = ReadFileBytes(name, &bytes);
    } else if (type == IMAGE_BITMAP) {
        found = ResourceBytes(instance, name, RT_BITMAP, &bytes);
        if (found) bytes = AsBitmapFile(bytes);
    } else {
        // The group resource is tried first, and a single picture of that name only when there is
        // no group.
        found = ResourceBytes(instance, name, type == IMAGE_CURSOR ? RT_GROUP_CURSOR : RT_GROUP_ICON, &bytes) ||
                ResourceBytes(instance, name, type == IMAGE_CURSOR ? RT_CURSOR : RT_ICON, &bytes);
    }
    if (!found) {
        SetLastError((flags & LR_LOADFROMFILE) ? ERROR_FILE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        const Decoded decoded = DecodeImage(bytes);
        if (decoded.frames.empty()) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // Taken just around creating the bitmap, so reading and decoding do not hold up other
        // threads.
        Guard lock(Lock());
        return BitmapFromPicture(decoded.frames[0], width, height, flags & LR_CREATEDIBSECTION);
    }
    if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Two zeros become 32 x 32 under LR_DEFAULTSIZE; without the flag they stay and select the
    // first picture. After that a single zero copies the other side, so 48 x 0 becomes 48 x 48.
    if (width == 0 && height == 0 && (flags & LR_DEFAULTSIZE)) width = height = 32;
    if (width == 0 && height != 0) width = height;
    if (height == 0 && width != 0) height = width;
    const QImage picture = PickIconPicture(bytes, width, height);
    if (picture.isNull()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return IconFromPicture(picture, type == IMAGE_ICON);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    // Zero sizes keep the bitmap's own size, and without LR_LOADFROMFILE the name refers to a
    // module resource.
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}
