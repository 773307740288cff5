// The control's picture helpers: where PaintPicOnWnd puts an image in a box, and bitmaps from GDI bitmap handles with
// their corner colour as a key that turns white.
#pragma once

#include <cstdint>
#include <memory>

#include <gdiplus.h>
#include <windows.h>

namespace gifview {

// The image's place in the box (x, y, cx, cy): scaled down to fit, keeping its aspect and centred on the free side,
// when it is larger than the box in either direction; else unscaled and centred. recorded is what the control keeps
// as its last target: the scaled rectangle, or the whole box. Integer arithmetic, halves rounded down.
struct PictureFit {
    Gdiplus::Rect drawn;
    Gdiplus::Rect recorded;
};
PictureFit FitPicture(int x, int y, int cx, int cy, int imageWidth, int imageHeight);

// An off-screen device context with a bitmap of one size, kept from draw to draw: a picture that steps many times a
// second is drawn without making a device context and a bitmap each time. Made again when the size changes.
class OffscreenSurface {
public:
    OffscreenSurface() = default;
    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;
    ~OffscreenSurface() { Reset(); }

    // A memory DC compatible with `compatible` holding a w x h bitmap, or null when either cannot be made. fresh
    // tells whether the bitmap was just made (its pixels cleared) rather than kept from the last draw.
    HDC Get(HDC compatible, int w, int h, bool* fresh);
    void Reset();

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    int width_ = 0, height_ = 0;
};

// The off-screen surface of a size on which every control of the calling thread composes its bitmap, so that a
// transcript of many pictures holds a device context, bitmap and painter per size rather than per picture. Surfaces
// of a few sizes are kept for the thread's life.
HDC SharedOffscreen(HDC compatible, int w, int h);

// A GDI+ copy of the bitmap (the handle stays the caller's) in which every pixel of the top-left pixel's colour is
// opaque white. Null for a handle that is no live bitmap.
std::unique_ptr<Gdiplus::Bitmap> BitmapFromHandle(HBITMAP handle);

// A bitmap decoded from the stream (no embedded colour management); null for a stream over 64 MiB or one that does
// not decode.
std::unique_ptr<Gdiplus::Bitmap> BitmapFromStream(IStream* stream);

// A 32-bit ARGB copy of the whole of the caller's bitmap, given by its address; null unless the address is a live
// GDI+ bitmap of this process, or when the copy fails.
std::unique_ptr<Gdiplus::Bitmap> CloneBitmap(intptr_t address);

}  // namespace gifview
