// Two users of the real client chat through the local service's chat server: A opens the chat (StartChat, the
// chat server's REGISTER, InviteBuddy), B is invited and joins, both enter, messages go both ways in order, A
// nudges and A's BYE ends the chat on both sides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

// What one user's conversations report.
struct TChatLog {
    std::vector<std::wstring> received;
    std::vector<std::wstring> failed;
    int nudges = 0;
    std::vector<boost::signals2::scoped_connection> links;

    void Listen(CConversationManager& c) {
        links.emplace_back(c.OnMessageReceived.connect(
            [this](const CImDialogPtr&, const CImMessagePtr& m) { received.push_back(m->text); }));
        links.emplace_back(c.OnMessageSendFailed.connect(
            [this](const CImDialogPtr&, const CImMessagePtr& m, const std::wstring&) { failed.push_back(m->text); }));
        links.emplace_back(c.OnNudgeReceived.connect([this](const CImDialogPtr&, const CContactPtr&) { ++nudges; }));
    }
};

class ChatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-chat-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        // Rich text and nudges are announced to the chat server.
        a->context.GetGlobalConfiguration().featureFlags |= 0x1 | 0x2;
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
        ASSERT_TRUE(a->Pump([&] { return a->lastPresence[L"100002"] == L"400"; }));
        ASSERT_TRUE(b->Pump([&] { return b->lastPresence[L"100001"] == L"400"; }));
        logA.Listen(A());
        logB.Listen(B());
    }
    void TearDown() override {
        logA.links.clear();
        logB.links.clear();
        b.reset();
        a.reset();
    }

    CConversationManager& A() { return a->Manager().GetConversationManager(); }
    CConversationManager& B() { return b->Manager().GetConversationManager(); }

    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a, b;
    TChatLog logA, logB;
};

TEST_F(ChatTest, AAndBChatOverTcp) {
    const CContactPtr bob = a->Manager().GetContactManager().GetCollection().FindContactByUserId(L"100002");
    ASSERT_TRUE(bob);
    const CImConversationPtr conversation = A().FindOrCreateConversation(bob->m_contactId);
    ASSERT_TRUE(conversation);
    const CImDialogPtr dialogA = conversation->GetFirstDialog();
    // Written while the chat is being set up: it waits and goes first once B has entered.
    A().SendImMessage(dialogA, L"<Font>你好</Font>", 1, 0);

    if (!a->Pump([&] { return dialogA->status == DialogEstablished; })) {
        for (const auto& entry : a->service->Transcript()) ADD_FAILURE() << (entry.incoming ? "in " : "out ") << entry.text;
        FAIL() << "A's chat was not established";
    }
    ASSERT_TRUE(a->Pump([&] { return B().GetConversations().size() == 1; }));
    const CImDialogPtr dialogB = B().GetConversations()[0]->GetFirstDialog();
    ASSERT_TRUE(a->Pump([&] { return dialogB->status == DialogEstablished; }));
    EXPECT_TRUE(dialogA->IsSessionReady());
    EXPECT_TRUE(dialogB->IsSessionReady());
    EXPECT_EQ(dialogB->peerPresent, 1);
    ASSERT_TRUE(a->Pump([&] { return logB.received.size() == 1; }));
    EXPECT_EQ(logB.received[0], L"<Font>你好</Font>");

    for (int i = 1; i <= 3; ++i) B().SendImMessage(dialogB, L"b" + std::to_wstring(i), 0, 0);
    for (int i = 1; i <= 3; ++i) A().SendImMessage(dialogA, L"a" + std::to_wstring(i), 0, 0);
    ASSERT_TRUE(a->Pump([&] { return logA.received.size() == 3 && logB.received.size() == 4; }));
    EXPECT_EQ(logA.received, (std::vector<std::wstring>{L"b1", L"b2", L"b3"}));
    EXPECT_EQ(logB.received, (std::vector<std::wstring>{L"<Font>你好</Font>", L"a1", L"a2", L"a3"}));
    EXPECT_TRUE(logA.failed.empty());
    EXPECT_TRUE(logB.failed.empty());

    A().SendNudge(dialogA);
    ASSERT_TRUE(a->Pump([&] { return logB.nudges == 1; }));

    A().CloseConversation(true, conversation);
    EXPECT_TRUE(A().GetConversations().empty());
    ASSERT_TRUE(a->Pump([&] { return B().GetConversations().empty(); }));
    EXPECT_EQ(dialogB->status, DialogClosed);
    EXPECT_EQ(a->TransportOf("100001"), "tcp");
}

}  // namespace
}  // namespace quillo::e2e
