// The local service's TCP relay, driven over raw loopback sockets with frames written byte by byte here: the reply
// to each relay request, pairing by session GUID and credential, bytes held until the partner comes, refusals and
// the cut after a byte count; and a chat's S StartTransfer, which hands both members the relay.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sim/lib/SimTcpRelay.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/TextShape.h"

namespace quillo::sim::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Builds relay request frames by hand and checks how a relay answers, pairs, pipes and cuts
// connections. SimTcpRelayTest runs a relay on a thread of its own, and its tests reach the
// relay's state through OnRelay while their sockets stay on the test thread. A test first issues a
// credential, then sends the frame on each connection and reads the 28-byte reply before any piped
// data. SimStartTransferTest gets its credential through chat messages instead and sends the same
// frames to the service's relay port. Both GUIDs are 16 characters because RelayRequest appends
// them without padding.
const std::string kGuid = "0123456789abcdef";
const std::string kOtherGuid = "fedcba9876543210";

// Lowest byte first: 1000000 is 0x0F4240 and goes out as 40 42 0F 00.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A relay request: marker 0x5A, type 1, flags 0x80, payload length 12, the size's low bits, the GUID bytes, the
// own id and the credential's numbers.
std::string RelayRequest(const std::string& guid, uint32_t first, uint32_t second, uint8_t marker = 0x5A,
                         uint8_t type = 1, uint8_t payload = 12) {
    // The frame is 4 + 4 + 16 + 12 = 36 bytes, and the payload length of 12 covers the three
    // numbers at the end. A different payload argument changes this byte alone; the frame stays 36
    // bytes long.
    std::string out{static_cast<char>(marker), static_cast<char>(type), static_cast<char>(0x80),
                    static_cast<char>(payload)};
    PutU32(out, 1000000);
    out += guid;
    // Both partners send this same id, so pairing in these tests cannot depend on the ids being
    // different.
    PutU32(out, 123456);
    PutU32(out, first);
    PutU32(out, second);
    return out;
}

// Fixture that owns a relay, the io_context it works on and the thread that runs it; gtest builds
// a new one for each test, so credentials and counters start afresh.
class SimTcpRelayTest : public ::testing::Test {
  protected:
    // Runs fn on the relay's thread and waits.
    template <typename F>
    auto OnRelay(F fn) {
        // The task hands fn's result, or its exception, back through the future. The call blocks
        // until the relay's thread has run it, so io must be running, and calling this from that
        // thread itself would wait forever. The wait is also what allows task to be captured by
        // reference.
        std::packaged_task<decltype(fn())()> task(fn);
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void SetUp() override {
        // A repeatable byte source: counter times 37, cut to 8 bits, gives 37, 74, 111, 148, 185,
        // 222 and then 3, since 259 - 256 is 3.
        relay = std::make_unique<CSimTcpRelay>(io, [this](unsigned char* bytes, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(++counter * 37);
        });
        std::string error;
        // Port 0 leaves the choice to the system, so test runs do not collide on a fixed port;
        // Connect asks the relay which one it got.
        ASSERT_TRUE(relay->Open(0, error)) << error;
        // io.run() returns when it has nothing left to do. The guard keeps it going between
        // handlers and must exist before the thread starts.
        work.emplace(io.get_executor());
        thread = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        // The order matters: Close needs the thread still running, and the thread must be joined
        // before the members go away, since destroying a joinable std::thread ends the program.
        OnRelay([this] { relay->Close(); });
        work.reset();
        io.stop();
        thread.join();
    }

    // Splits the credential text at its dot, so "12.34" gives 12 and 34, because a request carries
    // the two halves as binary numbers.
    std::pair<uint32_t, uint32_t> Issue() {
        const std::string text = OnRelay([this] { return relay->IssueCredential(); });
        const size_t dot = text.find('.');
        EXPECT_NE(dot, std::string::npos) << text;
        return {static_cast<uint32_t>(std::stoul(text.substr(0, dot))),
                static_cast<uint32_t>(std::stoul(text.substr(dot + 1)))};
    }

    std::unique_ptr<tcp::socket> Connect() {
        // These sockets belong to client, which is never run; they are used with synchronous calls
        // alone and stay off the relay's thread.
        auto socket = std::make_unique<tcp::socket>(client);
        socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay->Port()));
        return socket;
    }

    // Reads exactly size bytes within two seconds; fewer when the peer closed first.
    static std::string Read(tcp::socket& socket, std::size_t size) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Non-blocking, so that a silent peer gives would_block and the deadline is looked at
        // again instead of the read hanging.
        socket.non_blocking(true);
        while (out.size() < size && std::chrono::steady_clock::now() < deadline) {
            char buffer[4096];
            boost::system::error_code ec;
            // Asks for no more than is still missing, so bytes that follow, such as piped data
            // right behind a reply, stay in the socket for the next Read.
            const std::size_t got = socket.read_some(asio::buffer(buffer, std::min(sizeof buffer, size - out.size())), ec);
            if (ec == asio::error::would_block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (ec) break;
            out.append(buffer, got);
        }
        return out;
    }

    // Reads and discards until an error other than would_block, be it an orderly end or a reset;
    // false when two seconds pass without one. Since data is thrown away, check the expected bytes
    // with Read first.
    static bool Closed(tcp::socket& socket) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        socket.non_blocking(true);
        while (std::chrono::steady_clock::now() < deadline) {
            char buffer[4096];
            boost::system::error_code ec;
            socket.read_some(asio::buffer(buffer), ec);
            if (ec == asio::error::would_block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (ec) return true;
        }
        return false;
    }

    asio::io_context io;
    asio::io_context client;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    // Declared after io, so it is destroyed before the context it was built on.
    std::unique_ptr<CSimTcpRelay> relay;
    int counter = 0;
};

TEST_F(SimTcpRelayTest, AnswersEachRequestThenPairsByGuidAndCredentialAndPipesBothWays) {
    const auto [first, second] = Issue();
    auto a = Connect();
    asio::write(*a, asio::buffer(RelayRequest(kGuid, first, second)));
    // The reply is 8 bytes of header, 16 of GUID and 4 of status, 28 together; its length byte of
    // 4 counts the status alone.
    const std::string reply = Read(*a, 28);
    ASSERT_EQ(reply.size(), 28u);
    EXPECT_EQ(static_cast<uint8_t>(reply[0]), 0x5A);
    // The request's type 1 with the high bit set.
    EXPECT_EQ(static_cast<uint8_t>(reply[1]), 0x81);
    EXPECT_EQ(static_cast<uint8_t>(reply[3]), 4);
    EXPECT_EQ(reply.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(reply.substr(8, 16), kGuid);
    EXPECT_EQ(reply.substr(24), std::string(4, '\0'));  // status 0

    // A's bytes sent before its partner comes are held, then delivered.
    asio::write(*a, asio::buffer(std::string("early")));
    // The same credential with another GUID is not A's partner.
    auto stranger = Connect();
    asio::write(*stranger, asio::buffer(RelayRequest(kOtherGuid, first, second)));
    // Status 0 here means accepted and waiting, not paired; the count of one pair further down
    // shows that the stranger got no partner.
    EXPECT_EQ(Read(*stranger, 28).substr(24, 1), std::string(1, '\0'));
    auto b = Connect();
    asio::write(*b, asio::buffer(RelayRequest(kGuid, first, second)));
    EXPECT_EQ(Read(*b, 28).substr(24, 1), std::string(1, '\0'));
    EXPECT_EQ(Read(*b, 5), "early");
    // Larger than Read's 4096-byte buffer, so the bytes must arrive complete and in order over
    // many reads.
    asio::write(*b, asio::buffer(std::string(70000, 'b')));
    EXPECT_EQ(Read(*a, 70000), std::string(70000, 'b'));
    EXPECT_EQ(OnRelay([this] { return relay->Pairs(); }), 1);
    // 5 bytes of "early" plus 70000: both directions go into one count, while requests and replies
    // do not.
    EXPECT_EQ(OnRelay([this] { return relay->BytesPiped(); }), 70005);

    // A pair uses its credential up: a third connection is refused with status 1 and closed.
    auto third = Connect();
    asio::write(*third, asio::buffer(RelayRequest(kGuid, first, second)));
    const std::string refused = Read(*third, 28);
    ASSERT_EQ(refused.size(), 28u);
    EXPECT_EQ(refused[24], 1);
    EXPECT_TRUE(Closed(*third));
}

TEST_F(SimTcpRelayTest, RefusesUnknownCredentialsAndFramesThatAreNotRelayRequests) {
    const auto [first, second] = Issue();
    struct Case {
        const char* name;
        std::string request;
        bool replied;  // a reply with status 1 comes before the close
    };
    // Apart from the first, the cases carry the valid credential, so each is refused for the one
    // header byte it changes.
    const Case cases[] = {
        {"unknown credential", RelayRequest(kGuid, first + 1, second), true},
        {"wrong marker", RelayRequest(kGuid, first, second, 0x3A), false},
        {"reply type", RelayRequest(kGuid, first, second, 0x5A, 0x81), false},
        {"data type", RelayRequest(kGuid, first, second, 0x5A, 2), false},
        {"payload length", RelayRequest(kGuid, first, second, 0x5A, 1, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = Connect();
        asio::write(*socket, asio::buffer(c.request));
        if (c.replied) {
            const std::string reply = Read(*socket, 28);
            ASSERT_EQ(reply.size(), 28u);
            EXPECT_EQ(reply[24], 1);
        }
        EXPECT_TRUE(Closed(*socket));
    }
    // Refusals with a reply and silent closes are counted alike. The pairing below also shows that
    // these frames did not use the credential up.
    EXPECT_EQ(OnRelay([this] { return relay->Refused(); }), 5);
    // The marker's low four bits are not compared: the credential still pairs.
    auto a = Connect();
    // 0x5F shares its high four bits with 0x5A, whereas the refused 0x3A does not.
    asio::write(*a, asio::buffer(RelayRequest(kGuid, first, second, 0x5F)));
    auto b = Connect();
    asio::write(*b, asio::buffer(RelayRequest(kGuid, first, second)));
    EXPECT_EQ(Read(*a, 28)[24], 0);
    EXPECT_EQ(Read(*b, 28)[24], 0);
    asio::write(*a, asio::buffer(std::string("x")));
    EXPECT_EQ(Read(*b, 1), "x");
}

TEST_F(SimTcpRelayTest, CutsAPairOnceItHasPipedTheGivenCount) {
    OnRelay([this] { relay->CutAfter(1000); });
    const auto [first, second] = Issue();
    auto a = Connect();
    auto b = Connect();
    asio::write(*a, asio::buffer(RelayRequest(kGuid, first, second)));
    asio::write(*b, asio::buffer(RelayRequest(kGuid, first, second)));
    ASSERT_EQ(Read(*a, 28).size(), 28u);
    ASSERT_EQ(Read(*b, 28).size(), 28u);
    // The limit counts both directions together: 600 here and 300 back make 900, which leaves 100
    // of the 1000.
    asio::write(*a, asio::buffer(std::string(600, 'a')));
    EXPECT_EQ(Read(*b, 600), std::string(600, 'a'));
    asio::write(*b, asio::buffer(std::string(300, 'b')));
    EXPECT_EQ(Read(*a, 300), std::string(300, 'b'));
    // 100 more bytes reach B, the rest never does, and both connections end.
    asio::write(*a, asio::buffer(std::string(600, 'c')));
    // Asks for all 600, so that any byte piped past the limit would show up in the comparison;
    // Read returns early with 100 because the connection ends.
    EXPECT_EQ(Read(*b, 600), std::string(100, 'c'));
    EXPECT_TRUE(Closed(*a));
    EXPECT_TRUE(Closed(*b));
    EXPECT_EQ(OnRelay([this] { return relay->BytesPiped(); }), 1000);
    EXPECT_EQ(OnRelay([this] { return relay->Cuts(); }), 1);
}

class SimStartTransferTest : public SimFixture {
  protected:
    // The next message on the link whose start line begins with prefix and, when name is given, whose header of
    // that name has that value (others, such as notices and earlier answers, are skipped).
    static QlpWire Next(RawClient& link, const std::string& prefix, const std::string& name = {},
                        const std::string& value = {}) {
        // Messages that do not match are dropped for good, so calls on one link must follow the
        // order in which the messages arrive.
        QlpWire message;
        while (link.ReadQlp(message)) {
            if (message.startLine.rfind(prefix, 0) == 0 && (name.empty() || message.headers[name] == value)) {
                return message;
            }
        }
        ADD_FAILURE() << "no " << prefix;
        return {};
    }
    // Takes the text between the quotes after key=", or an empty string when the key is missing.
    // With "credential" at position 0 the value begins at 10 + 2 = 12, past the equals sign and
    // the opening quote.
    static std::string Quoted(const std::string& text, const std::string& key) {
        const size_t at = text.find(key + "=\"");
        if (at == std::string::npos) return {};
        const size_t begin = at + key.size() + 2;
        return text.substr(begin, text.find('"', begin) - begin);
    }
};

TEST_F(SimStartTransferTest, AChatsStartTransferHandsBothMembersTheRelayWithOneCredential) {
    const std::string uriA = "sip:900001@example.com;p=100001";
    const std::string uriB = "sip:900002@example.com;p=100002";
    RawClient mainA(endpoints.qlpPort), mainB(endpoints.qlpPort);
    ASSERT_EQ(Register(mainA, "900001", "demo-pass-1", 100001).answer.startLine, "QLP/4.0 200 OK");
    ASSERT_EQ(Register(mainB, "900002", "demo-pass-2", 100002).answer.startLine, "QLP/4.0 200 OK");
    // The answer to StartChat on A's main link carries the credential with which A registers on
    // the chat port. B gets its own from the invitation that A's InviteBuddy sends to B's main
    // link, so the steps cannot be reordered.
    mainA.Send(Request("S example.com QLP/4.0", {"F: " + uriA, "I: 7", "Q: 2 S", "N: StartChat"}));
    QlpWire started = Next(mainA, "QLP/4.0");
    ASSERT_EQ(started.startLine, "QLP/4.0 200 OK");
    RawClient chatA(endpoints.chatPort), chatB(endpoints.chatPort);
    chatA.Send(Request("R example.com QLP/4.0", {"F: " + uriA, "I: 1", "Q: 1 R",
                                                 "A: TICKS auth=\"" + Quoted(started.headers["A"], "credential") + "\""}));
    ASSERT_EQ(Next(chatA, "QLP/4.0").startLine, "QLP/4.0 200 OK");
    chatA.Send(Request("S example.com QLP/4.0", {"F: " + uriA, "I: 1", "Q: 2 S", "N: InviteBuddy"},
                       "<args><contacts><contact uri=\"" + uriB + "\"/></contacts></args>"));
    QlpWire invite = Next(mainB, "I ");
    chatB.Send(Request("R example.com QLP/4.0", {"F: " + uriB, "I: 1", "Q: 1 R",
                                                 "A: TICKS auth=\"" + Quoted(invite.headers["A"], "credential") + "\""}));
    ASSERT_EQ(Next(chatB, "QLP/4.0").startLine, "QLP/4.0 200 OK");

    // Without the session in XI nothing is handed out.
    chatA.Send(Request("S example.com QLP/4.0", {"F: " + uriA, "I: 1", "Q: 3 S", "N: StartTransfer"}));
    // Matched by the Q value, because the answer to InviteBuddy may still be waiting on this link.
    EXPECT_EQ(Next(chatA, "QLP/4.0", "Q", "3 S").startLine, "QLP/4.0 400 Bad Request");
    chatA.Send(Request("S example.com QLP/4.0", {"F: " + uriA, "I: 1", "Q: 4 S", "N: StartTransfer",
                                                 "XI: 0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0"}));
    QlpWire answer = Next(chatA, "QLP/4.0", "Q", "4 S");
    ASSERT_EQ(answer.startLine, "QLP/4.0 200 OK");
    const std::string authorization = answer.headers["A"];
    // Two addresses joined by a semicolon: the relay's actual port first, then port 443 on the
    // same host.
    EXPECT_EQ(Quoted(authorization, "address"),
              "127.0.0.1:" + std::to_string(endpoints.tcpRelayPort) + ";127.0.0.1:443");
    const std::string credential = Quoted(authorization, "credential");
    // Two numbers of 1 to 10 digits joined by a dot.
    EXPECT_TRUE(quillo::test::MatchesShape(credential, "*.*") && credential.find('.') <= 10 &&
                credential.size() - credential.find('.') <= 11)
        << credential;
    QlpWire told = Next(chatB, "N ", "N", "StartTransfer");
    // The mixed upper and lower case of the session id must come through unchanged.
    EXPECT_EQ(told.headers["XI"], "0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0");
    // B is told the very header A was answered with, hence the same credential, without which the
    // two could not pair.
    EXPECT_EQ(told.headers["A"], authorization);
    EXPECT_EQ(told.headers["F"], uriA);
    // One transfer, although two members were told; the request refused with 400 is not counted.
    EXPECT_EQ(service->Counters().tcpRelayTransfers, 1);

    // Both members reach each other through the relay with that credential.
    const size_t dot = credential.find('.');
    const uint32_t first = static_cast<uint32_t>(std::stoul(credential.substr(0, dot)));
    const uint32_t second = static_cast<uint32_t>(std::stoul(credential.substr(dot + 1)));
    asio::io_context io;
    tcp::socket a(io), b(io);
    a.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoints.tcpRelayPort));
    b.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), endpoints.tcpRelayPort));
    asio::write(a, asio::buffer(RelayRequest(kGuid, first, second)));
    asio::write(b, asio::buffer(RelayRequest(kGuid, first, second)));
    // asio::read fills the buffer it is given, so the string's size of 28 sets how many bytes are
    // awaited.
    std::string reply(28, '\0');
    asio::read(a, asio::buffer(reply));
    EXPECT_EQ(reply[24], 0);
    asio::read(b, asio::buffer(reply));
    EXPECT_EQ(reply[24], 0);
    asio::write(a, asio::buffer(std::string("block")));
    std::string got(5, '\0');
    asio::read(b, asio::buffer(got));
    EXPECT_EQ(got, "block");
    EXPECT_EQ(service->Counters().tcpRelayPairs, 1);
    // Just the 5 bytes of "block" count, not the two requests or their replies.
    EXPECT_EQ(service->Counters().tcpRelayBytes, 5);
}

}  // namespace
}  // namespace quillo::sim::test
