// Feeds arbitrary text to gifview's bitmap-from-hex-text with a count and a size taken from the input's first bytes
// (sizes kept small), as an automation caller could pass them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gifview/src/HexBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const LONG bytes = static_cast<LONG>(static_cast<int16_t>(data[0] | data[1] << 8));
    const LONG width = static_cast<LONG>(data[2] % 70) - 2;
    const LONG height = static_cast<LONG>(data[3] % 70) - 2;
    std::wstring text;
    for (size_t i = 4; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    gifview::BitmapFromHexText(text.c_str(), text.size(), bytes, width, height, &bitmap);
    return 0;
}
