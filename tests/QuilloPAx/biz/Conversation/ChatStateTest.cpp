// The chat window's tools, SMS look, send buttons, counter and notice bar as the contact's state asks.
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

namespace quillo::test {
namespace {

using State = ChatTest;
using P = two_person_chat_page;

// Builds one digit per tool, in the order of the id list, so a row can be compared as one string.
// "111101" means that all but kVoice are enabled, "000001" that only kHistory is. Reordering the
// list changes the meaning of every expected string, including the first-digit check in the
// multi-party test.
std::string Tools(two_person_chat_page& page) {
    std::string tools;
    for (int id : {P::kInvite, P::kSmsButton, P::kCapture, P::kSendFile, P::kVoice, P::kHistory})
        tools += page.is_tool_enabled(id) ? '1' : '0';
    return tools;
}

// A control that does not exist counts as not visible, and the null test has to come first because
// the pointer is used right after it. An expected false therefore does not prove that the control
// exists.
bool Visible(two_person_chat_page& page, int id) { return page.control(id) && page.control(id)->is_visible(); }

// Presence is written before the window opens and nothing refreshes the page later, so the rows
// check the state it opens with. For a friend, 400 and 100 give the same tools, 0 leaves the
// history, and -1 adds the SMS button and switches the look. Strangers and blocked contacts keep
// only the history even at 400.
TEST_F(State, ToolsFollowPresenceAndFlags) {
    struct Case {
        const char* name;
        int32_t contact;
        int32_t presence;
        const char* tools;  // 4 5 6 7 8 9
        bool smsLook;
    };
    const Case cases[] = {
        {"online", kZhang, 400, "111101", false},   {"away", kZhang, 100, "111101", false},
        {"offline", kZhang, 0, "000001", false},    {"sms only", kZhang, -1, "010001", true},
        {"stranger", kStranger, 400, "000001", false}, {"blocked", kBlocked, 400, "000001", false},
        {"mobile only", kMobile, 0, "010001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.FindContact(c.contact)->presence = c.presence;
        auto conversation = Open(c.contact);
        two_person_chat_page& page = Page(conversation);
        EXPECT_EQ(Tools(page), c.tools);
        EXPECT_EQ(Data(conversation).IsSmsLook(), c.smsLook);
        // The two send buttons exclude each other: the SMS look must show one and hide the other.
        EXPECT_EQ(Visible(page, P::kSmsSend), c.smsLook);
        EXPECT_EQ(Visible(page, P::kSend), !c.smsLook);
        controller->CloseAllDialog();
    }
}

// The counter is 180 minus the length, but never below zero: 250 characters would give -70 and
// show "0", one character gives "179". The long text is typed before the switch, while the larger
// IM limit of 400 still applies, and turning SMS mode on must not cut it.
TEST_F(State, SmsModeShowsTheCounterAndKeepsLongText) {
    auto conversation = Open(kZhang);
    two_person_chat_page& page = Page(conversation);
    Type(page.input_editor(), std::wstring(250, L'a'));
    conversation->GetChatDialog()->SetSmsMode(true);
    EXPECT_TRUE(Visible(page, P::kCounter));
    EXPECT_EQ(Text(page.input_editor()).size(), 250u);  // kept, not cut
    EXPECT_EQ(page.counter_text(), L"0");
    // The state is a set of bits, so only the disabled bit is tested; the button is blocked while
    // the text is over the limit.
    EXPECT_TRUE(page.control(P::kSmsSend)->get_state() & ns_quillo_ui::kStateDisabled);
    Type(page.input_editor(), L"a");
    // The test asks for the recount itself after changing the text, then reads the counter and the
    // button.
    conversation->GetChatDialog()->UpdateCharCounter();
    EXPECT_EQ(page.counter_text(), L"179");
    EXPECT_FALSE(page.control(P::kSmsSend)->get_state() & ns_quillo_ui::kStateDisabled);
    // Chinese text counts by characters, as the limit does: 100 leave 80 and may be sent.
    Type(page.input_editor(), std::wstring(100, L'短'));
    conversation->GetChatDialog()->UpdateCharCounter();
    EXPECT_EQ(page.counter_text(), L"80");
    EXPECT_FALSE(page.control(P::kSmsSend)->get_state() & ns_quillo_ui::kStateDisabled);
    // Leaving SMS mode has to undo both changes: the counter is hidden and the input limit returns
    // to 400.
    conversation->GetChatDialog()->SetSmsMode(false);
    EXPECT_FALSE(Visible(page, P::kCounter));
    EXPECT_EQ(page.input_editor().GetTextLimitMember(), 400);
}

// Each row varies either the user's own state or the contact's, and no row combines two unusual
// ones, so the table does not settle which notice would win. A status text equal to the state's
// word is shown once, while another is put in brackets: "开会" at 100 becomes “离开[开会]”.
TEST_F(State, NoticesFollowOwnAndContactState) {
    struct Case {
        const char* name;
        int32_t own;
        const wchar_t* ownDesc;
        int32_t contact;
        int32_t presence;
        bool banStrangers;
        const wchar_t* text;  // the notice's text
        // Needed besides the text, because a row with nothing to say still yields one notice, with
        // empty text and not shown.
        bool shown;
        bool stranger;
    };
    const Case cases[] = {
        {"both online", 400, L"", kZhang, 400, false, L"", false, false},
        {"own away", 100, L"离开", kZhang, 400, false, L"您当前设置的状态为“离开”", true, false},
        {"own away with text", 100, L"开会", kZhang, 400, false, L"您当前设置的状态为“离开[开会]”", true, false},
        {"own busy", 600, L"", kZhang, 400, false, L"您当前设置的状态为“忙碌”", true, false},
        {"own invisible", 0, L"", kZhang, 400, false, L"您当前设置的状态为“隐身”", true, false},
        {"own invalid", -2, L"", kZhang, 400, false, L"您当前状态无效", true, false},
        {"contact away", 400, L"", kZhang, 100, false, L"张三 “离开”，可能无法及时回复", true, false},
        {"contact offline", 400, L"", kZhang, 0, false, L"张三 离线，无法及时回复", true, false},
        {"contact sms only", 400, L"", kZhang, -1, false, L"张三 不在线，您的消息将会以短信方式发送给他（她）", true,
         false},
        {"stranger", 400, L"", kStranger, 400, false, L"路人", true, true},
        {"stranger banned", 400, L"", kStranger, 400, true, L"路人", true, true},
        {"blocked", 400, L"", kBlocked, 400, false, L"对方在您的黑名单中，您不能和其会话。", true, false},
        {"mobile only", 400, L"", kMobile, 0, false,
         L"13900000105 是您的手机好友，您的信息将会以短信发送到对方的手机，每条消息最多180个字符，根据您输入的内容长度，"
         L"消息可能会被拆为2-3条短信。",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three inputs are rewritten for each row before the window opens, so nothing is
        // carried over from the row before.
        core.presence = std::make_pair(c.own, std::wstring(c.ownDesc));
        core.FindContact(c.contact)->presence = c.presence;
        core.globalPermission->contact = c.banStrangers ? 0 : 1;
        auto conversation = Open(c.contact);
        const auto& notices = Data(conversation).LastNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, c.text);
        EXPECT_EQ(notices[0].stranger, c.stranger);
        EXPECT_EQ(notices[0].ban, c.banStrangers);
        EXPECT_EQ(Data(conversation).LastNoticeShown(), c.shown);
        // The recorded flag and the real band are checked separately, since either could be right
        // without the other. The read-only check that follows also covers the blocked contact; a
        // stranger without the ban may still type.
        EXPECT_EQ(Visible(Page(conversation), P::kNoticeBand), c.shown);
        // A stranger under the ban cannot type.
        EXPECT_EQ((Page(conversation).input_editor().GetStyle() & ES_READONLY) != 0,
                  c.banStrangers || c.contact == kBlocked);
        controller->CloseAllDialog();
    }
}

// Choosing SMS at opening brings up a notice of its own, with the contact's name and the 180
// limit. Its wording differs from the one for a contact who can only be reached by SMS.
TEST_F(State, SmsChoiceNotice) {
    auto conversation = Open(kZhang, true);
    EXPECT_EQ(Data(conversation).LastNotices().at(0).text,
              L"您的信息将会以短信发送到张三的手机，每条消息最多180个字符。");
    EXPECT_TRUE(Data(conversation).LastNoticeShown());
}

// A chat with several people gets one notice per person here, where a two-person chat gets one in
// total. The stranger's entry carries the name and the service number, and the friend's entry
// stays unmarked.
TEST_F(State, MultiPartyNoticesListStrangersAndStates) {
    auto conversation = controller->OpenMultiChatDialog({kZhang, kStranger}, false);
    ASSERT_TRUE(conversation);
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kStranger);
    const auto& notices = Data(conversation).LastNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_FALSE(notices[0].stranger);
    EXPECT_TRUE(notices[1].stranger);
    EXPECT_EQ(notices[1].text, L"路人");
    EXPECT_EQ(notices[1].serviceNumber, L"360000107");
    EXPECT_TRUE(Data(conversation).LastNoticeShown());
    // The first digit is kInvite. It stays enabled with a stranger present, although a two-person
    // chat with the same stranger turns it off.
    EXPECT_EQ(Tools(Page(conversation)).substr(0, 1), "1");
}

// A participant's record is loaded into the same window data as the contact's. The blacklist mark
// is set before kWang enters, so a load that overwrote the current contact would show up as a
// blocked chat or a changed name.
TEST_F(State, AParticipantsLoadLeavesTheCurrentContactAlone) {
    auto conversation = Open(kZhang);
    core.FindContact(kWang)->blacklistId = 9;
    const int32_t dialog = [&] {
        // Opening a window does not yet open a core conversation, so this has to run first;
        // otherwise there is no dialog to query and no id for the participant message.
        conversation->InitConversationHandle();
        return ZqQueryCurrentDialog(1, conversation->GetConversationId());
    }();
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kWang);
    // The blocked participant's record did not make the chat blocked.
    EXPECT_FALSE(Data(conversation).IsBlocked());
    EXPECT_EQ(Data(conversation).GetContactName(), L"张三");
}

// The participant gets a row in the list first and the picture arrives afterwards, so the update
// has to find the existing node by contact and change its image there.
TEST_F(State, ALatePortraitReachesItsNode) {
    auto conversation = Open(kZhang);
    conversation->InitConversationHandle();
    const int32_t dialog = ZqQueryCurrentDialog(1, conversation->GetConversationId());
    Participant(PARTICIPANT_ENTERED_MSG, dialog, kLi);
    ns_quillo_ui::itree* list = Page(conversation).participant_list();
    ASSERT_TRUE(list);
    HTREEITEM node = Data(conversation).ParticipantNode(kLi);
    ASSERT_TRUE(node);
    int before = 0, image = 0, selected = 0;
    // The old index is read before the portrait is delivered, as the comparison below needs a
    // value to differ from.
    list->get_item_images(node, &before, &selected);
    auto portrait = std::make_shared<CImage>();
    ASSERT_TRUE(portrait->Create(32, 32, 32));
    Data(conversation).OnParticipantPortraitChanged(kLi, portrait);
    list->get_item_images(node, &image, &selected);
    EXPECT_GE(image, 0);
    EXPECT_NE(image, before);
    // Both indexes must point to the new picture, or the row would show another image once
    // selected.
    EXPECT_EQ(selected, image);
}

}  // namespace
}  // namespace quillo::test
