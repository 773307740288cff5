// Numeric colour conversions under the markup's colour parser: COLORREF (0x00BBGGRR) to and from the ARGB value
// (0xAARRGGBB) that the markup stores, and the readers of numeric colour texts. Pure functions, any thread.
#pragma once

#include <windows.h>

#include <string>

// The value of a hexadecimal digit, -1 for any other character.
int HexDigitValue(wchar_t c);

// 0xFF000000 | red << 16 | green << 8 | blue: the alpha byte is always 0xFF.
DWORD ColorRefToArgb(COLORREF color);
// 0xFF000000 | blue << 16 | green << 8 | red: the input's alpha is ignored, the top byte is set.
COLORREF ArgbToColorRef(DWORD argb);

// The text as an unsigned hexadecimal number: optional leading white space, a sign and "0x", then hexadecimal
// digits up to the first other character; 0 without digits; a value past 32 bits reads 0xFFFFFFFF.
DWORD ParseHexColor(const std::wstring& text);
// True when every character after an optional leading minus sign is a decimal digit; the empty text and a lone
// minus sign count as numbers.
bool IsDecimalNumber(const std::wstring& text);
// True when the text begins with the prefix exactly (case-sensitive).
bool TextStartsWith(const std::wstring& prefix, const std::wstring& text);

// A numeric colour text: "#" + hexadecimal, "0x", "0X", "&h" or "&H" + hexadecimal, else a decimal (optional
// leading white space and sign, then the leading digits; 0 without digits). S_OK with the 32-bit value in
// *value; E_INVALIDARG for the empty text and for a decimal outside -2^31 .. 2^32 - 1, which has no 32-bit form.
HRESULT ParseNumericColor(const std::wstring& text, DWORD* value);
