// The strict number reading of the settings fields and the settings tree: decimal digits with an optional minus
// sign, within int. Anything else (blanks, a plus sign, hexadecimal, an empty text) is refused.
#pragma once

#include <string>

bool ParseFieldNumber(const std::wstring& text, int& out);
