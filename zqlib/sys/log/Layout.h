// Layouts turn a record into the text an appender writes; the simple layout writes the record's XML text.
#pragma once

#include <ostream>

#include "zqlib/sys/log/LogRecord.h"

namespace zqsys::logimpl {

class ILayout {
public:
    virtual ~ILayout() = default;
    virtual void Format(std::wostream& out, const CLogRecord& record) const = 0;
};

class CLayoutSkeleton : public ILayout {};

class CSimpleLayout : public CLayoutSkeleton {
public:
    void Format(std::wostream& out, const CLogRecord& record) const override { out << record.ToXml(); }
};

}  // namespace zqsys::logimpl
