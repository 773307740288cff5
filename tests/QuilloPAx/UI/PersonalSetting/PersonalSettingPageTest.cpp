// The personal settings window on the fake core through the settings store: the tab list, the Apply state, the
// message tab's settings, deletion and folder, the window's end under an open box, and how the tabs look (PNG).
#include "tests/QuilloPAx/UI/PersonalSetting/SettingsWindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>

#include "PortraitController.h"

namespace quillo::test {
namespace {

// Adds to the shared window fixture a count of history-cleared notices and helpers that find the
// visible tab, press Apply and click list rows. A test opens a window, drives it with clicks or
// direct events, pumps the pending events, then compares the controls with what the fake core
// recorded. A reference to a window must not be used after an OK, a logout or destroy_window() has
// ended it.
class PersonalSettingPage : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        // The lambda holds this, so the connection is kept in a scoped_connection member, which
        // disconnects when the fixture is destroyed.
        cleared = MsgMgr::Connect(HISTORY_CLEARED_MSG, [this](unsigned long, boost::any) { ++clearedNotices; }, -1);
    }
    // Climbs from the control to the root and fails at the first hidden ancestor, so a control
    // whose own flag is set still counts as hidden inside a hidden tab. A null control counts as
    // visible.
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
        // The loop goes on after the first hit so that a second visible tab fails the test instead
        // of passing unseen.
        for (int i = 0; i < 4; ++i)
            if (shown[i]) {
                EXPECT_EQ(which, -1) << "two tabs show";
                which = i;
            }
        return which;
    }
    // Presses Apply, which a good save greys; the buddy and contact permissions of the one record sent.
    using Permissions = std::pair<int32_t, int32_t>;
    // Returns the buddy permission first and the contact permission second. The recorded updates
    // are cleared before the click, so the count covers this press alone.
    Permissions Apply(personal_setting_page& w) {
        core.personalUpdates.clear();
        Click(w.control(personal_setting_page::kApply));
        InputScript::Pump();
        EXPECT_TRUE(w.apply_disabled());
        EXPECT_EQ(core.personalUpdates.size(), 1u);
        // ASSERT_EQ cannot be used in a function that returns a value. The early return avoids
        // reading an empty vector, and {-1, -1} also fails the caller's comparison.
        if (core.personalUpdates.size() != 1) return {-1, -1};
        return {core.personalUpdates[0].permission.buddy, core.personalUpdates[0].permission.contact};
    }
    // Clicks 40 pixels in from the left and 14 pixels below the row's top edge. Row 2, for
    // example, is hit at two row heights plus 14 below the top of the list.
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
    // The folder shown in place of the test's own, which differs between runs.
    w.set_file_folder(L"/home/xiaoming/接收的文件");
    // Greys Apply whatever setting the folder did to it, so the picture does not depend on that.
    w.set_apply_disabled(true);
    ExpectMatchesReference(Grab(w.window()), "personal_setting_messages");

    // The last case goes back to row 1. The security picture and the later check that the open
    // window still has list value 1 both depend on it.
    struct Case {
        int row, shown;
    } cases[] = {{1, 1}, {0, 0}, {2, 2}, {3, 3}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ClickRow(w, c.row);
        EXPECT_EQ(w.control(personal_setting_page::kTabList)->get_value(), c.row);
        EXPECT_EQ(ShownTab(w), c.shown);
    }
    ExpectMatchesReference(Grab(w.window()), "personal_setting_security");
    int handled = 0;
    // Sends the tab event straight to the window with a number that has no tab. The list itself is
    // not touched, so its value stays 1 for the checks below.
    w.on_event(ns_quillo_ui::kEventTabChanged, 7, 7, handled, w.control(personal_setting_page::kTabList));
    EXPECT_EQ(ShownTab(w), -1) << "a number outside the list hides every tab";

    // A second request raises the open window and keeps its tab; another number opens a new one at tab 0.
    Settings::Instance().ShowPage(2);
    EXPECT_EQ(Current(), &w);
    EXPECT_EQ(w.control(personal_setting_page::kTabList)->get_value(), 1);
    // The window has to go first: while one is open, a request for another tab only raises it.
    // From here on w refers to a dead window.
    w.destroy_window();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Open(9).control(personal_setting_page::kTabList)->get_value(), 0);
}

// Follows Apply through an unchanged OK, a refused save, a good save and a folder picked in the
// standard dialog, which OK then stores.
TEST_F(PersonalSettingPage, ApplyMarksUnsavedEditsAndOnlyAGoodSaveGreysIt) {
    personal_setting_page& w = Open(1);
    // OK with nothing changed closes and sends nothing.
    core.ClearLines();
    Click(w.control(personal_setting_page::kOk));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(core.Count(L"ZqSetPersonalInfo"), 0u);

    // A new reference is needed because OK has ended the first window.
    personal_setting_page& again = Open(1);
    Click(again.security_tab().control(207));
    InputScript::Pump();
    EXPECT_FALSE(again.apply_disabled()) << "a radio's change enables Apply";
    // The refusal stays in force until the result is set back to 0 below, so the same edit is
    // first refused and then saved.
    core.SetResult("ZqSetPersonalInfo", -2);
    Click(again.control(personal_setting_page::kApply));
    InputScript::Pump();
    EXPECT_FALSE(again.apply_disabled()) << "a refused save leaves the edits unsaved";
    ASSERT_FALSE(boxes.empty());
    core.SetResult("ZqSetPersonalInfo", 0);
    EXPECT_EQ(Apply(again), (Permissions{0, 1})) << "what the user did not touch stays";

    // The folder goes into the edit, which shows its end, and is stored only by a save.
    const std::wstring folder = (installDir / "received").wstring() + L"/二零一零年六月十五日收到的文件和图片";
    // Answers in place of the user with the folder above, and checks that a folder was asked for
    // and not a file.
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& request) {
        EXPECT_EQ(request.kind, qwin32::StandardDialogRequest::Kind::Folder);
        return qwin32::StandardDialogAnswer{true, {folder}};
    });
    ClickRow(again, 2);
    Click(again.message_tab().control(311));
    InputScript::Pump();
    EXPECT_EQ(again.file_folder(), folder);
    Grab(again.window());  // laid out and painted as the user sees it
    QLineEdit* edit = nullptr;
    // Looks for the native edit by its text among all widgets of the application. Hidden edits are
    // passed over, as one of them could hold the same text.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* e = qobject_cast<QLineEdit*>(widget); e && e->isVisible() && e->text() == QString::fromStdWString(folder))
            edit = e;
    ASSERT_TRUE(edit);
    EXPECT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width()) << "longer than the edit";
    EXPECT_EQ(edit->cursorPosition(), edit->text().size()) << "the caret after the last character";
    // A caret position at the end does not show that the view has scrolled there. The caret's
    // rectangle lying inside the edit does.
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(edit->rect().contains(caret.topLeft())) << "scrolled to the end: caret at " << caret.x();
    EXPECT_FALSE(again.apply_disabled()) << "a picked folder is an unsaved edit, which OK saves";
    // The store must still hold the old path here, or the equality after OK would not show that OK
    // did the saving.
    EXPECT_NE(Settings::GetFileTransferPath(), folder);
    Click(again.control(personal_setting_page::kOk));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Settings::GetFileTransferPath(), folder);
}

// Gives the core two permissions that no control can display, then saves after one edit of each
// kind and expects both values back unchanged.
TEST_F(PersonalSettingPage, EachKindOfEditEnablesApplyAndASaveKeepsPermissionsTheTabCannotShow) {
    core.globalPermission = _ZqGlobalPermission{1, 0, 0, 0, 2, 3, 5};  // contact 3 and buddy 5: no control shows them
    personal_setting_page& w = Open(0);
    // The user's own portrait arriving leaves Apply as it was, grey or not.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A small one-coloured picture encoded in memory. The portrait arguments below point into this
    // byte array, which therefore has to outlive the call.
    QImage face(24, 24, QImage::Format_RGB32);
    face.fill(qRgb(200, 30, 30));
    ASSERT_TRUE(face.save(&buffer, "PNG"));
    // Incremented before use, so the two rounds carry 71 and 72 and no number is repeated.
    int32_t crc = 70;
    for (bool disabled : {true, false}) {
        w.set_apply_disabled(disabled);
        const QImage before = Grab(w.window());
        const _ZqPortraitChangedArgs args{0, ++crc, static_cast<int32_t>(png.size()),
                                          reinterpret_cast<const uint8_t*>(png.constData())};
        CPortraitController::Instance().OnMyPortraitChanged(&args);
        InputScript::Pump();
        EXPECT_EQ(w.apply_disabled(), disabled);
        // Compared only in the first round. In the second the same red face is already on show, so
        // the picture need not change.
        if (disabled) {
            EXPECT_NE(Grab(w.window()), before) << "the portrait shows";
        }
    }
    // The last round left Apply enabled, and each case below asserts that it starts grey.
    w.set_apply_disabled(true);
    struct Case {
        const char* kind;
        int tab;
        std::function<void()> edit;
    } cases[] = {
        {"an edit", 0, [&] { Type(w.basic_tab().control(134), L"1981"); }},
        {"a combo", 0, [&] { Type(w.basic_tab().control(163), L"O型"); }},
        {"a spin", 0, [&] { Type(w.basic_tab().control(30001), L"31"); }},
        {"a rich edit", 0,
         [&] {
             w.basic_tab().nickname_editor().InsertHtml(L"明", false);
             InputScript::Pump();
         }},
        {"a check box", 3,
         [&] {
             Click(w.state_tab().control(406));
             InputScript::Pump();
         }},
        {"a number", 3, [&] { Type(w.state_tab().control(30411), L"20"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        w.show_tab(c.tab);
        // Holds for the first case through the line before the table, and for later ones because
        // Apply() has just saved and greyed the button. An edit after a failed save would prove
        // nothing, so the test stops here.
        ASSERT_TRUE(w.apply_disabled());
        c.edit();
        EXPECT_FALSE(w.apply_disabled());
        // Buddy comes first in the pair, so the core's contact 3 and buddy 5 are expected as {5,
        // 3}.
        EXPECT_EQ(Apply(w), (Permissions{5, 3}));
    }
}

// These two check boxes do not wait for Apply: each click sends one call at once, and the ticks
// follow its result.
TEST_F(PersonalSettingPage, HistorySettingsApplyAtTheClickAndARefusalPutsThemBack) {
    // A row gives the stored flags, the box clicked, the core's result, the exact call expected
    // and the state afterwards. In row one, unticking 305 also unticks and disables 306. In row
    // two, 305 is ticked again with the latest flag still stored as 1, so 306 comes back ticked
    // and enabled. The last two rows repeat clicks with result -2 and end as they began.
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
        // The core is prepared before Open so that the new window fills its boxes from these
        // values. The recorded lines are cleared after it, so only the click is counted.
        core.saveHistory = c.save;
        core.showLatest = c.latest;
        core.SetResult("ZqUpdateLocalConfig", c.refusal);
        personal_setting_page& w = Open(2);
        core.ClearLines();
        Click(w.message_tab().control(c.click));
        InputScript::Pump();
        // The count by name rules out a second call with other arguments, and the count by full
        // text checks the arguments.
        EXPECT_EQ(core.Count(L"ZqUpdateLocalConfig"), 1u);
        EXPECT_EQ(core.Count(c.call), 1u);
        EXPECT_EQ(Ticked(w.message_tab().control(305)), c.saveTicked);
        EXPECT_EQ(Ticked(w.message_tab().control(306)), c.latestTicked);
        EXPECT_EQ(w.message_tab().control(306)->is_enabled(), c.latestEnabled);
        // Without this the next Open would find the window still there, filled from the previous
        // case.
        w.destroy_window();
    }
}

TEST_F(PersonalSettingPage, DeletingTheHistoryAsksAndAnnouncesOnlyADoneDeletion) {
    // Answer 2 declines and 1 agrees. Declining gives one box and no call, agreeing gives one call
    // and one notice, and a refused deletion gives one call, a second box and no notice.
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
        // Stops the test on a wrong count, because boxes is indexed next.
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
    // Agrees to the deletion, so only the end of the window can keep the call from being made.
    // With a refusal the zero count below would prove nothing.
    answer = 1;
    // Runs while the question is open, so the logout arrives with the click handler still on the
    // stack. After the click, w must not be touched and the test asks Current() instead.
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
