// Image lists: pictures of one size (ARGB, alpha 0 where the mask is transparent) drawn by index.
#include <QPainter>

#include <unordered_map>
#include <vector>

#include "GdiObjects.h"
#include "Icons.h"
#include "commctrl.h"
#include "qwin32ui.h"
#include "winbase.h"

namespace {

using namespace qwin32::gdi;

// Keeps each image list as ARGB pictures of one size behind an opaque handle, and turns mask
// bitmaps, colour keys and icons into alpha as pictures go in, so that drawing needs no separate
// mask. A handle is a key into one process-wide table; the calls that touch the table hold the
// shared lock and go through Find, which turns the handle into a list or sets the last error.
// Bitmaps are cut up by AddPictures. Drawing works on a copy of the stored picture, applies mask,
// background and blend to it in that order, and paints the result on the device context's painter.
struct ImageList {
    int width = 0, height = 0;
    UINT flags = 0;
    // CLR_NONE means no background: a draw that asks for the list's own colour then leaves
    // transparent pixels alone.
    COLORREF background = CLR_NONE;
    std::vector<QImage> pictures;
    bool Masked() const { return flags & ILC_MASK; }
    // Drops the ILC_MASK bit before comparing the depth, so ILC_COLOR32 | ILC_MASK (0x21) still
    // counts: 0x21 & 0xFE is 0x20.
    bool Alpha() const { return (flags & 0xFE) == ILC_COLOR32; }
};

struct Lists {
    std::unordered_map<uintptr_t, std::shared_ptr<ImageList>> lists;
    // Handle values only count up from here, so the handle of a destroyed list is not given out
    // again and finds nothing.
    uintptr_t next = uintptr_t(5) << 40;
};

// The table is created on first use and not deleted, which keeps it usable for calls made while
// static objects are being destroyed.
Lists& All() {
    static auto* lists = new Lists;
    return *lists;
}

// The caller must hold the lock, because the map is searched without one. The returned shared
// pointer keeps the list alive by itself.
std::shared_ptr<ImageList> Find(HIMAGELIST handle) {
    auto it = All().lists.find(reinterpret_cast<uintptr_t>(handle));
    if (it == All().lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// Where transparency comes from: nothing but the bitmap's own alpha, a second bitmap, or one
// colour that counts as transparent.
enum class MaskKind { None, Bitmap, Color };

// Cuts the bitmap into pictures of the list's width; transparent pixels get alpha 0.
int AddPictures(ImageList& list, HBITMAP image, MaskKind kind, HBITMAP mask, COLORREF color) {
    // Both bitmaps are read before anything is appended, so a failure here returns -1 with the
    // list unchanged.
    QImage picture, maskPicture;
    if (!qwin32::BitmapImage(image, &picture)) return -1;
    if (kind == MaskKind::Bitmap && mask && !qwin32::BitmapImage(mask, &maskPicture)) return -1;
    bool useAlpha = false;
    if (list.Alpha() && kind == MaskKind::None) {
        // A 32-bit bitmap whose alpha is neither all 0 nor all 255 carries its own transparency.
        bool zero = false, full = false, partial = false;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int a = qAlpha(row[x]);
                (a == 0 ? zero : a == 255 ? full : partial) = true;
            }
        }
        // An alpha channel that is 0 throughout would make the whole picture vanish, so it is
        // ignored and the picture taken as opaque. A single pixel of alpha 128, or a mix of 0 and
        // 255, is enough to use the channel.
        useAlpha = partial || (zero && full);
    }
    // A COLORREF has red in its low byte while QRgb has blue there: 0x00FF8000 (red 0, green 0x80,
    // blue 0xFF) becomes the key 0xFF0080FF.
    const uint32_t key = 0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    const int first = static_cast<int>(list.pictures.size());
    // Columns left over at the right are dropped: 70 pixels at a width of 16 give 4 pictures. A
    // bitmap narrower than one picture gives none, and the result is -1.
    const int count = picture.width() / list.width;
    for (int i = 0; i < count; ++i) {
        QImage piece(list.width, list.height, QImage::Format_ARGB32);
        // Rows the bitmap does not have stay opaque black.
        piece.fill(0xFF000000u);
        for (int y = 0; y < list.height && y < picture.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + i * list.width;
            const auto* m = !maskPicture.isNull() && y < maskPicture.height()
                                ? reinterpret_cast<const QRgb*>(maskPicture.constScanLine(y)) + i * list.width : nullptr;
            auto* out = reinterpret_cast<QRgb*>(piece.scanLine(y));
            for (int x = 0; x < list.width; ++x) {
                QRgb p = useAlpha ? in[x] : (in[x] | 0xFF000000u);
                if (list.Masked()) {
                    if (kind == MaskKind::Color && (p | 0xFF000000u) == key) p = 0;
                    // A mask pixel that is not black makes the pixel transparent. The width test
                    // comes before the read of m[x], and pixels the mask does not cover stay
                    // opaque.
                    if (kind == MaskKind::Bitmap && m && i * list.width + x < maskPicture.width() && (m[x] & 0xFFFFFF)) p = 0;
                }
                out[x] = p;
            }
        }
        list.pictures.push_back(piece);
    }
    return count > 0 ? first : -1;
}

}  // namespace

// Each side must be 1 to 1024. The last two arguments are ignored because the vector grows as
// pictures are added.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int, int) {
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Guard lock(Lock());
    auto list = std::make_shared<ImageList>();
    list->width = width;
    list->height = height;
    list->flags = flags;
    Lists& all = All();
    const uintptr_t value = all.next;
    all.next += 8;
    all.lists.emplace(value, list);
    // Balanced by the -1 in ImageList_Destroy.
    CountUserObject(+1);
    return reinterpret_cast<HIMAGELIST>(value);
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    Guard lock(Lock());
    if (!Find(handle)) return FALSE;
    All().lists.erase(reinterpret_cast<uintptr_t>(handle));
    CountUserObject(-1);
    return TRUE;
}

// Returns the index of the first picture added, or -1. The mask only has an effect on a list
// created with ILC_MASK.
int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
    Guard lock(Lock());
    auto list = Find(handle);
    return list ? AddPictures(*list, image, mask ? MaskKind::Bitmap : MaskKind::None, mask, 0) : -1;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask) {
    Guard lock(Lock());
    auto list = Find(handle);
    return list ? AddPictures(*list, image, MaskKind::Color, nullptr, mask) : -1;
}

// Index -1 appends the icon, an existing index is overwritten, and the return value is the index
// used.
int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    Guard lock(Lock());
    auto list = Find(handle);
    QImage picture;
    if (!list || !IconPicture(icon, &picture)) return -1;
    if (index < -1 || index >= static_cast<int>(list->pictures.size())) return -1;
    if (picture.width() != list->width || picture.height() != list->height)
        picture = picture.scaled(list->width, list->height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Done after scaling, since neither the icon nor the scaled picture need be in this format,
    // and drawing reads the rows as 32-bit QRgb values.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (index == -1) {
        list->pictures.push_back(picture);
        return static_cast<int>(list->pictures.size()) - 1;
    }
    list->pictures[static_cast<size_t>(index)] = picture;
    return index;
}

// Index -1 empties the list. Removing one picture moves the later ones down: without picture 2,
// the old picture 3 is found at 2.
BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    Guard lock(Lock());
    auto list = Find(handle);
    if (!list || index < -1 || index >= static_cast<int>(list->pictures.size())) return FALSE;
    if (index == -1)
        list->pictures.clear();
    else
        list->pictures.erase(list->pictures.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    Guard lock(Lock());
    auto list = Find(handle);
    return list ? static_cast<int>(list->pictures.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) {
    Guard lock(Lock());
    auto list = Find(handle);
    if (!list || !width || !height) return FALSE;
    *width = list->width;
    *height = list->height;
    return TRUE;
}

// Only the stored colour changes, not the pictures; ImageList_DrawEx uses it when its caller
// passes CLR_DEFAULT.
COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF background) {
    Guard lock(Lock());
    auto list = Find(handle);
    if (!list) return CLR_NONE;
    const COLORREF previous = list->background;
    list->background = background;
    return previous;
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
    Guard lock(Lock());
    auto list = Find(handle);
    return list ? list->background : CLR_NONE;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
    Guard lock(Lock());
    auto list = Find(handle);
    if (!list || index < 0 || index >= static_cast<int>(list->pictures.size())) return nullptr;
    return IconFromPicture(list->pictures[static_cast<size_t>(index)]);
}

BOOL ImageList_DrawEx(HIMAGELIST handle, int index, HDC dcHandle, int x, int y, int width, int height,
                      COLORREF background, COLORREF foreground, UINT style) {
    Guard lock(Lock());
    auto list = Find(handle);
    auto dc = FindDc(dcHandle);
    if (!list || !dc || index < 0 || index >= static_cast<int>(list->pictures.size())) return FALSE;
    // The QImage shares its pixels with the list until scanLine() is called for writing, which
    // detaches it, so the edits below do not reach the stored picture.
    QImage picture = list->pictures[static_cast<size_t>(index)];
    if (width > 0 || height > 0)
        picture = picture.copy(0, 0, width > 0 ? width : picture.width(), height > 0 ? height : picture.height());
    // CLR_DEFAULT must be resolved before the transparency test, as the list's own colour may be
    // CLR_NONE.
    if (background == CLR_DEFAULT) background = list->background;
    const bool transparent = (style & ILD_TRANSPARENT) || background == CLR_NONE;
    const uint32_t bk = PixelOf(background);
    if (style & ILD_MASK) {
        // The mask: black where the picture shows, white where it is transparent.
        for (int yy = 0; yy < picture.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(yy));
            for (int xx = 0; xx < picture.width(); ++xx) row[xx] = qAlpha(row[xx]) ? 0xFF000000u : 0xFFFFFFFFu;
        }
    } else if ((style & ILD_IMAGE) || !list->Masked() && !list->Alpha()) {
        for (int yy = 0; yy < picture.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(yy));
            for (int xx = 0; xx < picture.width(); ++xx) row[xx] |= 0xFF000000u;
        }
    } else if (!transparent) {
        // The picture is flattened onto the background colour, so its transparent pixels cover
        // what was on the device context.
        QImage under(picture.size(), QImage::Format_ARGB32);
        under.fill(bk);
        QPainter p(&under);
        p.drawImage(0, 0, picture);
        p.end();
        picture = under;
    }
    // The blend follows the mask and background steps and keeps each pixel's alpha, so transparent
    // pixels stay transparent.
    if (style & (ILD_BLEND25 | ILD_BLEND50)) {
        const COLORREF tint = foreground == CLR_DEFAULT || foreground == CLR_NONE ? GetSysColor(COLOR_HIGHLIGHT) : foreground;
        const int share = (style & ILD_BLEND50) ? 128 : 64;
        for (int yy = 0; yy < picture.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(yy));
            for (int xx = 0; xx < picture.width(); ++xx) {
                const QRgb c = row[xx];
                // With share 128, a channel of 200 and a tint of 100 give (200 * 128 + 100 * 128)
                // >> 8 = 150; with share 64 they give 175.
                auto mix = [share](int a, int b) { return (a * (256 - share) + b * share) >> 8; };
                row[xx] = qRgba(mix(qRed(c), GetRValue(tint)), mix(qGreen(c), GetGValue(tint)),
                                mix(qBlue(c), GetBValue(tint)), qAlpha(c));
            }
        }
    }
    QPainter* p = Painter(*dc);
    // A context without a painter has nothing to draw on, which counts as success.
    if (!p) return TRUE;
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QPoint(x, y), picture);
    p->restore();
    return TRUE;
}

// Zero width and height mean the whole picture.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}
