// The manager's TCP relay steps against the scripted chat server: the exact S StartTransfer and ready requests a
// transport's relay signal sends, what their answers do, the routing of the service's StartTransfer request, and
// the relay credential kept out of the log.
#include "tests/support/LogCapture.h"
#include "tests/zqlib/biz/fileshare/FileShareFixture.h"
#include "tests/zqlib/biz/fileshare/P2PTestPeers.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// The session string of a transport, with upper- and lower-case digits.
constexpr const wchar_t* kSession = L"{0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0}";

class FileShareRelayTest : public FileShareTest {
  protected:
    // A transfer offered to bob (the offer stays unanswered) whose conversation transport has started, as the
    // relay's sending side or not.
    CP2PTransportPtr StartTransport(const CImDialogPtr& dialog, bool startAsSender) {
        // EXPECT is used throughout because ASSERT can't be used in a function that returns a
        // value. Callers therefore assert that the returned pointer is set. The transfer id is
        // fixed, so this can be called once per dialog.
        EXPECT_TRUE(Files().StartFileSending(Wide(WriteFile("a.bin", "abc")), kTransferId, L"", false, false, dialog));
        const CP2PTransportPtr transport = FilesImpl().FindTransport(dialog->GetCallId());
        const CFileSessionPtr session = FilesImpl().FindSenderSession(kTransferId, false);
        EXPECT_TRUE(transport && session);
        // Stops here after the failed expectation above, as the next lines would go through a null
        // pointer.
        if (!transport || !session) return {};
        // The transport is handed its own client info, so no answer from bob is needed to start
        // it. The two flags are always opposite.
        EXPECT_TRUE(transport->StartServers(transport->GetClientInfo(), startAsSender, !startAsSender, session));
        EXPECT_EQ(transport->IsStartAsSender(), startAsSender);
        return transport;
    }
    static std::string RelayHeader(const std::string& parameters) { return "A: CS " + parameters; }
};

// The answer has to be logged for its address while both halves of its credential stay out of the
// log.
TEST_F(FileShareRelayTest, SenderAsksForTheRelayWithStartTransferAndLogsTheAnswerWithoutItsCredential) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const CP2PTransportPtr transport = StartTransport(dialog, true);
    ASSERT_TRUE(transport);
    // The script is in place before the request goes out, so the answer is certain to carry the A
    // header.
    chat.Answer("S", "StartTransfer", 200,
                {RelayHeader("address=\"127.0.0.1:4100;127.0.0.1:443\",credential=\"3141592653.2718281828\"")});
    // Starts before the relay step, because the line announcing the request is checked as well as
    // the one with the answer.
    LogCapture log;
    const int64_t cseqBefore = dialog->cseq;
    transport->StartTryTcpRelayChannel(dialog->GetCallId(), kSession);
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "StartTransfer") == 1; }));
    const std::string request = chat.Requests("S", "StartTransfer").at(0);
    EXPECT_EQ(StartLine(request).substr(0, 2), "S ");
    EXPECT_EQ(ChatPeer::Header(request, "XI"), "0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0");  // no braces, case kept
    EXPECT_EQ(ChatPeer::Header(request, "I"), std::to_string(dialog->GetCallId()));
    EXPECT_EQ(ChatPeer::Header(request, "Q"), std::to_string(cseqBefore + 1) + " S");
    EXPECT_EQ(ChatPeer::Header(request, "T"), "");  // the chat session is ready
    EXPECT_EQ(ChatPeer::Body(request), "");
    // The log line is the sign that the answer has been handled; the request count above shows
    // just that it was asked for.
    ASSERT_TRUE(Pump([&] { return log.Count(L"OnStartTryTcpRelayChannelCallback:strResponse=") == 1; }));
    const std::wstring text = log.Finish();
    EXPECT_NE(text.find(L"OnStartTryTcpRelayChannel:callid=" + std::to_wstring(dialog->GetCallId())), std::wstring::npos);
    EXPECT_NE(text.find(L"127.0.0.1:4100"), std::wstring::npos) << zqsys::WideToUtf8(text);
    // The parts before and after the dot are searched for separately, so a log that masks one half
    // alone still fails.
    EXPECT_EQ(text.find(L"3141592653"), std::wstring::npos) << zqsys::WideToUtf8(text);
    EXPECT_EQ(text.find(L"2718281828"), std::wstring::npos);
    // The sending side must not send the ready report, which belongs to the other role.
    EXPECT_EQ(chat.Count("IN"), 0u);
}

// The id appears in two forms: the XI header keeps the case of the session string, while the file
// id in the body is all lower case.
TEST_F(FileShareRelayTest, ReceiverReportsReadyWithTheLowerCaseIdAndTakesTheAnswerAsThePeersReadiness) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const CP2PTransportPtr transport = StartTransport(dialog, false);
    ASSERT_TRUE(transport);
    chat.Answer("IN", "", 200);
    LogCapture log;
    transport->StartTryTcpRelayChannel(dialog->GetCallId(), kSession);
    ASSERT_TRUE(Pump([&] { return chat.Count("IN") == 1; }));
    const std::string request = chat.Requests("IN").at(0);
    EXPECT_EQ(ChatPeer::Header(request, "XI"), "0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(ChatPeer::Header(request, "N"), "");
    EXPECT_EQ(ChatPeer::Body(request),
              "<share-content action=\"ready\"><file id=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" /></share-content>");
    // The text has to match the log line exactly, with the &apos; in it. It appears when the 200
    // to the ready report has been handled.
    EXPECT_TRUE(Pump([&] { return log.Count(L"OnStartTryTcpRelayChannelCallback ready&apos;s response!!") == 1; }));
    // The reverse of the sender's test: the receiving role asks for no relay address itself.
    EXPECT_EQ(chat.Count("S", "StartTransfer"), 0u);
}

TEST_F(FileShareRelayTest, TheRelayChannelStartsOnlyWithAnAddressAndACredential) {
    // A stand-in for the relay that records the relay request of each connection.
    std::mutex mutex;
    // Filled by the relay's script while the test is running, so each access takes the mutex. Both
    // are declared before the relay and so outlive it.
    std::vector<std::string> requests;
    ScriptedPeer relay([&](PeerSocket& peer) {
        std::string request;
        // 36 bytes are one complete relay request. A connection that sends less is not recorded.
        if (peer.ReadExact(36, request, 3000)) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        peer.WaitForClose(3000);
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    };
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const CP2PTransportPtr transport = StartTransport(dialog, true);
    ASSERT_TRUE(transport);
    const std::string address = "address=\"127.0.0.1:" + std::to_string(relay.Port()) + "\"";
    struct Case {
        const char* name;
        std::string parameters;
    };
    // Each is answered and logged, and starts nothing; the last one starts the relay channel.
    const Case cases[] = {{"no credential", address},
                          {"an empty credential", address + ",credential=\"\""},
                          {"no address", "credential=\"7.9\""},
                          {"a port of 0", "address=\"127.0.0.1:0\",credential=\"7.9\""},
                          {"address and credential", address + ",credential=\"7.9\""}};
    LogCapture log;
    size_t answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the scripted answer before each step, so every request gets the parameters of
        // its own case.
        chat.Answer("S", "StartTransfer", 200, {RelayHeader(c.parameters)});
        transport->StartTryTcpRelayChannel(dialog->GetCallId(), kSession);
        ++answered;
        // The log is shared by the whole loop, so the count adds up: the third case waits for
        // three lines. That way an answer is dealt with before the next case changes the script.
        ASSERT_TRUE(Pump([&] { return log.Count(L"OnStartTryTcpRelayChannelCallback:strResponse=") == answered; }));
    }
    ASSERT_TRUE(Pump([&] { return count() == 1; }));
    // Copied out under the lock, so the comparison below works on a string that the relay's script
    // can't touch.
    std::string request;
    {
        std::lock_guard<std::mutex> lock(mutex);
        request = requests.at(0);
    }
    // The credential's two numbers at offsets 28 and 32, little-endian.
    EXPECT_EQ(request.substr(28, 8), std::string("\x07\0\0\0\x09\0\0\0", 8));
    // Gives a late connection from one of the four incomplete answers time to arrive before the
    // count is taken again.
    Settle();
    EXPECT_EQ(count(), 1u);
}

// Calls the handler directly, not through the transport, so that the call id can be chosen freely
// and each missing piece can be tried alone.
TEST_F(FileShareRelayTest, NothingGoesOutWithoutATransportOrAReadyDialog) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const CP2PTransportPtr transport = StartTransport(dialog, true);
    ASSERT_TRUE(transport);
    // A transport whose call id names no conversation: no dialog.
    FilesImpl().transports[dialog->GetCallId() + 1000] = transport;
    // The transport is found under this id, so the search for the dialog is what ends the step.
    FilesImpl().OnStartTryTcpRelayChannel(dialog->GetCallId() + 1000, kSession);
    // No transport for the call id.
    FilesImpl().OnStartTryTcpRelayChannel(dialog->GetCallId() + 2000, kSession);
    // The dialog is not ready.
    dialog->status = DialogSettingUp;
    // Transport and dialog both exist here, which leaves the status as the one thing that holds
    // the request back.
    FilesImpl().OnStartTryTcpRelayChannel(dialog->GetCallId(), kSession);
    // The status is put back and the second entry for the same transport removed, so that the rest
    // of the test and the teardown see the state they had before.
    dialog->status = DialogEstablished;
    FilesImpl().transports.erase(dialog->GetCallId() + 1000);
    Settle();
    EXPECT_EQ(chat.Count("S", "StartTransfer") + main.Count("S", "StartTransfer") + chat.Count("IN") + main.Count("IN"), 0u);
}

TEST_F(FileShareRelayTest, TheServicesStartTransferReachesTheManagerByItsEventInAnyCase) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    const CP2PTransportPtr transport = StartTransport(dialog, false);
    ASSERT_TRUE(transport);
    // The flag authorization says whether the request has an A header, and routed whether the
    // manager should get it. StartTransfer in any case is enough alone, "conversation" needs the
    // header as well, and another event is not routed even with it.
    struct Case {
        const char* event;
        bool authorization;
        bool routed;
    };
    const Case cases[] = {{"StartTransfer", true, true},  {"STARTTRANSFER", true, true}, {"starttransfer", false, true},
                          {"conversation", true, true},   {"conversation", false, false}, {"OtherEvent", true, false}};
    int cseq = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.authorization ? " with A" : " without A"));
        // A new capture for each case, or the line from a routed case would also be found in the
        // next one.
        LogCapture log;
        std::vector<std::string> headers = {"F: " + zqsys::WideToUtf8(kBob), "I: " + std::to_string(dialog->GetCallId()),
                                            "Q: " + std::to_string(++cseq) + " N", std::string("N: ") + c.event,
                                            "XI: 0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0"};
        if (c.authorization) headers.push_back(RelayHeader("address=\"127.0.0.1:1\",credential=\"1.2\""));
        PushChat(ChatPeer::Request("N", "sip:916098834@qlp.example.cn", headers));
        // A request that is not routed leaves nothing to wait for, so all cases get the same time
        // to settle before the log is read.
        Settle();
        const std::wstring text = log.Finish();
        EXPECT_EQ(text.find(L"OnTcpRelayAddressInfoReceived!! ") != std::wstring::npos, c.routed);
    }
    EXPECT_EQ(dialog->status, DialogEstablished);
}

}  // namespace
}  // namespace quillo::test
