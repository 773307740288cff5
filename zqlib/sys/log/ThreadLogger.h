// CThreadLogger: the process-wide log writer. Any thread posts records into one queue; the writer's own
// thread hands them, in posting order, to its outputs (the log files first, then the host's log callback), so
// a log call never waits for a disk or for the host. The owner stops and joins the thread; records still
// queued then are written within a short time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zqlib/sys/log/LogRecord.h"
#include "zqlib/sys/log/Logger.h"
#include "zqlib/sys/log/LoggerArgs.h"

namespace zqsys {

// How long a stop lets the log writer go on writing what is still queued, measured from the stop request on a
// monotonic clock (steady_clock when empty; tests give a fake).
struct TStopDrain {
    std::chrono::milliseconds limit{2000};
    std::function<std::chrono::steady_clock::time_point()> now;
};

class CThreadLogger {
public:
    explicit CThreadLogger(const logimpl::CLoggerArgs& args, TStopDrain drain = TStopDrain());
    // Stops the writer when the owner has not (never call it on the writer's thread).
    virtual ~CThreadLogger();

    CThreadLogger(const CThreadLogger&) = delete;
    CThreadLogger& operator=(const CThreadLogger&) = delete;

    // Queues the record and wakes the writer. Any thread.
    virtual void Post(CLogRecord record);

    // The outputs switch to the new type (with this callback) at the start of the writer's next pass; a
    // change to the type already in use changes nothing. Does not wake the writer.
    void ChangeType(int loggerType, LogCallback callback);

    // Asks the writer to finish: it writes what is queued until the time limit has passed, drops the rest and
    // ends. RequestStop does not wait; Stop also joins the thread. Both may be called more than once.
    void RequestStop();
    void Stop();

private:
    void Run(logimpl::CLoggerArgs settings);
    std::chrono::steady_clock::time_point Now() const;
    bool DrainTimeIsUp() const;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CLogRecord> m_queue;
    std::atomic<bool> m_stopping{false};
    std::chrono::steady_clock::time_point m_stopDeadline;  // set once, before m_stopping
    int m_pendingType;
    LogCallback m_pendingCallback = nullptr;
    TStopDrain m_drain;
    std::thread m_thread;  // last: starts once everything above is ready
};

// Replaces the outputs with those the logger type asks for: the log files (bit 1), then the host output (bit
// 2).
void CreateLoggers(const logimpl::CLoggerArgs& args, std::vector<std::shared_ptr<logimpl::ILogger>>& outputs);

}  // namespace zqsys
