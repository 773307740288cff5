/*
 * Forwards a stream's calls to operations that are installed and removed at run time, and builds
 * the errors of this layer. Each forwarding method copies the shared pointer to its operation
 * under the mutex and calls it after unlocking. The operation therefore stays alive until it
 * returns, and may itself call back into the stream, even to detach it. A missing or empty
 * operation makes the call do nothing, except for a write, which returns an error.
 */
#include "zqlib/sys/proactor/StreamBase.h"

namespace zqsys {
namespace system {
namespace {

// Error categories are compared by identity, so copying is disabled and MakeStreamError keeps one
// static object per message. The message ignores the code.
class stream_error : public boost::system::error_category {
public:
    explicit stream_error(const char* message) : m_message(message) {}
    stream_error(const stream_error&) = delete;
    stream_error& operator=(const stream_error&) = delete;
    const char* name() const noexcept override { return "stream_error"; }
    std::string message(int) const override { return m_message; }

private:
    std::string m_message;
};

}  // namespace

boost::system::error_code MakeStreamError(int code) {
    // Function-local statics: created once, safely, on the first call from any thread.
    static const stream_error connected("the stream has already been connected, try close it then connect again");
    static const stream_error notConnected("Write to a stream before connected or after closed!");
    // The two categories share a name but compare unequal. A default error_code also has value 0,
    // yet it differs from MakeStreamError(0) because its category is another one.
    return boost::system::error_code(code, code == 0 ? static_cast<const boost::system::error_category&>(connected)
                                                     : notConnected);
}

}  // namespace system

namespace proactor {

boost::system::error_code CStreamBase::Write(const std::string& data) {
    boost::shared_ptr<WriteOp> op;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op = m_write;
    }
    if (!op || !*op) {
        return system::MakeStreamError(1);
    }
    return (*op)(data);
}

void CStreamBase::Close() {
    boost::shared_ptr<CloseOp> op;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op = m_close;
    }
    if (op && *op) {
        (*op)();
    }
}

void CStreamBase::Post(const boost::function<void()>& call) {
    boost::shared_ptr<PostOp> op;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op = m_post;
    }
    if (op && *op) {
        (*op)(call);
    }
}

void CStreamBase::StartTimer(int seconds) {
    boost::shared_ptr<TimerOp> op;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op = m_timer;
    }
    if (op && *op) {
        (*op)(seconds);
    }
}

void CStreamBase::HoldReading() {
    m_readingHeld = true;
}

void CStreamBase::ResumeReading() {
    // Cleared before the operation runs, so a controller that checks IsReadingHeld while resuming
    // finds reading allowed.
    m_readingHeld = false;
    boost::shared_ptr<ResumeOp> op;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op = m_resume;
    }
    if (op && *op) {
        (*op)();
    }
}

bool CStreamBase::IsAttached() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_close && *m_close;
}

void CStreamBase::SetWriteHandler(const boost::shared_ptr<WriteOp>& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write = op;
}

void CStreamBase::SetCloseHandler(const boost::shared_ptr<CloseOp>& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_close = op;
}

void CStreamBase::SetPostHandler(const boost::shared_ptr<PostOp>& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_post = op;
}

void CStreamBase::SetTimerHandler(const boost::shared_ptr<TimerOp>& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timer = op;
}

void CStreamBase::SetResumeHandler(const boost::shared_ptr<ResumeOp>& op) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resume = op;
}

// All slots are emptied under one lock, so no caller finds the stream half detached. A caller that
// copied its operation earlier can still run it afterwards.
void CStreamBase::DetachAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write.reset();
    m_close.reset();
    m_post.reset();
    m_timer.reset();
    m_resume.reset();
}

}  // namespace proactor
}  // namespace zqsys
