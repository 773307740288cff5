// Every personal-group slot from its manager record on a signed-in harness agent: the records the adapters build,
// a group message only from a member of a known group, group-dialog send failures on slot 15 and never on the
// session table, group portraits on slot 3 or 16, and the signals that reach no slot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/zqlib/api/PGroupExportsAgent.h"

namespace {

using quillo::test::kM1;

// The empty subclass gives these tests their own suite name. The signed-in agent, the group with
// id 1, Impl(), M() and bob are all inherited from the shared harness.
class ZqPGroupSlots : public quillo::test::PGroupExportsAgent {};

// The personal-group slots record what they get (texts copied during the call).
std::vector<std::string> g_slots;
// A null text becomes "(null)", so a record that carries no text can be told from one that carries
// an empty text, and the converter is not handed a null pointer.
std::string W(const wchar_t* text) { return text ? zqsys::WideToUtf8(text) : "(null)"; }
std::string S(int32_t v) { return std::to_string(v); }

// Builds one table that fills slots 0 to 16. Each handler writes a single line: its slot number,
// then the fields in a fixed order, so a row of the test can name both the slot and its content as
// plain text. The lambdas capture nothing, which is why they write to the global g_slots. They
// ignore the leading int32_t, so its value is not checked here.
_ZqPGroupEventHandlers RecordingHandlers() {
    _ZqPGroupEventHandlers h{};
    h.OnPGroupLoadStatus = [](int32_t, _ZqPGroupLoadStatusArgs a) { g_slots.push_back("0 " + S(a.value) + " " + S(a.stauts)); };
    h.OnPGroupModified = [](int32_t, _ZqPGroupModifyArgs a) { g_slots.push_back("1 " + S(a.group) + " " + S(a.type)); };
    h.OnPGroupMemberModified = [](int32_t, _ZqPGroupMemberModifyArgs a) {
        g_slots.push_back("2 " + S(a.group) + " " + S(a.member) + " " + S(a.kind));
    };
    h.OnPGroupChanged = [](int32_t, _ZqPGroupChangedArgs a) { g_slots.push_back("3 " + S(a.group) + " " + S(a.bits)); };
    h.OnPGroupMemberChanged = [](int32_t, _ZqPGroupMemberChangedArgs a) {
        // The batch is folded into one line, so a batch of two delivered as two calls would give
        // two entries and fail. Changes {m1, 1} and {M(1), 8} read "4 m1:1 M(1):8" with the ids in
        // place of the names.
        std::string text = "4";
        for (int32_t i = 0; i < a.count; ++i) text += " " + S(a.items[i].member) + ":" + S(a.items[i].bits);
        g_slots.push_back(text);
    };
    h.OnPGroupNotice = [](int32_t, int32_t group) { g_slots.push_back("5 " + S(group)); };
    h.OnPGroupMessageReceived = [](int32_t, _ZqPGroupMessageArgs a) {
        // Of the time just the year is kept. The last two numbers are the message type and the
        // flags, which is where 61440 and 5 come from in the expected line.
        g_slots.push_back("6 " + S(a.group) + " " + S(a.member) + " " + W(a.text) + " " + S(a.time.year) + " " +
                          S(a.messageType) + " " + S(a.messageFlags));
    };
    h.OnInviteJoinPGroup = [](int32_t, _ZqIviteJoinPGroupArgs a) {
        g_slots.push_back("7 " + S(a.group) + " " + S(a.inviterContactId));
    };
    h.OnApproveResult = [](int32_t, _ZqApproveResultArgs a) {
        g_slots.push_back("8 " + S(a.group) + " " + S(a.result) + " " + W(a.approverNickname) + " " + W(a.note));
    };
    h.OnApplyJoinPGroup = [](int32_t, _ZqApplyJoinPGroupArgs a) {
        g_slots.push_back("9 " + S(a.group) + " " + S(a.member) + " " + W(a.note));
    };
    h.OnMemberDestroy = [](int32_t, _ZqMemberDestroyArgs a) {
        // The year is taken from the begin time and the month from the destroy time. The test sets
        // exactly those two, so swapping the two times in the adapter would change the line.
        g_slots.push_back("10 " + S(a.group) + " " + S(a.member) + " " + S(a.beginTime.year) + " " +
                          S(a.destroyTime.month) + " " + S(a.reason));
    };
    h.OnPGroupMember = [](int32_t, _ZqPGroupMemberArgs a) { g_slots.push_back("11 " + S(a.group) + " " + S(a.member)); };
    h.OnApproveInviteJoinInput = [](int32_t, _ZqApproveInviteJoinInput a) {
        // The contact ids come last because their number varies. The remark is therefore printed
        // before them, although the manager's record holds the ids ahead of the remark.
        std::string text = "12 " + S(a.group) + " " + S(a.inviter) + " " + S(a.advice) + " " + W(a.inviterRemark);
        for (int32_t i = 0; i < a.count; ++i) text += " " + S(a.contactIds[i]);
        g_slots.push_back(text);
    };
    h.OnApproveInviteJoinResult = [](int32_t, _ZqApproveInviteJoinResultArgs a) {
        g_slots.push_back("13 " + S(a.group) + " " + S(a.result) + " " + W(a.note));
    };
    h.OnInviteJoinResult = [](int32_t, _ZqInviteJoinResultArgs a) { g_slots.push_back("14 " + S(a.group) + " " + S(a.member)); };
    h.OnPGroupMessageSendFailed = [](int32_t, _ZqPGroupMessageSendFailedArgs a) {
        g_slots.push_back("15 " + S(a.group) + " " + S(a.time.year) + " " + W(a.reason) + " " + W(a.text) + " " +
                          S(a.messageType));
    };
    h.OnPGroupPortraitChanged = [](int32_t, _ZqPGroupPortraitArgs a) {
        // The image is bytes with a length and is not assumed to end in a zero, so the string is
        // built from pointer and size.
        g_slots.push_back("16 " + W(a.address) + " " + S(a.crc) + " " + S(a.size) + " " +
                          std::string(reinterpret_cast<const char*>(a.image), static_cast<size_t>(a.size)));
    };
    return h;
}

// A global because the session handler that counts in it is a lambda without captures. It has to
// stay 0 through the whole table.
int g_sessionFailures = 0;

// Registers the recorder and a session table on one agent, then drives the manager's signals by
// hand and compares what the slots wrote. No message loop runs between raising and comparing, so
// the adapters must call the slot before the raising call returns.
TEST_F(ZqPGroupSlots, EverySlotFromItsManagerRecord) {
    g_slots.clear();
    g_sessionFailures = 0;
    // An agent id that does not exist is refused with -5. The assertion that follows uses the real
    // id, and without it no row could record anything.
    EXPECT_EQ(ZqRegisterPGroupEventHandlers(agent->id + 1000, RecordingHandlers()), -5);
    ASSERT_EQ(ZqRegisterPGroupEventHandlers(agent->id, RecordingHandlers()), 0);
    // Only the send-failure function is set. It is registered on the same agent as the group
    // table, so a group failure that also leaked to the session side would be counted.
    _ZqSessionEventHandlers session{};
    session.OnMessageSendFailed = [](int32_t, _ZqMessageSendFailedArgs) { ++g_sessionFailures; };
    ASSERT_EQ(ZqRegisterEventHandlers(agent->id, session), 0);

    zqbiz::CPGroupManagerImpl& impl = Impl();
    zqbiz::CConversationManager& chats = agent->Manager().GetConversationManager();
    const int32_t m1 = M(0);
    // A group dialog (kind 2) targeting the group, and a message from the first member.
    const zqbiz::CImConversationPtr conversation = chats.GetImpl()->CreateGroupConversation(group, 900);
    const zqbiz::CImDialogPtr dialog = conversation->GetFirstDialog();
    auto sender = std::make_shared<zqbiz::CContact>();
    // The address of the group's first member. The adapter has to turn it into that member's id,
    // which the row for slot 6 expects as m1.
    sender->SetUri(kM1);
    auto message = std::make_shared<zqbiz::CImMessage>(L"你好", sender);
    // Read as microseconds since 1601 this is 13,000,000,000 seconds, which falls in mid-December
    // 2012. Slots 6 and 15 therefore show the year 2012, and no time zone can move it into another
    // year.
    message->time = 13'000'000'000'000'000LL;
    message->SetKind(zqbiz::MessageTypeGroupIm);
    // Comes out as the message flags, the final 5 in the line for slot 6.
    message->lastValue = 5;
    auto outsider = std::make_shared<zqbiz::CContact>();
    outsider->SetUri(L"sip:4242@qlp.example.cn;p=1");
    auto stray = std::make_shared<zqbiz::CImMessage>(L"?", outsider);
    // The ids are handed through as they are: 4097 belongs to no contact made here and is still
    // expected in the line for slot 12.
    const int32_t invited[] = {bob->m_contactId, 4097};
    zqbiz::TPGroupMemberDestroyedArgs destroyed;
    destroyed.groupId = 1;
    destroyed.memberId = m1;
    destroyed.beginTime.year = 2020;
    destroyed.destroyTime.month = 6;
    destroyed.reason = 3;
    const zqbiz::TPGroupMemberChange changes[] = {{m1, 1}, {M(1), 8}};
    // No size is set on the entry. Slot 16 has to derive it from the image, so "PNG" is expected
    // with size 3 beside the crc 42.
    auto portrait = std::make_shared<zqbiz::PortraitEntry>();
    portrait->crc = 42;
    portrait->image = "PNG";
    // This group is built here and not given to the manager, so there is no group id to report.
    // The same portrait signal then goes to slot 16 with the address, while the known group gets
    // slot 3 with its id and bit 8.
    auto foreignGroup = std::make_shared<zqbiz::CPersonalGroup>(L"sip:PG9@qlp.example.cn", L"");

    // Each row pairs a signal with the full list of lines it may produce; an empty list means that
    // no slot may be called. The lambdas hold references to the locals above and so must run
    // inside this test. A failed load repeats the status of the stage that failed: value 0 gives
    // status 1, as the group list does, and value 1 gives status 2, as the member list does.
    const struct {
        std::function<void()> raise;
        std::vector<std::string> slots;
    } rows[] = {
        {[&] { impl.LoadStatusChanged(0, zqbiz::PGroupLoadGroupList); }, {"0 0 1"}},
        {[&] { impl.LoadStatusChanged(0, zqbiz::PGroupLoadFailed); }, {"0 0 1"}},
        {[&] { impl.LoadStatusChanged(1, zqbiz::PGroupLoadMemberList); }, {"0 1 2"}},
        {[&] { impl.LoadStatusChanged(1, zqbiz::PGroupLoadFailed); }, {"0 1 2"}},
        {[&] { impl.LoadStatusChanged(0, zqbiz::PGroupLoadCategories); }, {"0 0 5"}},
        {[&] { impl.GroupModified(1, zqbiz::PGroupModifiedCreated); }, {"1 1 5"}},
        {[&] { impl.MemberModified(1, m1, zqbiz::PGroupMemberLeft); }, {"2 1 " + S(m1) + " 2"}},
        {[&] { impl.GroupChanged(1, 0x20); }, {"3 1 32"}},
        {[&] { impl.MembersChanged(changes, 2); }, {"4 " + S(m1) + ":1 " + S(M(1)) + ":8"}},
        {[&] { impl.TopicNotice(1); }, {"5 1"}},
        {[&] { impl.GroupMessageReceived(dialog, message); }, {"6 1 " + S(m1) + " 你好 2012 61440 5"}},
        // A sender the group does not hold raises nothing.
        {[&] { impl.GroupMessageReceived(dialog, stray); }, {}},
        {[&] { impl.InviteReceived(zqbiz::TPGroupInviteArgs{1, bob->m_contactId}); }, {"7 1 " + S(bob->m_contactId)}},
        {[&] { impl.ApproveResultReceived(zqbiz::TPGroupApproveResultArgs{1, 2, L"管理员", L"不行"}); }, {"8 1 2 管理员 不行"}},
        {[&] { impl.ApplicationReceived(zqbiz::TPGroupApplicationArgs{1, M(1), L"请加"}); }, {"9 1 " + S(M(1)) + " 请加"}},
        {[&] { impl.MemberDestroyed(destroyed); }, {"10 1 " + S(m1) + " 2020 6 3"}},
        {[&] { impl.MemberRelived(1, m1); }, {"11 1 " + S(m1)}},
        {[&] {
             impl.ApproveInviteJoinRequested(
                 zqbiz::TPGroupApproveInviteJoinArgs{1, m1, {invited[0], invited[1]}, 2, 0, L"备注"});
         },
         {"12 1 " + S(m1) + " 0 备注 " + S(invited[0]) + " " + S(invited[1])}},
        {[&] { impl.ApproveInviteJoinResult(zqbiz::TPGroupApproveInviteJoinResultArgs{1, 1, L"好"}); }, {"13 1 1 好"}},
        {[&] { impl.InviteJoinResult(zqbiz::TPGroupInviteJoinResultArgs{1, M(1)}); }, {"14 1 " + S(M(1))}},
        // Group-dialog failures reach slot 15 only, never the session table's slot 9.
        {[&] { chats.OnMessageSendFailed(dialog, message, L"timeout"); }, {"15 1 2012 timeout 你好 61440"}},
        {[&] { agent->Manager().GetPortraitManager().GroupPortraitChanged({group, portrait}); }, {"3 1 8"}},
        {[&] { agent->Manager().GetPortraitManager().GroupPortraitChanged({foreignGroup, portrait}); },
         {"16 sip:PG9@qlp.example.cn 42 3 PNG"}},
        // JoinPending and InviteFriendsFailed reach no slot.
        {[&] { impl.JoinPending(1); }, {}},
        {[&] { impl.InviteFriendsFailed({}); }, {}},
    };
    // The rows share one agent and run in order. Clearing first leaves each row with just its own
    // lines, and comparing whole vectors also catches a signal that arrives twice or in a second
    // slot. The trace gives the row's index, since the rows have no names.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        g_slots.clear();
        rows[i].raise();
        EXPECT_EQ(g_slots, rows[i].slots);
    }
    // Checked once after the loop, so a session failure raised by any row would show up here.
    EXPECT_EQ(g_sessionFailures, 0);

    // Registering again replaces the functions; each event still arrives once.
    ASSERT_EQ(ZqRegisterPGroupEventHandlers(agent->id, RecordingHandlers()), 0);
    g_slots.clear();
    impl.TopicNotice(1);
    // Had the second registration been added to the first instead of replacing it, the list would
    // hold "5 1" twice.
    EXPECT_EQ(g_slots, std::vector<std::string>{"5 1"});
}

}  // namespace
