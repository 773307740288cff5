// The host output: hands the XML text of every record, whatever its level or category, to the host's log
// callback on the writer's thread.
#pragma once

#include "zqlib/sys/log/Appender.h"
#include "zqlib/sys/log/Logger.h"

namespace zqsys::logimpl {

class CAPIAppender : public CAppenderSkeleton {
public:
    explicit CAPIAppender(LogCallback callback) : m_callback(callback) {}
    void Close() override {}

protected:
    // Nothing without a callback. An exception thrown by the callback is swallowed: the writer goes on.
    void Append(const CLogRecord& record) override;

private:
    LogCallback m_callback;
};

class CLoggerAPIImpl : public ILogger {
public:
    explicit CLoggerAPIImpl(const CLoggerArgs& args) : m_appender(args.callback) {}

    void Write(const CLogRecord& record) override { m_appender.DoAppend(record); }
    void Init(const CLoggerArgs&) override {}
    int GetType() const override { return LoggerTypeHost; }

private:
    CAPIAppender m_appender;
};

}  // namespace zqsys::logimpl
