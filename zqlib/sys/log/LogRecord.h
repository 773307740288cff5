// CLogRecord: one log record as a log call builds it and the log writer queues it, and its text form: four
// lines of XML, each ending in CRLF, that every output writes.
#pragma once

#include <string>

#include "zqlib/sys/util/TimeValue.h"

namespace zqsys {

// Categories; each has its own file in the log folder.
enum ELogCategory : int {
    LogCategoryUI = 0,
    LogCategoryBiz = 1,
    LogCategoryComm = 2,
    LogCategoryFatal = 3,
    LogCategoryUxpr = 4,
    LogCategoryLogin = 5,
};

// Levels are single bits, so that a set of levels is a mask.
enum ELogLevel : int {
    LogLevelDebug = 1,
    LogLevelInfo = 2,
    LogLevelWarning = 4,
    LogLevelError = 8,
    LogLevelFatal = 16,
};

class CLogRecord {
public:
    CLogRecord() = default;
    // time is the moment of the log call; every output writes that time.
    CLogRecord(int level, int category, std::wstring subCategory, std::wstring summary, std::wstring detail,
               TimeValue time);

    int GetLevel() const { return m_level; }
    int GetCategory() const { return m_category; }
    const std::wstring& GetSubCategory() const { return m_subCategory; }
    const std::wstring& GetSummary() const { return m_summary; }
    const std::wstring& GetDetail() const { return m_detail; }
    TimeValue GetTime() const { return m_time; }

    // "UI", "Biz", ...; "Error log category!" for any other number.
    static const wchar_t* GetCategoryName(int category);
    // "Debug", "Info", ...; "Error level" for any other value.
    static const wchar_t* GetLevelName(int level);

    // <Record pid="..." timestamp="..." level="..." category="...">, the escaped summary, the detail in a
    // CDATA section and </Record>, one per line. pid is the id of the formatting thread; the timestamp is the
    // local time of the log call, with six digits of microseconds unless they are zero.
    std::wstring ToXml() const;

private:
    int m_level = 0;
    int m_category = 0;
    std::wstring m_subCategory;
    std::wstring m_summary;
    std::wstring m_detail;
    TimeValue m_time;
};

}  // namespace zqsys
