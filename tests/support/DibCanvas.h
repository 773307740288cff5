// DibCanvas: a memory DC with a 32-bit top-down DIB section selected, for drawing code under test into; Probe()
// reads what was drawn as a PixelProbe. Header-only.
#pragma once

#include <QImage>

#include <windows.h>

#include "tests/support/PixelProbe.h"

namespace quillo::test {

class DibCanvas {
public:
    // Filled with the colour (white by default).
    DibCanvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;
    ~DibCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    HDC Dc() const { return dc_; }
    // What the DIB holds now (pixels as 0xRRGGBB).
    PixelProbe Probe() const {
        return PixelProbe(QImage(static_cast<const uchar*>(bits_), width_, height_, width_ * 4, QImage::Format_RGB32).copy());
    }
    static QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace quillo::test
