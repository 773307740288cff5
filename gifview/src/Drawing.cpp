/*
 * Works out where a picture goes in a box, keeps memory surfaces for reuse between draws, and
 * makes GDI+ bitmaps from handles, streams and addresses. SharedOffscreen picks the surface for a
 * size and OffscreenSurface::Get builds or reuses its device context. The bitmap makers check
 * their source first and return null on failure; a bitmap they return belongs to the caller.
 */
#include "Drawing.h"

#include <cstdint>
#include <map>
#include <utility>

#include <qwin32ui.h>

#include "ImageEx.h"

namespace gifview {

PictureFit FitPicture(int x, int y, int cx, int cy, int imageWidth, int imageHeight) {
    PictureFit fit;
    // Both rectangles stay empty here. The check also keeps the divisions below from dividing by
    // zero.
    if (imageWidth <= 0 || imageHeight <= 0 || cx < 0 || cy < 0) return fit;
    const int64_t iw = imageWidth, ih = imageHeight;
    if (cy < ih || cx < iw) {
        // cy / cx < ih / iw, compared without dividing.
        if (static_cast<int64_t>(cy) * iw < ih * cx) {
            // Height is the tighter side: a 200 x 200 image in a 100 x 50 box gets w = 50 * 200 /
            // 200 = 50 and starts at x + 25.
            const int w = static_cast<int>(static_cast<int64_t>(cy) * iw / ih);
            fit.drawn = Gdiplus::Rect(x + (cx - w) / 2, y, w, cy);
        } else {
            const int h = static_cast<int>(static_cast<int64_t>(cx) * ih / iw);
            fit.drawn = Gdiplus::Rect(x, y + (cy - h) / 2, cx, h);
        }
        fit.recorded = fit.drawn;
    } else {
        fit.drawn = Gdiplus::Rect(x + (cx - imageWidth) / 2, y + (cy - imageHeight) / 2, imageWidth, imageHeight);
        fit.recorded = Gdiplus::Rect(x, y, cx, cy);
    }
    return fit;
}

HDC OffscreenSurface::Get(HDC compatible, int w, int h, bool* fresh) {
    *fresh = false;
    if (dc_ && w == width_ && h == height_) return dc_;
    Reset();
    dc_ = ::CreateCompatibleDC(compatible);
    if (!dc_) return nullptr;
    // Made from the caller's DC, not dc_: a new memory DC holds a 1 x 1 monochrome bitmap, so a
    // bitmap compatible with it would be monochrome too.
    bitmap_ = ::CreateCompatibleBitmap(compatible, w, h);
    if (!bitmap_) {
        Reset();
        return nullptr;
    }
    old_ = ::SelectObject(dc_, bitmap_);
    width_ = w;
    height_ = h;
    *fresh = true;
    return dc_;
}

void OffscreenSurface::Reset() {
    // The original bitmap goes back in first, because GDI does not delete a bitmap that is still
    // selected into a DC.
    if (dc_ && old_) ::SelectObject(dc_, old_);
    if (bitmap_) ::DeleteObject(bitmap_);
    if (dc_) ::DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    old_ = nullptr;
    width_ = height_ = 0;
}

HDC SharedOffscreen(HDC compatible, int w, int h) {
    constexpr size_t kSizes = 8;  // the emoticons, a file card and a few pictures; more sizes start the set again
    using Surfaces = std::map<std::pair<int, int>, std::unique_ptr<OffscreenSurface>>;
    static thread_local Surfaces* surfaces = new Surfaces();
    const std::pair<int, int> size{w, h};
    // A ninth size drops all eight kept surfaces, so a DC from an earlier call must not be held
    // across a call for another size.
    if (surfaces->size() >= kSizes && surfaces->find(size) == surfaces->end()) surfaces->clear();
    std::unique_ptr<OffscreenSurface>& surface = (*surfaces)[size];
    if (!surface) surface = std::make_unique<OffscreenSurface>();
    bool fresh = false;
    // The map keeps ownership of the DC. fresh is not passed on, so the caller must expect pixels
    // of an earlier draw.
    return surface->Get(compatible, w, h, &fresh);
}

std::unique_ptr<Gdiplus::Bitmap> BitmapFromHandle(HBITMAP handle) {
    BITMAP info{};
    // GetObject returns the bytes it filled in; another count means the handle is not a bitmap.
    if (!handle || ::GetObjectW(handle, sizeof info, &info) != static_cast<int>(sizeof info)) return nullptr;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(handle, nullptr);
    if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return nullptr;
    Gdiplus::Color key;
    bitmap->GetPixel(0, 0, &key);
    // Drawn over itself from a copy, through a map that turns the key colour into opaque white.
    std::unique_ptr<Gdiplus::Bitmap> source(
        bitmap->Clone(0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()),
                      PixelFormat32bppARGB));
    if (!source) return nullptr;
    Gdiplus::ColorMap map{key, Gdiplus::Color(255, 255, 255, 255)};
    Gdiplus::ImageAttributes attributes;
    attributes.SetRemapTable(1, &map);
    const INT width = static_cast<INT>(bitmap->GetWidth()), height = static_cast<INT>(bitmap->GetHeight());
    Gdiplus::Graphics graphics(bitmap.get());
    // Source and target have the same size, so pixels map one to one. The key also matches inside
    // the picture, not just at its edge.
    graphics.DrawImage(source.get(), Gdiplus::Rect(0, 0, width, height), 0, 0, width, height, Gdiplus::UnitPixel,
                       &attributes);
    return bitmap;
}

std::unique_ptr<Gdiplus::Bitmap> BitmapFromStream(IStream* stream) {
    if (!stream) return nullptr;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxImageBytes) return nullptr;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(stream, FALSE);
    if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return nullptr;
    return bitmap;
}

std::unique_ptr<Gdiplus::Bitmap> CloneBitmap(intptr_t address) {
    const auto* candidate = reinterpret_cast<const void*>(address);
    // The address is looked up before anything is read through it.
    if (!address || !qwin32::IsLiveGdiplusBitmap(candidate)) return nullptr;
    auto* source = reinterpret_cast<Gdiplus::Bitmap*>(address);
    const INT width = static_cast<INT>(source->GetWidth()), height = static_cast<INT>(source->GetHeight());
    if (width <= 0 || height <= 0) return nullptr;
    return std::unique_ptr<Gdiplus::Bitmap>(source->Clone(0, 0, width, height, PixelFormat32bppARGB));
}

}  // namespace gifview
