/*
 * Converts between positions and texts of a choice list, answering with the caller's fallback
 * instead of failing.
 */
#include "StaticTableItems.h"

#include <algorithm>

std::wstring GetListItemOrDefault(const std::vector<std::wstring>& list, int index, const std::wstring& otherwise) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return otherwise;
    return list[static_cast<size_t>(index)];
}

// The match is exact, and of duplicate texts the first position wins.
int FindListItemIndex(const std::vector<std::wstring>& list, const std::wstring& text, int otherwise) {
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? otherwise : static_cast<int>(it - list.begin());
}
