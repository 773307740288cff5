// Modal loops answered by scripted input through the modal hook, nesting, the owner's state, WM_QUIT, and many
// message-box cycles (the sanitizers check that nothing leaks).
#include "QuilloUiTest.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

class QuilloUiModal : public QuilloUi {
protected:
    // The button's id 2 is what CloseOnClick and the hooks look for, so it has to stay the same in
    // all three places.
    std::string Box() {
        return Window("<control kind=\"static\" id=\"1\" rect=\"10,10,200,20\" text=\"确定删除？\"/>"
                      "<control kind=\"button\" id=\"2\" rect=\"40,60,80,24\" text=\"确定\"/>",
                      240, 100);
    }
};

// Closes the box on a click of its button, as a message box does.
class CloseOnClick : public ns_quillo_ui::ievent_callback {
public:
    // Events can arrive without a control, so the pointer is tested before use. The flag is set
    // before close, so the answer is already recorded when the window starts to end.
    void on_event(unsigned message, WPARAM wparam, LPARAM, int&, ns_quillo_ui::icontrol* control) override {
        if (control && message == ns_quillo_ui::kEventCommand && wparam == 2) {
            clicked = true;
            control->get_window()->close();
        }
    }
    bool clicked = false;
};

TEST_F(QuilloUiModal, AScriptedClickAnswersTheBoxAndTheOwnerIsDisabledOnlyMeanwhile) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    auto* box = Make(Box(), owner->get_hwnd(), "box.xml");
    CloseOnClick answer;
    box->get_event_source()->add_callback(&answer);
    box->center();
    bool ownerDisabled = false;
    // run_modal calls the hook once the box is on screen. The hook has to bring about the end of
    // the box, here through the click that CloseOnClick answers, or run_modal would not return.
    qquilloui::SetModalHook([&](const std::wstring& layout, ns_quillo_ui::iwindow* window) {
        EXPECT_NE(layout.find(L"box.xml"), std::wstring::npos);
        ownerDisabled = !IsWindowEnabled(owner->get_hwnd());
        EXPECT_TRUE(IsWindowVisible(window->get_hwnd()));
        Click(window->get_root()->find_child(2));
    });
    // Creating a box with an owner does not disable the owner; that happens within run_modal.
    EXPECT_TRUE(IsWindowEnabled(owner->get_hwnd()));
    EXPECT_EQ(box->run_modal(), 0);
    EXPECT_TRUE(answer.clicked);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner->get_hwnd()));
    EXPECT_EQ(GetActiveWindow(), owner->get_hwnd());
    // The one window left is the owner: the box is gone when run_modal returns, so its pointer
    // must not be used after that.
    EXPECT_EQ(factory->get_window_count(), 1);
}

TEST_F(QuilloUiModal, TwoNestedLevelsReturnInnerFirst) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    auto* outer = Make(Box(), owner->get_hwnd(), "outer.xml");
    Lines order;
    // The same hook serves both levels and is entered a second time while its first call is still
    // running, so it tells the levels apart by layout name.
    qquilloui::SetModalHook([&](const std::wstring& layout, ns_quillo_ui::iwindow* window) {
        if (layout.find(L"outer.xml") != std::wstring::npos) {
            auto* inner = Make(Box(), window->get_hwnd(), "inner.xml");
            EXPECT_EQ(inner->run_modal(), 0);
            order.push_back("inner returned");
            // The end of the inner loop enables just its own owner, the outer box. The first
            // window stays disabled because the outer loop is still running.
            EXPECT_TRUE(IsWindowEnabled(window->get_hwnd()));
            EXPECT_FALSE(IsWindowEnabled(owner->get_hwnd()));
            window->close();
        } else {
            EXPECT_FALSE(IsWindowEnabled(GetWindow(window->get_hwnd(), GW_OWNER)));
            // Posting, unlike sending, returns at once and leaves the message for the inner loop
            // to handle after the hook.
            PostMessageW(window->get_hwnd(), WM_CLOSE, 0, 0);  // as the user closing it
        }
    });
    EXPECT_EQ(outer->run_modal(), 0);
    order.push_back("outer returned");
    EXPECT_EQ(order, (Lines{"inner returned", "outer returned"}));
    EXPECT_TRUE(IsWindowEnabled(owner->get_hwnd()));
}

TEST_F(QuilloUiModal, AQuitMetInTheLoopIsPostedAgainAndEndsTheBox) {
    auto* box = Make(Box(), nullptr, "box.xml");
    auto& c = Rec("c");
    box->get_event_source()->add_callback(&c);
    // The quit code 3 is followed through the test: run_modal answers -1 where a closed box gives
    // 0, the box reports its end once, and the queue then holds a WM_QUIT with the same code for
    // the outer loop.
    qquilloui::SetModalHook([](const std::wstring&, ns_quillo_ui::iwindow*) { PostQuitMessage(3); });
    EXPECT_EQ(box->run_modal(), -1);
    EXPECT_EQ(log.Take(), (Lines{"c 130 0 0 0"}));
    MSG msg;
    // PM_REMOVE also takes the message out of the queue, so that no later test on this thread
    // meets it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(QuilloUiModal, AThousandMessageBoxCyclesLeaveNoWindowBehind) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 300, 300);
    // The layout is written once and read by each cycle.
    const std::wstring path = Layout("box.xml", Box());
    int answered = 0;
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        // Firing the command directly skips the mouse input. It still reaches the callback on the
        // box, because wparam 2 is the button's id.
        window->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
    });
    for (int i = 0; i < 1000; ++i) {
        auto* box = factory->get_builder()->create_window(path.c_str(), nullptr, owner->get_hwnd());
        ASSERT_TRUE(box);
        // A new callback for each box, living until run_modal has returned and the box no longer
        // needs it.
        CloseOnClick answer;
        box->get_event_source()->add_callback(&answer);
        box->run_modal();
        answered += answer.clicked;
    }
    EXPECT_EQ(answered, 1000);
    EXPECT_EQ(factory->get_window_count(), 1);
}

TEST_F(QuilloUiModal, ACreateHookSeesEveryWindowByItsLayout) {
    std::vector<std::wstring> seen;
    qquilloui::SetCreateHook([&](const std::wstring& layout, ns_quillo_ui::iwindow* window) {
        seen.push_back(layout);
        // The window already has its handle when the hook runs, so a hook may use it.
        EXPECT_TRUE(IsWindow(window->get_hwnd()));
    });
    Make(Box(), nullptr, "one.xml");
    ASSERT_EQ(seen.size(), 1u);
    // The hook gets a longer path that contains the file name, hence a search and not a
    // comparison.
    EXPECT_NE(seen[0].find(L"one.xml"), std::wstring::npos);
}

}  // namespace
}  // namespace quillo::test
