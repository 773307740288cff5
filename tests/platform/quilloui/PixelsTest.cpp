// What users see, grabbed from the Qt backend and compared with the committed reference pictures: the sample
// layout, a button's four states, anchors after a resize, a painter's drawing under a control's text.
#include <QApplication>
#include <QPainter>

#include "QuilloUiTest.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/ReferencePicture.h"

namespace quillo::test {
namespace {

class QuilloUiPixels : public QuilloUi {};

TEST_F(QuilloUiPixels, TheSampleLayoutMatchesItsReferencePicture) {
    // The sample is created by the builder directly and not through Make, so the window is entered
    // into the fixture's windows and hwnds by hand below.
    auto* w = factory->get_builder()->create_window((themeDir / "config/samples/all_kinds.xml").wstring().c_str(),
                                                    nullptr, nullptr);
    ASSERT_TRUE(w);
    windows.push_back(w);
    hwnds[w] = w->get_hwnd();
    Find(w, 13)->set_value(60);
    Show(w, 0, 0);
    // No blinking caret in the picture.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    ExpectMatchesReference(Grab(w), "QuilloUi.Sample");
    // The viewer's rendering shows the same controls.
    QImage rendered;
    // This second rendering is saved for viewing and checked for its size, 420 by 360, but not
    // compared with a reference.
    ASSERT_TRUE(qquilloui::RenderWindow(w, &rendered));
    PixelProbe(rendered).Save("QuilloUi.SampleRendered");
    EXPECT_EQ(rendered.size(), QSize(420, 360));
}

TEST_F(QuilloUiPixels, AButtonShowsItsFourStates) {
    auto* w = Make(Window("<control kind=\"button\" id=\"1\" rect=\"10,10,80,24\" text=\"确定\"/>", 100, 44));
    Show(w, 200, 200);
    auto* button = Find(w, 1);
    // One strip holds the four states as bands 44 high, starting at y = 0, 44, 88 and 132, so a
    // single reference picture covers them.
    QImage states(100, 44 * 4, QImage::Format_RGB32);
    QPainter painter(&states);
    painter.drawImage(0, 0, Grab(w));  // normal
    const POINT p = Centre(button);
    input.MoveTo(p.x, p.y);
    painter.drawImage(0, 44, Grab(w));  // hover
    input.Press(p.x, p.y);
    painter.drawImage(0, 88, Grab(w));  // pressed
    input.Release(p.x, p.y);
    // The pointer leaves the button before it is disabled, so the last band does not mix in the
    // hover look. The point lies well outside the window, which spans 200 to 300 across.
    input.MoveTo(790, 590);
    button->enable(false);
    painter.drawImage(0, 132, Grab(w));  // disabled
    painter.end();
    ExpectMatchesReference(states, "QuilloUi.ButtonStates");
    const PixelProbe probe(states);
    // Each sample is taken at x = 30 and 12 pixels down its band, just inside the button's top
    // edge at 10 and above the label. These checks fail even if a wrong reference picture shows
    // two states alike.
    EXPECT_NE(probe.At(30, 12), probe.At(30, 44 + 12));
    EXPECT_NE(probe.At(30, 44 + 12), probe.At(30, 88 + 12));
    EXPECT_NE(probe.At(30, 12), probe.At(30, 132 + 12));
}

TEST_F(QuilloUiPixels, AnchorsFollowAResize) {
    // The three values cover the cases: 15 holds all four edges and stretches both ways, 13
    // stretches across and moves down with the bottom edge, 6 keeps its size and moves with the
    // right edge.
    auto* w = Make(Window("<control kind=\"panel\" id=\"1\" rect=\"10,10,100,50\" anchor=\"15\" bk_color=\"#FF0000\"/>"
                          "<control kind=\"panel\" id=\"2\" rect=\"10,70,100,20\" anchor=\"13\" bk_color=\"#0000FF\"/>"
                          "<control kind=\"panel\" id=\"3\" rect=\"150,10,40,20\" anchor=\"6\" bk_color=\"#00FF00\"/>",
                          200, 100));
    Show(w, 0, 0);
    // The window grows by 60 across and 40 down, and the numbers below follow from that. Panel 1
    // ends at 110 + 60 = 170 and 60 + 40 = 100, panel 2 starts at 70 + 40 = 110 and keeps its
    // height, and panel 3 moves from 150 to 210.
    SetWindowPos(w->get_hwnd(), nullptr, 0, 0, 260, 140, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    Find(w, 1)->get_rect(r);
    EXPECT_EQ(r.right, 170);
    EXPECT_EQ(r.bottom, 100);
    Find(w, 2)->get_rect(r);
    EXPECT_EQ(r.top, 110);
    EXPECT_EQ(r.right, 170);
    EXPECT_EQ(r.bottom - r.top, 20);
    Find(w, 3)->get_rect(r);
    EXPECT_EQ(r.left, 210);
    EXPECT_EQ(r.top, 10);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.Anchors");
    const PixelProbe probe(picture);
    // The sampled points are covered by their panels only after the resize: panel 1, for example,
    // used to end at (110, 60).
    EXPECT_EQ(probe.At(165, 95), 0xFF0000u);
    EXPECT_EQ(probe.At(165, 125), 0x0000FFu);
    EXPECT_EQ(probe.At(245, 15), 0x00FF00u);
}

// Fills the control's rectangle yellow.
class Fill : public ns_quillo_ui::ipainter {
public:
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol*) override {
        // The brush belongs to this call and is deleted after the fill; kept back, one GDI object
        // would be lost with each paint.
        HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
};

TEST_F(QuilloUiPixels, APaintersDrawingLiesUnderTheControlsText) {
    auto* w = Make(Window("<control kind=\"static\" id=\"1\" rect=\"10,10,120,30\" text=\"草稿 Draft\" "
                          "font=\"Microsoft YaHei,14,bold\" text_color=\"#000000\"/>",
                          140, 50));
    Fill fill;
    // Set before the window is shown, so the first paint already uses it.
    Find(w, 1)->set_painter(&fill);
    Show(w, 0, 0);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.PainterUnderText");
    const PixelProbe probe(picture);
    // The control spans 10 to 130 across and 10 to 40 down, so (12, 38) is its lower left corner,
    // clear of the text.
    EXPECT_EQ(probe.At(12, 38), 0xFFFF00u);  // the painter's yellow where there is no text
    // The result is cut to the control's rectangle because the window around it is not yellow and
    // would count as ink too.
    const QRect ink = probe.InkBox(0xFFFF00u, 40).intersected(QRect(10, 10, 120, 30));
    EXPECT_FALSE(ink.isEmpty());  // the text drawn over it
}

// Two controls changing at once make an update region of two rectangles: a button lying within their bounds but
// outside the region keeps its label (its face was once repainted there without it).
TEST_F(QuilloUiPixels, APartialRepaintKeepsTheTextOfControlsOutsideIt) {
    // The static text and button 3 are the two that change. Together they span (10, 10) to (220,
    // 104), and button 2 at (140, 40) to (220, 64) lies within that span without touching either.
    auto* w = Make(Window("<control kind=\"static\" id=\"1\" rect=\"10,10,120,20\" text=\"草稿\"/>"
                          "<control kind=\"button\" id=\"2\" rect=\"140,40,80,24\" text=\"关闭\"/>"
                          "<control kind=\"button\" id=\"3\" rect=\"140,80,80,24\" text=\"下一步\"/>",
                          240, 120));
    Show(w, 0, 0);
    const QImage before = Grab(w);
    Find(w, 1)->set_text(L"草稿箱");
    // Disabling and enabling at once leaves button 3 looking as before but makes it need a
    // repaint, together with the text changed above.
    Find(w, 3)->enable(false);
    Find(w, 3)->enable(true);
    // This grab paints both changes in one go, so no grab or pump may come between them.
    const QImage after = Grab(w);
    const QRect closeButton(140, 40, 80, 24);
    EXPECT_EQ(after.copy(closeButton), before.copy(closeButton));
    // Equal pictures could both lack the label, so this also asks for ink on the button. The face
    // colour is taken one pixel inside its left edge, where no text is.
    EXPECT_FALSE(PixelProbe(after.copy(closeButton)).InkBox(PixelProbe(after).At(141, 52), 60).isEmpty());
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

LRESULT CALLBACK GreenProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        // BeginPaint and EndPaint mark the area as painted; without them Windows would keep
        // sending WM_PAINT.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(RGB(0, 160, 0));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(QuilloUiPixels, AWinctlsNativeChildFollowsItsControl) {
    auto* w = Make(Window("<control kind=\"panel\" id=\"1\" rect=\"0,0,200,100\" anchor=\"15\" bk_color=\"#DDDDDD\">"
                          "<control kind=\"winctl\" id=\"2\" rect=\"10,10,60,30\"/></control>",
                          200, 100));
    Show(w, 0, 0);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GreenProc;
    wc.lpszClassName = L"QuilloUiTestGreen";
    RegisterClassExW(&wc);
    // The child starts hidden, since WS_VISIBLE is not given, and is one pixel in size. Its place,
    // size and visibility in the picture therefore come from the control that hosts it.
    HWND child = CreateWindowExW(0, L"QuilloUiTestGreen", L"", WS_CHILD, 0, 0, 1, 1, w->get_hwnd(), nullptr, nullptr, nullptr);
    Find(w, 2)->host_window(child);
    // The move comes after the hosting, so the child has to follow a later change and not just
    // take the first position.
    Find(w, 2)->move(RECT{120, 50, 180, 90}, 1);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.WinctlFollows");
    const PixelProbe probe(picture);
    // (150, 70) is the middle of the new rectangle. (30, 20) lies in the old one, where the
    // panel's grey must show that nothing was left behind.
    EXPECT_EQ(probe.At(150, 70), 0x00A000u);
    EXPECT_EQ(probe.At(30, 20), 0xDDDDDDu);
    Find(w, 2)->show(false);
    // Hiding the control hides the native window with it, and the panel shows through.
    EXPECT_EQ(PixelProbe(Grab(w)).At(150, 70), 0xDDDDDDu);
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

// Row painters as the main panel's: a group row shows its name and a grey count, a contact row its name, a blue
// status and a grey mood phrase; the selection is a light bar.
class ContactRows : public ns_quillo_ui::itree_painter {
public:
    bool paint_row(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_selection(HDC dc, const RECT& row, HTREEITEM node, ns_quillo_ui::itree* tree) override {
        // Returns true only when it has drawn the bar; for a row that is not selected it draws
        // nothing and says so.
        if (!(tree->get_item_state(node) & ns_quillo_ui::kNodeSelected)) return false;
        HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0xE8, 0xA6));
        FillRect(dc, &row, brush);
        DeleteObject(brush);
        return true;
    }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_text(HDC dc, const RECT& text, HTREEITEM node, ns_quillo_ui::itree* tree) override {
        const bool group = tree->get_item_style(node) & ns_quillo_ui::kTreeGroupRow;
        RECT r = text;
        const std::wstring name = tree->get_item_text(node);
        // A transparent background lets the selection bar show between the letters.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextW(dc, name.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // DT_CALCRECT changes the rectangle it is given, so the name is measured in a copy. The
        // original keeps its height for the vertical centring, and its left edge moves on by the
        // measured width, so the next text starts where the name ends.
        RECT measure = r;
        DrawTextW(dc, name.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        r.left += measure.right - measure.left;
        if (group) {
            SetTextColor(dc, RGB(0x88, 0x88, 0x88));
            DrawTextW(dc, L" (1/2)", -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        } else {
            SetTextColor(dc, RGB(0x1E, 0x5A, 0xA0));
            DrawTextW(dc, L" [在线]", -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            // The status is given a fixed 44 pixels and is not measured, so a longer status text
            // would run into the mood phrase.
            r.left += 44;
            SetTextColor(dc, RGB(0x88, 0x88, 0x88));
            DrawTextW(dc, L"-今天很开心", -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        return true;
    }
};

TEST_F(QuilloUiPixels, ATreeShowsGroupAndContactRowsDrawnByPainters) {
    auto* w = Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,220,120\"/>", 220, 120));
    ns_quillo_ui::itree* tree = Find(w, 1)->get_tree();
    ContactRows painter;
    tree->set_painter(&painter);
    tree->set_check_boxes(false);
    // A row with a style is 22 high. Contact rows pass 0 and leave the height to the tree, which
    // makes them 20, as the sample points below assume.
    auto insert = [&](const wchar_t* text, unsigned style, HTREEITEM parent) {
        ns_quillo_ui::tree_insert item;
        item.style = style;
        item.text = text;
        item.row_height = style ? 22 : 0;
        return tree->insert_item(item, parent, TVI_LAST);
    };
    const HTREEITEM friends = insert(L"我的好友", ns_quillo_ui::kTreeGroupRow, TVI_ROOT);
    insert(L"张三", 0, friends);
    const HTREEITEM li = insert(L"李四", 0, friends);
    for (const wchar_t* name : {L"王五", L"赵六"}) insert(name, 0, friends);
    const HTREEITEM colleagues = insert(L"同事", ns_quillo_ui::kTreeGroupRow, TVI_ROOT);
    tree->expand(friends, true);
    tree->select(li);
    // A picture in a row, drawn where the row is; the scroll bar from the theme's image strip.
    ns_quillo_ui::icontrol* portrait = factory->create_control(w->get_root(), "picture", "");
    portrait->set_bk_color(L"#3C8CDC");
    tree->set_item_control(colleagues, portrait);
    // The rows need 22 + 4 * 20 + 22 = 124 pixels and the tree has 120, so the scroll bar appears.
    // At 18 wide it takes x from 202 to 220.
    tree->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
    Show(w, 0, 0);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.TreeRows");
    const PixelProbe probe(picture);
    // The second contact spans y = 42 to 62, after the 22 high group and one 20 high contact, so
    // 52 is its middle. x = 198 is right of the texts and left of the scroll bar. The next point,
    // in the first contact, must stay white.
    EXPECT_EQ(probe.At(198, 22 + 20 + 10), 0xFFE8A6u);  // the selected contact's bar
    EXPECT_EQ(probe.At(198, 22 + 5), 0xFFFFFFu);
    EXPECT_EQ(probe.At(203, 2), 0xF0F0F0u);   // the scroll bar's up arrow part
    EXPECT_EQ(probe.At(211, 60), 0xDAE4F0u);  // its thumb
    RECT row;
    // The tree is asked for the row's position, so the check also holds if the tree has scrolled.
    ASSERT_TRUE(tree->get_item_rect(colleagues, &row));
    EXPECT_EQ(probe.At(2 + 18 + 9, row.top + 11), 0x3C8CDCu);  // the picture after the group's arrow
    // The group's own row must contain drawn text. This looks for any ink there, which does not
    // depend on the shape of the letters.
    EXPECT_FALSE(probe.InkBox(0xFFFFFFu, 40).intersected(QRect(0, 0, 220, 22)).isEmpty());
}

TEST_F(QuilloUiPixels, AListShowsItsHeaderImageAlternateRowsAndGrid) {
    auto* w = Make(Window("<control kind=\"list\" id=\"1\" rect=\"0,0,260,120\">"
                          "<column title=\"日期\" width=\"90\"/><column title=\"内容\" width=\"150\"/></control>",
                          260, 120));
    ns_quillo_ui::ilist* list = Find(w, 1)->get_list();
    list->set_list_style(0x1C0 | ns_quillo_ui::kListSelectColour);
    list->set_color(ns_quillo_ui::kListColourRow, L"#FFFFFF");
    list->set_color(ns_quillo_ui::kListColourAlternate, L"#EEF4FB");
    list->set_color(ns_quillo_ui::kListColourGrid, L"#C8D4E0");
    list->set_color(ns_quillo_ui::kListColourSelected, L"#FFE8A6");
    list->set_header_image(L"btn_normal.png");
    list->set_header_height(24);
    // The index returned here goes to one cell, in row 1; the other cells pass -1 and get no
    // picture.
    const int sms = list->add_image(L"xresource\\radio_select.png", 16, 16);
    const wchar_t* texts[] = {L"你好", L"明天见", L"收到", L"好的"};
    for (int i = 0; i < 4; ++i) {
        list->insert_row(i, i);
        const std::wstring time = L"12-15 09:3" + std::to_wstring(i);
        list->set_cell(i, 0, time.c_str(), -1);
        list->set_cell(i, 1, texts[i], i == 1 ? sms : -1);
    }
    // Row 2 would otherwise have the plain row colour, so the selection colour has to win over it.
    list->select(2);
    Show(w, 0, 0);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.ListRows");
    const PixelProbe probe(picture);
    // The columns end at 90 + 150 = 240, so x = 250 is beyond the last cell and free of text, and
    // it shows that row colours run to the list's edge. Row 1 starts at 24 + 21 = 45 and is
    // sampled three pixels lower.
    EXPECT_EQ(probe.At(250, 24 + 21 + 3), 0xEEF4FBu);      // row 1: alternate
    EXPECT_EQ(probe.At(250, 24 + 3), 0xFFFFFFu);           // row 0
    EXPECT_EQ(probe.At(250, 24 + 2 * 21 + 3), 0xFFE8A6u);  // row 2: selected
    // y = 44 is the last pixel line of row 0, which is where the grid line is drawn.
    EXPECT_EQ(probe.At(250, 24 + 21 - 1), 0xC8D4E0u);      // grid line
}

TEST_F(QuilloUiPixels, TheDrawerShowsItsOpenSectionBetweenTheHeaders) {
    auto* w = Make(Window("<control kind=\"drawer\" id=\"4\" rect=\"0,0,200,160\">"
                          "<section title=\"联系人\"/><section title=\"Quillo群\"/><section title=\"最近\"/>"
                          "<control kind=\"panel\" bk_color=\"#F5F9FF\"><control kind=\"static\" rect=\"10,10,180,20\" text=\"我的好友 (1/2)\"/></control>"
                          "<control kind=\"panel\" bk_color=\"#FFFFFF\"/><control kind=\"panel\" bk_color=\"#FFFFFF\"/>"
                          "</control>",
                          200, 160));
    ns_quillo_ui::idrawer* drawer = Find(w, 4)->get_drawer();
    // Just the first section gets pictures for its header, so the reference shows an image header
    // beside default ones.
    drawer->set_section_images(0, L"btn_normal.png", L"btn_hover.png", L"btn_push.png", nullptr);
    // Three headers of 24 leave 160 - 72 = 88 for the body. With section 1 open, two headers lie
    // above it and one below, so it spans y = 48 to 136 and the point at y = 100 is inside.
    drawer->open_section(1);
    Show(w, 0, 0);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.DrawerOpen");
    const PixelProbe probe(picture);
    EXPECT_EQ(probe.At(100, 100), 0xFFFFFFu);  // the open section's body
    drawer->open_section(0);
    // Section 0 now spans 24 to 112. x = 195 is right of its static text, which ends at 190, so
    // the panel's own colour shows.
    EXPECT_EQ(PixelProbe(Grab(w)).At(195, 60), 0xF5F9FFu);
}

TEST_F(QuilloUiPixels, AnOpenDropDownShowsItsPopupUnderTheEdit) {
    auto* w = Make(Window("<control kind=\"edit\" id=\"12\" rect=\"10,10,150,24\" style=\"2\" text=\"在线\"/>", 200, 140));
    ns_quillo_ui::icontrol* edit = Find(w, 12);
    ns_quillo_ui::iwindow* popup = edit->get_popup();
    ns_quillo_ui::icontrol* list = factory->create_control(popup->get_root(), "tree", "");
    // Room for three rows of 20 and 2 pixels more. The callback below gives the pop-up the same
    // height, so tree and window match.
    list->move(RECT{0, 0, 150, 3 * 20 + 2}, 0);
    for (const wchar_t* text : {L"在线", L"忙碌", L"离开"}) {
        ns_quillo_ui::tree_insert item;
        item.text = text;
        list->get_tree()->insert_item(item, TVI_ROOT, TVI_LAST);
    }
    // The first row is selected in advance so that the picture has a selection colour to check.
    list->get_tree()->select(list->get_tree()->get_root_item());
    auto& rec = Rec("e");
    edit->get_event_source()->add_callback(&rec);
    rec.action = [&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventDropDown)
            SetWindowPos(popup->get_hwnd(), nullptr, 0, 0, 150, 3 * 20 + 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    Show(w, 0, 0);
    const RECT r = qquilloui::ScreenRect(edit);
    input.Click(r.right - 8, (r.top + r.bottom) / 2);
    ASSERT_TRUE(IsWindowVisible(popup->get_hwnd()));
    // The opened edit may hold the focus, and a blinking caret would make the picture differ from
    // run to run.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // The window and its pop-up as the desktop shows them.
    QImage picture = Grab(w);
    QImage drop;
    // The pop-up is a window of its own and is missing from the grab of the main one, so it is
    // grabbed apart and pasted in at its offset from the main window.
    ASSERT_TRUE(qwin32::GrabWindow(popup->get_hwnd(), &drop));
    RECT at;
    GetWindowRect(popup->get_hwnd(), &at);
    RECT client;
    GetWindowRect(w->get_hwnd(), &client);
    QPainter painter(&picture);
    painter.drawImage(at.left - client.left, at.top - client.top, drop);
    painter.end();
    ExpectMatchesReference(picture, "QuilloUi.DropDownOpen");
    // The edit starts at 10 and is 24 high, so the pop-up has to begin at 34.
    EXPECT_EQ(at.top - client.top, 34);
    // Ten pixels into the pop-up is the middle of its first row, and x = 140 is well to the right
    // of the short text.
    EXPECT_EQ(PixelProbe(picture).At(140, 34 + 10), 0xCCE8FFu);  // the selected first row
}

}  // namespace
}  // namespace quillo::test
