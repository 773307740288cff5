// The P2P transport on 127.0.0.1: two transports with file sessions race their channels and move files (direct both
// ways at once, through a small in-test relay, a second file on an established transport), a raw peer records the
// blocks of two sending sessions and cuts or breaks the stream, the buffered bytes stay within the fixed window,
// and a block that cannot be written fails its transfer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "tests/zqlib/biz/fileshare/FileShareFixture.h"
#include "tests/zqlib/biz/fileshare/P2PTestPeers.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/P2PFrames.h"
#include "zqlib/biz/fileshare/P2PTransport.h"

namespace quillo::test {
namespace {

using namespace zqbiz;
namespace fs = std::filesystem;

// Drives two CP2PTransport objects against each other, or one against a scripted socket peer, and
// checks the delivered bytes, the channel that wins and how a failure surfaces. Sending and
// Receiving build sessions already put in their transferring state, so no offer or accept is
// exchanged. A session has to be added and its server started before StartClients or StartTcpRelay
// sets connections going, since the listening ports come from GetClientInfo afterwards. Outcomes
// arrive through callbacks: the event sink fills `finals`, the transport signals fill `handedBack`
// and `relayAsked`, and the tests pump until these change.
constexpr const wchar_t* kFirstId = L"5b0c8f6e-2a41-4d3e-9c57-1e2f3a4b5c6d";
constexpr const wchar_t* kSecondId = L"6c1d9a7f-3b52-4e4f-8d68-2f3a4b5c6d7e";

// Byte i is (i * 131 + seed + i / 4096) % 251, so seed 1 starts 1, 132, 12. Moving 32768 bytes
// ahead shifts the value by 14 modulo 251, so a repeated or swapped block shows up in the
// comparison.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed + (i >> 12)) % 251);
    return bytes;
}

// Binary mode keeps the bytes untranslated. A file that cannot be opened reads as an empty string,
// which then fails the comparison with the sent bytes.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A TCP relay in miniature: answers each 36-byte relay request with a 28-byte reply of status 0, pairs the two
// connections of one session GUID and pipes bytes between them.
class TinyRelay : public LoopbackServer {
  public:
    TinyRelay() { Start(); }
    // Stops here and not in a base destructor, because Serve uses the mutex, the condition and the
    // map, and these members are destroyed before a base destructor runs.
    ~TinyRelay() override { Stop(); }
    int Requests() const { return m_requests.load(); }

  protected:
    // Runs once per connection and copies in one direction, from its own socket to the partner's.
    // The two calls that share a GUID therefore give both directions together.
    void Serve(PeerSocket& peer) override {
        std::string request;
        if (!peer.ReadExact(kP2PRequestSize, request)) return;
        ++m_requests;
        std::string reply(kP2PReplySize, '\0');
        reply[0] = static_cast<char>(kP2PMarker);
        reply[1] = static_cast<char>(P2PFrameReply);
        if (!peer.WriteAll(reply)) return;
        // Bytes 8 to 23 of the request hold the session GUID. Both ends of a transfer send the
        // same 16 bytes and so meet in one list.
        const std::string guid = request.substr(8, 16);
        int partner = -1;
        {
            // The first connection sleeps here with the mutex released; the second adds its
            // descriptor and wakes it, and both see two entries. If no second one comes in 20
            // seconds, or the relay stops, `partner` stays -1 and the connection ends. Entries are
            // not removed, so a relay serves one pair per GUID.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waiting[guid].push_back(peer.Fd());
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting[guid].size() == 2 || Stopping(); });
            for (int fd : m_waiting[guid]) {
                if (fd != peer.Fd()) partner = fd;
            }
        }
        if (partner < 0) return;
        std::string data;
        // When this side's input ends, the partner's socket is shut down for writing alone, so
        // bytes still travelling the other way can arrive.
        while (peer.ReadSome(data, 65536, 20000)) {
            if (!RawWrite(partner, data)) break;
            data.clear();
        }
        ::shutdown(partner, SHUT_WR);
    }

  private:
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::vector<int>> m_waiting;
};

class P2PTransportTest : public FileShareTest {
  public:
    // The base SetUp goes first, because the agent and the folder used below come from it. The
    // settings are in place before the transports are made.
    void SetUp() override {
        FileShareTest::SetUp();
        TFileShareSettings settings = GetFileShareSettings();
        settings.p2pWord = P2PDirect | P2PTcpRelay;
        settings.p2pBindAddress = "127.0.0.1";
        settings.p2pAllowLoopback = true;
        settings.localAddresses = [] { return std::vector<std::wstring>{L"127.0.0.1"}; };
        // The hook reads the flag at each call, so a test can start refusing writes after its
        // sessions are prepared.
        settings.beforeWrite = [this](const std::wstring&) { return !failWrites.load(); };
        SetFileShareSettings(settings);
        // 1 << 30 is 1073741824, well above the 104857600 bytes of the largest file sent here.
        context.maxShareContentSize = 1 << 30;
        context.offlineMaxShareContentSize = 1 << 30;
        context.resumeFolder = Wide(folder / "temp");
        sender = Make();
        receiver = Make();
    }
    // Sessions are stopped while their transports still exist. The transports were given a raw
    // pointer to the agent's session, so they are released before the base fixture is torn down.
    void TearDown() override {
        for (auto& session : sessions) session->Stop();
        sender.reset();
        receiver.reset();
        sessions.clear();
        FileShareTest::TearDown();
    }

    std::shared_ptr<CP2PTransport> Make() {
        auto transport = std::make_shared<CP2PTransport>(agent->session.get());
        // One signal can name several transfers. Each becomes its own entry of call id, space and
        // transfer id, so that tests can compare both content and order.
        links.emplace_back(transport->ConvertToHttpRelayChannel.connect(
            [this](int64_t callId, const std::vector<std::wstring>& ids) {
                for (const auto& id : ids) handedBack.push_back(std::to_string(callId) + " " + zqsys::WideToUtf8(id));
            }));
        links.emplace_back(transport->StartTryTcpRelayChannel.connect(
            [this](int64_t callId, const std::wstring& session) {
                relayAsked.push_back(std::to_string(callId) + " " + zqsys::WideToUtf8(session));
            }));
        return transport;
    }
    // Keeps the two final kinds and drops other events, so an entry in `finals` means a finished
    // transfer.
    CFileSession::EventSink Sink() {
        return [this](const CFileShareEventArgs& args) {
            if (args.kind == FileEventReceived || args.kind == FileEventFailed) finals.push_back(args);
        };
    }
    // The source file's name contains the id, so two sessions in one test do not overwrite each
    // other's data. The session is also kept in `sessions` for TearDown to stop.
    std::shared_ptr<CFileSenderSession> Sending(const std::wstring& id, const std::string& bytes) {
        const fs::path path = WriteFile("out-" + zqsys::WideToUtf8(id), bytes);
        auto session = std::make_shared<CFileSenderSession>(context);
        session->SetEventSink(Sink());
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(session->Prepare(Wide(path), nullptr, id, L"", 0, false, false, {}, L"sip:900002@qlp.example.cn"));
        session->SetState(SenderTransferring);
        sessions.push_back(session);
        return session;
    }
    // `size` has to equal the length of the sender's bytes, as no offer carries it across here.
    // The target is prepared before the state moves to receiving, so blocks have a place to go.
    std::shared_ptr<CFileReceiverSession> Receiving(const std::wstring& id, uint64_t size) {
        auto session = std::make_shared<CFileReceiverSession>(context);
        session->SetEventSink(Sink());
        CFileShareInfo info;
        info.transferId = id;
        info.size = size;
        info.peerId = L"900002";
        info.fileName = L"in-" + id;
        session->SetContact(nullptr, L"900002");
        session->Setup(info, nullptr);
        uint64_t start = 0;
        EXPECT_TRUE(session->PrepareTarget(Wide(folder / ("in-" + zqsys::WideToUtf8(id))), true, start));

        session->SetState(ReceiverReceiving);
        sessions.push_back(session);
        return session;
    }
    // Starts both transports' servers; the sender initiates.
    void StartBoth(const std::shared_ptr<CFileSession>& out, const std::shared_ptr<CFileSession>& in) {
        // Call ids 7 and 8 differ so that a recorded signal tells which side raised it. The empty
        // client info names no peer address, so a connection starts later, from StartClients or
        // the relay. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(sender->AddSession(7, out));
        ASSERT_TRUE(receiver->AddSession(8, in));
        ASSERT_TRUE(sender->StartServers(TP2PClientInfo(), true, false, out));
        ASSERT_TRUE(receiver->StartServers(TP2PClientInfo(), false, true, in));
    }
    static TP2PClientInfo Peer(uint16_t port) {
        TP2PClientInfo info;
        info.peerInnerAddresses = {L"127.0.0.1"};
        info.peerTcpPort = port;
        return info;
    }
    // The count covers everything since `finals` was last cleared, so the second file of a test
    // waits for 2. Failed transfers are not counted and end in the time-out.
    bool WaitReceived(size_t count, int ms = 60000) {
        return Pump([&] {
            size_t n = 0;
            for (const auto& f : finals) n += f.kind == FileEventReceived;
            return n >= count;
        }, ms);
    }
    // The fixed window: the sender's pending output and stream queue hold one batch each at most (below two
    // blocks for its one sending session), the receiver's buffer one read plus one block.
    void ExpectFixedWindow() {
        // High-water marks keep the peak, so they can be read after the transfer is over.
        size_t received = 0, pending = 0, queued = 0;
        sender->ChannelHighWater(received, pending, queued);
        EXPECT_LE(pending, kP2PBlockHeaderSize + kP2PMaxBlockData);
        EXPECT_LE(queued, kP2PBlockHeaderSize + kP2PMaxBlockData);
        // A counter that was never updated would pass the upper bound with 0; this lower bound
        // rules that out.
        EXPECT_GT(queued, 0u);
        receiver->ChannelHighWater(received, pending, queued);
        EXPECT_LE(received, zqsys::proactor::kStreamReadSize + kP2PBlockHeaderSize + kP2PMaxBlockData);
        EXPECT_GT(received, 0u);
    }
    // Takes the path from the received event, so the event's folder and file name are checked
    // along with the content. Without such an event the result is empty.
    std::string Received(const std::wstring& id) {
        for (const auto& f : finals) {
            if (f.kind == FileEventReceived && f.info.transferId == id) {
                return ReadAll(fs::path(zqsys::WideToUtf8(f.info.localPath)) / zqsys::WideToUtf8(f.info.fileName));
            }
        }
        return {};
    }

    TFileSessionContext context;
    std::shared_ptr<CP2PTransport> sender, receiver;
    // Also holds the sessions of earlier rounds, whose transports have already been replaced.
    std::vector<std::shared_ptr<CFileSession>> sessions;
    std::vector<boost::signals2::scoped_connection> links;
    // The entries of `handedBack` carry the bare transfer id, those of `relayAsked` the session
    // text in braces.
    std::vector<std::string> handedBack, relayAsked;
    std::vector<CFileShareEventArgs> finals;
    std::atomic<bool> failWrites{false};
};

// The window stays the same for a file ten times larger: nothing grows with the file's size.
TEST_F(P2PTransportTest, TheWindowStaysFixedForAHundredMegabytes) {
    // 100 << 20 is 104857600 bytes, or 3200 full blocks of 32768.
    const std::string bytes = Pattern(100 << 20, 4);
    auto out = Sending(kFirstId, bytes);
    auto in = Receiving(kFirstId, bytes.size());
    StartBoth(out, in);
    ASSERT_TRUE(receiver->StartClients(Peer(sender->GetClientInfo().ownTcpPort)));
    ASSERT_TRUE(WaitReceived(1, 180000));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings in full.
    EXPECT_TRUE(Received(kFirstId) == bytes);
    ExpectFixedWindow();
}

TEST_F(P2PTransportTest, DirectRaceBothWaysOneStreamWinsAndASecondFileStartsAtOnce) {
    const std::string bytes = Pattern(10 << 20, 1);
    auto out = Sending(kFirstId, bytes);
    auto in = Receiving(kFirstId, bytes.size());
    StartBoth(out, in);
    const uint16_t senderPort = sender->GetClientInfo().ownTcpPort;
    const uint16_t receiverPort = receiver->GetClientInfo().ownTcpPort;
    ASSERT_NE(senderPort, 0);
    ASSERT_NE(receiverPort, 0);
    // Both sides connect to each other at once: two streams, one of them wins on both sides.
    ASSERT_TRUE(sender->StartClients(Peer(receiverPort)));
    ASSERT_TRUE(receiver->StartClients(Peer(senderPort)));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_TRUE(Received(kFirstId) == bytes);
    EXPECT_EQ(sender->GetState(), TransportConnected);
    EXPECT_EQ(receiver->GetState(), TransportConnected);
    // Type 1 is the side that connected and type 2 the side that accepted. A pair of 1 and 2 means
    // both picked the same stream; 1 and 1, or 2 and 2, would mean each had kept a different one.
    const int32_t senderType = sender->SelectedChannelType(), receiverType = receiver->SelectedChannelType();
    EXPECT_TRUE((senderType == 1 && receiverType == 2) || (senderType == 2 && receiverType == 1))
        << senderType << " " << receiverType;
    ExpectFixedWindow();

    // A second file on the established transport moves without a new handshake and without any timer.
    const std::string second = Pattern(300000, 2);
    auto out2 = Sending(kSecondId, second);
    auto in2 = Receiving(kSecondId, second.size());
    // The receiver knows the second session before the sender starts it, so the first block finds
    // its target. No StartClients follows: the stream already open carries the file.
    ASSERT_TRUE(receiver->AddSession(8, in2));
    ASSERT_TRUE(receiver->StartServers(TP2PClientInfo(), false, true, in2));
    ASSERT_TRUE(sender->AddSession(7, out2));
    ASSERT_TRUE(sender->StartServers(TP2PClientInfo(), true, false, out2));
    ASSERT_TRUE(WaitReceived(2, 20000));
    EXPECT_TRUE(Received(kSecondId) == second);
    EXPECT_TRUE(handedBack.empty());
    // The losing server no longer takes connections.
    const uint16_t loser = senderType == 1 ? senderPort : receiverPort;
    const int fd = ConnectLoopback(loser);
    // A refused connection passes too. If the connect succeeds, the read has to end without a
    // byte.
    if (fd >= 0) {
        EXPECT_EQ(RawRead(fd, 1, 2000), "");
        ::close(fd);
    }
}

TEST_F(P2PTransportTest, RelayAgainstDirect) {
    TinyRelay relay;
    {
        SCOPED_TRACE("the relay wins while no direct stream connects");
        const std::string bytes = Pattern(3 << 20, 3);
        auto out = Sending(kFirstId, bytes);
        auto in = Receiving(kFirstId, bytes.size());
        StartBoth(out, in);
        // StartClients is not called in this part, so the servers wait in vain and the relay has
        // no rival.
        ASSERT_TRUE(sender->StartTcpRelay(L"127.0.0.1", relay.Port(), L"12.34", zqsys::TProxySetting()));
        ASSERT_TRUE(receiver->StartTcpRelay(L"127.0.0.1", relay.Port(), L"12.34", zqsys::TProxySetting()));
        // The receiving side asks for the peer's confirmation once the relay accepted it.
        ASSERT_TRUE(Pump([&] { return !relayAsked.empty(); }));
        EXPECT_EQ(relayAsked[0], "8 {" + zqsys::WideToUtf8(kFirstId) + "}");
        // Both sides have to be told that the peer is ready before the relay channel can carry the
        // file.
        ASSERT_TRUE(sender->SetRemoteReady());
        ASSERT_TRUE(receiver->SetRemoteReady());
        ASSERT_TRUE(WaitReceived(1));
        EXPECT_TRUE(Received(kFirstId) == bytes);
        EXPECT_EQ(sender->SelectedChannelType(), 4);
        EXPECT_EQ(receiver->SelectedChannelType(), 4);
        EXPECT_EQ(relay.Requests(), 2);
        // The servers that lost are closed: a late connection gets nothing.
        for (uint16_t port : {sender->GetClientInfo().ownTcpPort, receiver->GetClientInfo().ownTcpPort}) {
            const int fd = ConnectLoopback(port);
            if (fd >= 0) {
                EXPECT_EQ(RawRead(fd, 1, 1000), "");
                ::close(fd);
            }
        }
    }
    sender = Make();
    receiver = Make();
    // Cleared so that WaitReceived(1) below cannot be satisfied by the first part's transfer.
    finals.clear();
    {
        SCOPED_TRACE("a direct stream wins while the relay waits for the peer's confirmation");
        const std::string bytes = Pattern(1 << 20, 4);
        auto out = Sending(kSecondId, bytes);
        auto in = Receiving(kSecondId, bytes.size());
        StartBoth(out, in);
        ASSERT_TRUE(sender->StartTcpRelay(L"127.0.0.1", relay.Port(), L"12.34", zqsys::TProxySetting()));
        ASSERT_TRUE(receiver->StartTcpRelay(L"127.0.0.1", relay.Port(), L"12.34", zqsys::TProxySetting()));
        // The relay's counter runs on from the 2 requests of the first part, so 4 means both new
        // ones have arrived. Starting the direct client earlier could let it win before the relay
        // had taken part at all.
        ASSERT_TRUE(Pump([&] { return relay.Requests() == 4; }));
        ASSERT_TRUE(receiver->StartClients(Peer(sender->GetClientInfo().ownTcpPort)));
        ASSERT_TRUE(WaitReceived(1));
        EXPECT_TRUE(Received(kSecondId) == bytes);
        // The receiver connected and the sender accepted, hence 1 and 2.
        EXPECT_EQ(sender->SelectedChannelType(), 2);
        EXPECT_EQ(receiver->SelectedChannelType(), 1);
        // A confirmation that comes late finds no relay channel to establish.
        EXPECT_TRUE(sender->SetRemoteReady());
        EXPECT_EQ(sender->SelectedChannelType(), 2);
    }
}

// A raw peer plays the receiving side of a direct stream and records the blocks it is sent.
struct RecordingPeer {
    // Guards the recorded GUIDs and header, which the scripted peer's callback writes and the test
    // body reads.
    std::mutex mutex;
    std::vector<std::string> guids;
    // Holds the header of the first block of a round; later blocks add their GUID alone.
    std::string header;
    size_t bytes = 0;
    std::function<void(PeerSocket&)> afterBlocks;
    size_t blocksBeforeAction = 0;
};

TEST_F(P2PTransportTest, TwoSendingSessionsAlternateAndACutStreamHandsBackAfterOneSecond) {
    // The first file is 196613 bytes, six full blocks and one of 5 bytes; the second is 98304,
    // three full blocks. After four alternating blocks each still has data left, so neither
    // transfer can finish before the stream breaks.
    const std::string first = Pattern(6 * 32768 + 5, 5), second = Pattern(3 * 32768, 6);
    RecordingPeer record;
    std::atomic<int> mode{0};
    ScriptedPeer peer([&](PeerSocket& socket) {
        std::string request;
        if (!socket.ReadExact(kP2PRequestSize, request)) return;
        socket.WriteAll(BuildP2PReply("{" + zqsys::WideToUtf8(kFirstId) + "}", 0));
        for (int block = 0; block < 4; ++block) {
            std::string header, data;
            if (!socket.ReadExact(kP2PBlockHeaderSize, header)) return;
            uint32_t length = 0;
            // The data length is the four bytes at offset 4, copied out because the buffer gives
            // no alignment guarantee.
            std::memcpy(&length, header.data() + 4, 4);
            if (!socket.ReadExact(length, data)) return;
            // Taken after both reads, so the lock is not held while the socket blocks.
            std::lock_guard<std::mutex> lock(record.mutex);
            if (record.header.empty()) record.header = header;
            record.guids.push_back(P2PSessionFromGuid(reinterpret_cast<const uint8_t*>(header.data() + 8)));
        }
        if (mode == 1) {
            // A block naming more than 32768 bytes: the stream is not trusted any further.
            std::string bad(kP2PBlockHeaderSize, '\0');
            bad[0] = static_cast<char>(kP2PMarker);
            bad[1] = static_cast<char>(P2PFrameData);
            const uint32_t length = kP2PMaxBlockData + 1;
            std::memcpy(&bad[4], &length, 4);
            socket.WriteAll(bad);
            // Holding the socket open makes the transport's own reaction to the bad header cause
            // the failure, and not a close from this end.
            socket.WaitForClose(5000);
        }
        // mode 0: the connection is cut.
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "cut" : "oversized block");
        // Set before StartClients, because the peer's callback looks at it once the four blocks
        // are in.
        mode = round;
        record.guids.clear();
        record.header.clear();
        handedBack.clear();
        sender = Make();
        auto a = Sending(kFirstId, first);
        auto b = Sending(kSecondId, second);
        ASSERT_TRUE(sender->AddSession(7, a));
        ASSERT_TRUE(sender->AddSession(7, b));
        ASSERT_TRUE(sender->StartServers(TP2PClientInfo(), true, false, a));
        ASSERT_TRUE(sender->StartServers(TP2PClientInfo(), true, false, b));
        ASSERT_TRUE(sender->StartClients(Peer(peer.Port())));
        ASSERT_TRUE(Pump([&] { return sender->GetState() == TransportFailed; }, 10000));
        {
            std::lock_guard<std::mutex> lock(record.mutex);
            const std::string one = "{" + zqsys::WideToUtf8(kFirstId) + "}", two = "{" + zqsys::WideToUtf8(kSecondId) + "}";
            // Two sessions with data take turns block by block, in the order they were added.
            EXPECT_EQ(record.guids, (std::vector<std::string>{one, two, one, two}));
            // Type 2, the data length, payload length 16, two all-ones fields.
            ASSERT_EQ(record.header.size(), kP2PBlockHeaderSize);
            EXPECT_EQ(static_cast<uint8_t>(record.header[1]), P2PFrameData);
            // 32768 is 0x8000, stored low byte first as 00 80 00 00. The explicit length 4 is
            // needed because the literal begins with a zero byte.
            EXPECT_EQ(record.header.substr(4, 4), std::string("\x00\x80\x00\x00", 4));
            EXPECT_EQ(record.header.substr(24, 16), std::string(16, '\xFF'));
        }
        // The hand-back waits one second (the agent's timers count whole seconds past the due time).
        Pump([] { return false; }, 50);
        // The pump above has a condition that never holds, so it runs for its 50 ms and gives an
        // early hand-back the chance to appear.
        EXPECT_TRUE(handedBack.empty());
        AdvanceSeconds(1);
        EXPECT_TRUE(handedBack.empty());
        // The first step only reaches the due time and the second passes it. Both transfers are
        // then handed back in the order they were added, and one more second closes the transport.
        AdvanceSeconds(1);
        EXPECT_EQ(handedBack, (std::vector<std::string>{"7 " + zqsys::WideToUtf8(kFirstId), "7 " + zqsys::WideToUtf8(kSecondId)}));
        AdvanceSeconds(1);
        EXPECT_EQ(sender->GetState(), TransportClosed);
    }
}

// A connected transfer that gets only empty blocks and then nothing fails with a time-out after a minute of the
// agent's clock instead of waiting for the user.
TEST_F(P2PTransportTest, AConnectedTransferThatReceivesNothingEndsWithAProgressTimeOut) {
    const std::string session = "{" + zqsys::WideToUtf8(kFirstId) + "}";
    ScriptedPeer peer([&](PeerSocket& socket) {
        std::string reply;
        // Although the receiver opens this connection, the scripted peer plays the sending side
        // and so writes the request and reads the reply.
        if (!socket.WriteAll(BuildP2PDirectRequest(session)) || !socket.ReadExact(kP2PReplySize, reply)) return;
        uint8_t guid[16];
        P2PGuidBytes(session, guid);
        std::string empty(kP2PBlockHeaderSize, '\0');
        // Length 0 makes a block that is a header and nothing more: traffic on the stream, but no
        // progress for the file.
        WriteP2PBlockHeader(empty.data(), guid, 0);
        socket.WriteAll(empty + empty + empty);
        // The connection stays open, so a disconnect cannot be what ends the transfer.
        socket.WaitForClose(60000);
    });
    auto in = Receiving(kFirstId, 100000);
    // Receiving adds the session to the fixture's list alone. This test reads the outcome from
    // `transfers`, so the session is entered in the manager's list as well.
    FilesImpl().sessions.push_back(in);
    ASSERT_TRUE(receiver->AddSession(8, in));
    ASSERT_TRUE(receiver->StartServers(TP2PClientInfo(), false, true, in));
    ASSERT_TRUE(receiver->StartClients(Peer(peer.Port())));
    ASSERT_TRUE(Pump([&] { return receiver->GetState() == TransportConnected; }, kEventWaitMs));
    // Everything the connection posted to the host thread has run once a later post has.
    auto drain = [this] {
        // The flag is shared with the posted function, so it is still valid if that function runs
        // after the pump has given up.
        auto done = std::make_shared<std::atomic<bool>>(false);
        zqsys::GetEventQueue().Post([done] { *done = true; });
        return Pump([done] { return done->load(); });
    };
    ASSERT_TRUE(drain());
    // 55 seconds stay below the one-minute limit and must report nothing; the further 10 bring the
    // total to 65 and pass it.
    AdvanceSeconds(55);
    ASSERT_TRUE(drain());
    EXPECT_TRUE(transfers.empty());
    AdvanceSeconds(10);
    ASSERT_TRUE(Pump([&] { return !transfers.empty(); }, kEventWaitMs));
    EXPECT_EQ(transfers[0].reason, FileReasonTimeOut);
    EXPECT_EQ(transfers[0].transferId, kFirstId);
    EXPECT_EQ(receiver->SessionCount(), 0u);
}

TEST_F(P2PTransportTest, ABlockThatCannotBeWrittenFailsTheTransfer) {
    const std::string bytes = Pattern(200000, 7);
    auto out = Sending(kFirstId, bytes);
    auto in = Receiving(kFirstId, bytes.size());
    FilesImpl().sessions.push_back(in);
    // Set once both sessions are prepared and before a stream exists, so the very first block is
    // refused.
    failWrites = true;
    StartBoth(out, in);
    ASSERT_TRUE(receiver->StartClients(Peer(sender->GetClientInfo().ownTcpPort)));
    ASSERT_TRUE(Pump([&] { return !transfers.empty(); }, 10000));
    EXPECT_EQ(transfers[0].reason, FileReasonWrite);
    EXPECT_EQ(transfers[0].transferId, kFirstId);
    // The session left the transport and the manager; the stream goes on for nothing else.
    EXPECT_EQ(receiver->SessionCount(), 0u);
    EXPECT_EQ(FilesImpl().FindReceiverSession(kFirstId, false), nullptr);
}

}  // namespace
}  // namespace quillo::test
