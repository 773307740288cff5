// The shared controls on a page of their own: the search box's images and notices, the combo box's pop-up, the
// contact tree's scroll buttons and rows, the level strip's icons.
#include <algorithm>

#include "PaxUiTest.h"
#include "SharedControls.h"

namespace quillo::test {
namespace {

// Each test binds one shared control class to plain controls on a common page, then fires events
// at them or sends real input. Results are read from the controls' state and rectangles, from the
// notices in the log, and from pictures of the page. The shared images are loaded for each test
// before its page is made and freed before the base fixture is taken down.
class PaxControls : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        LoadSharedImages(installDir.wstring());
    }
    void TearDown() override {
        FreeSharedImages();
        PaxUi::TearDown();
    }
    ns_quillo_ui::iwindow* Page() {
        return Show(Make(Window("<control kind=\"panel\" id=\"10\" rect=\"10,10,180,24\">"
                                "<control kind=\"edit\" name=\"control\" rect=\"4,2,150,20\"/>"
                                "<control kind=\"button\" name=\"button\" rect=\"158,3,18,18\"/></control>"
                                "<control kind=\"button\" id=\"11\" rect=\"200,10,60,24\" text=\"搜索\"/>"
                                "<control kind=\"edit\" id=\"20\" rect=\"10,44,180,22\"/>"
                                "<control kind=\"tree\" id=\"30\" rect=\"10,80,180,180\"/>"
                                "<control kind=\"button\" id=\"31\" rect=\"0,0,10,10\"/>"
                                "<control kind=\"button\" id=\"32\" rect=\"0,0,10,10\"/>"
                                "<control kind=\"control_set\" id=\"40\" rect=\"200,80,60,40\"/>"
                                "<control kind=\"control_set\" id=\"41\" rect=\"200,140,56,40\"/>",
                                300, 300)),
                    50, 50);
    }
    static QImage Part(const QImage& image, const RECT& r) {
        // RECT gives the right and bottom edges, while the picture's copy wants a width and a
        // height.
        return image.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    static RECT Rect(ns_quillo_ui::icontrol* c) {
        RECT r{};
        c->get_rect(r);
        return r;
    }
};

TEST_F(PaxControls, TheSearchBoxShowsItsResetImageWhileItHoldsTextAndNotifies) {
    auto* page = Page();
    auto& owner = Rec("owner");
    auto& notified = Rec("notify");
    search_box box;
    // Without a control to bind to, creation is refused, and the same object can still be created
    // properly afterwards.
    EXPECT_FALSE(box.create(nullptr, &owner));
    ASSERT_TRUE(box.create(Find(page, 10), &owner));
    auto* edit = box.get_edit();
    auto* button = box.get_button();
    ASSERT_TRUE(edit && button);
    // Enter without a notify control: only the owner hears it.
    edit->get_event_source()->fire(ns_quillo_ui::kEventKey, VK_RETURN, 0);
    // The 13 is VK_RETURN, passed on from the event fired above.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"owner 3475 13 0 0"}));
    auto* notifyControl = Find(page, 11);
    // The recorder listens on the notify control itself, so a notice from the search box shows up
    // as an event of that control.
    notifyControl->get_event_source()->add_callback(&notified);
    box.set_notify_control(notifyControl);
    // The button's place is given relative to its panel at 10,10, so on the page it runs from
    // 168,13 to 186,31.
    const RECT buttonRect{10 + 158, 10 + 3, 10 + 176, 10 + 21};
    const QImage plain = Part(Grab(page), buttonRect);
    Click(edit);
    input.Commit(L"a");
    const QImage withText = Part(Grab(page), buttonRect);
    EXPECT_NE(withText, plain);
    PixelProbe(Grab(page)).Save("controls_search_text");
    input.Keys("Backspace");
    EXPECT_EQ(edit->get_text(), L"");
    // Once the last character is gone the button must look exactly as it did before any typing.
    EXPECT_EQ(Part(Grab(page), buttonRect), plain);
    // Drops what the typing logged, so that the notice found below can come only from the click.
    log.Take();
    Click(button);  // on an empty box it still notifies
    auto lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "notify 273 0 0 11"), lines.end());
    Click(edit);
    input.Commit(L"xy");
    log.Take();
    input.Keys("Enter");
    lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "notify 273 0 0 11"), lines.end());
    // With text in the box the same button empties it.
    Click(button);
    EXPECT_EQ(edit->get_text(), L"");
}

TEST_F(PaxControls, TheComboBoxOpensAsHighAsItsRowsAndSelectsByText) {
    auto* page = Page();
    auto& owner = Rec("owner");
    combo_box combo;
    EXPECT_FALSE(combo.create(nullptr, &owner, false, 8));
    auto* edit = Find(page, 20);
    ASSERT_TRUE(combo.create(edit, &owner, false, 8));
    EXPECT_EQ(combo.get_row_height(), 14);
    // The same text goes in twice, at 0 and 2, to show below that items are told apart by text
    // alone.
    for (const wchar_t* t : {L"在线", L"忙碌", L"在线"}) EXPECT_TRUE(combo.add_item(t));
    EXPECT_EQ(combo.get_cur_sel(), -1);
    auto open = [&] {
        const RECT r = qquilloui::ScreenRect(edit);
        // Clicks in screen coordinates, 6 pixels inside the field's right edge and halfway down.
        input.Click(r.right - 6, (r.top + r.bottom) / 2);
        ns_quillo_ui::iwindow* popup = edit->get_popup();
        RECT w{};
        GetWindowRect(popup->get_hwnd(), &w);
        return w;
    };
    edit->set_text(L"忙碌");
    RECT opened = open();
    EXPECT_TRUE(IsWindowVisible(edit->get_popup()->get_hwnd()));
    // Three rows of 14 and 2 pixels more make 44.
    EXPECT_EQ(opened.bottom - opened.top, 44);
    ExpectMatchesReference(Grab(edit->get_popup()), "controls_combo_open");
    // An index past the last item gives -1 and leaves the field's text alone.
    EXPECT_EQ(combo.set_cur_sel(5), -1);
    EXPECT_EQ(edit->get_text(), L"忙碌");
    // The 0 here means success and is not an index: selecting item 1 below returns 0 too, while
    // the current selection is then 1.
    EXPECT_EQ(combo.set_cur_sel(2), 0);
    EXPECT_EQ(edit->get_text(), L"在线");
    EXPECT_EQ(combo.get_cur_sel(), 0);  // equal texts: the first
    EXPECT_FALSE(IsWindowVisible(edit->get_popup()->get_hwnd()));
    EXPECT_EQ(combo.set_cur_sel(1), 0);
    EXPECT_EQ(combo.get_cur_sel(), 1);
    for (int i = 0; i < 17; ++i) combo.add_item(L"项" + std::to_wstring(i));
    opened = open();
    // With 20 items the height stops at 8 rows, the number given to create: 8 * 14 + 2 = 114.
    EXPECT_EQ(opened.bottom - opened.top, 114);
    // Down steps to the next item and shows its text.
    edit->get_event_source()->fire(ns_quillo_ui::kEventStep, 1, 0);
    // Item 1 was current, so the step lands on item 2, the second of the equal texts.
    EXPECT_EQ(edit->get_text(), L"在线");
    EXPECT_TRUE(combo.clear(true));
    EXPECT_EQ(edit->get_text(), L"");
    EXPECT_EQ(combo.get_cur_sel(), -1);
    // Binding again keeps the one tree and empties it.
    ASSERT_TRUE(combo.create(edit, &owner, true, 3));
    // The row height follows the arguments of the new binding, 12 now instead of 14.
    EXPECT_EQ(combo.get_row_height(), 12);
}

TEST_F(PaxControls, TheContactTreesButtonsFollowTheScrollStateAndStepTheTree) {
    auto* page = Page();
    auto& owner = Rec("owner");
    contact_tree tree;
    auto* t = Find(page, 30);
    auto* up = Find(page, 31);
    auto* down = Find(page, 32);
    tree.create(t, up, down, 10, 80, 190, 260, 15, &owner);
    // Each button takes 15 pixels of the height: the tree runs from 80 + 15 = 95 to 260 - 15 =
    // 245, and the buttons meet it at those edges.
    EXPECT_EQ(Rect(t).top, 95);
    EXPECT_EQ(Rect(t).bottom, 245);
    EXPECT_EQ(Rect(up).left, 9);
    EXPECT_EQ(Rect(up).bottom, 95);
    EXPECT_EQ(Rect(down).top, 245);
    struct Case {
        WPARAM scrollable;
        LPARAM directions;
        bool upDisabled, downDisabled;
    };
    // In the directions, 1 allows up and 2 allows down, so 2 alone disables the up button. When
    // the first value is 0 both are disabled, even with directions 3.
    for (const Case& c : {Case{1, 2, true, false}, Case{0, 3, true, true}, Case{1, 3, false, false},
                          Case{1, 1, false, true}, Case{1, 0, true, true}}) {
        t->get_event_source()->fire(ns_quillo_ui::kEventTreeScroll, c.scrollable, c.directions);
        EXPECT_EQ((up->get_state() & ns_quillo_ui::kStateDisabled) != 0, c.upDisabled) << c.directions;
        EXPECT_EQ((down->get_state() & ns_quillo_ui::kStateDisabled) != 0, c.downDisabled) << c.directions;
    }
    ns_quillo_ui::itree* items = t->get_tree();
    const int image = items->add_image(L"xresource\\checked.png", 16, 16);
    ns_quillo_ui::tree_insert insert;
    std::vector<HTREEITEM> nodes;
    for (int i = 0; i < 20; ++i) {
        const std::wstring text = i == 1 ? L"张三:)的心情很好，今天天气不错(jy)加油加油加油" : L"联系人" + std::to_wstring(i);
        // The insert structure is reused and holds a bare pointer into this turn's string, so it
        // has to be set again for each row.
        insert.text = text.c_str();
        insert.image = image;
        nodes.push_back(items->insert_item(insert, TVI_ROOT, TVI_LAST));
    }
    // The row with the long text and the :) and (jy) marks is selected, so the reference picture
    // shows it in that state.
    items->select(nodes[1]);
    InputScript::Pump();
    RECT before{};
    ASSERT_TRUE(items->get_item_rect(nodes[1], &before));
    const QImage grab = Grab(page);
    ExpectMatchesReference(Part(grab, RECT{10, 80, 190, 260}), "controls_contact_tree");
    down->get_event_source()->fire(ns_quillo_ui::kEventCommand, 32, 0);
    RECT after{};
    items->get_item_rect(nodes[1], &after);
    // Stepping down moves the rows up, so the item's top gets smaller.
    EXPECT_LT(after.top, before.top);
    up->get_event_source()->fire(ns_quillo_ui::kEventRepeat, 31, 0);
    items->get_item_rect(nodes[1], &after);
    // One step by the command event and one by the repeat event cancel out exactly, so both move
    // the tree by the same distance.
    EXPECT_EQ(after.top, before.top);
}

TEST_F(PaxControls, LevelIconsWrapWhenTheNextOneWouldPassTheRightEdge) {
    auto* page = Page();
    HBITMAP icon = CreateBitmap(16, 16, 1, 32, nullptr);
    struct Case {
        int id;
        std::vector<POINT> places;
    };
    // Icons are 16 wide with 4 between. Strip 40 ends at 260, and its third icon, at 244 to 260,
    // just fits. Strip 41 ends at 256, so the third wraps to the left again, at 140 + 16 + 4 =
    // 160.
    for (const Case& c : {Case{40, {{204, 80}, {224, 80}, {244, 80}}}, Case{41, {{204, 140}, {224, 140}, {204, 160}}}}) {
        level_strip strip;
        strip.attach(factory, page->get_root(), Find(page, c.id));
        EXPECT_EQ(strip.set_icons({reinterpret_cast<INT_PTR>(icon), reinterpret_cast<INT_PTR>(icon),
                                   reinterpret_cast<INT_PTR>(icon)}, 4), 0);
        ASSERT_EQ(strip.icon_controls().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const RECT r = Rect(strip.icon_controls()[i]);
            EXPECT_EQ(r.left, c.places[i].x) << c.id << " " << i;
            EXPECT_EQ(r.top, c.places[i].y) << c.id << " " << i;
            EXPECT_EQ(r.right - r.left, 16);
        }
        // Fewer icons later: the controls are reused and the extra one hidden.
        strip.set_icons({reinterpret_cast<INT_PTR>(icon), reinterpret_cast<INT_PTR>(icon)}, 4);
        EXPECT_EQ(strip.icon_controls().size(), 3u);
        EXPECT_FALSE(strip.icon_controls()[2]->is_visible());
    }
    // One bitmap serves all the icons, so it is deleted here once, after both strips have gone out
    // of scope.
    DeleteObject(icon);
    SkinButton(Find(page, 11));
    // A null control is accepted as well; the check is that the call returns.
    SkinButton(nullptr);
}

}  // namespace
}  // namespace quillo::test
