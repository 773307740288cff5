// Name texts: StripAmpersands for the names an exported history writes, TruncateToWidth for the own name the
// add-contact and invitation windows fill in. Any thread.
#pragma once

#include <cstddef>
#include <string>

// The text without its ampersands, other characters in order.
std::wstring StripAmpersands(const std::wstring& text);
// The longest start of the text whose width stays within maxWidth, a character below 128 counting 1 and any
// other 2.
std::wstring TruncateToWidth(const std::wstring& text, size_t maxWidth);
