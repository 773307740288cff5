/*
 * Builds wide log text for both exception families: zq_exception through its virtual GetMessage(),
 * standard ones by decoding what().
 */
#include "zqlib/sys/util/Exception.h"

#include "zqlib/sys/util/StringUtil.h"

#include <cwchar>

namespace zqsys {

std::wstring zq_exception::ToString() const {
    wchar_t head[32];
    std::swprintf(head, sizeof head / sizeof head[0], L"[%4x][%4x]", unsigned{m_category}, unsigned{m_code});
    return head + GetMessage();
}

std::wstring DescribeException(const std::exception& e) {
    const char* what = e.what();
    try {
        return Utf8ToWide(what);
    } catch (...) {
        std::wstring text;
        for (const char* c = what; *c; ++c) text.push_back(static_cast<unsigned char>(*c) < 0x80 ? wchar_t(*c) : L'?');
        return text;
    }
}

}  // namespace zqsys
