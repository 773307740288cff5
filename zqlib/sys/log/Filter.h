// Filters that decide which records an appender takes. Decide answers 0 to reject the record, 1 to let the
// next filter decide, and any other value to accept it without asking further.
#pragma once

#include <string>
#include <utility>

#include "zqlib/sys/log/LogRecord.h"

namespace zqsys::logimpl {

class IFilter {
public:
    virtual ~IFilter() = default;
    virtual int Decide(const CLogRecord& record) const = 0;
};

class CFilterSkeleton : public IFilter {};

// Passes records whose level shares a bit with the mask.
class CLevelMatchFilter : public CFilterSkeleton {
public:
    explicit CLevelMatchFilter(int levelMask) : m_levelMask(levelMask) {}
    int Decide(const CLogRecord& record) const override;

private:
    int m_levelMask;
};

// Passes records of one category.
class CCategoryMatchFilter : public CFilterSkeleton {
public:
    explicit CCategoryMatchFilter(int category) : m_category(category) {}
    int Decide(const CLogRecord& record) const override;

private:
    int m_category;
};

// Passes records whose sub-category contains the text (case-sensitive), records without a sub-category, and
// every record when the text is empty.
class CSubCategoryMatchFilter : public CFilterSkeleton {
public:
    explicit CSubCategoryMatchFilter(std::wstring text) : m_text(std::move(text)) {}
    int Decide(const CLogRecord& record) const override;

private:
    std::wstring m_text;
};

}  // namespace zqsys::logimpl
