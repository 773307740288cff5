// Appenders write the records that their filters accept. CAppenderSkeleton runs the filter chain under the
// appender's lock and hands accepted records to Append; derived classes say where the text goes.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "zqlib/sys/log/Filter.h"
#include "zqlib/sys/log/Layout.h"
#include "zqlib/sys/log/LogRecord.h"

namespace zqsys::logimpl {

class IAppender {
public:
    virtual ~IAppender() = default;
    virtual void Close() = 0;
    virtual void DoAppend(const CLogRecord& record) = 0;
};

class CAppenderSkeleton : public IAppender {
public:
    CAppenderSkeleton();

    // Asks the filters in order (the first answer other than 1 decides; no filters or all 1 accept) and
    // appends an accepted record, unless the appender is closed.
    void DoAppend(const CLogRecord& record) override;

    virtual void SetLayout(std::shared_ptr<ILayout> layout);
    virtual std::shared_ptr<ILayout> GetLayout() const;
    void AddFilter(std::shared_ptr<IFilter> filter);

protected:
    // Called with the appender's lock held.
    virtual void Append(const CLogRecord& record) = 0;
    // The layout, for use inside Append (the lock is already held).
    const ILayout& Layout() const { return *m_layout; }
    void MarkClosed();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<ILayout> m_layout;
    std::vector<std::shared_ptr<IFilter>> m_filters;
    bool m_closed = false;
};

}  // namespace zqsys::logimpl
