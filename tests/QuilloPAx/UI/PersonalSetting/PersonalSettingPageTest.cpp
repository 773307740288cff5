// The personal settings window on the fake core through the settings store: the tab list, the Apply state, the
// message tab's settings, deletion and folder, the window's end under an open box, and how the tabs look (PNG).
#include "tests/QuilloPAx/UI/PersonalSetting/SettingsWindowFixture.h"

namespace quillo::test {
namespace {

class PersonalSettingPage : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        cleared = MsgMgr::Connect(HISTORY_CLEARED_MSG, [this](unsigned long, boost::any) { ++clearedNotices; }, -1);
    }
    static bool Visible(ns_quillo_ui::icontrol* c) {
        for (; c; c = c->get_parent())
            if (!c->is_visible()) return false;
        return true;
    }
    // Which tab shows: 0 basic, 1 security, 2 messages, 3 states, -1 none.
    int ShownTab(personal_setting_page& w) {
        const bool shown[4] = {Visible(w.basic_tab().control(115)), Visible(w.security_tab().control(205)),
                               Visible(w.message_tab().control(305)), Visible(w.state_tab().control(414))};
        int which = -1;
        for (int i = 0; i < 4; ++i)
            if (shown[i]) {
                EXPECT_EQ(which, -1) << "two tabs show";
                which = i;
            }
        return which;
    }
    void ClickRow(personal_setting_page& w, int row) {
        const RECT r = qquilloui::ScreenRect(w.control(personal_setting_page::kTabList));
        input.Click(r.left + 40, r.top + row * personal_setting_page::kTabRowHeight + 14);
        InputScript::Pump();
    }

    boost::signals2::scoped_connection cleared;
    int clearedNotices = 0;
};

TEST_F(PersonalSettingPage, OpensAtTheAskedTabAndTheListSwitchesTabs) {
    personal_setting_page& w = Open(2);
    EXPECT_EQ(w.control(personal_setting_page::kTabList)->get_value(), 2);
    EXPECT_EQ(ShownTab(w), 2);
    EXPECT_TRUE(w.apply_disabled()) << "filling the tabs leaves nothing unsaved";
    const QImage messages = Grab(w.window());
    PixelProbe(messages).Save("personal_setting_messages");

    struct Case {
        int row, shown;
    } cases[] = {{1, 1}, {0, 0}, {2, 2}, {3, 3}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ClickRow(w, c.row);
        EXPECT_EQ(w.control(personal_setting_page::kTabList)->get_value(), c.row);
        EXPECT_EQ(ShownTab(w), c.shown);
    }
    PixelProbe(Grab(w.window())).Save("personal_setting_security");
    int handled = 0;
    w.on_event(ns_quillo_ui::kEventTabChanged, 7, 7, handled, w.control(personal_setting_page::kTabList));
    EXPECT_EQ(ShownTab(w), -1) << "a number outside the list hides every tab";

    // A second request raises the open window and keeps its tab; another number opens a new one at tab 0.
    Settings::Instance().ShowPage(2);
    EXPECT_EQ(Current(), &w);
    EXPECT_EQ(w.control(personal_setting_page::kTabList)->get_value(), 1);
    w.destroy_window();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Open(9).control(personal_setting_page::kTabList)->get_value(), 0);
}

TEST_F(PersonalSettingPage, ApplyMarksUnsavedEditsAndOnlyAGoodSaveGreysIt) {
    personal_setting_page& w = Open(1);
    // OK with nothing changed closes and sends nothing.
    core.ClearLines();
    Click(w.control(personal_setting_page::kOk));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(core.Count(L"ZqSetPersonalInfo"), 0u);

    personal_setting_page& again = Open(1);
    Click(again.security_tab().control(207));
    InputScript::Pump();
    EXPECT_FALSE(again.apply_disabled()) << "a radio's change enables Apply";
    core.SetResult("ZqSetPersonalInfo", -2);
    Click(again.control(personal_setting_page::kApply));
    InputScript::Pump();
    EXPECT_FALSE(again.apply_disabled()) << "a refused save leaves the edits unsaved";
    ASSERT_FALSE(boxes.empty());
    core.SetResult("ZqSetPersonalInfo", 0);
    core.personalUpdates.clear();
    Click(again.control(personal_setting_page::kApply));
    InputScript::Pump();
    EXPECT_TRUE(again.apply_disabled());
    ASSERT_EQ(core.personalUpdates.size(), 1u);
    EXPECT_EQ(core.personalUpdates[0].permission.buddy, 0);
    EXPECT_EQ(core.personalUpdates[0].permission.contact, 1) << "what the user did not touch stays";

    // The folder goes into the edit and is stored only by a save.
    const std::wstring folder = (installDir / "received").wstring();
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& request) {
        EXPECT_EQ(request.kind, qwin32::StandardDialogRequest::Kind::Folder);
        return qwin32::StandardDialogAnswer{true, {folder}};
    });
    ClickRow(again, 2);
    Click(again.message_tab().control(311));
    InputScript::Pump();
    EXPECT_EQ(again.file_folder(), folder);
    EXPECT_NE(Settings::GetFileTransferPath(), folder);
    Click(again.control(personal_setting_page::kOk));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Settings::GetFileTransferPath(), folder);
}

TEST_F(PersonalSettingPage, HistorySettingsApplyAtTheClickAndARefusalPutsThemBack) {
    struct Case {
        uint8_t save, latest;
        int click;
        int32_t refusal;
        const wchar_t* call;
        bool saveTicked, latestTicked, latestEnabled;
    } cases[] = {
        {1, 1, 305, 0, L"ZqUpdateLocalConfig(1, 2, 0)", false, false, false},
        {0, 1, 305, 0, L"ZqUpdateLocalConfig(1, 2, 256)", true, true, true},
        {1, 0, 306, 0, L"ZqUpdateLocalConfig(1, 4, 65536)", true, true, true},
        {1, 1, 306, 0, L"ZqUpdateLocalConfig(1, 4, 0)", true, false, true},
        {1, 1, 305, -2, L"ZqUpdateLocalConfig(1, 2, 0)", true, true, true},
        {1, 0, 306, -2, L"ZqUpdateLocalConfig(1, 4, 65536)", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.save << c.latest << " click " << c.click << " result " << c.refusal);
        core.saveHistory = c.save;
        core.showLatest = c.latest;
        core.SetResult("ZqUpdateLocalConfig", c.refusal);
        personal_setting_page& w = Open(2);
        core.ClearLines();
        Click(w.message_tab().control(c.click));
        InputScript::Pump();
        EXPECT_EQ(core.Count(L"ZqUpdateLocalConfig"), 1u);
        EXPECT_EQ(core.Count(c.call), 1u);
        EXPECT_EQ(Ticked(w.message_tab().control(305)), c.saveTicked);
        EXPECT_EQ(Ticked(w.message_tab().control(306)), c.latestTicked);
        EXPECT_EQ(w.message_tab().control(306)->is_enabled(), c.latestEnabled);
        w.destroy_window();
    }
}

TEST_F(PersonalSettingPage, DeletingTheHistoryAsksAndAnnouncesOnlyADoneDeletion) {
    struct Case {
        int answer;
        int32_t refusal;
        size_t clears, boxCount;
        int notices;
    } cases[] = {{2, 0, 0, 1, 0}, {1, 0, 1, 1, 1}, {1, -2, 1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " " << c.refusal);
        personal_setting_page& w = Open(2);
        answer = c.answer;
        boxes.clear();
        clearedNotices = 0;
        core.SetResult("ZqClearHistoryMessage:0x7fffffff", c.refusal);
        core.ClearLines();
        Click(w.message_tab().control(307));
        InputScript::Pump();
        EXPECT_EQ(core.Count(L"ZqClearHistoryMessage(1, 0x7fffffff)"), c.clears);
        ASSERT_EQ(boxes.size(), c.boxCount);
        EXPECT_EQ(boxes[0], L"确认要删除所有联系人的历史记录吗？");
        if (c.boxCount > 1) {
            EXPECT_EQ(boxes[1], L"删除历史记录失败!");
        }
        EXPECT_EQ(clearedNotices, c.notices);
        w.destroy_window();
    }
}

TEST_F(PersonalSettingPage, LogoutUnderAnOpenBoxEndsTheWindowAfterTheBoxReturns) {
    personal_setting_page& w = Open(2);
    answer = 1;
    onBox = [] { Settings::Instance().Reset(LOGOUT_MSG, boost::any()); };
    core.ClearLines();
    Click(w.message_tab().control(307));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(core.Count(L"ZqClearHistoryMessage"), 0u) << "the handler whose window went returns at once";
    EXPECT_EQ(clearedNotices, 0);
    EXPECT_TRUE(Settings::Instance().Tree().empty());
}

}  // namespace
}  // namespace quillo::test
