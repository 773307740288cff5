// The layout of a device-independent bitmap given by a caller, and its conversion to and from our 32-bit pixels.
#pragma once

#include <memory>
#include <vector>

#include "GdiObjects.h"

namespace qwin32::gdi {

struct DibFormat {
    int width = 0, height = 0, stride = 0, bitCount = 0;
    bool bottomUp = true;
    std::vector<uint32_t> palette;
    // False for a header size, plane count, bit count or compression we do not take.
    bool Read(const BITMAPINFO* info, bool needPalette);
    void ReadRow(const uint8_t* row, uint32_t* out, int count) const;
    // 32 or 24 bits.
    void WriteRow(const uint32_t* in, uint8_t* row, int count) const;
};

// A new 32-bit DIB section, bottom-up (as Windows makes them from files) or top-down; *bits is its memory.
HBITMAP NewSection32(int width, int height, bool bottomUp, void** bits);

// A 32-bit bitmap (top row first) holding the DIB's picture.
std::shared_ptr<Bitmap> DibToBitmap(const DibFormat& format, const void* bits);

}  // namespace qwin32::gdi
