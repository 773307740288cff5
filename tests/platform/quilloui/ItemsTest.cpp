// The list, drawer, drop-down edit and spin box: their operations, the clean failures on rows that are not there,
// and the events users cause.
#include "QuilloUiTest.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

// The member w is filled by MakeList and read by Cell, so a test that clicks cells has to call
// MakeList first; until then w is null. The drawer, drop-down and spin tests declare a local w
// that hides the member, and they work out their own points.
class QuilloUiItems : public QuilloUi {
protected:
    // Builds a 300 by 200 window filled by list 1, with columns 100 and 150 wide, and shows it
    // before returning the list. The click points used by the tests rest on these sizes.
    ns_quillo_ui::ilist* MakeList() {
        w = Make(Window("<control kind=\"list\" id=\"1\" rect=\"0,0,300,200\">"
                        "<column title=\"日期\" width=\"100\"/><column title=\"内容\" width=\"150\"/></control>",
                        300, 200));
        Show(w, 100, 100);
        return Find(w, 1)->get_list();
    }
    // A screen point in a cell (row, column) of the list made by MakeList (header 24, rows 21).
    POINT Cell(int row, int column) {
        // 50 is the middle of the first column and 170 lies inside the second, which spans 100 to
        // 250. Cell(1, 1) gives y = 24 + 21 + 10 = 55, the middle of row 1, which spans 45 to 66.
        // The input script takes screen points, hence the conversion.
        POINT p{column == 0 ? 50 : 170, 24 + row * 21 + 10};
        ClientToScreen(w->get_hwnd(), &p);
        return p;
    }
    ns_quillo_ui::iwindow* w = nullptr;
};

TEST_F(QuilloUiItems, ListRowsAndCellsWorkByIndexAndFailCleanlyOutsideThem) {
    ns_quillo_ui::ilist* list = MakeList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_column_count(), 2);
    EXPECT_EQ(list->get_column_width(1), 150);
    // insert_row returns the index the row really got. The order of the inserts matters: 10 lands
    // at 0, 30 asks for 99 and lands at 1, then 20 goes in at 1 and pushes 30 down to 2, which the
    // row data below confirms.
    EXPECT_EQ(list->insert_row(-1, 10), 0);
    EXPECT_EQ(list->insert_row(99, 30), 1);  // past the end: appended
    EXPECT_EQ(list->insert_row(1, 20), 1);
    EXPECT_EQ(list->get_row_count(), 3);
    EXPECT_EQ(list->get_row_data(0), 10);
    EXPECT_EQ(list->get_row_data(1), 20);
    EXPECT_EQ(list->get_row_data(2), 30);
    EXPECT_TRUE(list->set_cell(1, 1, L"你好", 0));
    EXPECT_EQ(list->get_cell_text(1, 1), L"你好");
    // A check state of 0 means a box that is not ticked, while -1 means the cell has no box at
    // all, as for cell (1, 0), which was never given one.
    EXPECT_TRUE(list->set_cell_check(2, 0, 0));
    EXPECT_EQ(list->get_cell_check(2, 0), 0);
    EXPECT_EQ(list->get_cell_check(1, 0), -1);
    // With three rows and two columns, these pairs step just past each edge: the row after the
    // last, a negative row, the column after the last and a negative column. Setters answer false,
    // the text getter an empty string and the check getter -1.
    for (auto [row, column] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
        EXPECT_FALSE(list->set_cell(row, column, L"x", -1)) << row << "," << column;
        EXPECT_EQ(list->get_cell_text(row, column), L"");
        EXPECT_FALSE(list->set_cell_check(row, column, 1));
        EXPECT_EQ(list->get_cell_check(row, column), -1);
    }
    EXPECT_FALSE(list->select(3));
    EXPECT_FALSE(list->ensure_visible(-1));
    EXPECT_FALSE(list->remove_row(3));
    // A missing row yields 0, the same as a row whose data is 0, so callers that store 0 need the
    // row count to tell the two apart.
    EXPECT_EQ(list->get_row_data(3), 0);
    // Removing row 0 moves the rest up, so the data 20 that sat at index 1 is now found at index
    // 0.
    EXPECT_TRUE(list->remove_row(0));
    EXPECT_EQ(list->get_row_data(0), 20);
    EXPECT_EQ(list->get_column_width(2), -1);
    // The first picture gets index 0. Once the list holds 16 by 16 pictures, one asked for at 32
    // by 32 is refused with a negative index.
    EXPECT_EQ(list->add_image(L"xresource\\checked.png", 16, 16), 0);
    EXPECT_LT(list->add_image(L"xresource\\checked.png", 32, 32), 0);
    list->remove_all_rows();
    EXPECT_EQ(list->get_row_count(), 0);
    EXPECT_EQ(list->get_row_data(0), 0);
    list->remove_all_columns();
    EXPECT_EQ(list->get_column_count(), 0);
}

TEST_F(QuilloUiItems, ListClicksReportCellsRowsAndTheCurrentRow) {
    ns_quillo_ui::ilist* list = MakeList();
    for (int i = 0; i < 3; ++i) {
        list->insert_row(i, 100 + i);
        list->set_cell(i, 0, L"2026-12-15", -1);
        list->set_cell(i, 1, L"消息", -1);
    }
    // Cell (2, 1) gets its box before the recorder subscribes, so none of the set-up shows in the
    // log. Each logged line reads: recorder name, message, wparam, lparam, id of the control.
    list->set_cell_check(2, 1, 0);
    auto& rec = Rec("l");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    const unsigned current = ns_quillo_ui::kEventListCurrent;

    input.Click(Cell(1, 1).x, Cell(1, 1).y);
    // The current-row event comes before the click and carries the new row, then the previous one:
    // row 1 after -1, which stands for none.
    EXPECT_EQ(log.Take(), (Lines{"l " + std::to_string(current) + " 1 -1 1", "l 3573 1 1 1"}));
    input.Click(Cell(1, 0).x, Cell(1, 0).y);  // the same row: no change of the current row
    EXPECT_EQ(log.Take(), (Lines{"l 3573 1 0 1"}));
    // The three rows end at 24 + 3 * 21 = 87, so y = 190 hits the empty part of the list. The row
    // travels in wparam, which is unsigned, so -1 has to be cast before it is turned into text.
    // The current row does not change.
    POINT below{50, 190};
    ClientToScreen(w->get_hwnd(), &below);
    input.Click(below.x, below.y);
    EXPECT_EQ(log.Take(), (Lines{"l 3573 " + std::to_string(static_cast<WPARAM>(-1)) + " -1 1"}));
    // A right click moves the current row as well. The previous row is still 1 here, which shows
    // that the click on the empty part left it alone.
    input.Click(Cell(0, 0).x, Cell(0, 0).y, MK_RBUTTON);
    EXPECT_EQ(log.Take(), (Lines{"l " + std::to_string(current) + " 0 1 1", "l 3576 0 0 1"}));
    input.DoubleClick(Cell(0, 1).x, Cell(0, 1).y);
    // A double click logs its single-click events too, so the test searches for the one line it
    // needs instead of comparing the whole log.
    Lines events = log.Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "l 3575 0 1 1"), events.end());
    // The program selecting a row reports it too.
    EXPECT_TRUE(list->select(2));
    EXPECT_EQ(log.Take(), (Lines{"l " + std::to_string(current) + " 2 0 1"}));
    EXPECT_EQ(list->get_selected(), 2);
    // A cell's check box toggles and reports itself, then the click.
    POINT box{4 + 100 + 6, 24 + 2 * 21 + 10};
    // The box is hit at x = 110, ten pixels into the second column, and y = 24 + 42 + 10 = 76, the
    // middle of row 2. That row is already current, so no current-row event comes first.
    ClientToScreen(w->get_hwnd(), &box);
    input.Click(box.x, box.y);
    EXPECT_EQ(log.Take(), (Lines{"l 3577 2 1 1", "l 3573 2 1 1"}));
    EXPECT_EQ(list->get_cell_check(2, 1), 1);
    // Dragging a header divider resizes the column and reports the width in the low 16 bits.
    POINT divider{100, 12};
    // The divider sits at the right edge of the 100 wide first column, halfway down the 24 high
    // header. Dragging it by 40 makes the column 140 wide.
    ClientToScreen(w->get_hwnd(), &divider);
    input.Drag(divider, POINT{divider.x + 40, divider.y});
    EXPECT_EQ(log.Take(), (Lines{"l 3574 " + std::to_string(MAKEWPARAM(140, 0)) + " 0 1"}));
    EXPECT_EQ(list->get_column_width(0), 140);
    // Removing the current row reports that no row is current.
    EXPECT_TRUE(list->remove_row(2));
    EXPECT_EQ(log.Take(), (Lines{"l " + std::to_string(current) + " " + std::to_string(static_cast<WPARAM>(-1)) + " 2 1"}));
}

TEST_F(QuilloUiItems, TheDrawerStacksSectionsAroundTheOpenOneAndPaintsHeadersThroughPainters) {
    // Panels are paired with sections by order: the first panel belongs to the first section
    // title, the second to the next.
    auto* w = Make(Window("<control kind=\"drawer\" id=\"4\" rect=\"0,0,200,300\">"
                          "<section title=\"联系人\"/><section title=\"Quillo群\"/>"
                          "<control kind=\"panel\" name=\"contacts\"><control kind=\"static\" id=\"7\" rect=\"0,0,200,20\" text=\"a\"/></control>"
                          "<control kind=\"panel\" name=\"groups\"><control kind=\"static\" id=\"8\" rect=\"0,0,200,20\" text=\"b\"/></control>"
                          "</control>",
                          200, 300));
    Show(w, 100, 100);
    ns_quillo_ui::idrawer* drawer = Find(w, 4)->get_drawer();
    ASSERT_TRUE(drawer);
    ASSERT_EQ(drawer->get_section_count(), 2);
    EXPECT_EQ(drawer->get_open_section(), 0);
    ns_quillo_ui::icontrol* contacts = drawer->get_section(0);
    ns_quillo_ui::icontrol* groups = drawer->get_section(1);
    EXPECT_EQ(contacts->get_parent()->get_drawer(), drawer);  // the drawer that owns a section
    EXPECT_EQ(drawer->get_section_index(groups), 1);
    // Control 7 lies inside a section but is not one itself, so it has no index.
    EXPECT_EQ(drawer->get_section_index(Find(w, 7)), -1);
    EXPECT_EQ(drawer->get_section(2), nullptr);
    EXPECT_FALSE(drawer->open_section(2));
    EXPECT_FALSE(drawer->set_section_text(-1, L"x"));
    EXPECT_EQ(contacts->find_child(7), Find(w, 7));
    RECT r;
    contacts->get_rect(r);
    // The open section fills what the headers leave. With section 0 open, its own header takes 0
    // to 24 and the closed one 276 to 300, so the body spans 24 to 276.
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.bottom, 300 - 24);
    EXPECT_TRUE(contacts->is_visible());
    EXPECT_FALSE(groups->is_visible());

    // Records each header's rectangle, text and section name instead of drawing, so the layout can
    // be checked as text.
    struct HeaderPainter : ns_quillo_ui::idrawer_painter {
        void paint_header(HDC, int l, int t, int r, int b, const wchar_t* text, ns_quillo_ui::icontrol* section) override {
            calls.push_back(std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) +
                            " " + RecordingCallback::Utf8(text) + " " + (section ? section->get_name() : "null"));
        }
        Lines calls;
    } painter;
    ASSERT_TRUE(drawer->set_section_painter(0, &painter));
    ASSERT_TRUE(drawer->set_section_painter(1, &painter));
    // Grabbing the window makes it paint, and that is what calls the painters.
    Grab(w);
    EXPECT_EQ(painter.calls, (Lines{"0,0,200,24 联系人 contacts", "0,276,200,300 Quillo群 groups"}));

    // A click on the second header opens it: its header moves up under the first.
    POINT header{100, 288};
    // y = 288 is the middle of the second header while it still sits at the bottom, 276 to 300.
    ClientToScreen(w->get_hwnd(), &header);
    input.Click(header.x, header.y);
    EXPECT_EQ(drawer->get_open_section(), 1);
    EXPECT_FALSE(contacts->is_visible());
    EXPECT_TRUE(groups->is_visible());
    groups->get_rect(r);
    // Both headers are now stacked on top, 2 * 24 = 48, and the body reaches the bottom edge
    // because no closed section follows it.
    EXPECT_EQ(r.top, 48);
    EXPECT_EQ(r.bottom, 300);
    // The calls of earlier paints are dropped, so that the comparison below sees just the headers
    // painted with the new text.
    painter.calls.clear();
    ASSERT_TRUE(drawer->set_section_text(1, L"Quillo群(3)"));
    drawer->relayout();
    Grab(w);
    EXPECT_EQ(painter.calls, (Lines{"0,0,200,24 联系人 contacts", "0,24,200,48 Quillo群(3) groups"}));
}

TEST_F(QuilloUiItems, ADropDownEditOpensItsPopupAfterSevenStepsOnArrowsAndClosesOnAChoiceEscOrFocusLoss) {
    // The style value 2 is what gives edit 12 its pop-up; edit 13 has no style and serves as the
    // plain one and as the place the focus moves to.
    auto* w = Make(Window("<control kind=\"edit\" id=\"12\" rect=\"10,10,150,24\" style=\"2\"/>"
                          "<control kind=\"edit\" id=\"13\" rect=\"10,60,150,24\"/>",
                          200, 120));
    Show(w, 100, 100);
    ns_quillo_ui::icontrol* edit = Find(w, 12);
    EXPECT_EQ(Find(w, 13)->get_popup(), nullptr);  // a plain edit has none
    ns_quillo_ui::iwindow* popup = edit->get_popup();
    ASSERT_TRUE(popup);
    // Asking again returns the same window, so callers may fetch the pop-up whenever they need it.
    EXPECT_EQ(edit->get_popup(), popup);
    ns_quillo_ui::icontrol* tree = factory->create_control(popup->get_root(), "tree", "");
    ASSERT_TRUE(tree && tree->get_tree());
    tree->move(RECT{0, 0, 150, 100}, 0);
    ns_quillo_ui::tree_insert item;
    item.text = L"在线";
    const HTREEITEM online = tree->get_tree()->insert_item(item, TVI_ROOT, TVI_LAST);
    auto& rec = Rec("e");
    edit->get_event_source()->add_callback(&rec);
    // This runs inside the edit's event, before the pop-up is on screen. SWP_NOMOVE leaves the
    // placing to the edit, and SWP_NOACTIVATE keeps the activation where it is.
    rec.action = [&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) {
        // The page sizes the pop-up when it is about to open.
        if (message == ns_quillo_ui::kEventDropDown) SetWindowPos(popup->get_hwnd(), nullptr, 0, 0, 150, 42, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Aims 8 pixels inside the right edge, where the edit has its drop button.
    auto button = [&] {
        const RECT r = qquilloui::ScreenRect(edit);
        return POINT{r.right - 8, (r.top + r.bottom) / 2};
    };
    input.Click(button().x, button().y);
    EXPECT_EQ(log.Take().front(), "e 7 12 0 12");
    ASSERT_TRUE(IsWindowVisible(popup->get_hwnd()));
    // The keys stay with the edit's window.
    EXPECT_EQ(GetActiveWindow(), w->get_hwnd());
    RECT shown;
    GetWindowRect(popup->get_hwnd(), &shown);
    const RECT editRect = qquilloui::ScreenRect(edit);
    // The pop-up hangs directly below the edit with their left edges in line, and its height of 42
    // proves that the size set in the callback was kept.
    EXPECT_EQ(shown.top, editRect.bottom);
    EXPECT_EQ(shown.left, editRect.left);
    EXPECT_EQ(shown.bottom - shown.top, 42);

    // Keys go to the focused control, and the pump lets the focus change settle before they are
    // sent.
    edit->set_focus();
    InputScript::Pump();
    input.Keys("Down");
    input.Keys("Up");
    Lines steps;
    // Focus and key handling may log other events, so just the 3673 lines are kept. Their wparam
    // is 1 for Down and 0 for Up.
    for (const auto& line : log.Take())
        if (line.rfind("e 3673", 0) == 0) steps.push_back(line);
    EXPECT_EQ(steps, (Lines{"e 3673 1 0 12", "e 3673 0 0 12"}));

    // A choice in the pop-up's tree closes it.
    RECT row;
    // The row's rectangle is in client coordinates of the pop-up, not of the main window, so the
    // pop-up's handle has to convert it.
    ASSERT_TRUE(tree->get_tree()->get_item_rect(online, &row));
    POINT choice{row.left + 30, (row.top + row.bottom) / 2};
    ClientToScreen(popup->get_hwnd(), &choice);
    input.Click(choice.x, choice.y);
    EXPECT_FALSE(IsWindowVisible(popup->get_hwnd()));

    // Esc closes it.
    input.Click(button().x, button().y);
    // Each reopening is asserted first; otherwise the check for a hidden pop-up would pass without
    // anything having closed it.
    ASSERT_TRUE(IsWindowVisible(popup->get_hwnd()));
    edit->set_focus();
    InputScript::Pump();
    input.Keys("Escape");
    EXPECT_FALSE(IsWindowVisible(popup->get_hwnd()));
    EXPECT_TRUE(IsWindow(w->get_hwnd()));  // Esc in the edit closes the pop-up, not the window

    // The focus going elsewhere closes it.
    input.Click(button().x, button().y);
    ASSERT_TRUE(IsWindowVisible(popup->get_hwnd()));
    edit->set_focus();
    InputScript::Pump();
    Find(w, 13)->set_focus();
    InputScript::Pump();
    EXPECT_FALSE(IsWindowVisible(popup->get_hwnd()));

    // The pop-up ends with its window.
    factory->destroy_window(w, 1);
    InputScript::Pump();
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(QuilloUiItems, ASpinBoxStepsItsValueWithinItsRangeAndRepeatsWhileHeld) {
    auto* w = Make(Window("<control kind=\"spin\" id=\"9\" rect=\"10,10,16,24\"/>", 100, 60));
    Show(w, 100, 100);
    ns_quillo_ui::icontrol* spin = Find(w, 9);
    // Starting at 1 in a range of 0 to 2 leaves one step either way, so a single press reaches the
    // limit.
    spin->set_range(0, 2);
    spin->set_value(1);
    auto& rec = Rec("s");
    spin->get_event_source()->add_callback(&rec);
    const RECT r = qquilloui::ScreenRect(spin);
    const POINT up{(r.left + r.right) / 2, r.top + 4}, down{(r.left + r.right) / 2, r.bottom - 4};
    input.MoveTo(up.x, up.y);
    input.Press(up.x, up.y);
    // The press itself steps the value, without waiting for the release. The third number is the
    // direction: 1 for up and, further down, 0 for down.
    EXPECT_EQ(log.Take(), (Lines{"s 273 9 1 9"}));
    EXPECT_EQ(spin->get_value(), 2);
    // Time is moved by hand, so the test does not wait. Nothing repeats after 350 ticks and one
    // repeat comes by 410, so the delay lies between the two. Pumping after each advance lets
    // timers that are due fire.
    auto& ticks = QtUiEnvironment::Ticks();
    ticks.Advance(350);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});
    ticks.Advance(60);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"s 4073 9 1 9"}));
    // The repeat is still reported although the value can't rise, so listeners must read the value
    // instead of counting events.
    EXPECT_EQ(spin->get_value(), 2);  // held at the top of the range
    input.Release(up.x, up.y);
    // 500 ticks is longer than the delay before the first repeat, so silence here shows that the
    // release ended the repeating.
    ticks.Advance(500);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});
    input.MoveTo(down.x, down.y);
    input.Click(down.x, down.y);
    EXPECT_EQ(log.Take(), (Lines{"s 273 9 0 9"}));
    EXPECT_EQ(spin->get_value(), 1);
}

}  // namespace
}  // namespace quillo::test
