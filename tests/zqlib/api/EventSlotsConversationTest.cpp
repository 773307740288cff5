// The adapters of the conversation signals: what slots 8 to 11, 14, 16, 17 and 25 receive for signals raised on a
// harness agent, in local time; a failure in a personal-group dialog kept off slot 9 and a dialogless message
// without a sender dropped.
#include "tests/zqlib/api/EventSlotsFixture.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace quillo::test {
namespace {

// Raises conversation signals by hand on the harness agent's conversation manager and checks what
// the handlers recorded. The base fixture registers the handlers and supplies the contact bob;
// this one adds builders for dialogs and messages. Records land in g_seen in the order of the
// signals, so the checks go by index, and a signal that must be dropped shows up as a missing
// record.
class ZqConversationSlots : public ZqEventSlots {
  protected:
    // Returns only the dialog and stores its conversation in the fixture, so the conversation
    // lives until the end of the test whatever the dialog itself holds on to.
    zqbiz::CImDialogPtr Dialog(int32_t id, int32_t kind) {
        auto conversation = std::make_shared<zqbiz::CImConversation>(0x2001, 1);
        auto dialog = std::make_shared<zqbiz::CImDialog>(id, conversation);
        dialog->kind = kind;
        conversations.push_back(conversation);
        return dialog;
    }
    // The sender may be null, as for the away notice. The kind set here is what slot 8 is expected
    // to report as message type.
    zqbiz::CImMessagePtr Message(const wchar_t* text, const zqbiz::CParticipantPtr& sender, int64_t time) {
        auto message = std::make_shared<zqbiz::CImMessage>(text, sender);
        message->time = time;
        message->kind = zqbiz::MessageTypeIm;
        return message;
    }

    std::vector<zqbiz::CImConversationPtr> conversations;
};

TEST_F(ZqConversationSlots, ConversationSignalsReachTheirSlotsInLocalTime) {
    zqbiz::CConversationManager& chats = agent->Manager().GetConversationManager();
    const zqbiz::CImDialogPtr dialog = Dialog(0x1001, zqbiz::DialogKindIm);
    const zqbiz::CImDialogPtr group = Dialog(0x1002, zqbiz::DialogKindGroup);
    _ZqDateTime fields{};
    fields.year = 2026;
    fields.month = 12;
    fields.day = 15;
    fields.hour = 8;
    fields.minute = 30;
    const int64_t time = zqsys::FromUtcFields(fields).GetCount();
    // Converts the same instant with the library's own function, so the expectation holds in any
    // time zone of the host. At UTC+8, for example, 08:30 UTC is expected as 16:30.
    const _ZqDateTime local = zqsys::GetLocalTime(zqsys::TimeValue(time));
    auto stranger = std::make_shared<zqbiz::CParticipant>();

    chats.OnMessageReceived(dialog, Message(L"one", bob, time));
    chats.OnMessageReceived(dialog, Message(L"two", stranger, time));
    chats.OnMessageSendFailed(dialog, Message(L"lost", bob, time), L"refused");
    chats.OnMessageSendFailed(group, Message(L"group", bob, time), L"refused");  // not slot 9
    chats.OnParticipantEntered(dialog, bob);
    chats.OnParticipantLeft(dialog, bob);
    chats.OnDialogMessageNotice(dialog, Message(L"away", nullptr, time));
    chats.OnNudgeReceived(dialog, bob);
    chats.OnStrangerDialogWaiting(dialog);
    // One message object is raised twice. With a participant that has no address it is dropped;
    // once bob is the sender it reaches slot 25.
    auto sms = Message(L"sms", std::make_shared<zqbiz::CParticipant>(), time);
    chats.OnMessageReceivedOutside(sms, L"13800000001");  // no sender address: dropped
    sms->sender = bob;
    chats.OnMessageReceivedOutside(sms, L"13800000001");

    // Eleven signals were raised and two must be dropped. The assertion also ends the test before
    // a missing record could be indexed.
    ASSERT_EQ(g_seen.size(), 9u);
    const int32_t b = bob->m_contactId;
    EXPECT_EQ(g_seen[0].slot, 8);
    EXPECT_EQ(g_seen[0].a, 0x1001);
    EXPECT_EQ(g_seen[0].b, b);
    EXPECT_EQ(g_seen[0].c, zqbiz::MessageTypeIm);
    EXPECT_EQ(g_seen[0].text, L"one");
    EXPECT_EQ(g_seen[0].time.hour, local.hour);
    EXPECT_EQ(g_seen[0].time.day, local.day);
    EXPECT_EQ(g_seen[1].b, 0);  // a sender that is no contact
    EXPECT_EQ(g_seen[2].slot, 9);
    EXPECT_EQ(g_seen[2].text, L"refused|lost");
    EXPECT_EQ(g_seen[3].slot, 10);
    EXPECT_EQ(g_seen[3].b, b);
    EXPECT_EQ(g_seen[4].slot, 11);
    EXPECT_EQ(g_seen[5].slot, 14);
    EXPECT_EQ(g_seen[5].text, L"away");
    EXPECT_EQ(g_seen[6].slot, 16);
    EXPECT_EQ(g_seen[6].b, b);
    EXPECT_EQ(g_seen[7].slot, 17);
    EXPECT_EQ(g_seen[7].a, 0x1001);
    EXPECT_EQ(g_seen[8].slot, 25);
    EXPECT_EQ(g_seen[8].text, L"sip:900002@qlp.example.cn;p=100002|sms");
    EXPECT_EQ(g_seen[8].time.minute, local.minute);
}

}  // namespace
}  // namespace quillo::test
