// Conversations on the host thread, where a busy chat must not stall the window. Targets: 10,000 MESSAGEs received
// in an established dialog (dispatch, checks, answer, signal, history hand-off) at >= 20,000 a second, so 500
// offline messages at sign-in take under 25 ms; 10,000 MESSAGEs sent and answered over a loopback chat server at
// >= 10,000 a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChatPeer.h"
#include "tests/support/HostQueue.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

// The number of messages in one pass of either benchmark, not in a whole run.
constexpr int kMessages = 10000;
// One string serves as the contact's address, the From header of received messages and the member
// in the USERENTERED event, so that all three name the same person.
constexpr const wchar_t* kPeer = L"sip:900002@qlp.example.cn;p=100002";

// A history that only counts what it is handed.
class CountingHistory : public zqbiz::CHistoryManager {
  public:
    CountingHistory(int32_t id, zqbiz::CSession* owner) : CHistoryManager(id, owner) {}
    // Reports success without storing anything, which keeps the database out of the figures. The
    // count also tells BM_SendOverLoopbackChatServer when a pass is complete.
    bool SaveMessage(const zqbiz::CMessagePtr&) override {
        ++saved;
        return true;
    }
    int saved = 0;
};

// A signed-in agent with one online buddy, its files in a private folder.
struct Agent {
    zqbiz::CProcessContext context;
    zqbiz::CSessionPtr session;
    std::filesystem::path folder;
    // Not owned: the account manager holds the object, so this pointer is good only while that
    // history manager stays installed.
    CountingHistory* history = nullptr;
    zqbiz::CContactPtr peer;

    Agent() {
        folder = std::filesystem::temp_directory_path() / ("quillo-conversation-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
        const int32_t id = context.CreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@qlp.example.cn;p=5166", L"1", L"d",
                                        400};
        context.InitAgent(id, identity);
        context.FindAgent(id, session);
        Manager().GetUserManager().GetUser()->SetUri(std::wstring(L"sip:916098834@qlp.example.cn;p=5166"));
        auto counting = std::make_unique<CountingHistory>(id, session.get());
        // The raw pointer is taken before the move, which leaves counting empty.
        history = counting.get();
        Manager().SetHistoryManager(std::move(counting));
        // Sets the state directly; no server takes part in the sign-in.
        Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateSignedIn);
        peer = std::make_shared<zqbiz::CContact>();
        peer->SetUri(std::wstring(kPeer));
        peer->m_kind = zqbiz::CContact::KindBuddy;
        peer->m_relationStatus = 1;
        peer->SetBasicPresence(400);
        // Added last, once address, kind, relation and presence are set, so the collection
        // receives a complete online buddy.
        Manager().GetContactManager().GetCollection().AddContact(peer);
    }
    ~Agent() {
        // The order matters: the agent id is read from the session, so deletion comes before the
        // reset. The drain then runs whatever is still queued for the host while context exists,
        // and the folder goes last.
        context.DeleteAgent(session->GetAgentId());
        session.reset();
        zqsys::GetEventQueue().Drain();
        std::filesystem::remove_all(folder);
    }
    zqbiz::CAccountManager& Manager() { return *session->GetAccountManager(); }
    zqbiz::CConversationManager& Conversations() { return Manager().GetConversationManager(); }
};

void BM_ReceiveInEstablishedDialog(benchmark::State& state) {
    Agent agent;
    zqbiz::CConversationManagerImpl& impl = *agent.Conversations().GetImpl();
    const zqbiz::CImConversationPtr conversation = impl.CreateConversationWithContact(agent.peer, impl.NextCallId());
    const zqbiz::CImDialogPtr dialog = conversation->GetFirstDialog();
    // Puts the dialog straight into the established state, so no invitation has to be exchanged
    // before messages can arrive.
    impl.SetDialogStatus(dialog, zqbiz::DialogEstablished, 0);
    int signals = 0;
    // Declared after agent and signals, so it disconnects before either is destroyed; the handler
    // holds signals by reference.
    boost::signals2::scoped_connection link = agent.Conversations().OnMessageReceived.connect(
        [&](const zqbiz::CImDialogPtr&, const zqbiz::CImMessagePtr&) { ++signals; });
    // The requests as the stream parser hands them over: headers typed, body read.
    std::vector<zqprotocol::qlp::TDownlinkQlpPackage> packages(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        auto request = std::make_shared<zqprotocol::qlp::CQlpRequest>(L"M", L"sip:916098834@qlp.example.cn");
        request->AddHeader(new zqprotocol::qlp::CQlpFromHeader(kPeer));
        // Carries the conversation's own call id, which ties each request to the dialog set up
        // above.
        request->AddHeader(new zqprotocol::qlp::CQlpCallIdHeader(conversation->callId));
        // Sequence numbers start at 1 while message ids start at 0: the first request has number 1
        // and id-0, the last 10000 and id-9999.
        request->AddHeader(new zqprotocol::qlp::CQlpCSeqHeader(i + 1, L"M"));
        request->AddHeader(new zqprotocol::qlp::CQlpContentTypeHeader(L"text/plain"));
        request->AddHeader(new zqprotocol::qlp::CQlpMessageIDHeader(L"id-" + std::to_wstring(i)));
        request->body = L"offline message number " + std::to_wstring(i);
        packages[static_cast<size_t>(i)].request = request;
    }
    for (auto _ : state) {
        for (const auto& package : packages) impl.OnRequest(package);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // Both counters are totals over all passes of the run, so they are to be read against
    // iterations times 10,000, not against 10,000.
    state.counters["signals"] = signals;
    state.counters["saved"] = agent.history->saved;
}
BENCHMARK(BM_ReceiveInEstablishedDialog)->Unit(benchmark::kMillisecond);

void BM_SendOverLoopbackChatServer(benchmark::State& state) {
    quillo::test::ManualQlpClock clock;
    quillo::test::ChatPeer main, chat;
    chat.ChatServerMode();
    // Must start before the next statement, which writes its port into the main server's StartChat
    // answer; that answer is what leads the client to the chat server.
    chat.peer.Start();
    main.Answer("S", "StartChat", 200,
                {"A: CS address=\"127.0.0.1:" + std::to_string(chat.peer.Port()) + "\",credential=\"c\""});
    // Built from the script only after the StartChat answer has been added to it.
    quillo::test::QlpTestPeer mainPeer(main.Script());
    mainPeer.Start();
    // Created after the servers and so destroyed before them: they are still there while the agent
    // shuts down.
    Agent agent;
    zqprotocol::qlp::TQlpConnectSetting setting;
    setting.type = 1;
    setting.server = L"127.0.0.1";
    setting.port = mainPeer.Port();
    bool connected = false;
    // The callback marks the client as registered itself, as the main server is scripted here for
    // StartChat alone. It runs while the host queue is pumped below, and the locals it captures by
    // reference live until the function returns.
    agent.Manager().GetQlpStack().Connect(setting, [&](const zqprotocol::qlp::TQlpConnectionResult& result) {
        agent.Manager().GetSapManager().SetUserAgent(result.userAgent);
        agent.Manager().GetSapManager().SetRegistered(true);
        connected = true;
    });
    quillo::test::PumpHostQueue([&] { return connected; });
    const zqbiz::CImConversationPtr conversation = agent.Conversations().FindOrCreateConversation(agent.peer->m_contactId);
    const zqbiz::CImDialogPtr dialog = conversation->GetFirstDialog();
    // Waits for the client's invitation of the buddy, so that the event saying the buddy has
    // entered cannot arrive ahead of it.
    quillo::test::PumpHostQueue([&] { return chat.Count("S", "InviteBuddy") == 1; });
    const std::string entered =
        "<events><event type=\"USERENTERED\"><member uri=\"" + zqsys::WideToUtf8(kPeer) + "\"/></event></events>";
    chat.peer.Push(quillo::test::ChatPeer::Request("N", "sip:916098834@qlp.example.cn",
                                                   {"F: sip:chat", "I: 1", "Q: 1 N", "N: conversation"}, entered));
    // Sending is measured only on an established dialog; otherwise the run ends here with an
    // error, before the timed loop.
    if (!quillo::test::PumpHostQueue([&] { return dialog->status == zqbiz::DialogEstablished; })) {
        state.SkipWithError("the chat was not established");
        return;
    }
    int failed = 0;
    boost::signals2::scoped_connection link = agent.Conversations().OnMessageSendFailed.connect(
        [&](const zqbiz::CImDialogPtr&, const zqbiz::CImMessagePtr&, const std::wstring&) { ++failed; });
    for (auto _ : state) {
        // The history's count is never reset, so each pass aims 10,000 above where it stands: from
        // 0 the target is 10,000, from 10,000 it is 20,000.
        const int target = agent.history->saved + kMessages;
        // All sends are issued before the queue is pumped again, so a pass times the burst of
        // calls plus the wait until the history has been handed every message.
        for (int i = 0; i < kMessages; ++i) agent.Conversations().SendImMessage(dialog, L"message text", 0, 0);
        if (!quillo::test::PumpHostQueue([&] { return agent.history->saved >= target; }, 60000)) {
            state.SkipWithError("answers missing");
            // Leaves the loop, as a further pass would begin with messages of this one still
            // outstanding.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["failed"] = failed;
}
// A fixed three passes, 30,000 messages in all, so the connection and chat are set up once and not
// again for trial runs that look for a suitable count.
BENCHMARK(BM_SendOverLoopbackChatServer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
