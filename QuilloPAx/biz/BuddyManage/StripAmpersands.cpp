/*
 * Filters or cuts name texts character by character, returning new strings.
 */
#include "QuilloPAx/biz/BuddyManage/StripAmpersands.h"

std::wstring StripAmpersands(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'&') out += c;
    return out;
}

std::wstring TruncateToWidth(const std::wstring& text, size_t maxWidth) {
    size_t width = 0, length = 0;
    for (wchar_t c : text) {
        // With maxWidth 3, \"a中b\" reaches 1, 3, then 4, leaving \"a中\".
        width += static_cast<unsigned long>(c) < 128 ? 1 : 2;
        if (width > maxWidth) break;
        ++length;
    }
    return text.substr(0, length);
}
