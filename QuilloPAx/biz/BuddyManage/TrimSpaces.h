// Trimming of names typed by the user. White space is what iswspace answers for a C.UTF-8 locale, so the
// ideographic space U+3000 counts as well; the process locale is never changed. Any thread.
#pragma once

#include <string>

// Remove leading, respectively trailing, white space in place.
void TrimLeftSpaces(std::wstring& text);
void TrimRightSpaces(std::wstring& text);
// A copy without white space at either end.
std::wstring TrimSpaces(std::wstring text);
