// CStreamBase: the protocol half of a TCP connection. A stream type derives from it and is driven by a stream
// controller (tcp_client, tcp_server) on its proactor's thread; the stream reaches back to its controller only
// through the operations the controller installs here: write, close, post a call, start a timer, resume reading. A
// stream is attached while its close operation is installed. The operations may be called from any thread; the
// work they start always runs on the proactor's thread.
//
// Stream-type contract (called on the proactor thread, one at a time): handle_accept(), handle_accept_fail(ec),
// handle_read(bytes), handle_read_fail(ec), handle_write(), handle_write_fail(ec), handle_timer(), and for
// accepted streams handle_incoming(shared stream). A stream starts no second write before the first completed.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <atomic>
#include <mutex>
#include <string>

namespace zqsys {
namespace system {

// The two errors this layer raises itself, in the category "stream_error":
// 0 "the stream has already been connected, try close it then connect again" (a connect on an attached stream;
//   a failure although its value is 0, so never test it for truth), 1 "Write to a stream before connected or
//   after closed!".
boost::system::error_code MakeStreamError(int code);

}  // namespace system

namespace proactor {

class CStreamBase {
public:
    using WriteOp = boost::function<boost::system::error_code(const std::string&)>;
    using CloseOp = boost::function<void()>;
    using PostOp = boost::function<void(const boost::function<void()>&)>;
    using TimerOp = boost::function<void(int)>;
    using ResumeOp = boost::function<void()>;

    CStreamBase() = default;
    virtual ~CStreamBase() = default;
    CStreamBase(const CStreamBase&) = delete;
    CStreamBase& operator=(const CStreamBase&) = delete;

    // Hands data to the controller for writing. Without a write operation (not connected yet, or closed) the
    // data is dropped and stream error 1 is returned.
    boost::system::error_code Write(const std::string& data);
    // Closes the connection on the proactor thread; no failure callback follows. Does nothing when detached.
    void Close();
    // Runs call on the proactor thread while the controller lives; dropped when detached.
    void Post(const boost::function<void()>& call);
    // (Re)starts the stream's timer; handle_timer follows once per start, also when replaced or cancelled.
    void StartTimer(int seconds);
    bool IsAttached() const;
    // Back-pressure: while reading is held the controller starts no new read once the one in progress has been
    // handed over, so the peer's bytes wait in the socket and TCP slows the peer down instead of this side
    // buffering without bound. ResumeReading starts reading again on the proactor thread. Any thread.
    void HoldReading();
    void ResumeReading();
    bool IsReadingHeld() const { return m_readingHeld.load(); }

    // Only controllers call these.
    void SetWriteHandler(const boost::shared_ptr<WriteOp>& op);
    void SetCloseHandler(const boost::shared_ptr<CloseOp>& op);
    void SetPostHandler(const boost::shared_ptr<PostOp>& op);
    void SetTimerHandler(const boost::shared_ptr<TimerOp>& op);
    void SetResumeHandler(const boost::shared_ptr<ResumeOp>& op);
    void DetachAll();

private:
    mutable std::mutex m_mutex;  // the slots are read on callers' threads and changed on the proactor thread
    boost::shared_ptr<WriteOp> m_write;
    boost::shared_ptr<CloseOp> m_close;
    boost::shared_ptr<PostOp> m_post;
    boost::shared_ptr<TimerOp> m_timer;
    boost::shared_ptr<ResumeOp> m_resume;
    std::atomic<bool> m_readingHeld{false};
};

}  // namespace proactor
}  // namespace zqsys
