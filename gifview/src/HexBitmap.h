// Bitmaps from hex text, as the chat editor hands small pictures to the control: two hex digits per byte, pixel rows
// top down, 4 bytes per pixel in blue, green, red, alpha order.
#pragma once

#include <memory>

#include <gdiplus.h>
#include <windows.h>

namespace gifview {

// One byte from up to two characters (available: how many the text still has there). Two digits give
// first x 16 + second; a lone last digit gives its value; a first digit followed by a non-digit gives first x 16;
// a first character that is no digit (or none) gives 0.
BYTE HexToByte(const wchar_t* text, size_t available);

// A width x height 32-bit ARGB bitmap whose first `bytes` bytes come from the text (byte i from the characters at
// 2i; characters past the text's length read as absent, and never more bytes than the bitmap holds). E_INVALIDARG
// for a negative byte count and for a width or height of 0 or over 16,384.
HRESULT BitmapFromHexText(const wchar_t* text, size_t textLength, LONG bytes, LONG width, LONG height,
                          std::unique_ptr<Gdiplus::Bitmap>* out);

}  // namespace gifview
