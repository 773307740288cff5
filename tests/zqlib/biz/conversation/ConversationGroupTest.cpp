// Personal-group conversations: opened with an INVITE to the group's URI on the main connection, found again by
// that URI, and never opened for a group the user has not joined.
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

#include "zqlib/biz/pgroup/PGroupEntities.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

constexpr const wchar_t* kGroupUri = L"sip:PG7701@qlp.example.cn";

CPersonalGroupPtr MakeGroup(uint8_t identity, const wchar_t* uri = kGroupUri) {
    auto group = std::make_shared<CPersonalGroup>(uri, L"Walkers");
    group->identity = identity;
    return group;
}

TEST_F(ConversationTest, GroupConversationIsInvitedOnTheMainConnectionWithItsExactBytes) {
    const CImConversationPtr conversation = Conversations().OpenGroupConversation(MakeGroup(PGroupIdentityMember));
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->conversationId, 8193);
    const CImDialogPtr dialog = conversation->GetFirstDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialogId, 4097);
    EXPECT_EQ(dialog->kind, DialogKindGroup);
    EXPECT_EQ(dialog->targetUri, kGroupUri);
    EXPECT_TRUE(dialog->participants.empty());
    EXPECT_TRUE(dialog->invitees.empty());
    EXPECT_EQ(dialog->status, DialogSettingUp);
    EXPECT_EQ(conversation->callId, 1);

    // Even with a TCP main connection a group goes through INVITE, never through a chat server.
    ASSERT_TRUE(Pump([&] { return dialog->status == DialogEstablished && main.Count("A") == 1; }));
    EXPECT_EQ(main.Count("S", "StartChat"), 0u);
    EXPECT_FALSE(dialog->GetUserAgent());
    const std::string own = "sip:916098834@qlp.example.cn;p=5166";
    EXPECT_EQ(main.Requests("I").at(0), "I " + own + " QLP/4.0\r\nF: " + own +
                                            "\r\nI: 1\r\nQ: 1 I\r\nT: sip:PG7701@qlp.example.cn\r\n"
                                            "K: text/html-fragment\r\nK: multiparty\r\nL: 21\r\n\r\n s=session m=message ");
    EXPECT_EQ(main.Requests("A").at(0),
              "A " + own + " QLP/4.0\r\nF: " + own + "\r\nI: 1\r\nQ: 2 A\r\nT: sip:PG7701@qlp.example.cn\r\n\r\n");
    EXPECT_TRUE(Has("status 4097 0->1"));
    EXPECT_TRUE(Has("status 4097 1->2"));
}

TEST_F(ConversationTest, ASecondOpenFindsTheGroupsConversationAlsoAfterARefusedInvite) {
    main.Answer("I", "*", 486);
    const CPersonalGroupPtr group = MakeGroup(PGroupIdentityOwner);
    const CImConversationPtr first = Conversations().OpenGroupConversation(group);
    ASSERT_TRUE(first);
    const CImDialogPtr dialog = first->GetFirstDialog();
    ASSERT_TRUE(Pump([&] { return dialog->status == DialogIdle && main.Count("I") == 1; }));
    EXPECT_TRUE(Has("status 4097 1->0"));

    // The same group, and a second object for the same address, find the open conversation; nothing is sent.
    EXPECT_EQ(Conversations().OpenGroupConversation(group), first);
    EXPECT_EQ(Conversations().OpenGroupConversation(MakeGroup(PGroupIdentityAdmin)), first);
    EXPECT_EQ(Conversations().FindDialogByTarget(kGroupUri), first);
    Settle();
    EXPECT_EQ(main.Count("I"), 1u);
    EXPECT_EQ(Conversations().GetConversations().size(), 1u);

    // Another group gets a conversation of its own with the next ids and the next call id.
    const CImConversationPtr other =
        Conversations().OpenGroupConversation(MakeGroup(PGroupIdentityMember, L"sip:PG7702@qlp.example.cn"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->conversationId, 8194);
    EXPECT_EQ(other->GetFirstDialog()->dialogId, 4098);
    EXPECT_GT(other->callId, first->callId);
    ASSERT_TRUE(Pump([&] { return main.Count("I") == 2; }));
    EXPECT_EQ(ChatPeer::Header(main.Requests("I").at(1), "T"), "sip:PG7702@qlp.example.cn");
}

TEST_F(ConversationTest, OnlyAJoinedGroupGetsAConversation) {
    struct Case {
        uint8_t identity;
        bool opens;
    };
    const std::vector<Case> cases = {
        {PGroupIdentityInvited, false}, {PGroupIdentityOwner, true},     {PGroupIdentityAdmin, true},
        {PGroupIdentityMember, true},   {PGroupIdentityApplying, false}, {PGroupIdentityRefused, false},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.identity));
        const std::wstring uri = L"sip:PG" + std::to_wstring(7800 + c.identity) + L"@qlp.example.cn";
        const CImConversationPtr conversation = Conversations().OpenGroupConversation(MakeGroup(c.identity, uri.c_str()));
        EXPECT_EQ(static_cast<bool>(conversation), c.opens);
        if (c.opens) ++opened;
        EXPECT_EQ(Conversations().GetConversations().size(), opened);
        EXPECT_EQ(static_cast<bool>(Conversations().FindDialogByTarget(uri)), c.opens);
    }
    EXPECT_FALSE(Conversations().OpenGroupConversation(nullptr));
    ASSERT_TRUE(Pump([&] { return main.Count("I") == opened; }));
    Settle();
    EXPECT_EQ(main.Count("I"), opened);
    // Ids were taken only for the conversations that were made.
    EXPECT_EQ(Conversations().GetConversations().back()->conversationId, 8192 + static_cast<int32_t>(opened));
}

}  // namespace
}  // namespace quillo::test
