// Layouts turn a record into the text an appender writes; the simple layout writes the record's XML text.
#pragma once

#include <string>

#include "zqlib/sys/log/LogRecord.h"

namespace zqsys::logimpl {

class ILayout {
public:
    virtual ~ILayout() = default;
    virtual std::wstring Format(const CLogRecord& record) const = 0;
};

class CLayoutSkeleton : public ILayout {};

class CSimpleLayout : public CLayoutSkeleton {
public:
    std::wstring Format(const CLogRecord& record) const override { return record.ToXml(); }
};

}  // namespace zqsys::logimpl
