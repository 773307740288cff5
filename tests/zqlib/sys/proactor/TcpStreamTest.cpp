/*
 * Tests TCP streams on a proactor against real loopback sockets. Connect, send and close are asked
 * for on the test thread, while notifications arrive on the proactor's thread, where a recorder
 * stores them under a mutex and wakes the waiting test. The stream keeps a plain pointer to its
 * sink, so teardown has a fixed order: remove the sink, close the stream, wait for the proactor,
 * then let the sink go. The cases cover address fallback, errors, throwing sinks, posted calls,
 * proactor destruction and the server side.
 */
#include "zqlib/sys/proactor/Tcp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <condition_variable>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/TcpPeers.h"

using namespace zqsys;
using namespace zqsys::proactor;
using namespace quillo::test;

namespace {

// Records every notification with the thread it ran on.
class Recorder : public CTcpNotity {
public:
    void OnAccept(const boost::shared_ptr<CTcp>& stream) override {
        // Stored before the event is added: the lock taken in Add makes the pointer visible to a
        // test that has seen "accept".
        accepted = stream;
        Add("accept");
    }
    void OnConnect(CTcp*) override { Add("connect"); }
    void OnReceive(CTcp*, const std::string& data) override {
        // Throws before storing, so the data of a failing call does not show up in received.
        if (throwOnReceive) {
            throw std::runtime_error("sink failure");
        }
        std::lock_guard<std::mutex> lock(mutex);
        // TCP may split or join messages, so the pieces are appended and tests compare the whole
        // text.
        received += data;
        changed.notify_all();
    }
    void OnSendComplete(CTcp*) override { Add("sent"); }
    void OnTimer(CTcp*) override { Add("timer"); }
    void OnError(CTcp*, const boost::system::error_code& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored under the same lock as the event, so whoever sees "error" also sees its code.
        lastError = error;
        AddLocked("error");
    }

    // Waits until done() holds; also notices changes that come without a notification.
    bool WaitFor(const std::function<bool()>& done, int ms = kEventWaitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(mutex);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
    bool WaitForEvent(const std::string& name, int count = 1) {
        return WaitFor([&] { return Count(name) >= count; });
    }
    int Count(const std::string& name) const {  // call with the mutex held or after the stream is quiet
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    int CountNow(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return Count(name);
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Filled by AddLocked; OnReceive does not enter its thread here.
    std::set<std::thread::id> threads;
    std::string received;
    boost::system::error_code lastError;
    boost::shared_ptr<CTcp> accepted;
    bool throwOnReceive = false;

private:
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        AddLocked(name);
    }
    void AddLocked(const std::string& name) {
        events.push_back(name);
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
    }
};

// Waits until every call queued on the proactor so far has run.
void SyncWith(tcp_proactor& proactor) {
    // The wait below is bounded, so the posted call may run after this function has returned.
    // Shared ownership keeps the promise alive for it.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    proactor.Post([done] { done->set_value(); });
    future.wait_for(std::chrono::seconds(2));
}

// A stream with its sink. Leaving scope removes the sink and waits out a notification that may be under way, as
// the transfer channels do before they go.
struct Channel {
    Channel(tcp_proactor& p) : proactor(p), stream(boost::make_shared<CTcp>(&sink)) {}
    ~Channel() {
        stream->RegisterNotify(nullptr);
        stream->Close();
        SyncWith(proactor);
    }
    tcp_proactor& proactor;
    // Declared before the stream, which takes its address on construction; it is also destroyed
    // after the stream reference.
    Recorder sink;
    boost::shared_ptr<CTcp> stream;
};

// Ignores the host and service names, reports no error and returns loopback endpoints in the given
// order, so a test decides which address is tried first.
TcpResolver FixedResolver(std::vector<uint16_t> ports) {
    return [ports](const std::string&, const std::string&, boost::system::error_code&) {
        std::vector<TcpEndpoint> out;
        for (uint16_t p : ports) {
            out.push_back({"127.0.0.1", p});
        }
        return out;
    };
}

bool PeerClosed(int fd) {
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char c;
    // recv gives 0 when the peer has closed its side. Data gives 1 and a timeout after two seconds
    // gives -1; both count as not closed.
    return ::recv(fd, &c, 1, 0) == 0;
}

}  // namespace

TEST(StreamError, CodesCarryTheirMessages) {
    auto connected = zqsys::system::MakeStreamError(0);
    auto notConnected = zqsys::system::MakeStreamError(1);
    // Zero is a real error in this category, although zero commonly means success, so tests
    // compare whole codes instead of asking whether the value is set.
    EXPECT_EQ(0, connected.value());
    EXPECT_STREQ("stream_error", connected.category().name());
    EXPECT_EQ("the stream has already been connected, try close it then connect again", connected.message());
    EXPECT_EQ(1, notConnected.value());
    EXPECT_EQ("Write to a stream before connected or after closed!", notConnected.message());
}

TEST(TcpClientStream, ConnectsSendsInOrderAndRunsEverythingOnTheProactorThread) {
    TcpEchoServer echo;
    auto proactor = boost::make_shared<tcp_proactor>();
    Channel c(*proactor);
    Recorder& sink = c.sink;
    // Send answers 2 when the stream is not connected, 0 when nothing was waiting ahead and 1 when
    // the data is queued behind an earlier send.
    EXPECT_EQ(2, c.stream->Send("too early"));  // not connected: refused, nothing queued

    proactor->Connect("127.0.0.1", std::to_string(echo.Port()), c.stream);
    ASSERT_TRUE(sink.WaitForEvent("connect"));
    // Both sends from one call on the proactor thread, so the first write cannot complete in between.
    std::promise<std::pair<int, int>> sends;
    c.stream->Post([&] {
        int first = c.stream->Send("first|");
        sends.set_value({first, c.stream->Send("second")});
    });
    // get() blocks until the posted call has run, which also keeps the locals it refers to alive.
    EXPECT_EQ(std::make_pair(0, 1), sends.get_future().get());
    ASSERT_TRUE(sink.WaitFor([&] { return sink.received == "first|second"; }));
    ASSERT_TRUE(sink.WaitForEvent("sent"));

    c.stream->StartTimer(0);
    ASSERT_TRUE(sink.WaitForEvent("timer"));

    // A second connect of the attached stream fails on its own and leaves the connection alone.
    proactor->Connect("127.0.0.1", std::to_string(echo.Port()), c.stream);
    ASSERT_TRUE(sink.WaitForEvent("error"));
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        EXPECT_EQ(zqsys::system::MakeStreamError(0), sink.lastError);
    }
    // The refused connect did not disturb the stream, and the 0 shows that the earlier queue had
    // drained.
    EXPECT_EQ(0, c.stream->Send("still"));
    ASSERT_TRUE(sink.WaitFor([&] { return sink.received == "first|secondstill"; }));
    ASSERT_TRUE(sink.WaitForEvent("sent", 2));

    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(1, sink.Count("connect"));
    // The first two sends share one queue and give one event; "still" is sent later on an empty
    // queue and gives the second.
    EXPECT_EQ(2, sink.Count("sent"));  // once per drained queue
    ASSERT_EQ(1u, sink.threads.size());
    EXPECT_NE(std::this_thread::get_id(), *sink.threads.begin());
}

TEST(TcpClientStream, TriesTheNextAddressAndReportsEachFailureOnce) {
    TcpEchoServer echo;
    const uint16_t refused = UnusedLoopbackPort();
    auto proactor = boost::make_shared<tcp_proactor>();
    {
        Channel c(*proactor);
        // The first address refuses and the second accepts. The failure of the first is not
        // reported, because the connect as a whole succeeds.
        proactor->SetResolver(FixedResolver({refused, echo.Port()}));
        proactor->Connect("two.addresses", "0", c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("connect"));
        EXPECT_EQ(0, c.sink.CountNow("error"));
    }
    {
        Channel c(*proactor);
        proactor->SetResolver(FixedResolver({refused, refused}));
        proactor->Connect("both.refuse", "0", c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("error"));
        // Gives a second report, one per address, the chance to arrive before the errors are
        // counted.
        SyncWith(*proactor);
        std::lock_guard<std::mutex> lock(c.sink.mutex);
        EXPECT_EQ(1, c.sink.Count("error"));
        EXPECT_EQ(0, c.sink.Count("connect"));
        EXPECT_EQ(boost::asio::error::connection_refused, c.sink.lastError);
    }
    {
        Channel c(*proactor);
        proactor->SetResolver([](const std::string&, const std::string&, boost::system::error_code& ec) {
            ec = boost::asio::error::host_not_found;
            return std::vector<TcpEndpoint>();
        });
        proactor->Connect("no.such.host", "80", c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("error"));
        // Checked without waiting: the stream must already be detached when its error is reported.
        EXPECT_FALSE(c.stream->IsAttached());
        std::lock_guard<std::mutex> lock(c.sink.mutex);
        EXPECT_EQ(boost::asio::error::host_not_found, c.sink.lastError);
    }
}

TEST(TcpClientStream, PeerCloseAndThrowingSinksEndTheStream) {
    TcpSinkServer closer("bye", 1);  // greets, then closes after one byte
    TcpSinkServer greeter("hello");
    TcpEchoServer echo;
    auto proactor = boost::make_shared<tcp_proactor>();
    {
        Channel c(*proactor);
        proactor->Connect("127.0.0.1", std::to_string(closer.Port()), c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("connect"));
        // This byte makes the server close. The greeting must still be delivered, and the close
        // then arrives as eof.
        c.stream->Send("x");
        ASSERT_TRUE(c.sink.WaitForEvent("error"));
        EXPECT_EQ("bye", c.sink.Received());
        std::lock_guard<std::mutex> lock(c.sink.mutex);
        EXPECT_EQ(boost::asio::error::eof, c.sink.lastError);
    }
    {
        Channel c(*proactor);
        // Set before connecting, because the proactor thread reads it without the lock.
        c.sink.throwOnReceive = true;
        proactor->Connect("127.0.0.1", std::to_string(greeter.Port()), c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("connect"));
        EXPECT_TRUE(greeter.WaitForClosed(1));  // the stream closed its connection
        // No event announces the detach after a throwing sink, so the state is polled. From then
        // on Send is refused as on a stream that was never connected.
        EXPECT_TRUE(c.sink.WaitFor([&] { return !c.stream->IsAttached(); }));
        EXPECT_EQ(2, c.stream->Send("after"));
    }
    {
        // The proactor keeps serving after a stream failed.
        Channel c(*proactor);
        proactor->Connect("127.0.0.1", std::to_string(echo.Port()), c.stream);
        ASSERT_TRUE(c.sink.WaitForEvent("connect"));
    }
}

TEST(TcpClientStream, PostedCallsRunOnTheProactorThreadWhileAttached) {
    TcpEchoServer echo;
    auto proactor = boost::make_shared<tcp_proactor>();
    Channel c(*proactor);
    proactor->Connect("127.0.0.1", std::to_string(echo.Port()), c.stream);
    ASSERT_TRUE(c.sink.WaitForEvent("connect"));
    std::atomic<int> ran{0};
    std::thread::id where;
    c.stream->Post([&] {
        where = std::this_thread::get_id();
        // Raised after the thread id is written; a test that reads 1 from the atomic can therefore
        // read the id without a lock.
        ++ran;
    });
    ASSERT_TRUE(c.sink.WaitFor([&] { return ran.load() == 1; }));
    {
        std::lock_guard<std::mutex> lock(c.sink.mutex);
        EXPECT_EQ(*c.sink.threads.begin(), where);
    }
    c.stream->Close();
    // Close from this side sends no notification, so the test polls until the stream is detached
    // before it posts again.
    ASSERT_TRUE(c.sink.WaitFor([&] { return !c.stream->IsAttached(); }));
    // A call posted to a detached stream is dropped. Syncing through the proactor itself gives a
    // wrongly queued call time to run, and the count must stay 1.
    c.stream->Post([&] { ++ran; });
    SyncWith(*proactor);
    EXPECT_EQ(1, ran.load());
    EXPECT_EQ(0, c.sink.CountNow("error"));  // closing from our side reports nothing
}

TEST(TcpClientStream, DestroyingTheProactorStopsEveryCallback) {
    TcpEchoServer echo;
    Recorder sink;
    // Used without Channel, whose destructor still needs a live proactor.
    auto stream = boost::make_shared<CTcp>(&sink);
    auto proactor = boost::make_shared<tcp_proactor>();
    proactor->Connect("127.0.0.1", std::to_string(echo.Port()), stream);
    ASSERT_TRUE(sink.WaitForEvent("connect"));
    proactor.reset();
    EXPECT_FALSE(stream->IsAttached());
    // Read without the lock, which relies on the rule under test: once the proactor is destroyed,
    // no callback runs.
    size_t before = sink.events.size();
    EXPECT_EQ(2, stream->Send("gone"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(before, sink.events.size());
}

TEST(TcpServerStream, HandsTheFirstConnectionToTheStreamAndClosesTheNext) {
    Recorder sink;
    auto proactor = boost::make_shared<tcp_proactor>();
    // Port 0 asks the system for a free port, and CreateServer writes the chosen one back through
    // the reference.
    uint16_t port = 0;
    auto stream = proactor->CreateServer<CTcp>(port);
    ASSERT_NE(0, port);
    // Registered before the first client connects, so the accept cannot be missed.
    stream->RegisterNotify(&sink);

    int first = ConnectLoopback(port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(sink.WaitForEvent("accept"));
    // No new object is made for the connection: the stream returned by CreateServer carries it.
    EXPECT_EQ(stream, sink.accepted);
    ASSERT_EQ(4, ::send(first, "ping", 4, 0));
    ASSERT_TRUE(sink.WaitFor([&] { return sink.received == "ping"; }));
    EXPECT_EQ(0, stream->Send("pong"));
    // Zero-filled and larger than the reply, so the four received bytes end in a terminator for
    // the string comparison.
    char buffer[8] = {};
    ASSERT_EQ(4, ::recv(first, buffer, sizeof(buffer), 0));
    EXPECT_STREQ("pong", buffer);

    int second = ConnectLoopback(port);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(PeerClosed(second));
    EXPECT_EQ(1, sink.CountNow("accept"));
    ASSERT_EQ(1, ::send(first, "!", 1, 0));  // the first connection is unaffected
    ASSERT_TRUE(sink.WaitFor([&] { return sink.received == "ping!"; }));
    ::close(second);

    // A copy, since the argument is also an output. Asking for a port that is already being
    // listened on must throw.
    uint16_t taken = port;
    EXPECT_THROW(proactor->CreateServer<CTcp>(taken), boost::system::system_error);

    ::close(first);
    ASSERT_TRUE(sink.WaitForEvent("error"));
    proactor.reset();  // no notification after this
    // The stream points at the sink, and this reference is held by the sink itself. Dropping it
    // here lets the stream go with the local pointer, before the sink is destroyed.
    sink.accepted.reset();
}
