/*
 * Turns hex text into a 32-bit GDI+ bitmap through a plain byte buffer. BitmapFromHexText checks
 * the sizes, has HexToByte read one pair of characters per byte, and copies the finished buffer
 * row by row into the locked bitmap. Nothing is shared between calls.
 */
#include "HexBitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ImageEx.h"

namespace gifview {
namespace {

int Digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

BYTE HexToByte(const wchar_t* text, size_t available) {
    if (!text || available == 0) return 0;
    const int first = Digit(text[0]);
    if (first < 0) return 0;
    if (available == 1) return static_cast<BYTE>(first);
    const int second = Digit(text[1]);
    // "AF" gives 10 x 16 + 15 = 175, and "Ax" gives 160.
    return static_cast<BYTE>(second < 0 ? first * 16 : first * 16 + second);
}

HRESULT BitmapFromHexText(const wchar_t* text, size_t textLength, LONG bytes, LONG width, LONG height,
                          std::unique_ptr<Gdiplus::Bitmap>* out) {
    if (!out) return E_POINTER;
    // Cleared before the other checks, so a failed call leaves the caller with null.
    out->reset();
    if (bytes < 0 || width <= 0 || height <= 0 || static_cast<UINT>(width) > kMaxImageSide ||
        static_cast<UINT>(height) > kMaxImageSide)
        return E_INVALIDARG;
    if (!text) textLength = 0;
    // At the largest size this is 16,384 x 16,384 x 4 = 2^30, which still fits a 32-bit size_t.
    const size_t capacity = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t count = std::min(static_cast<size_t>(bytes), capacity);
    // Bytes the text doesn't reach stay 0, so pixels wholly past it are transparent.
    std::vector<BYTE> pixels(capacity, 0);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 * i;
        // The comparison comes first so that textLength - at cannot wrap. With 5 characters, byte
        // 2 starts at 4 and has one character left.
        pixels[i] = at < textLength ? HexToByte(text + at, std::min<size_t>(2, textLength - at)) : 0;
    }
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height),
                                                    PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return E_OUTOFMEMORY;
    const Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData data{};
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return E_FAIL;
    const size_t row = static_cast<size_t>(width) * 4;
    // Rows are placed by the bitmap's own stride, which need not equal the packed row length.
    for (LONG y = 0; y < height; ++y)
        std::memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                    pixels.data() + static_cast<size_t>(y) * row, row);
    bitmap->UnlockBits(&data);
    *out = std::move(bitmap);
    return S_OK;
}

}  // namespace gifview
