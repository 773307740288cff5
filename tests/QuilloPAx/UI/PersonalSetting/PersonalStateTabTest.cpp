// The settings window's state tab on the fake core through the settings store: custom states added, edited and
// deleted in their dialog, the automatic reply and idle minutes, what a save sends, and how the tab and the
// dialog look (PNG).
#include "tests/QuilloPAx/UI/PersonalSetting/SettingsWindowFixture.h"

namespace quillo::test {
namespace {

// Opens the window at the state tab and plays the user in the state dialog. Tests queue names and
// kinds in entries, press a button of the tab, and read from refused whether each dialog stayed
// open after OK.
class PersonalStateTab : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        // Set before the window opens, so the tab loads from it. The second reply is empty on
        // purpose, and index 2 picks the third, which the tab shows as number 3.
        core.awayConfig->autoReplies = {L"稍后回复", L"", L"开会中"};
        core.awayConfig->autoReplyIndex = 2;
        core.awayConfig->autoReplyEnabled = 1;
        core.awayConfig->awayOnIdle = 1;
        window = &Open(3);
        // The dialog takes the next entry's name and kind and presses OK; a refused entry stays open and is
        // cancelled.
        onDialog = [this](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            // Leaves other layouts alone, as well as a state dialog for which no entry is queued.
            if (layout.find(L"personal_state_dlg") == std::wstring::npos || entries.empty()) return;
            const auto [name, kind] = entries.front();
            entries.erase(entries.begin());
            // Taken before the fields are filled, and only once for each time a test sets shot.
            if (shot) ExpectMatchesReference(Grab(w), "personal_state_dlg");
            shot = false;
            ns_quillo_ui::icontrol* root = w->get_root();
            root->find_child(4)->set_text(name.c_str(), 1);
            // Controls 5, 6 and 7 stand for kinds 0, 1 and 2. The arguments are the state to set
            // and the state to clear, so kind 1 ticks 6 and unticks 5 and 7.
            for (int id : {5, 6, 7}) root->find_child(id)->set_state(id == 5 + kind ? 1 : 0, id == 5 + kind ? 0 : 1);
            // The handle is taken before OK because an accepted entry ends the dialog, after which
            // w may no longer be used. IsWindow on the handle then tells acceptance from refusal.
            const HWND dialog = w->get_hwnd();
            root->find_child(8)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 8, 0);
            refused.push_back(IsWindow(dialog) != 0);
            if (IsWindow(dialog)) root->find_child(9)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 9, 0);
        };
    }
    personal_state_setting_page& tab() { return window->state_tab(); }
    // Fires the button's command directly, without the mouse. For the add and edit buttons the
    // whole dialog runs inside fire, so its outcome is known on return.
    void Press(int id) {
        tab().control(id)->get_event_source()->fire(ns_quillo_ui::kEventCommand, id, 0);
        InputScript::Pump();
    }
    std::vector<std::wstring> Names() { return tab().row_names(); }

    personal_setting_page* window = nullptr;
    std::vector<std::pair<std::wstring, int>> entries;
    std::vector<bool> refused;
    bool shot = false;
};

TEST_F(PersonalStateTab, StatesAreAddedEditedAndDeletedUnderTheNameRules) {
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"开会"});
    EXPECT_FALSE(tab().control(417)->is_enabled()) << "nothing selected";
    // Blank names, the name 在线 and a name already in the list are refused. The fourth name differs
    // from 在线 only by a leading space and is accepted, so names are compared with their spaces.
    struct Case {
        std::wstring name;
        bool refused;
    } cases[] = {{L"   ", true}, {L"在线", true}, {L"开会", true}, {L" 在线", false}, {L"出差", false}};
    shot = true;  // the dialog as it opens
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entries = {{c.name, 1}};
        refused.clear();
        Press(416);
        // One result for one press shows that the dialog opened exactly once, and makes refused[0]
        // valid.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0], c.refused);
    }
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"开会", L" 在线", L"出差"}));
    EXPECT_TRUE(tab().changed());
    EXPECT_FALSE(window->apply_disabled()) << "an added state is unsaved";

    // Editing keeps the row's own name free; another row's name is refused.
    tab().control(414)->get_list()->select(0);
    // Row 0 is 开会. The first entry takes the name of another row and is refused, and the second
    // keeps its own name and changes only the kind to 2.
    entries = {{L"出差", 2}, {L"开会", 2}};
    refused.clear();
    Press(417);
    Press(417);
    EXPECT_EQ(refused, (std::vector<bool>{true, false}));
    EXPECT_EQ(tab().get_row(0).kind, 2);

    // Three rows are there already, so these two reach the limit of five and the add button goes
    // grey.
    entries = {{L"四", 0}, {L"五", 0}};
    Press(416);
    Press(416);
    EXPECT_EQ(tab().row_count(), 5);
    EXPECT_FALSE(tab().control(416)->is_enabled()) << "five rows at most";
    // 2 declines the question before a deletion and 1 agrees to it. Only the second press removes
    // a row, which frees the add button.
    answer = 2;
    Press(415);
    EXPECT_EQ(tab().row_count(), 5) << "declined";
    answer = 1;
    Press(415);
    EXPECT_EQ(tab().row_count(), 4);
    EXPECT_TRUE(tab().control(416)->is_enabled());
    ExpectMatchesReference(Grab(window->window()), "personal_setting_states");
}

TEST_F(PersonalStateTab, RepliesAndIdleMinutesFollowTheirFields) {
    EXPECT_EQ(tab().control(422)->get_text(), L"3");
    EXPECT_EQ(tab().shown_reply(), L"开会中");
    Type(tab().control(422), L"2");
    EXPECT_EQ(tab().shown_reply(), L"") << "a null reply loads empty";
    // Typed while reply 2 is chosen. Changing the number must keep this text, which is checked
    // below in autoReplies[1].
    Type(tab().control(420), L"马上回来");
    Type(tab().control(422), L"1");
    EXPECT_EQ(tab().shown_reply(), L"稍后回复");
    // Entries starting with 0 are blanked and 45 is cut to 30. A blank field is read as 1 minute,
    // and 12 passes unchanged.
    struct Case {
        const wchar_t* typed;
        const wchar_t* shown;
        int32_t saved;
    } minutes[] = {{L"0", L"", 1}, {L"07", L"", 1}, {L"45", L"30", 30}, {L"", L"", 1}, {L"12", L"12", 12}};
    for (const Case& c : minutes) {
        SCOPED_TRACE(c.typed);
        Type(tab().control(30411), c.typed);
        EXPECT_EQ(tab().control(30411)->get_text(), c.shown);
        EXPECT_EQ(tab().read_away_settings().awayOnIdleMinutes, c.saved);
    }
    const AwayStatusSettings read = tab().read_away_settings();
    EXPECT_EQ(read.autoReplies[1], L"马上回来");
    // The field shows 1 and the index counts from 0.
    EXPECT_EQ(read.autoReplyIndex, 0);

    // Index 7 has no reply behind it, so loading falls back to the first one, shown as 1.
    _ZqAwayStatusConfig outOfRange{};
    outOfRange.autoReplyIndex = 7;
    tab().load_away_settings(outOfRange);
    EXPECT_EQ(tab().control(422)->get_text(), L"1");
}

TEST_F(PersonalStateTab, AnEmptyAutomaticReplyIsRefusedAndAGoodSaveSendsTheStates) {
    Type(tab().control(422), L"2");  // the empty reply
    // Enabled by hand, so that finding it still enabled below shows the refused save did not grey
    // it.
    window->set_apply_disabled(false);
    core.customConfigUpdates.clear();
    window->on_apply();
    InputScript::Pump();
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"请填写自动回复的内容"});
    EXPECT_TRUE(core.customConfigUpdates.empty());
    EXPECT_FALSE(window->apply_disabled());

    // Reply 2 is still the chosen one, so this fills the text that was missing and the next save
    // can pass.
    Type(tab().control(420), L"在开会");
    entries = {{L"出差", 1}, {L"午休", 2}};
    Press(416);
    Press(416);
    window->on_apply();
    InputScript::Pump();
    ASSERT_EQ(core.customConfigUpdates.size(), 1u);
    const FakeZqCore::CustomConfigUpdate& sent = core.customConfigUpdates[0];
    // Rows are sent in list order, the loaded one first. Kind 1 goes out as 600 and kind 2 as 100.
    EXPECT_EQ(sent.presences, (std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}, {600, L"出差"}, {100, L"午休"}}));
    EXPECT_EQ(sent.away.autoReplyIndex, 1);
    ASSERT_GE(sent.away.autoReplies.size(), 2u);
    EXPECT_EQ(sent.away.autoReplies[1], L"在开会");
    EXPECT_EQ(sent.away.awayOnIdleMinutes, 10);
    EXPECT_TRUE(window->apply_disabled());
}

TEST_F(PersonalStateTab, ALogoutUnderTheStateDialogEndsTheWindowAfterTheDialogReturns) {
    int shown = 0;
    // Replaces the fixture's handler, so entries and refused play no part in this test.
    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"personal_state_dlg") == std::wstring::npos) return;
        ++shown;
        const HWND dialog = w->get_hwnd();
        // A valid name is filled in, so if the dialog outlived the logout, OK would have something
        // to add.
        w->get_root()->find_child(4)->set_text(L"出差", 1);
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        // The user presses OK unless the dialog went with its owner.
        if (IsWindow(dialog)) w->get_root()->find_child(8)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 8, 0);
    };
    core.ClearLines();
    // The logout happens inside this call. Afterwards window points to an object that is gone, so
    // the checks use only Current(), the store and the core.
    Press(416);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Current(), nullptr) << "the window went, and its object after the dialog returned";
    EXPECT_TRUE(Settings::Instance().Tree().empty());
    EXPECT_EQ(core.Count(L"ZqUpdateCustomConfig"), 0u);
}

}  // namespace
}  // namespace quillo::test
