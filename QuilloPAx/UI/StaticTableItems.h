// Lookups in the choice lists of StaticTables.h, for the personal-information and settings pages. Any thread.
#pragma once

#include <string>
#include <vector>

// Element index of the list, or otherwise when the index is outside it.
std::wstring GetListItemOrDefault(const std::vector<std::wstring>& list, int index, const std::wstring& otherwise);
// The position of the text in the list, or otherwise when it is absent.
int FindListItemIndex(const std::vector<std::wstring>& list, const std::wstring& text, int otherwise);
