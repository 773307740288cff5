/*
 * Trims white space in place from either end of a string, each character judged by one locale
 * object that is created on first use and shared by later calls.
 */
#include "QuilloPAx/biz/BuddyManage/TrimSpaces.h"

#include <locale.h>
#include <wctype.h>

namespace {

bool IsSpace(wchar_t c) {
    static const locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return iswspace_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace

void TrimLeftSpaces(std::wstring& text) {
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) ++begin;
    text.erase(0, begin);
}

void TrimRightSpaces(std::wstring& text) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    // An all-space text brings end to 0, leaving it empty.
    text.erase(end);
}

std::wstring TrimSpaces(std::wstring text) {
    TrimRightSpaces(text);
    TrimLeftSpaces(text);
    return text;
}
