// Multi-party chats (InviteBuddy, temporary groups, AddParticipant, upgrade-session) and SMS through
// conversations (SMS to the participants, CC to SMS).
#include "tests/zqlib/biz/conversation/ConversationFixture.h"

#include <set>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/user/UserManager.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

class ConversationPartiesTest : public ConversationTest {
  protected:
    // The user's address as the client writes it into its own requests, with the p part; the
    // requests pushed to the client name the user without it.
    static constexpr const char* kOwn = "sip:916098834@qlp.example.cn;p=5166";

    // A chat bob opened on the main connection: established, peer present, no session.
    CImDialogPtr InvitedByBob(int callId) {
        PushMain(ChatPeer::Request("I", "sip:916098834@qlp.example.cn",
                                   {"F: sip:900002@qlp.example.cn;p=100002", "I: " + std::to_string(callId), "Q: 1 I",
                                    "K: text/html-fragment", "K: multiparty"},
                                   " s=session m=message "));
        EXPECT_TRUE(Pump([&] { return Conversations().FindConversationByCallId(callId) != nullptr; }));
        Settle();  // the INVITE's answer is with the peer, so later counts of answers start after it
        const CImConversationPtr conversation = Conversations().FindConversationByCallId(callId);
        return conversation ? conversation->GetFirstDialog() : CImDialogPtr();
    }
    // Cuts a message at its blank line and leaves the body off. Without a blank line find returns
    // npos and the whole message comes back.
    static std::string Start(const std::string& message) { return message.substr(0, message.find("\r\n\r\n")); }
    // An answer starts with the protocol version where a request starts with its method, so this
    // counts the answers the client has sent on the main connection.
    size_t Answers() const { return main.Count("QLP/4.0"); }
};

TEST_F(ConversationPartiesTest, ContactsJoinAnEstablishedChatThroughInviteBuddy) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    // EstablishWithBob already caused the first InviteBuddy, so this one is the second, at index
    // 1. The id 99999 belongs to no contact: it is left out of the body and does not stop carol's
    // invitation.
    Conversations().InviteParticipants(dialog, {carol->m_contactId, 99999});
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 2; }));
    // Every invitee is named, bob from the opening included.
    EXPECT_EQ(ChatPeer::Body(chat.Requests("S", "InviteBuddy").at(1)),
              "<args><contacts><contact uri=\"sip:900002@qlp.example.cn;p=100002\" />"
              "<contact uri=\"sip:900003@qlp.example.cn;p=100003\" /></contacts></args>");
    // A refused invitation leaves the established chat as it is: no INVITE, the session stays.
    chat.Answer("S", "InviteBuddy", 404);
    // dave's offline presence does not hold the request back here, unlike in a temporary group,
    // where an offline contact is skipped.
    Conversations().InviteParticipants(dialog, {dave->m_contactId});
    ASSERT_TRUE(Pump([&] { return chat.Count("S", "InviteBuddy") == 3; }));
    Settle();
    EXPECT_EQ(main.Count("I"), 0u);
    EXPECT_EQ(dialog->status, DialogEstablished);
    EXPECT_TRUE(dialog->IsSessionReady());
}

TEST_F(ConversationPartiesTest, WithoutASessionTheChatBecomesATemporaryGroup) {
    // dave is offline: an idle one-to-one dialog without session.
    const CImDialogPtr idle = Conversations().FindOrCreateConversation(dave->m_contactId)->GetFirstDialog();
    // The request names the present partner first and then the new contact, and it is sent under
    // the idle dialog's own call id.
    Conversations().InviteParticipants(idle, {carol->m_contactId});
    ASSERT_TRUE(Pump([&] { return main.Count("S", "CreateTemporaryGroup") == 1; }));
    const std::string body = "<args><participants><participant uri=\"sip:900004@qlp.example.cn;p=100004\" />"
                             "<participant uri=\"sip:900003@qlp.example.cn;p=100003\" /></participants></args>";
    EXPECT_EQ(main.Requests("S", "CreateTemporaryGroup").at(0),
              std::string("S ") + kOwn + " QLP/4.0\r\nF: " + kOwn + "\r\nI: " + std::to_string(idle->GetCallId()) +
                  "\r\nQ: 1 S\r\nN: CreateTemporaryGroup\r\nK: text/html-fragment\r\nL: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);

    // A chat the peer opened is upgraded instead.
    const CImDialogPtr invited = InvitedByBob(70);
    ASSERT_TRUE(invited);
    Conversations().InviteParticipants(invited, {carol->m_contactId});
    ASSERT_TRUE(Pump([&] { return main.Count("IN") == 1; }));
    const std::string upgrade = "<upgrade-session><participants>"
                                "<participant uri=\"sip:900002@qlp.example.cn;p=100002\" />"
                                "<participant uri=\"sip:900003@qlp.example.cn;p=100003\" />"
                                "</participants></upgrade-session>";
    EXPECT_EQ(main.Requests("IN").at(0), std::string("IN ") + kOwn + " QLP/4.0\r\nF: " + kOwn +
                                             "\r\nI: 70\r\nQ: 1 IN\r\nT: sip:900002@qlp.example.cn;p=100002\r\nL: " +
                                             std::to_string(upgrade.size()) + "\r\n\r\n" + upgrade);

    // A dialog without participants only keeps the invitees.
    idle->participants.clear();
    Conversations().InviteParticipants(idle, {bob->m_contactId});
    Settle();
    EXPECT_EQ(main.Count("S", "CreateTemporaryGroup"), 1u);
    // dave from the opening, carol from the first invitation and now bob make three.
    EXPECT_EQ(idle->invitees.size(), 3u);
}

TEST_F(ConversationPartiesTest, ATemporaryGroupAddsEachCapableContactAlone) {
    const CImDialogPtr dialog = InvitedByBob(71);
    ASSERT_TRUE(dialog);
    struct Case {
        std::wstring target;
        bool group;
    };
    // The prefix counts in all lower or all upper case and only at the very start of the target,
    // so the mixed-case Sip and the leading x both fail.
    const std::vector<Case> cases = {{L"sip:TG7001@qlp.example.cn", true},
                                     {L"SIP:TG7001@qlp.example.cn", true},
                                     {L"Sip:TG7001@qlp.example.cn", false},
                                     {L"x sip:TG7001@qlp.example.cn", false}};
    for (const Case& c : cases) {
        dialog->targetUri = c.target;
        EXPECT_EQ(CConversationManagerImpl::IsTemporaryGroup(*dialog), c.group) << zqsys::WideToUtf8(c.target);
    }
    // Writing the target by hand makes the client treat the invited chat as a temporary group,
    // without the exchange that would create one.
    dialog->targetUri = L"sip:TG7001@qlp.example.cn";
    // dave is offline, a contact on a device without multi-party chats is skipped; carol is added.
    auto phone = AddBuddy(L"sip:900005@qlp.example.cn;p=100005", 400);
    phone->GetPresence().m_clientType = 9;
    Conversations().InviteParticipants(dialog, {dave->m_contactId, phone->m_contactId, carol->m_contactId});
    ASSERT_TRUE(Pump([&] { return main.Count("IN") == 1; }));
    Settle();
    // The wait above ends at the first IN. Checking again after Settle catches a further request
    // for dave or for the phone.
    ASSERT_EQ(main.Count("IN"), 1u);
    const std::string body = "<args><temporary-group uri=\"sip:TG7001@qlp.example.cn\">"
                             "<participant uri=\"sip:900003@qlp.example.cn;p=100003\" /></temporary-group></args>";
    // Unlike the upgrade request, this one is addressed to the group instead of bob and carries N:
    // AddParticipant. It still uses the dialog's call id, 71.
    EXPECT_EQ(main.Requests("IN").at(0), std::string("IN ") + kOwn + " QLP/4.0\r\nF: " + kOwn +
                                             "\r\nI: 71\r\nQ: 1 IN\r\nT: sip:TG7001@qlp.example.cn\r\n"
                                             "N: AddParticipant\r\nL: " +
                                             std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(dialog->invitees.size() == 1u);  // bob only: a temporary group keeps no invitees
}

TEST_F(ConversationPartiesTest, AFileAnnouncedInAGroupChatReachesTheFileShareManagerAnsweredOnce) {
    const CImDialogPtr dialog = EstablishWithBob();
    ASSERT_TRUE(dialog);
    // With carol the chat has two participants, which makes it multi-party; the file session has
    // to report that below.
    PushChat(ParticipantEvent("USERENTERED", kCarol));
    ASSERT_TRUE(Pump([&] { return dialog->participants.size() == 2; }));
    // The chat server relays bob's announcement under its own call id and the group's address: only the dialog it
    // arrived in names the conversation.
    const std::string body =
        "<action type=\"share-content\" method=\"request\"><transmit type=\"block\" session-id=\"s1\" />"
        "<file name=\"a.bin\" size=\"10\" url=\"https://files.example.cn/d?f=1\" md5=\"00\" "
        "id=\"5a5a5a5a-0000-4000-8000-000000000001\" file-type=\"unknown\" /></action>";
    const size_t answers = chat.Count("QLP/4.0");
    PushChat(ChatPeer::Request("IN", "sip:916098834@qlp.example.cn",
                               {"F: sip:TG7001@qlp.example.cn", "I: 4242", "Q: 9 IN", "SO: " + zqsys::WideToUtf8(kBob)},
                               body));
    CFileShareManagerImpl& files = *agent->Manager().GetFileShareManager().GetImpl();
    // The id attribute of the file element is the key under which the receiver session is found;
    // once it exists, the announcement has reached the file-share manager.
    ASSERT_TRUE(Pump([&] { return files.FindReceiverSession(L"5a5a5a5a-0000-4000-8000-000000000001", false) != nullptr; }));
    EXPECT_TRUE(files.FindReceiverSession(L"5a5a5a5a-0000-4000-8000-000000000001", false)->GetShareInfo().multiParty);
    Settle();
    // The file-share manager answers it; the conversation adds no second answer.
    const std::vector<std::string> all = chat.Requests("QLP/4.0");
    // An answer from the conversation as well would make this two more. The Q value then shows
    // that the one answer belongs to the pushed IN.
    ASSERT_EQ(all.size(), answers + 1);
    EXPECT_EQ(ChatPeer::Header(all.back(), "Q"), "9 IN");
}

TEST_F(ConversationPartiesTest, ThePeersUpgradeRequestInvitesItsParticipants) {
    const CImDialogPtr dialog = InvitedByBob(72);
    ASSERT_TRUE(dialog);
    const size_t answers = Answers();
    // The CSeq passed in starts at 2, since bob's INVITE used 1 in this call.
    auto info = [](int cseq, const std::string& body) {
        return ChatPeer::Request("IN", "sip:916098834@qlp.example.cn",
                                 {"F: sip:900002@qlp.example.cn;p=100002", "I: 72", "Q: " + std::to_string(cseq) + " IN"},
                                 body);
    };
    // The second participant has no uri and is passed over. The client reacts with an answer to
    // bob and an IN of its own that names carol, and the test waits for both. bob and carol are
    // then the two invitees.
    PushMain(info(2, "<upgrde-session><participants><participant uri=\"sip:900003@qlp.example.cn;p=100003\" />"
                     "<participant /></participants></upgrde-session>"));
    ASSERT_TRUE(Pump([&] { return main.Count("IN") == 1 && Answers() == answers + 1; }));
    EXPECT_NE(ChatPeer::Body(main.Requests("IN").at(0)).find("p=100003"), std::string::npos);
    EXPECT_EQ(dialog->invitees.size(), 2u);
    // Once the chat is a temporary group the request changes nothing and is still answered.
    dialog->targetUri = L"sip:TG7002@qlp.example.cn";
    PushMain(info(3, "<upgrde-session><participants><participant uri=\"sip:900004@qlp.example.cn;p=100004\" />"
                     "</participants></upgrde-session>"));
    // The answer shows that the request was handled, so the unchanged counts below are not just
    // read too early.
    ASSERT_TRUE(Pump([&] { return Answers() == answers + 2; }));
    Settle();
    EXPECT_EQ(main.Count("IN"), 1u);
    EXPECT_EQ(dialog->invitees.size(), 2u);
}

TEST_F(ConversationPartiesTest, SmsGoesToEachParticipantWithItsOwnCallId) {
    const CImDialogPtr dialog = InvitedByBob(73);
    ASSERT_TRUE(dialog);
    // The receivers are set by hand, with dave among them: an SMS also goes to a contact who is
    // offline.
    dialog->participants = {bob, carol, dave};
    main.Answer("M", "SendSMS", 280, {"XI: sms-1"});
    const std::shared_ptr<CSmsMessage> message = Conversations().SendSmsMessage(dialog, L"短信 text", false);
    ASSERT_TRUE(Pump([&] { return main.Count("M", "SendSMS") == 3; }));
    Settle();
    const auto requests = main.Requests("M", "SendSMS");
    // A set keeps equal values once, so a size of 3 means that no two requests share a call id.
    // Each request is the first of its own call, hence Q: 1 M in all three.
    std::set<std::string> callIds;
    for (const std::string& request : requests) {
        callIds.insert(ChatPeer::Header(request, "I"));
        EXPECT_EQ(ChatPeer::Header(request, "Q"), "1 M");
        EXPECT_EQ(ChatPeer::Body(request), "短信 text");
    }
    EXPECT_EQ(callIds.size(), 3u);
    // L: 11 counts UTF-8 bytes: two Chinese characters of 3 bytes each, one space and 4 letters.
    // Start leaves the body off, as the loop has already checked it.
    EXPECT_EQ(Start(requests.at(1)), std::string("M ") + kOwn + " QLP/4.0\r\nF: " + kOwn + "\r\nI: " +
                                         ChatPeer::Header(requests.at(1), "I") +
                                         "\r\nQ: 1 M\r\nT: sip:900003@qlp.example.cn;p=100003\r\nN: SendSMS\r\nL: 11");
    EXPECT_EQ(message->participants.size(), 3u);
    // The 280 answers moved the status to 1, and their XI header supplied the message id.
    EXPECT_EQ(message->status, 1);
    EXPECT_EQ(message->GetKind(), 4u);
    EXPECT_EQ(message->messageId, L"sms-1");
    ASSERT_FALSE(history->saved.empty());
    EXPECT_EQ(history->saved.back()->kind, 4u);

    // A long SMS; a refusal changes nothing.
    main.Answer("M", "SendCatSMS", 300);
    dialog->participants = {bob};
    // The last argument true selects SendCatSMS and kind 6 in place of SendSMS and kind 4. The
    // answer 300 leaves the status at 0.
    const std::shared_ptr<CSmsMessage> refused = Conversations().SendSmsMessage(dialog, L"long", true);
    ASSERT_TRUE(Pump([&] { return main.Count("M", "SendCatSMS") == 1; }));
    Settle();
    EXPECT_EQ(refused->status, 0);
    EXPECT_EQ(refused->GetKind(), 6u);

    // A closed dialog sends nothing and names no receiver.
    dialog->status = DialogClosed;
    EXPECT_TRUE(Conversations().SendSmsMessage(dialog, L"none", false)->participants.empty());
    Settle();
    // Three SendSMS and one SendCatSMS; the closed dialog added none.
    EXPECT_EQ(main.Count("M"), 4u);
}

TEST_F(ConversationPartiesTest, AMessageWhileAwayIsCopiedToTheUsersPhoneEscaped) {
    CUserPtr user = agent->Manager().GetUserManager().GetUser();
    user->SetMobileNo(L"13800000000");
    // Presence 100, a mobile number and MessageToSMS have to come together before a message is
    // copied. AutoReplyEnabled is switched off below so that bob's messages do not also draw
    // automatic replies.
    user->m_presence.SetBasicValue(100);
    CConfigurationSet& set = agent->Manager().GetConfigurationManager().GetSet();
    set.user.MessageToSMS = true;
    set.user.AutoReplyEnabled = false;
    bob->SetNickname(L"Bob");
    const CImDialogPtr dialog = InvitedByBob(74);
    ASSERT_TRUE(dialog);
    auto message = [](int cseq, const std::string& body) {
        return ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                                 {"F: sip:900002@qlp.example.cn;p=100002", "I: 74", "Q: " + std::to_string(cseq) + " M",
                                  "C: text/html-fragment"},
                                 body);
    };
    PushMain(message(2, "<Font>a&lt;b &amp; c</Font>"));
    ASSERT_TRUE(Pump([&] { return main.Count("S", "CCToSms") == 1; }));
    const std::string cc = main.Requests("S", "CCToSms").at(0);
    // The text passes through two forms: tags are removed and entities decoded for the received
    // message and the history, then the special characters are escaped again to fit into this XML.
    // The sid is the number from bob's URI.
    EXPECT_EQ(ChatPeer::Body(cc), "<arg><from sid=\"900002\" nickname=\"Bob\" /><msg is-cat-sms=\"1\">a&lt;b &amp; c</msg></arg>");
    EXPECT_EQ(ChatPeer::Header(cc, "N"), "CCToSms");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->text, L"a<b & c");
    ASSERT_FALSE(history->saved.empty());
    EXPECT_EQ(history->saved.back()->text, L"a<b & c");

    // Not while the user is busy, and not in a multi-party chat.
    user->m_presence.SetBasicValue(600);
    PushMain(message(3, "busy"));
    ASSERT_TRUE(Pump([&] { return received.size() == 2; }));
    // Back to 100, so that the second participant is the only thing left that can hold the copy
    // back.
    user->m_presence.SetBasicValue(100);
    dialog->participants = {bob, carol};
    PushMain(message(4, "party"));
    ASSERT_TRUE(Pump([&] { return received.size() == 3; }));
    Settle();
    EXPECT_EQ(main.Count("S", "CCToSms"), 1u);
}

TEST_F(ConversationPartiesTest, AMessageWhileAwayIsCopiedOnlyToAUsablePhoneFromAContact) {
    CUserPtr user = agent->Manager().GetUserManager().GetUser();
    user->m_presence.SetBasicValue(100);
    CConfigurationSet& set = agent->Manager().GetConfigurationManager().GetSet();
    set.user.AutoReplyEnabled = false;
    const CImDialogPtr dialog = InvitedByBob(75);
    ASSERT_TRUE(dialog);
    struct Case {
        const char* name;
        int32_t carrierStatus;  // not 0: the carrier blocks the user's SMS
        const wchar_t* mobile;
        bool messageToSms;
        int32_t senderKind;
        bool copied;
    };
    // Each of the first four rows differs from the last in one field, so it shows that this field
    // alone prevents the copy. The last row proves that the set-up can produce a copy at all.
    const Case cases[] = {
        {"the user's SMS blocked by the carrier", 1, L"13800000000", true, CContact::KindBuddy, false},
        {"no mobile number", 0, L"", true, CContact::KindBuddy, false},
        {"copies not asked for", 0, L"13800000000", false, CContact::KindBuddy, false},
        {"from a chat friend", 0, L"13800000000", true, CContact::KindChatFriend, false},
        {"from a buddy", 0, L"13800000000", true, CContact::KindBuddy, true},
    };
    // The peer keeps the requests of all rows, so this is a running total: 0 through the first
    // four rows and 1 after the last.
    size_t copies = 0;
    int cseq = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->m_carrierStatus = c.carrierStatus;
        user->SetMobileNo(c.mobile);
        set.user.MessageToSMS = c.messageToSms;
        // bob is the very object in the contact collection, so the client sees this kind when it
        // looks up the sender of the next message.
        bob->m_kind = c.senderKind;
        const size_t before = received.size();
        PushMain(ChatPeer::Request("M", "sip:916098834@qlp.example.cn",
                                   {"F: sip:900002@qlp.example.cn;p=100002", "I: 75",
                                    "Q: " + std::to_string(cseq++) + " M"},
                                   "hello"));
        // The message is received in each row, copied or not. Settle then gives a CCToSms request
        // time to arrive before the count is compared.
        ASSERT_TRUE(Pump([&] { return received.size() == before + 1; }));
        Settle();
        if (c.copied) ++copies;
        EXPECT_EQ(main.Count("S", "CCToSms"), copies);
    }
}

}  // namespace
}  // namespace quillo::test
