/*
 * Turns a record into its XML text. ToXml builds one string from front to back, and the helpers
 * for time and detail append to that same string. Numbers without a known level or category get a
 * fixed text, so they do not make formatting fail. The record itself is only read; the pid comes
 * from the thread that formats.
 */
#include "zqlib/sys/log/LogRecord.h"

#include <unistd.h>

#include <cwchar>
#include <utility>

#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/xml/XmlEscape.h"

namespace zqsys {

namespace {

int CurrentThreadId() {
    // Kept per thread, so the system call is made once for each thread and not for every record.
    thread_local const int id = static_cast<int>(gettid());
    return id;
}

// "%Y-%m-%d %H:%M:%S" in local time, then ".ffffff" when the microseconds are not zero.
void AppendTimestamp(std::wstring& out, TimeValue time) {
    const _ZqDateTime t = GetLocalTime(time);
    wchar_t buffer[48];
    int length = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%04d-%02d-%02d %02d:%02d:%02d",
                               t.year, t.month, t.day, t.hour, t.minute, t.second);
    // In C++ the remainder takes the sign of the count, so a time before the epoch needs the
    // second step: -1 gives -1, then 999999. A count of 1500000 gives 500000, written as
    // ".500000".
    const int64_t micros = ((time.GetCount() % 1000000) + 1000000) % 1000000;
    // A failed swprintf returns a negative length, which must not be used as an offset into the
    // buffer.
    if (micros != 0 && length > 0) {
        length += std::swprintf(buffer + length, sizeof buffer / sizeof buffer[0] - length, L".%06d",
                                static_cast<int>(micros));
    }
    if (length > 0) {
        out.append(buffer, static_cast<std::size_t>(length));
    }
}

// A detail holding "]]>" would end the CDATA section early and let the rest pass as markup; each occurrence
// is split across two sections, which an XML reader joins back into the original text.
void AppendCData(std::wstring& out, const std::wstring& text) {
    const wchar_t* const kEnd = L"]]>";
    std::size_t start = 0;
    // For "a]]>b" the hit is at 1: "a]]" is written, then the section is closed and a new one
    // opened, and start moves to 3, so ">b" follows in the second section. Neither section holds
    // the full end mark.
    for (std::size_t hit = text.find(kEnd); hit != std::wstring::npos; hit = text.find(kEnd, hit + 1)) {
        out.append(text, start, hit + 2 - start);
        out += L"]]><![CDATA[";
        start = hit + 2;
    }
    out.append(text, start, std::wstring::npos);
}

}  // namespace

// The texts are taken by value and moved in, so the record owns them and can wait in a queue after
// the caller's strings are gone.
CLogRecord::CLogRecord(int level, int category, std::wstring subCategory, std::wstring summary,
                       std::wstring detail, TimeValue time)
    : m_level(level),
      m_category(category),
      m_subCategory(std::move(subCategory)),
      m_summary(std::move(summary)),
      m_detail(std::move(detail)),
      m_time(time) {}

const wchar_t* CLogRecord::GetCategoryName(int category) {
    switch (category) {
        case LogCategoryUI:
            return L"UI";
        case LogCategoryBiz:
            return L"Biz";
        case LogCategoryComm:
            return L"Comm";
        case LogCategoryFatal:
            return L"Fatal";
        case LogCategoryUxpr:
            return L"Uxpr";
        case LogCategoryLogin:
            return L"Login";
        default:
            return L"Error log category!";
    }
}

const wchar_t* CLogRecord::GetLevelName(int level) {
    // Only single bits match here; a combined mask such as 3 (Debug and Info) falls to the
    // default.
    switch (level) {
        case LogLevelDebug:
            return L"Debug";
        case LogLevelInfo:
            return L"Info";
        case LogLevelWarning:
            return L"Warning";
        case LogLevelError:
            return L"Error";
        case LogLevelFatal:
            return L"Fatal";
        default:
            return L"Error level";
    }
}

std::wstring CLogRecord::ToXml() const {
    std::wstring out;
    // An estimate that saves reallocations, not a limit: the string still grows when escaping or
    // split sections lengthen the text.
    out.reserve(160 + m_subCategory.size() + m_summary.size() + m_detail.size());
    out += L"<Record pid=\"";
    out += std::to_wstring(CurrentThreadId());
    out += L"\" timestamp=\"";
    AppendTimestamp(out, m_time);
    out += L"\" level=\"";
    out += GetLevelName(m_level);
    out += L"\" category=\"";
    out += GetCategoryName(m_category);
    if (!m_subCategory.empty()) {
        out += L'.';
        out += m_subCategory;
    }
    out += L"\">\r\n    ";
    if (m_summary.empty()) {
        out += L"<Summary/>";
    } else {
        out += L"<Summary>";
        xml::XmlEscape(m_summary, out);
        out += L"</Summary>";
    }
    out += L"\r\n    ";
    if (m_detail.empty()) {
        out += L"<Detail/>";
    } else {
        out += L"<Detail><![CDATA[";
        AppendCData(out, m_detail);
        out += L"]]></Detail>";
    }
    out += L"\r\n</Record>\r\n";
    return out;
}

}  // namespace zqsys
