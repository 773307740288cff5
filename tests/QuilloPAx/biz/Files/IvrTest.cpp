// Voice-chat invitations on the fake core: the inviter alone (no panel, the layout's height), three participants
// (the panel at 444 pixels, the buttons moved, a row each, a stranger's name arriving later), the state texts,
// a second participants event, answering once by button or by closing, and completions after the window went.
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/biz/Ivr/IvrHandler.h"
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

// Adds to the chat fixture what voice-chat tests need: a service number in the configuration, a
// stranger without a nickname, and helpers that play the core's reports to the handler. The
// handler is one instance for the whole process, so TearDown undoes what a test left in it.
class Ivr : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        // The telephone number in the invitation text that the first test expects begins with this
        // value, so it must be set before an invitation is reported.
        CConfigManager::Instance().SetString(ivr::CIvrHandler::kSection, ivr::CIvrHandler::kServiceNumberKey,
                                             L"12590", false);
        // With no nickname the stranger's row first shows the text 陌生人, which leaves a visible
        // change for the answer that brings a name.
        core.FindContact(kStranger)->nickname = L"";
    }
    void TearDown() override {
        // Windows still open are dropped while the base fixture stands, and they don't carry over
        // into the next test.
        handler().Clear();
        CConfigManager::Instance().SetString(ivr::CIvrHandler::kSection, ivr::CIvrHandler::kServiceNumberKey, L"",
                                             false);
        ChatTest::TearDown();
    }
    static ivr::CIvrHandler& handler() { return ivr::CIvrHandler::Instance(); }
    // The core reports the participants of a voice chat that Zhang invites to.
    int32_t Invite(std::vector<int32_t> others, int32_t conversation = 0) {
        // Zhang comes first as the inviter. Invite({kLi, kStranger}) therefore reports three
        // participants and leads to two rows, since the inviter gets none.
        std::vector<int32_t> ids{kZhang};
        ids.insert(ids.end(), others.begin(), others.end());
        // 0 opens a new conversation in the core; another value repeats the report for a
        // conversation that already has its window.
        if (conversation == 0) conversation = core.OpenIvrIncoming(ids);
        handler().OnIvrParticipants(1, _ZqIvrParticipantsArgs{conversation, ids.data(),
                                                              static_cast<int32_t>(ids.size())});
        return conversation;
    }
    // Finds the dialog the core keeps for one contact within a conversation; 0 when the contact
    // has none there.
    int32_t DialogOf(int32_t conversation, int32_t contact) {
        for (const auto& [dialog, who] : core.ivrConversations[conversation])
            if (who == contact) return dialog;
        return 0;
    }
    void State(int32_t conversation, int32_t contact, int32_t state) {
        handler().OnIvrDialogChanged(1, _ZqIvrDialogArgs{DialogOf(conversation, contact), contact, state});
    }
    static int Height(ivr::CIvrFrmImpl* w) {
        RECT r{};
        GetWindowRect(w->window()->get_hwnd(), &r);
        return r.bottom - r.top;
    }
    static RECT Rect(icontrol* c) {
        RECT r{};
        c->get_rect(r);
        return r;
    }
    // Fires the command event from the control itself, so the test needs no cursor position and no
    // mouse input.
    static void Click(icontrol* c) { c->get_event_source()->fire(ns_quillo_ui::kEventCommand, c->get_id(), 0); }
};

TEST_F(Ivr, TheInviterAloneShowsNoPanel) {
    const int32_t conversation = Invite({});
    ivr::CIvrFrmImpl* w = handler().FindWindow(conversation);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->control(ivr_page::kInvitation)->get_text(),
              L"张三正向您发起手机语聊，请稍候接听来自12590360000101的电话");
    EXPECT_FALSE(w->control(ivr_page::kPanel)->is_visible());
    EXPECT_EQ(Height(w), 200);
    EXPECT_TRUE(w->rows().empty());
    ExpectMatchesReference(Grab(w->window()), "ivr_inviter");
}

TEST_F(Ivr, ParticipantsGetThePanelAndAStrangerItsNameLater) {
    const int32_t conversation = Invite({kLi, kStranger});
    ivr::CIvrFrmImpl* w = handler().FindWindow(conversation);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->control(ivr_page::kPanel)->is_visible());
    EXPECT_EQ(Height(w), ivr_page::kPanelHeight);
    const RECT accept = Rect(w->control(ivr_page::kAccept)), refuse = Rect(w->control(ivr_page::kRefuse));
    EXPECT_TRUE(EqualRect(&accept, &ivr_page::kAcceptWithPanel));
    EXPECT_TRUE(EqualRect(&refuse, &ivr_page::kRefuseWithPanel));
    ASSERT_EQ(w->rows().size(), 2u);
    EXPECT_EQ(w->rows()[0].name, L"李四");
    EXPECT_EQ(w->rows()[1].name, L"陌生人");
    EXPECT_EQ(w->control(ivr_page::kList)->get_tree()->get_count(), 2);
    ExpectMatchesReference(Grab(w->window()), "ivr_participants");

    core.FindContact(kStranger)->nickname = L"路人甲";
    // Answers the contact query that is still waiting. The row then changes in place, without a
    // new participants report.
    EXPECT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    EXPECT_EQ(w->rows()[1].name, L"路人甲");

    // A second report rebuilds the rows; a contact still listed keeps its state.
    State(conversation, kLi, 2);
    // The rows go from Li and the stranger to Li and Wang. Li keeps the text of state 2, while
    // Wang starts with the text of a new row, which differs from it.
    Invite({kLi, kWang}, conversation);
    ASSERT_EQ(w->rows().size(), 2u);
    EXPECT_EQ(w->rows()[0].state, L"对方接受邀请");
    EXPECT_EQ(w->rows()[1].contact, kWang);
    EXPECT_EQ(w->rows()[1].state, L"接受邀请");
}

TEST_F(Ivr, StatesShowTheirTextsAndTheInvitersCancelHidesAccept) {
    const int32_t conversation = Invite({kLi});
    ivr::CIvrFrmImpl* w = handler().FindWindow(conversation);
    const struct {
        int32_t state;
        std::wstring text;
    } cases[] = {{2, L"对方接受邀请"}, {3, L"李四已经取消了对话邀请"}, {4, L"谢绝邀请"}, {5, L"邀请超时"},
                 {7, L"未知错误"}};
    // The same row passes through the states in turn, so each text must replace the one before it.
    for (const auto& c : cases) {
        State(conversation, kLi, c.state);
        EXPECT_EQ(w->rows()[0].state, c.text);
    }
    // The inviter has no row, so his state 3 goes to the invitation text and takes the accept
    // button away.
    State(conversation, kZhang, 3);
    EXPECT_EQ(w->control(ivr_page::kInvitation)->get_text(), L"张三已经取消了对话邀请");
    EXPECT_FALSE(w->control(ivr_page::kAccept)->is_visible());
    // A state of a voice chat without a window changes nothing.
    handler().OnIvrDialogChanged(1, _ZqIvrDialogArgs{999, kLi, 2});
}

TEST_F(Ivr, AnsweredOnceByAcceptOrByClosing) {
    const int32_t accepted = Invite({});
    core.ClearLines();
    Click(handler().FindWindow(accepted)->control(ivr_page::kAccept));
    PumpOnce();
    // Accepting also closes the window. The list holds the accept call alone, which shows that
    // this closing does not send a second answer.
    EXPECT_EQ(Calls({L"ZqAcceptIvrInvite", L"ZqCloseIvrConversation"}),
              std::vector<std::wstring>{L"ZqAcceptIvrInvite(1, " + std::to_wstring(accepted) + L")"});
    EXPECT_EQ(handler().WindowCount(), 0u);

    const int32_t closed = Invite({kStranger});
    // The handle is read before the window is destroyed, because afterwards there is no window
    // object to ask for it.
    HWND window = handler().FindWindow(closed)->window()->get_hwnd();
    core.ClearLines();
    get_factory(nullptr)->destroy_window(handler().FindWindow(closed)->window(), ns_quillo_ui::kDestroyNow);
    PumpOnce();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Calls({L"ZqAcceptIvrInvite", L"ZqCloseIvrConversation"}),
              std::vector<std::wstring>{L"ZqCloseIvrConversation(1, " + std::to_wstring(closed) + L")"});
    EXPECT_EQ(handler().WindowCount(), 0u);
    // The stranger's information arrives after the window went: nothing happens.
    core.ClearLines();
    // True means that the query was still waiting when the window went, so its answer really does
    // arrive late.
    EXPECT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    EXPECT_EQ(core.Count(L"ZqQueryContactCatalog"), 0u);
}

TEST_F(Ivr, ParticipantCountsFromTheCoreAreBounded) {
    // Zhang followed by 199 entries for Li, more than the handler takes.
    std::vector<int32_t> many(200, kLi);
    many[0] = kZhang;
    const int32_t conversation = core.OpenIvrIncoming({kZhang});
    handler().OnIvrParticipants(1, _ZqIvrParticipantsArgs{conversation, many.data(), 200});
    // The limit counts the inviter as well, who has no row, hence one less than kMaxParticipants.
    EXPECT_EQ(handler().FindWindow(conversation)->rows().size(), size_t(ivr::CIvrHandler::kMaxParticipants - 1));
    // A negative count is taken as no participants: the rows of the report before it go and the
    // array is not read.
    handler().OnIvrParticipants(1, _ZqIvrParticipantsArgs{conversation, many.data(), -5});
    EXPECT_TRUE(handler().FindWindow(conversation)->rows().empty());
}

}  // namespace
}  // namespace quillo::test
