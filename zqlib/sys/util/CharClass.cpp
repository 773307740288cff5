/*
 * Classifies and case-maps single wide characters by handing a shared locale object to the `_l`
 * variants of the wctype functions. Utf8Locale() builds that object on the first call, and the
 * static initialisation lets concurrent first callers get the same one.
 */
#include "zqlib/sys/util/CharClass.h"

#include <locale.h>
#include <wctype.h>

namespace zqsys {
namespace {

locale_t Utf8Locale() {
    // Created once and kept for the life of the process; the "C" fallback still classifies ASCII correctly.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) {
            l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        }
        return l;
    }();
    return loc;
}

}  // namespace

bool IsAlpha(wchar_t c) { return iswalpha_l(static_cast<wint_t>(c), Utf8Locale()) != 0; }
bool IsDigit(wchar_t c) { return iswdigit_l(static_cast<wint_t>(c), Utf8Locale()) != 0; }
bool IsAlnum(wchar_t c) { return iswalnum_l(static_cast<wint_t>(c), Utf8Locale()) != 0; }
bool IsSpace(wchar_t c) { return iswspace_l(static_cast<wint_t>(c), Utf8Locale()) != 0; }
// Maps one character to one character, so a mapping that needs several, such as ß to SS, is not
// made.
wchar_t ToLowerChar(wchar_t c) { return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), Utf8Locale())); }
wchar_t ToUpperChar(wchar_t c) { return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), Utf8Locale())); }

}  // namespace zqsys
