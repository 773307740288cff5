// The settings window's basic tab on the fake core through the settings store, on 15 June 2010: the fields shown
// from the store, the birthday rules on the user's edits, what OK and Apply refuse, what a save sends, and how
// the tab looks (PNG).
#include "tests/QuilloPAx/UI/PersonalSetting/SettingsWindowFixture.h"

namespace quillo::test {
namespace {

class PersonalBasicTab : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        window = &Open(0);
    }
    personal_basic_setting_page& tab() { return window->basic_tab(); }
    std::wstring Text(int id) { return tab().control(id)->get_text(); }
    void Fields(const std::wstring& year, const std::wstring& month, const std::wstring& day) {
        Type(tab().control(134), year);
        Type(tab().control(136), month);
        Type(tab().control(138), day);
    }

    personal_setting_page* window = nullptr;
};

TEST_F(PersonalBasicTab, ShowsTheStoredProfile) {
    EXPECT_EQ(Text(115), L"360000001");
    EXPECT_EQ(tab().nickname_text(), L"小红");
    EXPECT_EQ(Text(134), L"1980");
    EXPECT_EQ(Text(136), L"7");
    EXPECT_EQ(Text(138), L"1");
    EXPECT_EQ(Text(30001), L"29") << "the birthday has not come yet on 15 June";
    EXPECT_EQ(Text(153), L"猴");
    EXPECT_EQ(Text(155), L"巨蟹座");
    EXPECT_EQ(Text(161), L"女");
    EXPECT_EQ(Text(163), L"A型");
    EXPECT_EQ(Text(132), L"对所有人公开");
    EXPECT_EQ(Text(1101), L"30");
    EXPECT_TRUE(tab().control(190)->is_visible()) << "level 0";
    EXPECT_TRUE(window->apply_disabled());
    PixelProbe(Grab(window->window())).Save("personal_setting_basic");
}

TEST_F(PersonalBasicTab, BirthdayFieldsFollowTheUsersEdits) {
    struct Case {
        const wchar_t *year, *month, *day;  // typed in this order (null: left alone)
        const wchar_t *shownYear, *shownMonth, *shownDay, *age;
    } cases[] = {
        {L"1980", L"6", L"1", L"1980", L"6", L"1", L"30"},
        {L"1980", L"1", L"31", L"1980", L"1", L"31", L"30"},
        {nullptr, L"2", nullptr, L"1980", L"2", L"1", L"30"},      // 31 February becomes the 1st
        {nullptr, L"1", L"29", L"1980", L"1", L"29", L"30"},
        {nullptr, L"2", nullptr, L"1980", L"2", L"29", L"30"},     // a leap year keeps the 29th
        {L"1981", L"1", L"29", L"1981", L"1", L"29", L"29"},
        {nullptr, L"2", nullptr, L"1981", L"2", L"1", L"29"},      // not in a common year
        {nullptr, L"", nullptr, L"1981", L"", L"", L"29"},         // month and day are cleared together
        {nullptr, nullptr, L"5", L"1981", L"1", L"5", L"29"},
        {nullptr, nullptr, L"", L"1981", L"", L"", L"29"},
        {L"", nullptr, nullptr, L"", L"", L"", L""},                // no year: no age
        {L"2010", nullptr, nullptr, L"2010", L"", L"", L""},        // age 0 shows nothing
        {L"19x0", nullptr, nullptr, L"19x0", L"", L"", L""},        // a malformed number stops the handler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.year ? c.year : L"-") << "/" << (c.month ? c.month : L"-") << "/"
                                        << (c.day ? c.day : L"-"));
        if (c.year) Type(tab().control(134), c.year);
        if (c.month) Type(tab().control(136), c.month);
        if (c.day) Type(tab().control(138), c.day);
        EXPECT_EQ(Text(134), c.shownYear);
        EXPECT_EQ(Text(136), c.shownMonth);
        EXPECT_EQ(Text(138), c.shownDay);
        EXPECT_EQ(Text(30001), c.age);
    }
    // The age sets the year for the birthday's month and day.
    Fields(L"1980", L"7", L"1");
    Type(tab().control(30001), L"30");
    EXPECT_EQ(Text(134), L"1979");
    Type(tab().control(30001), L"");
    EXPECT_EQ(Text(134), L"");
}

TEST_F(PersonalBasicTab, OkAndApplyRefuseInputThatCannotBeSaved) {
    struct Case {
        const wchar_t* nickname;
        const wchar_t *year, *month, *day;
        bool saved;
    } cases[] = {
        {L" \t ", L"1980", L"7", L"1", false},
        {L"小明", L"2010", L"7", L"1", false},   // age 0
        {L"小明", L"1910", L"7", L"1", false},   // age 100
        {L"小明", L"1980", L"2", L"29", true},   // a leap year's 29 February
        {L"小明", L"", L"", L"", true},          // no birthday: saved as 1900
        {L"  小红 ", L"1980", L"7", L"1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        CZqRichEdit::ClearWindowText(tab().nickname_editor().m_hWnd);
        tab().nickname_editor().InsertHtml(c.nickname, false);
        Fields(c.year, c.month, c.day);
        core.personalUpdates.clear();
        window->set_apply_disabled(false);
        window->on_apply();
        InputScript::Pump();
        EXPECT_EQ(core.personalUpdates.size(), c.saved ? 1u : 0u);
        EXPECT_EQ(window->apply_disabled(), c.saved);
        if (!c.saved) {
            EXPECT_NE(window->last_balloon(), nullptr);
        }
    }
    ASSERT_FALSE(core.personalUpdates.empty());
    EXPECT_EQ(core.personalUpdates.back().nickname, L"小红") << "trimmed of its blanks";
}

TEST_F(PersonalBasicTab, TheChooserClosedWithoutAChoiceChangesNothingAndALogoutUnderItEndsTheWindow) {
    int opened = 0;
    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"groupface") == std::wstring::npos) return;
        ++opened;
        w->close();
    };
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(window->apply_disabled());
    EXPECT_EQ(window->new_portrait_path(), L"");

    onDialog = [&](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"groupface") == std::wstring::npos) return;
        const HWND chooser = w->get_hwnd();
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        if (IsWindow(chooser)) w->close();  // unless it went with its owner
    };
    Click(tab().control(119));
    InputScript::Pump();
    EXPECT_EQ(Current(), nullptr) << "the window went, and its object after the chooser returned";
    EXPECT_TRUE(Settings::Instance().Tree().empty());
}

}  // namespace
}  // namespace quillo::test
