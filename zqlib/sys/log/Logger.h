// ILogger: one output of the log writer (the log files, or the host's log callback), used on the writer's
// thread only.
#pragma once

#include "zqlib/sys/log/LogRecord.h"
#include "zqlib/sys/log/LoggerArgs.h"

namespace zqsys::logimpl {

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Write(const CLogRecord& record) = 0;
    virtual void Init(const CLoggerArgs& args) = 0;
    // The ELoggerType bit this output serves.
    virtual int GetType() const = 0;
};

}  // namespace zqsys::logimpl
