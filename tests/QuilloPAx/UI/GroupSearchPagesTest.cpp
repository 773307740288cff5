// The group search wizard and its panels, the join window with and without verification and the detail
// window: steps and checks through real clicks, the dialog's view of the events, the result table and exact
// grabs.
#include "GroupPagesFixture.h"
#include "group_search_join_page.h"
#include "group_search_main_page.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

// Drives the group search windows by clicks and reads the outcome from their state, the recorded
// dialog events and grabs. The wizard owns a search panel for step 1, a result panel for step 2
// and the join pages handed to it; button 8 goes forward and button 7 back. Going forward is
// checked only in number mode, and going back keeps what was entered. The join and detail windows
// are tested alone, the latter inside its modal loop.
class GroupSearchPages : public GroupPages {
  protected:
    void Open(group_search_main_page& wizard, ns_quillo_ui::ievent_callback* dialog = nullptr) {
        ASSERT_EQ(wizard.create(ThemeFolder(), InstallLayout("group_search/group_search_main.xml"), dialog),
                  0);
        Show(Track(wizard.get_window()), 0, 0);
    }
    // The panel numbers its controls apart from the wizard: control 8 is the keyword field here
    // but the next button there.
    icontrol* Panel(group_search_main_page& wizard, int id) { return wizard.search_page()->control(id); }
};

TEST_F(GroupSearchPages, TheWizardChecksTheGroupNumberBeforeItsSecondStep) {
    group_search_main_page wizard;
    auto& dialog = Rec("dialog");
    Open(wizard, &dialog);
    HWND hwnd = wizard.get_window()->get_hwnd();
    EXPECT_FALSE(wizard.control(7)->is_visible());
    EXPECT_EQ(wizard.control(8)->get_text(), L"下一步");
    EXPECT_EQ(wizard.get_search_mode(), 1);
    ExpectMatchesReference(Grab(wizard.get_window()), "group_search_step1_keyword");

    ClickOn(Panel(wizard, 5));
    EXPECT_EQ(wizard.get_search_mode(), 2);
    EXPECT_EQ(Panel(wizard, 7)->get_text(), L"请输入要查找的群号：");
    EXPECT_TRUE(Panel(wizard, 100)->is_visible());
    for (int id : {8, 9, 10, 11}) EXPECT_FALSE(Panel(wizard, id)->is_visible()) << id;
    // Starts as true so that the false below must have been written by the call: number mode has
    // no category.
    bool valid = true;
    EXPECT_EQ(wizard.get_category_text(&valid), L"");
    EXPECT_FALSE(valid);

    struct Case {
        std::wstring number;
        const wchar_t* balloon;  // null: accepted
    };
    // Lengths just outside and just on the limits: 4 and 11 are refused, 5 and 10 pass.
    const Case cases[] = {{L"", L"群号码不能为空！"},
                          {L"1234", L"群号码必须为5-10个字符！"},
                          {L"12345", nullptr},
                          {L"1234567890", nullptr},
                          {L"12345678901", L"群号码必须为5-10个字符！"}};
    for (const Case& c : cases) {
        Panel(wizard, 100)->set_text(c.number.c_str());
        // Empties the log, so that the events read below stem from this one click.
        log.Take();
        ClickOn(wizard.control(8));
        const std::string number = RecordingCallback::Utf8(c.number);
        // The click records the step it came from even when the number is refused. The last case
        // shows it: going back had set the previous step to 2, and the refused click makes it 1
        // again.
        EXPECT_EQ(wizard.get_previous_step(), 1) << number;
        // The dialog hears the click after the page, whatever the page decided.
        EXPECT_EQ(Events(273), std::vector<std::string>{"dialog 273 8 0 8"}) << number;
        if (c.balloon) {
            EXPECT_EQ(wizard.get_step(), 1) << number;
            EXPECT_EQ(BalloonText(wizard.last_balloon(), hwnd), c.balloon) << number;
            EXPECT_FALSE(wizard.control(7)->is_visible());
            if (c.number.size() == 4)
                ExpectMatchesReference(Grab(wizard.get_window()), "group_search_step1_number");
            // The balloon is closed before the next case, so that a later check cannot read the
            // text of an older one.
            CloseBalloon(wizard.last_balloon());
            continue;
        }
        EXPECT_EQ(wizard.get_step(), 2);
        EXPECT_EQ(wizard.control(8)->get_text(), L"加入");
        EXPECT_TRUE(wizard.control(7)->is_visible());
        EXPECT_FALSE(wizard.search_page()->get_frame()->is_visible());
        EXPECT_TRUE(wizard.display_page()->get_frame()->is_visible());
        // Going back also prepares the next case, which needs the number field of step 1 again.
        ClickOn(wizard.control(7));
        EXPECT_EQ(wizard.get_step(), 1);
        EXPECT_EQ(wizard.get_previous_step(), 2);
        EXPECT_EQ(wizard.control(8)->get_text(), L"下一步");
        EXPECT_EQ(wizard.get_search_text(), c.number);
    }
}

TEST_F(GroupSearchPages, KeywordModeGoesOnUncheckedAndBackKeepsTheEntries) {
    group_search_main_page wizard;
    Open(wizard);
    wizard.fill_categories({L"娱乐", L"行业", L"其他"}, 1);
    wizard.fill_sub_categories({L"IT", L"金融"}, 0);
    std::vector<std::wstring> changed;
    // Set only after the lists were filled, and typing the keyword does not call it either, so the
    // category change below is the single entry.
    wizard.set_text_changed([&](const std::wstring& text) { changed.push_back(text); });
    Type(Panel(wizard, 8), L"项目组");
    // Choosing by code reports the new text just as a user's choice would.
    wizard.search_page()->category_box().set_cur_sel(2);
    EXPECT_EQ(changed, std::vector<std::wstring>{L"其他"});
    ClickOn(wizard.control(8));
    EXPECT_EQ(wizard.get_step(), 2);

    auto* display = wizard.display_page();
    display->set_status(L"共找到3个群");
    // The second argument is the position and the third the row's value. With -1 a row goes to the
    // end, with 0 to the top, so the order becomes 10003, 10001, 10002 and then 10004.
    EXPECT_EQ(display->add_row({L"否", L"12", L"10001", L"产品讨论", L"行业"}, -1, 101), 0);
    EXPECT_EQ(display->add_row({L"是", L"300", L"10002", L"项目组", L"行业"}, -1, 102), 0);
    EXPECT_EQ(display->add_row({L"否", L"5", L"10003", L"篮球", L"娱乐"}, 0, 103), 0);
    EXPECT_EQ(display->add_row({L"否", L"8", L"10004", L"读书会", L"其他"}, 7, 104), 0);
    auto* list = display->control(4)->get_list();
    ASSERT_EQ(list->get_row_count(), 4);
    EXPECT_EQ(list->get_cell_text(3, 3), L"读书会");  // 7 of 3 rows lands at 3
    EXPECT_EQ(list->get_cell_text(0, 3), L"篮球");
    // The selected value is that of the row now on top, not of the row added first.
    EXPECT_EQ(display->get_selected_value(), 103);
    ASSERT_EQ(list->get_column_count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list->get_column_width(i), group_search_display_page::kColumns[i].second);
    EXPECT_EQ(display->add_row({L"a", L"b", L"c", L"d", L"e", L"f"}, -1, 105), -1);  // no sixth column
    // Takes out what the failed call with six cells left at index 4, so that the grab shows just
    // the four results.
    list->remove_row(4);
    ExpectMatchesReference(Grab(wizard.get_window()), "group_search_step2_results");

    int buttons = 0, lists = 0;
    display->set_button_callback([&] { ++buttons; });
    display->set_list_callback([&] { ++lists; });
    ClickOn(display->control(5));
    ClickOn(display->control(6));
    // One click on control 5 and one on control 6 give one call each, so neither callback hears
    // the other's control.
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(lists, 1);

    ClickOn(wizard.control(7));
    EXPECT_EQ(wizard.get_step(), 1);
    EXPECT_EQ(wizard.get_search_text(), L"项目组");
    EXPECT_EQ(wizard.get_category_text(), L"其他");
    // The category changed above, yet the sub-categories stayed as filled: new ones have to come
    // from the caller, who learns of the change through the text callback.
    EXPECT_EQ(wizard.get_sub_category_text(), L"IT");
    EXPECT_FALSE(wizard.control(7)->is_visible());
}

TEST_F(GroupSearchPages, ClosingTheWizardClosesItsJoinPages) {
    group_search_main_page wizard;
    Open(wizard);
    auto join = std::make_unique<group_search_join_page>();
    ASSERT_EQ(join->create(L"", InstallLayout("group_search/group_search_join.xml"), nullptr,
                           wizard.get_window()->get_hwnd(), true),
              0);
    // The handle is taken now because the pointer is empty once the page has moved into the
    // wizard.
    HWND joinWindow = join->get_window()->get_hwnd();
    wizard.add_join_page(std::move(join));
    SendMessageW(wizard.get_window()->get_hwnd(), WM_CLOSE, 0, 0);
    InputScript::Pump();
    EXPECT_EQ(wizard.join_page_count(), 0u);
    EXPECT_FALSE(IsWindow(joinWindow));
    // After closing, the wizard gives null for its window and controls, so pointers fetched
    // earlier must not be used any more.
    EXPECT_EQ(wizard.get_window(), nullptr);
    EXPECT_EQ(wizard.control(8), nullptr);
}

TEST_F(GroupSearchPages, AJoinWindowWithoutVerificationIsLowerAndHasNoMessage) {
    RECT withRect{}, withButtons[2]{};
    // The window with verification has to come first: its rectangles are the measure for the
    // second round.
    for (bool verify : {true, false}) {
        group_search_join_page page;
        auto& dialog = Rec("dialog");
        ASSERT_EQ(
            page.create(L"", InstallLayout("group_search/group_search_join.xml"), &dialog, nullptr, verify),
            0);
        page.set_caption(L"加入群");
        page.set_name(L"产品讨论(10001)");
        page.set_number(L"10001");
        page.set_category(L"行业");
        page.set_member_count(L"12/100");
        page.set_introduction(L"讨论新产品的功能与发布计划。");
        page.set_note(verify ? L"该群需要身份验证，请填写验证信息。" : L"该群允许任何人加入。");
        Show(Track(page.get_window()), 0, 0);
        RECT window{};
        GetWindowRect(page.get_window()->get_hwnd(), &window);
        const RECT join = RectOf(page.control(18)), cancel = RectOf(page.control(16));
        if (verify) {
            withRect = window;
            withButtons[0] = join;
            withButtons[1] = cancel;
            EXPECT_TRUE(page.control(19)->is_visible());
            page.control(19)->set_text(L"我是产品部的张三");
            EXPECT_EQ(page.get_verification(), L"我是产品部的张三");
        } else {
            // Without the message the window is 104 pixels lower, while both buttons move up by
            // 134.
            EXPECT_EQ(window.bottom - window.top, withRect.bottom - withRect.top - 104);
            EXPECT_EQ(join.top, withButtons[0].top - 134);
            EXPECT_EQ(cancel.top, withButtons[1].top - 134);
            EXPECT_FALSE(page.control(17)->is_visible());
            EXPECT_FALSE(page.control(19)->is_visible());
        }
        ExpectMatchesReference(Grab(page.get_window()),
                               verify ? "group_join_verify" : "group_join_open");
        log.Take();
        ClickOn(page.control(18));
        EXPECT_EQ(Events(273), std::vector<std::string>{"dialog 273 18 0 18"});
        // The window is still there after the click on 18: joining only reports to the dialog, and
        // closing is a separate act that sets closed_by_user.
        SendMessageW(page.get_window()->get_hwnd(), WM_CLOSE, 0, 0);
        InputScript::Pump();
        EXPECT_TRUE(page.closed_by_user());
        EXPECT_EQ(page.get_window(), nullptr);
    }
}

TEST_F(GroupSearchPages, TheDetailWindowRunsUntilItsCloseButton) {
    group_search_detail_info_page page;
    ASSERT_EQ(page.create(nullptr, L"", InstallLayout("group_search/group_search_detail_info.xml")), 0);
    page.set_caption(L"群资料");
    page.set_line(3, L"产品讨论");
    page.set_line(7, L"10001");
    page.set_line(9, L"行业/IT");
    page.set_line(11, L"12");
    page.set_line(13, L"张三");
    page.set_line(15, L"讨论新产品的功能与发布计划。");
    bool shown = false;
    // show_modal blocks until the window closes, so the checks and the click on the close button
    // have to run from this hook. The flag proves that it ran at all.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
        shown = true;
        ExpectMatchesReference(Grab(w), "group_detail_info");
        Click(w->get_root()->find_child(16));
    });
    EXPECT_EQ(page.show_modal(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(page.get_window(), nullptr);
}

}  // namespace
}  // namespace quillo::test
