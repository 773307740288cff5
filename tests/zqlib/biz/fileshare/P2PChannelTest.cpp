// The three P2P channels against raw sockets on 127.0.0.1: the handshake bytes each side writes, broken
// handshakes refused (the server closing the connection and listening on), handshake deadlines, split input, one
// established connection per server channel, the client's race of addresses, the relay's readiness rule, and the
// relay through an HTTP proxy (CONNECT, 407, a split answer).
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "tests/support/HttpTestServer.h"
#include "tests/zqlib/biz/fileshare/P2PTestPeers.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/P2PChannel.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// The lower-case digits matter: a server channel compares the id it reads from the wire with this
// text, and one of the cases below shows that the same id in upper case is refused.
const std::string kSession = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";

// Builds one block as it travels: the header with the session's GUID and the length of the data,
// then the data. The channels hand it on with its header, which is why the tests wait for
// kP2PBlockHeaderSize + 5 bytes after "first".
std::string Block(const std::string& data) {
    uint8_t guid[16];
    P2PGuidBytes(kSession, guid);
    std::string header(kP2PBlockHeaderSize, '\0');
    WriteP2PBlockHeader(header.data(), guid, static_cast<uint32_t>(data.size()));
    return header + data;
}

// The channels do their work on the proactor, so the test reaches them through OnProactor and
// reads their results from a recorder. Raw sockets or scripted peers take the other end and
// compare bytes. A usual test starts a channel, plays the handshake, waits for an event or for
// data, and then checks that the list of events holds nothing more.
class P2PChannelTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Closing happens on the proactor, where the channels work, and comes before anything is
        // released: a channel still open could report to the recorder. The lambda holds its own
        // reference, so the channel lives until the close is done.
        for (auto& channel : channels) OnProactor(*proactor, [channel] { channel->Close(); });
        // The channels go before the proactor, as they were started with a plain pointer to it.
        channels.clear();
        proactor.reset();
        // Must not be left out: UseTestClock stores a function that reads this object's clock, and
        // it would otherwise stay in the settings after the object is gone.
        ResetFileShareSettings();
    }
    // Puts the transfer clock in the test's hands.
    void UseTestClock() {
        TFileShareSettings settings = GetFileShareSettings();
        // From here on time stands still until a test changes now, so a deadline passes just when
        // the test wants it to.
        settings.nowMs = [this] { return now.load(); };
        SetFileShareSettings(settings);
    }
    template <class T>
    std::shared_ptr<T> Make() {
        auto channel = std::make_shared<T>();
        // Set before the caller can start the channel, so that no event is missed. The list is
        // what TearDown closes.
        channel->SetNotify(&recorder);
        channels.push_back(channel);
        return channel;
    }
    void Send(const std::shared_ptr<CP2PChannel>& channel, const std::string& bytes) {
        // The bytes are captured by value, so the lambda doesn't depend on the caller's string.
        OnProactor(*proactor, [channel, bytes] { channel->Send(bytes); });
    }
    // Closes a channel whose recorder is about to go.
    void CloseNow(const std::shared_ptr<CP2PChannel>& channel) {
        // Needed where the recorder is a local variable: it is destroyed at the end of its scope,
        // while the channel stays in the list. TearDown then closes that channel a second time.
        OnProactor(*proactor, [channel] { channel->Close(); });
    }
    int32_t State(const std::shared_ptr<CP2PChannel>& channel) {
        // -1 is the value that would be seen if the lambda had not run. It writes to a local
        // variable, so OnProactor must not return before it has finished.
        int32_t state = -1;
        OnProactor(*proactor, [&] { state = channel->GetState(); });
        return state;
    }

    boost::shared_ptr<zqsys::proactor::tcp_proactor> proactor = boost::make_shared<zqsys::proactor::tcp_proactor>();
    ChannelRecorder recorder;
    std::vector<std::shared_ptr<CP2PChannel>> channels;
    // Atomic because the test moves it while channels may be reading it on the proactor.
    std::atomic<int64_t> now{1000000};
};

// Cuts the request just before its last byte and joins that byte to the first block, so the server
// has to wait for a whole request and must also keep what follows it.
TEST_F(P2PChannelTest, ServerAnswersASplitRequestAndCarriesDataBothWays) {
    auto server = Make<CP2PTcpServerChannel>();
    // The 0 passed to Start asks for no particular port; the one that was chosen comes back in
    // this variable.
    uint16_t port = 0;
    ASSERT_TRUE(server->Start(false, 0, port, kSession, proactor.get(), "127.0.0.1"));
    ASSERT_NE(port, 0);
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string request = BuildP2PDirectRequest(kSession);
    ASSERT_TRUE(RawWrite(fd, request.substr(0, 35)));
    // Gives the server time to make a mistake: with 35 of 36 bytes read, it must not report
    // anything yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.Events().empty());
    // The 36th byte completes the request; a block follows in the same write.
    ASSERT_TRUE(RawWrite(fd, request.substr(35) + Block("first")));
    EXPECT_EQ(RawRead(fd, kP2PReplySize), BuildP2PReply(kSession, 0));
    // The block came in the same write as the last byte of the request. It has to be delivered as
    // data, not dropped with the handshake.
    ASSERT_TRUE(recorder.WaitForData(kP2PBlockHeaderSize + 5));
    EXPECT_EQ(recorder.Data(), Block("first"));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"connected"}));
    Send(server, "outgoing");
    // Send puts the bytes on the wire as they are, with no header added: 8 characters go in and 8
    // bytes come out.
    EXPECT_EQ(RawRead(fd, 8), "outgoing");
    EXPECT_TRUE(recorder.WaitFor("sent"));
    // A second connection is not taken: the listener stopped with the first.
    const int second = ConnectLoopback(port);
    // The system may refuse the connection, or may still accept it although nobody serves it. In
    // the second case the request must be met with a close or with silence.
    if (second >= 0) {
        RawWrite(second, request);
        EXPECT_TRUE(RawClosed(second) || RawRead(second, 1, 200).empty());
        ::close(second);
    }
    // The attempt to connect a second time must not have harmed the connection already carrying
    // the channel.
    Send(server, "still");
    EXPECT_EQ(RawRead(fd, 5), "still");
    ::close(fd);
    // The peer closing an established connection is reported as error 1.
    EXPECT_TRUE(recorder.WaitFor("error 1"));
}

// Every broken request is refused: never answered, its connection closed, and the channel goes on listening, so
// that the peer's own request on a later connection is answered.
TEST_F(P2PChannelTest, ServerRefusesBrokenRequests) {
    // Frame is what the connecting side sends. Session is what the server was started with, and
    // differs from kSession in just the upper-case case.
    struct Case {
        const char* name;
        std::string frame;
        std::string session = kSession;  // the answering side's own
    };
    std::vector<Case> cases;
    // Starts from a correct request and changes a single byte, so each of these cases is refused
    // for that byte alone.
    auto changed = [](size_t at, char value) {
        std::string frame = BuildP2PDirectRequest(kSession);
        frame[at] = value;
        return frame;
    };
    cases.push_back({"marker", changed(0, 0x00)});
    cases.push_back({"type", changed(1, 0x02)});
    cases.push_back({"payload length", changed(3, 16)});
    // The relay builder is used for this case and the next because it lets the numbers be set:
    // first 7 in the first one, then 5 in the second. A server for direct connections must accept
    // neither.
    cases.push_back({"value", BuildP2PRelayRequest(kSession, 7, 0, 0, 0)});
    cases.push_back({"own id", BuildP2PRelayRequest(kSession, 0, 5, 0, 0)});
    // A transfer id in upper case: its GUID goes on the wire as usual, but never matches the text again.
    const std::string upper = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    // Both sides use the same upper-case text here, and the request is still refused.
    cases.push_back({"upper-case session", BuildP2PDirectRequest(upper), upper});
    for (const Case& c : cases) {
        // Each case has its own recorder, so the events and data checked belong to this server
        // alone.
        ChannelRecorder own;
        auto server = std::make_shared<CP2PTcpServerChannel>();
        server->SetNotify(&own);
        channels.push_back(server);
        uint16_t port = 0;
        ASSERT_TRUE(server->Start(false, 0, port, c.session, proactor.get(), "127.0.0.1"));
        const int fd = ConnectLoopback(port);
        // A block follows the bad request. If the server let the request through, the block would
        // show up as data, which is checked at the end of the case.
        ASSERT_TRUE(RawWrite(fd, c.frame + Block("x")));
        EXPECT_TRUE(RawClosed(fd)) << c.name;
        ::close(fd);
        EXPECT_TRUE(own.Events().empty()) << c.name;
        // Still connecting, not failed: a bad request costs its sender the connection but leaves
        // the channel waiting for the real peer.
        EXPECT_EQ(State(server), ChannelConnecting) << c.name;
        // Left out for the upper-case server, which could not match the id of a good request
        // either.
        if (c.session == kSession) {
            const int peer = ConnectLoopback(port);
            ASSERT_TRUE(RawWrite(peer, BuildP2PDirectRequest(kSession)));
            EXPECT_EQ(RawRead(peer, kP2PReplySize), BuildP2PReply(kSession, 0)) << c.name;
            EXPECT_TRUE(own.WaitFor("connected")) << c.name;
            ::close(peer);
        }
        EXPECT_EQ(own.Data(), "") << c.name;
        // Has to come before own goes out of scope at the end of this round.
        CloseNow(server);
    }
}

// A host that connects first and stays silent, or trickles its request, does not keep the peer out: connections
// are in their handshakes side by side, each for a few seconds of the transfer clock, at most kP2PMaxHandshakes
// at once, and the first to complete it carries the channel.
TEST_F(P2PChannelTest, ServerListensUntilAHandshakeCompletesAndEachHasADeadline) {
    // The clock must be in place before a server starts. It doesn't move in the first part, so the
    // silent connection there is closed because another was chosen, not because its time ran out.
    UseTestClock();
    const std::string request = BuildP2PDirectRequest(kSession);
    {
        SCOPED_TRACE("a silent first connection");
        ChannelRecorder own;
        auto server = std::make_shared<CP2PTcpServerChannel>();
        server->SetNotify(&own);
        channels.push_back(server);
        uint16_t port = 0;
        ASSERT_TRUE(server->Start(false, 0, port, kSession, proactor.get(), "127.0.0.1"));
        // Connected before the peer, so a server that handled one connection after another would
        // be stuck here.
        const int silent = ConnectLoopback(port);
        const int peer = ConnectLoopback(port);
        ASSERT_TRUE(RawWrite(peer, request));
        EXPECT_EQ(RawRead(peer, kP2PReplySize), BuildP2PReply(kSession, 0));
        EXPECT_TRUE(own.WaitFor("connected"));
        EXPECT_TRUE(RawClosed(silent)) << "the other connection goes once one is chosen";
        ::close(silent);
        ::close(peer);
        CloseNow(server);
    }
    SCOPED_TRACE("every place taken, then the deadline");
    auto server = Make<CP2PTcpServerChannel>();
    uint16_t port = 0;
    ASSERT_TRUE(server->Start(false, 0, port, kSession, proactor.get(), "127.0.0.1"));
    const int trickler = ConnectLoopback(port);
    ASSERT_TRUE(RawWrite(trickler, request.substr(0, 35)));
    // The trickler holds one place already, so the loop adds one connection fewer than the limit:
    // with a limit of 4 it would open 3.
    std::vector<int> silent;
    while (silent.size() + 1 < kP2PMaxHandshakes) silent.push_back(ConnectLoopback(port));
    // Connections are accepted in order: this one finds every place taken.
    const int extra = ConnectLoopback(port);
    EXPECT_TRUE(RawClosed(extra));
    ::close(extra);
    // Moves the clock by the full deadline in one step, which makes all waiting handshakes overdue
    // together.
    now += kP2PHandshakeDeadlineMs;
    // The trickler's last byte comes too late (its connection may already be gone if its first bytes were read
    // after the clock moved).
    RawWrite(trickler, request.substr(35));
    EXPECT_TRUE(RawClosed(trickler));
    ::close(trickler);
    // The silent ones have had their time: the peer finds a place.
    const int peer = ConnectLoopback(port);
    ASSERT_TRUE(RawWrite(peer, request + Block("first")));
    EXPECT_EQ(RawRead(peer, kP2PReplySize), BuildP2PReply(kSession, 0));
    ASSERT_TRUE(recorder.WaitForData(kP2PBlockHeaderSize + 5));
    EXPECT_EQ(recorder.Data(), Block("first"));
    // The silent connections have to be closed by the server. They sent nothing, so no error on
    // their side could have ended them.
    for (int fd : silent) {
        EXPECT_TRUE(RawClosed(fd));
        ::close(fd);
    }
    Send(server, "outgoing");
    EXPECT_EQ(RawRead(peer, 8), "outgoing");
    // One event for the whole part: neither the connection turned away nor the expired ones may
    // reach the recorder.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"connected"}));
    ::close(peer);
}

// The peer puts its reply and the first block into one write, so the client has to separate the
// two and pass on the block.
TEST_F(P2PChannelTest, ClientSendsTheRequestAndTakesReplyAndBlockFromOneRead) {
    // Carries the request from the peer's script to the test, where get() waits for it. It is
    // declared before the peer so that it outlives it.
    std::promise<std::string> seen;
    ScriptedPeer peer([&](PeerSocket& socket) {
        std::string request;
        socket.ReadExact(kP2PRequestSize, request);
        seen.set_value(request);
        socket.WriteAll(BuildP2PReply(kSession, 0) + Block("payload"));
        std::string rest;
        // Reads the 4 bytes of "echo" and sends them back, which tests both directions once the
        // channel is up.
        socket.ReadExact(4, rest);
        socket.WriteAll(rest);
        socket.WaitForClose(2000);
    });
    auto client = Make<CP2PTcpClientChannel>();
    // The first address has nobody listening: its failure stays silent while the second connects.
    ASSERT_TRUE(client->Start(kSession, proactor.get(),
                              {{"127.0.0.1", UnusedLoopbackPort()}, {"127.0.0.1", peer.Port()}}, true));
    EXPECT_EQ(seen.get_future().get(), BuildP2PDirectRequest(kSession));
    ASSERT_TRUE(recorder.WaitForData(kP2PBlockHeaderSize + 7));
    EXPECT_EQ(recorder.Data(), Block("payload"));
    Send(client, "echo");
    // The recorder keeps adding to its data, so the total is the header, 7 bytes of "payload" and
    // 4 of "echo".
    ASSERT_TRUE(recorder.WaitForData(kP2PBlockHeaderSize + 7 + 4));
    // No error may appear for the address that failed first, since another address succeeded.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"connected"}));
}

TEST_F(P2PChannelTest, ClientRefusesBadRepliesAndFailsWhenNoAddressConnects) {
    struct Case {
        const char* name;
        std::string reply;
    };
    // A good reply in all but its type byte, so the session id and status can't be the cause of
    // the refusal.
    std::string wrongType = BuildP2PReply(kSession, 0);
    wrongType[1] = 0x01;
    const Case cases[] = {{"status 1", BuildP2PReply(kSession, 1)},
                          {"other session", BuildP2PReply("{00000000-0000-0000-0000-000000000001}", 0)},
                          {"type", wrongType}};
    for (const Case& c : cases) {
        ScriptedPeer peer([&](PeerSocket& socket) {
            std::string request;
            socket.ReadExact(kP2PRequestSize, request);
            socket.WriteAll(c.reply);
            socket.WaitForClose(2000);
        });
        ChannelRecorder own;
        auto client = std::make_shared<CP2PTcpClientChannel>();
        client->SetNotify(&own);
        channels.push_back(client);
        ASSERT_TRUE(client->Start(kSession, proactor.get(), {{"127.0.0.1", peer.Port()}}, true));
        // The numbers tell the failures apart: 2 for a reply that is not accepted, 1 further down
        // when no address could be reached.
        EXPECT_TRUE(own.WaitFor("error 2")) << c.name;
        EXPECT_EQ(own.Events(), (std::vector<std::string>{"error 2"})) << c.name;
        CloseNow(client);
    }
    auto client = Make<CP2PTcpClientChannel>();
    ASSERT_TRUE(client->Start(kSession, proactor.get(),
                              {{"127.0.0.1", UnusedLoopbackPort()}, {"127.0.0.1", UnusedLoopbackPort()}}, true));
    EXPECT_TRUE(recorder.WaitFor("error 1"));
    // Two addresses fail but one error is reported, so the client waits for the last attempt
    // before it gives up.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"error 1"}));
}

// A relay peer that checks the relay request and answers it with status.
ScriptedPeer::Script RelayScript(std::promise<std::string>& seen, char status, const std::string& after = {}) {
    // The promise is captured by reference and must outlive the peer; status and after are copied,
    // as they are gone once this function returns. A promise can be set once, so one script serves
    // one connection.
    return [&seen, status, after](PeerSocket& socket) {
        std::string request;
        socket.ReadExact(kP2PRequestSize, request);
        seen.set_value(request);
        std::string reply = BuildP2PReply(kSession, 0);
        // Byte 24 of the reply is the status: 0 lets the channel go on, 1 makes it fail with error
        // 2.
        reply[24] = status;
        socket.WriteAll(reply + after);
        socket.WaitForClose(3000);
    };
}

// A relay channel needs two things before it is up: a good reply from the relay and word that the
// other side is ready. Here the reply comes first.
TEST_F(P2PChannelTest, RelayIsEstablishedOnceNegotiatedAndRemoteReady) {
    std::promise<std::string> seen;
    ScriptedPeer relay(RelayScript(seen, 0, Block("early")));
    auto channel = Make<CP2PTcpRelayChannel>();
    ASSERT_TRUE(channel->Start(proactor.get(), kSession, true, 0x2A05F200u, L"123456789",
                               L"127.0.0.1:" + std::to_wstring(relay.Port()), L"7.9", zqsys::TProxySetting()));
    // The texts given to Start go out as numbers: the id "123456789" as 123456789, and the
    // credential "7.9" as 7 and 9.
    EXPECT_EQ(seen.get_future().get(), BuildP2PRelayRequest(kSession, 0x2A05F200u, 123456789u, 7, 9));
    ASSERT_TRUE(recorder.WaitFor("negotiated"));
    // Time for a wrong "connected" or an early delivery to show up before the two checks that
    // expect neither.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not established yet: the block that came with the reply waits.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"negotiated"}));
    EXPECT_EQ(recorder.Data(), "");
    OnProactor(*proactor, [channel] { channel->SetRemoteReadyOK(); });
    // Readiness is what releases the waiting block. The relay sent it just once, so losing it
    // would make this wait fail.
    ASSERT_TRUE(recorder.WaitForData(kP2PBlockHeaderSize + 5));
    EXPECT_EQ(recorder.Data(), Block("early"));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"negotiated", "connected"}));
    bool established = false;
    OnProactor(*proactor, [&] { established = channel->IsEstablished(); });
    EXPECT_TRUE(established);
}

// In the first part readiness is set right after the start. The events must still come as
// negotiated, then connected, because both conditions are needed whatever their order.
TEST_F(P2PChannelTest, RelayReadyBeforeTheReplyAndRefusalsAndBadCredentials) {
    {
        std::promise<std::string> seen;
        ScriptedPeer relay(RelayScript(seen, 0));
        auto channel = Make<CP2PTcpRelayChannel>();
        ASSERT_TRUE(channel->Start(proactor.get(), kSession, false, 1, L"x", L"127.0.0.1:" + std::to_wstring(relay.Port()),
                                   L"1.2", zqsys::TProxySetting()));
        OnProactor(*proactor, [channel] { channel->SetRemoteReadyOK(); });
        // An own id that is no number goes out as 0.
        EXPECT_EQ(seen.get_future().get(), BuildP2PRelayRequest(kSession, 1, 0, 1, 2));
        EXPECT_TRUE(recorder.WaitFor("connected"));
        EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"negotiated", "connected"}));
    }
    {
        std::promise<std::string> seen;
        ScriptedPeer relay(RelayScript(seen, 1));
        // The channel of the first part may still report to the shared recorder now that its relay
        // is gone, so this part and the next have their own.
        ChannelRecorder own;
        auto channel = std::make_shared<CP2PTcpRelayChannel>();
        channel->SetNotify(&own);
        channels.push_back(channel);
        ASSERT_TRUE(channel->Start(proactor.get(), kSession, true, 1, L"1", L"127.0.0.1:" + std::to_wstring(relay.Port()),
                                   L"1.2", zqsys::TProxySetting()));
        EXPECT_TRUE(own.WaitFor("error 2"));
        EXPECT_EQ(own.Events(), (std::vector<std::string>{"error 2"}));
        CloseNow(channel);
    }
    {
        // Credential "12": connected, but no relay request goes out.
        std::atomic<int> received{-1};
        ScriptedPeer relay([&](PeerSocket& socket) {
            std::string any;
            // Three results are told apart: -1 while the script has not looked yet, 0 if nothing
            // came within 300 ms, and otherwise the number of bytes received.
            received = socket.ReadSome(any, 64, 300) ? static_cast<int>(any.size()) : 0;
            socket.WaitForClose(3000);
        });
        ChannelRecorder own;
        auto channel = std::make_shared<CP2PTcpRelayChannel>();
        channel->SetNotify(&own);
        channels.push_back(channel);
        ASSERT_TRUE(channel->Start(proactor.get(), kSession, true, 1, L"1", L"127.0.0.1:" + std::to_wstring(relay.Port()),
                                   L"12", zqsys::TProxySetting()));
        // Waits up to 100 times 10 ms, about one second, which leaves room for the script's 300 ms
        // read.
        for (int i = 0; i < 100 && received < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(received, 0);
        // The channel is left in its negotiating state and does not fail; without the dot there
        // are no two numbers to put into a request.
        EXPECT_EQ(State(channel), ChannelNegotiating);
        CloseNow(channel);
    }
    // The relay address has no port, so the start is refused at once.
    auto bad = Make<CP2PTcpRelayChannel>();
    EXPECT_FALSE(bad->Start(proactor.get(), kSession, true, 1, L"1", L"127.0.0.1", L"1.2", zqsys::TProxySetting()));
}

TEST(P2PPeerEndpointsTest, OnlyUnicastIPv4AddressesWithAPortAreTried) {
    // The two flags give the expected result without and with loopback allowed. They differ just
    // for the 127 addresses. A first number of 0 or of 224 and above is refused both ways, and so
    // is text that isn't exactly four numbers, down to a trailing space.
    struct Case {
        const wchar_t* address;
        bool tried;
        bool triedWithLoopback;
    } cases[] = {
        {L"10.0.0.7", true, true},         {L"192.168.1.20", true, true},  {L"0.0.0.0", false, false},
        {L"0.1.2.3", false, false},        {L"255.255.255.255", false, false}, {L"224.0.0.1", false, false},
        {L"239.255.255.250", false, false}, {L"240.0.0.1", false, false},  {L"127.0.0.1", false, true},
        {L"127.8.9.10", false, true},      {L"::1", false, false},         {L"10.0.0", false, false},
        {L"host.example", false, false},   {L"10.0.0.7 ", false, false},   {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeerEndpoints({c.address}, 9999, false).size(), c.tried ? 1u : 0u) << c.address;
        EXPECT_EQ(PeerEndpoints({c.address}, 9999, true).size(), c.triedWithLoopback ? 1u : 0u) << c.address;
    }
    // Port 0 rules out an address that is fine otherwise.
    EXPECT_TRUE(PeerEndpoints({L"10.0.0.7"}, 0, true).empty());
    std::vector<std::wstring> many{L"10.0.0.1", L"10.0.0.1", L"224.0.0.1"};
    for (int i = 2; i <= 12; ++i) many.push_back(L"10.0.0." + std::to_wstring(i));
    const auto endpoints = PeerEndpoints(many, 4000, false);
    ASSERT_EQ(endpoints.size(), kMaxPeerAddresses);
    EXPECT_EQ(endpoints.front().address, "10.0.0.1");
    EXPECT_EQ(endpoints.back().address, "10.0.0.8");
    EXPECT_EQ(endpoints.back().port, 4000);
}

TEST_F(P2PChannelTest, ConnectRequestsHaveTheExactLines) {
    zqsys::TProxySetting proxy;
    proxy.mode = 2;
    // The type selects the form of the request: 0 gives HTTP/1.1, 1 gives HTTP/1.0, and 2 gives no
    // CONNECT request at all.
    proxy.proxyType = 0;
    proxy.user = L"user";
    // The colon is deliberate. Basic authorization joins user and password with a colon, so the
    // encoded text is user:pa:ss, and the password's own colon must come through unchanged.
    proxy.password = L"pa:ss";
    EXPECT_EQ(CP2PTcpRelayChannel::BuildConnectRequest(proxy, L"relay.test", L"8080"),
              "CONNECT relay.test:8080 HTTP/1.1\r\nHost: relay.test\r\nContent-Length: 0\r\nProxy-Connection: "
              "Keep-Alive\r\nPragma: no-cache\r\nProxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n");
    proxy.proxyType = 1;
    // Without a user the authorization line is left out, although the password is still set.
    proxy.user.clear();
    EXPECT_EQ(CP2PTcpRelayChannel::BuildConnectRequest(proxy, L"relay.test", L"8080"),
              "CONNECT relay.test:8080 HTTP/1.0\r\nHost: relay.test\r\nContent-Length: 0\r\nProxy-Connection: "
              "Keep-Alive\r\nPragma: no-cache\r\n\r\n");
    proxy.proxyType = 2;
    EXPECT_EQ(CP2PTcpRelayChannel::BuildConnectRequest(proxy, L"relay.test", L"8080"), "");
}

TEST_F(P2PChannelTest, RelayThroughTheProxyAndA407) {
    std::promise<std::string> seen;
    ScriptedPeer relay(RelayScript(seen, 0));
    HttpProxyServer proxyServer("user", "secret");
    zqsys::TProxySetting proxy;
    proxy.mode = 2;
    proxy.server = L"127.0.0.1";
    proxy.port = proxyServer.Port();
    proxy.user = L"user";
    proxy.password = L"secret";
    auto channel = Make<CP2PTcpRelayChannel>();
    ASSERT_TRUE(channel->Start(proactor.get(), kSession, true, 5, L"6",
                               L"127.0.0.1:" + std::to_wstring(relay.Port()), L"7.8", proxy));
    // The request arrives at the relay unchanged, though it has travelled through the proxy's
    // tunnel.
    EXPECT_EQ(seen.get_future().get(), BuildP2PRelayRequest(kSession, 5, 6, 7, 8));
    EXPECT_TRUE(recorder.WaitFor("negotiated"));
    // Without this check a channel that ignored the proxy and went straight to the relay would
    // pass as well.
    ASSERT_FALSE(proxyServer.Requests().empty());
    EXPECT_EQ(proxyServer.Requests()[0].method, "CONNECT");

    // Without the user the proxy answers 407: the channel waits, with no notification.
    ChannelRecorder own;
    auto refused = std::make_shared<CP2PTcpRelayChannel>();
    refused->SetNotify(&own);
    channels.push_back(refused);
    // The password stays, but with no user the request carries no authorization, which is what
    // makes the proxy answer 407.
    proxy.user.clear();
    ASSERT_TRUE(refused->Start(proactor.get(), kSession, true, 5, L"6", L"127.0.0.1:" + std::to_wstring(relay.Port()),
                               L"7.8", proxy));
    // The first channel made request one, so the second request is the refused channel's. The
    // pause after the loop lets the 407 reach it.
    for (int i = 0; i < 100 && proxyServer.Requests().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Neither failed nor moved on: after a 407 the channel still counts as connecting and its
    // owner has heard nothing.
    EXPECT_EQ(State(refused), ChannelConnecting);
    EXPECT_EQ(own.Events(), std::vector<std::string>{});
    CloseNow(refused);
}

TEST_F(P2PChannelTest, ProxyAnswerInTwoReadsAndAnOverlongAnswer) {
    std::promise<std::string> head;
    std::promise<std::string> seen;
    // One script plays both the proxy and the relay behind it, since after the CONNECT they share
    // a connection.
    ScriptedPeer fakeProxy([&](PeerSocket& socket) {
        std::string connect;
        socket.ReadUntil("\r\n\r\n", connect);
        head.set_value(connect);
        // Ends after the status line, without the blank line that closes the answer, so the
        // channel must not send its relay request yet.
        socket.WriteAll("HTTP/1.1 200 Connection established\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The blank line and the relay's reply in one write.
        socket.WriteAll("\r\n" + BuildP2PReply(kSession, 0));
        // The relay's reply has already been sent at this point. The channel gets it in the same
        // read as the end of the proxy's answer and has to keep it for the negotiation.
        std::string request;
        socket.ReadExact(kP2PRequestSize, request);
        seen.set_value(request);
        socket.WaitForClose(2000);
    });
    zqsys::TProxySetting proxy;
    proxy.mode = 2;
    proxy.proxyType = 1;
    proxy.server = L"127.0.0.1";
    proxy.port = fakeProxy.Port();
    auto channel = Make<CP2PTcpRelayChannel>();
    ASSERT_TRUE(channel->Start(proactor.get(), kSession, true, 5, L"6", L"relay.test:443", L"7.8", proxy));
    // The relay address is split at the colon for the CONNECT line: relay.test as the host and 443
    // as the port.
    EXPECT_EQ(head.get_future().get(),
              CP2PTcpRelayChannel::BuildConnectRequest(proxy, L"relay.test", L"443"));
    EXPECT_EQ(seen.get_future().get(), BuildP2PRelayRequest(kSession, 5, 6, 7, 8));
    EXPECT_TRUE(recorder.WaitFor("negotiated"));

    ScriptedPeer endless([&](PeerSocket& socket) {
        std::string connect;
        socket.ReadUntil("\r\n\r\n", connect);
        // The 9000 bytes contain no blank line, so this answer never ends and the channel has to
        // stop collecting it by its own limit.
        socket.WriteAll("HTTP/1.1 200 OK\r\n" + std::string(9000, 'x'));
        socket.WaitForClose(2000);
    });
    ChannelRecorder own;
    auto overlong = std::make_shared<CP2PTcpRelayChannel>();
    overlong->SetNotify(&own);
    channels.push_back(overlong);
    proxy.port = endless.Port();
    ASSERT_TRUE(overlong->Start(proactor.get(), kSession, true, 5, L"6", L"relay.test:443", L"7.8", proxy));
    EXPECT_TRUE(own.WaitFor("error 2"));
    size_t highWater = 0;
    OnProactor(*proactor, [&] { highWater = overlong->ReceiveHighWater(); });
    // The buffer may pass the limit by one read at most, because the length can be checked only
    // after the bytes of a read have been added.
    EXPECT_LE(highWater, kProxyAnswerLimit + zqsys::proactor::kStreamReadSize);
    CloseNow(overlong);
}

}  // namespace
}  // namespace quillo::test
