// Unicode-aware character classes and case mapping for wide text. They read a private C.UTF-8 locale object, so
// they never depend on (or change) the process locale. Safe from any thread.
#pragma once

namespace zqsys {

bool IsAlpha(wchar_t c);
bool IsDigit(wchar_t c);
bool IsAlnum(wchar_t c);
bool IsSpace(wchar_t c);
wchar_t ToLowerChar(wchar_t c);
wchar_t ToUpperChar(wchar_t c);

}  // namespace zqsys
