// The themed message boxes: sizes from the text, icons, buttons and answers through QuilloUI's input path, the
// controller's list with modal and modeless boxes, the picture-code box and the delete-contact box.
#include "MsgBox.h"
#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/HostFolders.h"

namespace quillo::test {
namespace {

using Util::CZqMsgBoxController;

// Opens message boxes against the installed theme and compares window sizes, child controls,
// pixels and answers with exact numbers, which the box font set up here makes predictable. Boxes
// shown directly through msgbox_dlg stay up while the test inspects them. Calls that wait for an
// answer are driven from a modal hook, which receives the window during the call, reads or clicks
// its controls and so decides the value the call returns. The controller is one shared instance,
// and an ended box leaves its count on a later turn of the loop, so Settle comes before a final
// count.
class PaxMsgBox : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        // The font table has to be in place before the first box measures its text. The theme
        // folder below needs installDir, which the base SetUp fills.
        UseBoxFont();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
    }
    void TearDown() override {
        // The controller outlives the test, so a box left open here would be counted in the next
        // one. The base TearDown comes last because it takes the font table and the UI away.
        CZqMsgBoxController::Instance().CloseAllMsgBox();
        Settle();
        EXPECT_EQ(CZqMsgBoxController::Instance().GetOpenCount(), 0u);
        PaxUi::TearDown();
    }
    // A turn of the loop: posted calls and released boxes go.
    static void Settle() {
        InputScript::Pump();
        // The first pump handles what is already posted, the tick makes a due timer fire, and the
        // second pump delivers what those two have posted in turn.
        QtUiEnvironment::Ticks().Advance(1);
        InputScript::Pump();
    }
    std::wstring Theme() { return (installDir / "theme" / "default" / "resource.xml").wstring(); }
    std::wstring Layout() { return (installDir / "theme" / "config" / "msgbox.xml").wstring(); }
    // The width and height of a text as the box measures it.
    static SIZE Extent(HWND window, const std::wstring& text) {
        // No font is selected, so the text is measured in the font the DC starts with. A failed
        // call leaves the size at 0 by 0.
        HDC dc = GetWindowDC(window);
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ReleaseDC(window, dc);
        return size;
    }
    static int Width(const RECT& r) { return r.right - r.left; }
    static int Height(const RECT& r) { return r.bottom - r.top; }
};

TEST_F(PaxMsgBox, TheBoxIsSizedToItsLongestLine) {
    struct Case {
        std::wstring text;
        // The line with the most characters is measured, not the one with the most pixels: ten
        // narrow letters win over nine wide ones.
        std::wstring measured;  // the line the box measures
        int lines;
        bool wide;
    };
    // Blank lines don't count, so "a\n\nb" has two lines, and an empty text has none. Forty x's
    // are the case that is too wide for one line and gets the fixed width.
    const Case cases[] = {
        {L"短", L"短", 1, false},
        {L"a\n\nb", L"a", 2, false},
        {L"abcdefghij\n一二三四五六七八九", L"abcdefghij", 2, false},
        {std::wstring(40, L'x'), std::wstring(40, L'x'), 1, true},
        {L"", L"", 0, false},
    };
    for (const Case& c : cases) {
        msgbox_dlg box(Theme(), Layout());
        box.show(nullptr, c.text, L"标题", MB_OK, true);
        ASSERT_TRUE(box.get_window());
        HWND hwnd = box.get_window()->get_hwnd();
        const SIZE e = Extent(hwnd, c.measured);
        const RECT w = box.window_rect();
        // A text up to 185 wide keeps the minimum of 285, since 185 + 100 = 285. The wide case
        // gets 400 whatever its extent.
        const int width = c.wide ? 400 : std::max(285, static_cast<int>(e.cx) + 100);
        // Lines totalling up to 36 pixels keep the minimum of 196, and from 340 on the height
        // stays at 500. The wide case still counts as one line here, although its text wraps.
        const int height = std::min(500, std::max(196, c.lines * static_cast<int>(e.cy) + 160));
        EXPECT_EQ(Width(w), width);
        EXPECT_EQ(Height(w), height);
        RECT client{};
        GetClientRect(hwnd, &client);
        // The client area is as wide as the window, so the box has no side borders and control
        // positions can be compared with window sizes.
        EXPECT_EQ(Width(client), width);
        const RECT t = box.text_rect();
        EXPECT_EQ(t.left, 20);  // no icon
        EXPECT_EQ(Width(t), c.wide ? 250 : e.cx);
        // A single-line layout ends 10 below its last line, counted from a top of 70; with no
        // lines that is 80. A wrapped text instead runs down to 70 above the bottom edge, which
        // leaves room for the buttons.
        EXPECT_EQ(t.bottom, c.wide ? height - 70 : 70 + c.lines * e.cy + 10);
        box.close();
        // A box closed without an answer reports 2, the same as the second button.
        EXPECT_EQ(box.result(), 2);
    }
    // The box font's narrow letters are half as wide as its wide ones: ten narrow ones are the shorter line.
    msgbox_dlg box(Theme(), Layout());
    box.show(nullptr, L"x", L"", MB_OK, true);
    HWND hwnd = box.get_window()->get_hwnd();
    EXPECT_LT(Extent(hwnd, L"abcdefghij").cx, Extent(hwnd, L"一二三四五六七八九").cx);
    // Guards the wide case above: 300 + 100 is the fixed width of 400, so the forty x's must
    // measure more than 300 for the case to mean anything.
    EXPECT_GT(Extent(hwnd, std::wstring(40, L'x')).cx, 300);
}

TEST_F(PaxMsgBox, EachTypeShowsItsIconAndButtons) {
    struct Case {
        UINT type;
        QRgb iconColour;  // at the icon's centre; white: no icon
        bool twoButtons;
        const wchar_t* first;
    };
    // The type combines an icon in the high digit with buttons in the low one: 0x41 is icon 0x40
    // with two buttons, 0x14 is icon 0x10 with a yes and a no. The question icon 0x20 has its own
    // colour, while 0x10, 0x30 and 0x40 share one.
    const Case cases[] = {
        {0x00, qRgb(255, 255, 255), false, L"确定"}, {0x10, qRgb(0xF0, 0x96, 0x1E), false, L"确定"},
        {0x20, qRgb(0x32, 0x78, 0xC8), false, L"确定"}, {0x30, qRgb(0xF0, 0x96, 0x1E), false, L"确定"},
        {0x40, qRgb(0xF0, 0x96, 0x1E), false, L"确定"}, {0x41, qRgb(0xF0, 0x96, 0x1E), true, L"确定"},
        {0x14, qRgb(0xF0, 0x96, 0x1E), true, L"是"},
    };
    for (const Case& c : cases) {
        msgbox_dlg box(Theme(), Layout());
        box.show(nullptr, L"文字", L"标题", c.type, true);
        ns_quillo_ui::iwindow* w = box.get_window();
        ASSERT_TRUE(w);
        Show(w, 0, 0);
        const PixelProbe probe(Grab(w));
        probe.Save("msgbox_type_" + std::to_string(c.type));
        // qRgb sets the alpha byte to 0xFF and the probe's value has none, so the mask drops it
        // before the comparison.
        EXPECT_EQ(probe.At(50, 85), c.iconColour & 0xFFFFFFu) << std::hex << c.type;
        EXPECT_EQ(box.text_rect().left, c.iconColour == qRgb(255, 255, 255) ? 20 : 100);
        auto* first = w->get_root()->find_child(2);
        auto* second = w->get_root()->find_child(3);
        EXPECT_EQ(first->get_text(), c.first);
        EXPECT_EQ(second->is_visible(), c.twoButtons) << std::hex << c.type;
        RECT r{};
        first->get_rect(r);
        // The short text keeps the box at its minimum of 285 by 196. The integer half is 142, so a
        // lone button starts at 109 and the first of two at 66, both at a height of 156.
        const int mid = 285 / 2;
        EXPECT_EQ(r.left, c.twoButtons ? mid - 76 : mid - 33);
        EXPECT_EQ(r.top, 196 - 40);
        box.close();
    }
}

TEST_F(PaxMsgBox, WarningAndErrorBoxesShowTheirTextWithAnIconAndOneButton) {
    for (auto* show : {&ShowWarningMsgBox, &ShowErrorMsgBox}) {
        std::wstring text, caption;
        // The starting values are the opposite of the expected ones, so a hook that doesn't run
        // can't pass the checks.
        bool icon = false, second = true;
        int shown = 0;
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
            ++shown;
            auto* root = w->get_root();
            text = root->find_child(4)->get_text();
            wchar_t buffer[64] = {};
            GetWindowTextW(w->get_hwnd(), buffer, 64);
            caption = buffer;
            icon = root->find_child(5)->is_visible();
            second = root->find_child(3)->is_visible();
            // Everything is read before this line, because the command ends the box and its
            // controls can't be relied on afterwards.
            root->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
        });
        show(nullptr, L"注销了Quillo服务", L"");
        // The hook refers to locals of this loop turn, so it must be gone before they are.
        qquilloui::SetModalHook(nullptr);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(text, L"注销了Quillo服务");
        // An empty caption is replaced by the product's name.
        EXPECT_EQ(caption, L"Quillo企业版");
        EXPECT_TRUE(icon);
        EXPECT_FALSE(second);
        Settle();
    }
}

TEST_F(PaxMsgBox, QuestionBoxAnswersOneForTheFirstButtonAndTwoOtherwise) {
    // The first button, the second button, the window's close button.
    const std::pair<int, int> cases[] = {{2, 1}, {3, 2}, {0, 2}};
    for (const auto& c : cases) {
        const int button = c.first;
        const int result = c.second;
        bool icon = false, second = false;
        std::wstring first;
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
            icon = w->get_root()->find_child(5)->is_visible();
            second = w->get_root()->find_child(3)->is_visible();
            first = w->get_root()->find_child(2)->get_text();
            if (button) Click(w->get_root()->find_child(button));
            else PostMessageW(w->get_hwnd(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(ShowQuestionMsgBox(nullptr, L"确定退出该群吗？", L""), result);
        qquilloui::SetModalHook(nullptr);
        EXPECT_TRUE(icon);
        EXPECT_TRUE(second);
        EXPECT_EQ(first, L"是");
        Settle();
    }
}

TEST_F(PaxMsgBox, NoticeBoxStaysOpenWhileTheUserGoesOn) {
    HWND box = ShowNoticeMsgBox(nullptr, L"您已被移出群", L"", true, true, 0x40);
    ASSERT_TRUE(box);
    Settle();
    EXPECT_TRUE(IsWindow(box));
    // The call has returned a window handle while the box is still open, so the controller, not
    // the caller, keeps it in its list. TearDown closes it.
    EXPECT_EQ(CZqMsgBoxController::Instance().GetOpenCount(), 1u);
    // Another box meanwhile leaves it open.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) { Click(w->get_root()->find_child(2)); });
    ShowWarningMsgBox(nullptr, L"另一个", L"");
    qquilloui::SetModalHook(nullptr);
    Settle();
    EXPECT_TRUE(IsWindow(box));
}

TEST_F(PaxMsgBox, YesNoAnswersOneForYesAndTwoForEscOrClosing) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    std::wstring caption;
    int step = 0;
    // One hook serves four calls: step is captured by reference, and the test sets it before each
    // call to choose how the box is answered.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        wchar_t text[64] = {};
        GetWindowTextW(window->get_hwnd(), text, 64);
        caption = text;
        if (step == 0) Click(window->get_root()->find_child(2));
        if (step == 1) PostMessageW(window->get_hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
        if (step == 2) PostMessageW(window->get_hwnd(), WM_CLOSE, 0, 0);
        if (step == 3) Click(window->get_root()->find_child(3));
    });
    auto& controller = CZqMsgBoxController::Instance();
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"确定吗？", L"", 0x14), 1);
    EXPECT_EQ(caption, L"Quillo企业版");
    step = 1;
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"确定吗？", L"提示", 0x14), 2);
    EXPECT_EQ(caption, L"提示");
    step = 2;
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"确定吗？", L"提示", 0x14), 2);
    step = 3;
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"确定吗？", L"提示", 0x41), 2);
    Settle();
    EXPECT_EQ(controller.GetOpenCount(), 0u);
}

TEST_F(PaxMsgBox, CloseAllEndsAModalAndTwoModelessBoxes) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    auto& controller = CZqMsgBoxController::Instance();
    HWND one = controller.ShowMsgBoxModeless(owner->get_hwnd(), L"一", L"", false, false, 0x40);
    HWND two = controller.ShowMsgBoxModeless(nullptr, L"二", L"", true, true, 0x30);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(IsWindowVisible(one));
    EXPECT_EQ(controller.GetOpenCount(), 2u);
    size_t openInside = 0;
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) {
        // The count is taken before the boxes are closed: two modeless ones and the modal one
        // whose call is still waiting.
        openInside = controller.GetOpenCount();
        controller.CloseAllMsgBox();
    });
    // Closing from inside ends the waiting call with 2, and both modeless windows are already gone
    // when it returns. The count follows after Settle.
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"三", L"", 0x41), 2);
    EXPECT_EQ(openInside, 3u);
    EXPECT_FALSE(IsWindow(one));
    EXPECT_FALSE(IsWindow(two));
    Settle();
    EXPECT_EQ(controller.GetOpenCount(), 0u);
}

TEST_F(PaxMsgBox, AModelessBoxAnswersAndLeavesTheListAfterItsOwnCallbackReturned) {
    auto& controller = CZqMsgBoxController::Instance();
    HWND box = controller.ShowMsgBoxModeless(nullptr, L"好", L"", false, false, 0x40);
    ASSERT_TRUE(box);
    InputScript::Pump();
    // The click ends the window inside the box's callback; the box itself goes on a later turn.
    const POINT p{0, 0};
    RECT r{};
    GetWindowRect(box, &r);
    // The point is in screen coordinates. The button's top is at 156, so 196 - 29 = 167 lies 11
    // pixels inside it, and 142 is the box's middle.
    input.Click(r.left + 285 / 2, r.top + 196 - 29);
    (void)p;
    EXPECT_FALSE(IsWindow(box));
    Settle();
    EXPECT_EQ(controller.GetOpenCount(), 0u);
}

TEST_F(PaxMsgBox, ABoxWhoseOwnerGoesAwayClosesAndAnswersTwo) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    auto& controller = CZqMsgBoxController::Instance();
    HWND modeless = controller.ShowMsgBoxModeless(owner->get_hwnd(), L"一", L"", false, false, 0x40);
    ASSERT_TRUE(modeless);
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) {
        // The owner goes while the modal call is still waiting. The waiting call must return and
        // the modeless box of the same owner must close too, so neither is left without its owner.
        factory->destroy_window(owner, ns_quillo_ui::kDestroyNow);
    });
    EXPECT_EQ(controller.ShowMsgBox(owner->get_hwnd(), L"二", L"", 0x41), 2);
    EXPECT_FALSE(IsWindow(modeless));
    Settle();
    EXPECT_EQ(controller.GetOpenCount(), 0u);
}

TEST_F(PaxMsgBox, EnterInThePictureCodeEditAnswersOneWithTheText) {
    int refreshed = 0;
    checkbox_dlg::set_refresh_handler([&] { ++refreshed; });
    checkbox_dlg box;
    ASSERT_TRUE(box.create(nullptr));
    box.set_prompt(L"请输入图中的字符");
    box.set_tip(L"不区分大小写");
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        // Control 6 asks for a new picture and leaves the box open, which is why the hook can go
        // on typing.
        window->get_root()->find_child(6)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 6, 0);
        // The click puts the focus in the edit, where the committed text and the Enter key then
        // go.
        Click(window->get_root()->find_child(4));
        input.Commit(L"a1b2");
        PixelProbe(Grab(window)).Save("msgbox_checkbox");
        input.Keys("Enter");
    });
    EXPECT_EQ(box.run_modal(), 1);
    // The text can still be read after the modal call has ended.
    EXPECT_EQ(box.get_text(), L"a1b2");
    EXPECT_EQ(refreshed, 1);
    // The handler is shared by all these boxes and refers to a local counter. The next box fires
    // the same control with no handler set and must still be answerable.
    checkbox_dlg::set_refresh_handler(nullptr);
    checkbox_dlg cancelled;
    ASSERT_TRUE(cancelled.create(nullptr));
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        window->get_root()->find_child(6)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 6, 0);
        Click(window->get_root()->find_child(9));
    });
    EXPECT_EQ(cancelled.run_modal(), 2);
    checkbox_dlg none;
    // Without create there is no window to wait on, and the call returns 2 at once.
    EXPECT_EQ(none.run_modal(), 2);
}

TEST_F(PaxMsgBox, TheDeleteContactBoxAnswersOneForOk) {
    auto& controller = CZqMsgBoxController::Instance();
    // The value is the control the hook clicks: 5 confirms and 6 declines, while 0 closes the
    // window instead.
    int which = 5;
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        if (which == 5) PixelProbe(Grab(window)).Save("msgbox_delcontact");
        if (which) {
            Click(window->get_root()->find_child(which));
        } else {
            PostMessageW(window->get_hwnd(), WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(controller.ShowDelContactMsgBox(), 1);
    which = 6;
    EXPECT_EQ(controller.ShowDelContactMsgBox(), 2);
    which = 0;
    EXPECT_EQ(controller.ShowDelContactMsgBox(), 2);
    Settle();
    EXPECT_EQ(controller.GetOpenCount(), 0u);
}

TEST_F(PaxMsgBox, GrabsOfInformationYesNoAndAWrappedWarning) {
    struct Case {
        const char* name;
        std::wstring text;
        UINT type;
    };
    const Case cases[] = {
        {"msgbox_0x40", L"操作已完成。", 0x40},
        {"msgbox_0x14", L"确定要删除吗？", 0x14},
        {"msgbox_0x30_wrapped", L"这是一条很长的警告消息，它会在两百五十像素宽的栏里折行显示，不会超出消息框的边界。", 0x30},
    };
    for (const Case& c : cases) {
        msgbox_dlg box(Theme(), Layout());
        box.show(nullptr, c.text, L"Quillo企业版", c.type, true);
        ASSERT_TRUE(box.get_window());
        Show(box.get_window(), 0, 0);
        // With the box font set, not a single pixel may differ from the stored picture.
        ExpectMatchesReference(Grab(box.get_window()), c.name);
        box.close();
    }
}

}  // namespace
}  // namespace quillo::test
