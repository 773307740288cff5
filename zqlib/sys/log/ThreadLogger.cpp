/*
 * Moves log records from the calling threads to the outputs through one mutex-guarded queue,
 * emptied in batches by a single writer thread. Each pass of the writer first applies a pending
 * change of logger type, then sleeps until there is a record or a stop request, swaps the whole
 * queue out and writes it with the lock released. A stop request fixes a deadline, after which
 * remaining records are dropped. The settings and outputs are locals of the writer's loop, so they
 * need no lock.
 */
#include "zqlib/sys/log/ThreadLogger.h"

#include <utility>

#include "zqlib/sys/log/LoggerAPIImpl.h"
#include "zqlib/sys/log/LoggerImpl.h"

namespace zqsys {

using logimpl::CLoggerArgs;
using logimpl::ILogger;

void CreateLoggers(const CLoggerArgs& args, std::vector<std::shared_ptr<ILogger>>& outputs) {
    outputs.clear();  // closes the old files before the new start folder is made
    if (args.loggerType & logimpl::LoggerTypeFile) {
        try {
            outputs.push_back(std::make_shared<logimpl::CLoggerImpl>(args));
        } catch (...) {
            // No log files this time (for example a root that has no UTF-8 form); the host output still
            // works.
        }
    }
    if (args.loggerType & logimpl::LoggerTypeHost) {
        outputs.push_back(std::make_shared<logimpl::CLoggerAPIImpl>(args));
    }
}

// The thread gets its own copy of args, and m_pendingType starts with the same type, so the first
// pass keeps the outputs just made.
CThreadLogger::CThreadLogger(const CLoggerArgs& args, TStopDrain drain)
    : m_pendingType(args.loggerType), m_drain(std::move(drain)), m_thread(&CThreadLogger::Run, this, args) {}

CThreadLogger::~CThreadLogger() {
    Stop();
}

void CThreadLogger::Post(CLogRecord record) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(record));
    }
    m_wake.notify_one();
}

void CThreadLogger::ChangeType(int loggerType, LogCallback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingType = loggerType;
    m_pendingCallback = callback;
}

void CThreadLogger::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping.load()) {
            return;
        }
        // The deadline is written before the flag because DrainTimeIsUp reads it without the lock,
        // and only after seeing m_stopping true.
        m_stopDeadline = Now() + m_drain.limit;
        m_stopping.store(true);
    }
    m_wake.notify_one();
}

void CThreadLogger::Stop() {
    RequestStop();
    // A thread cannot join itself, so a call on the writer's thread only requests the stop.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

std::chrono::steady_clock::time_point CThreadLogger::Now() const {
    return m_drain.now ? m_drain.now() : std::chrono::steady_clock::now();
}

bool CThreadLogger::DrainTimeIsUp() const {
    return m_stopping.load() && Now() >= m_stopDeadline;
}

void CThreadLogger::Run(CLoggerArgs settings) {
    std::vector<std::shared_ptr<ILogger>> outputs;
    CreateLoggers(settings, outputs);
    std::deque<CLogRecord> batch;
    for (;;) {
        int pendingType;
        LogCallback pendingCallback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pendingType = m_pendingType;
            pendingCallback = m_pendingCallback;
        }
        if (pendingType != settings.loggerType) {
            settings.loggerType = pendingType;
            settings.callback = pendingCallback;
            CreateLoggers(settings, outputs);
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Once stopping, this returns at once, so the loop keeps draining until the queue is
            // empty.
            m_wake.wait(lock, [this] { return m_stopping.load() || !m_queue.empty(); });
            if (m_queue.empty()) {
                break;  // stopping, and everything has been written
            }
            // The batch is empty here, so the swap leaves m_queue empty and posters wait for a
            // swap, not for the writing.
            batch.swap(m_queue);
        }
        for (const CLogRecord& record : batch) {
            if (DrainTimeIsUp()) {
                break;
            }
            for (const std::shared_ptr<ILogger>& output : outputs) {
                try {
                    output->Write(record);
                } catch (...) {
                    // An output's failure loses this record for that output only.
                }
            }
        }
        batch.clear();
        if (DrainTimeIsUp()) {
            break;  // what is still queued is dropped with the queue
        }
    }
    outputs.clear();
}

}  // namespace zqsys
