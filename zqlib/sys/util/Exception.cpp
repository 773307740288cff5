#include "zqlib/sys/util/Exception.h"

#include <cwchar>

namespace zqsys {

std::wstring zq_exception::ToString() const {
    wchar_t head[32];
    std::swprintf(head, sizeof head / sizeof head[0], L"[%4x][%4x]", unsigned{m_category}, unsigned{m_code});
    return head + GetMessage();
}

}  // namespace zqsys
