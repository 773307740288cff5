// Events as users cause them: routing to a control's callbacks and then the window's, text input through the
// hosted edits, focus, holders, destruction inside a callback, removal during dispatch, keys of pre_translate.
#include <algorithm>

#include "QuilloUiTest.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

// Sends scripted input, posted messages and direct fire calls to small windows and checks what
// comes back, in exact order. Tests attach recorders from Rec to a control's or the window's event
// source, and holders from Hold to the root. Both write to one log, so a single list shows how
// callbacks and holders interleave. An event line reads name, message, two parameters and control
// id, the id being 0 for the window's own events. Take empties the log, so an expectation covers
// just what came after the previous Take.
class QuilloUiEvents : public QuilloUi {
protected:
    // The ids 1 to 6 end up as the last field of the expected log lines, so renumbering a control
    // breaks the tests that use this form. The order of the controls counts too: the Tab test
    // expects the focus to go from edit 2 to edit 3.
    ns_quillo_ui::iwindow* Form() {
        auto* w = Make(Window("<control kind=\"button\" id=\"1\" rect=\"10,10,80,24\" text=\"OK\"/>"
                              "<control kind=\"edit\" id=\"2\" rect=\"10,50,150,24\"/>"
                              "<control kind=\"edit\" id=\"3\" rect=\"10,90,150,24\"/>"
                              "<control kind=\"check\" id=\"4\" rect=\"10,130,100,20\" text=\"c\"/>"
                              "<control kind=\"static\" id=\"5\" rect=\"170,10,100,20\" text=\"s\"/>"
                              "<control kind=\"picture\" id=\"6\" rect=\"170,40,40,40\"/>"));
        Show(w, 100, 100);
        return w;
    }
};

TEST_F(QuilloUiEvents, AClickReachesTheControlsCallbacksThenTheWindowsAndFireDoesTheSame) {
    auto* w = Form();
    auto& page = Rec("page"); auto& owner = Rec("owner"); auto& window = Rec("window");
    // The order of these calls is the order of the expected lines: page before owner on the
    // control, and the window's callback after both, whatever the control's own callbacks did.
    Find(w, 1)->get_event_source()->add_callback(&page);
    Find(w, 1)->get_event_source()->add_callback(&owner);
    w->get_event_source()->add_callback(&window);
    page.action = [](unsigned, WPARAM, LPARAM, int& result, ns_quillo_ui::icontrol*) { result += 1; };
    owner.action = [](unsigned, WPARAM, LPARAM, int& result, ns_quillo_ui::icontrol*) { result += 2; };
    Click(Find(w, 1));
    EXPECT_EQ(log.Take(), (Lines{"page 273 1 0 1", "owner 273 1 0 1", "window 273 1 0 1"}));
    // One result passes through the whole chain: it starts at 0, page adds 1 and owner adds 2. The
    // window's recorder has no action and leaves it alone, so fire returns 3.
    EXPECT_EQ(Find(w, 1)->get_event_source()->fire(5000, 7, 8), 3);
    EXPECT_EQ(log.Take(), (Lines{"page 5000 7 8 1", "owner 5000 7 8 1", "window 5000 7 8 1"}));
    // Firing on the window's own source does not go down to the controls: page and owner stay
    // silent, the id is 0 and the result stays 0.
    EXPECT_EQ(w->get_event_source()->fire(5001, 0, 0), 0);
    EXPECT_EQ(log.Take(), (Lines{"window 5001 0 0 0"}));
}

TEST_F(QuilloUiEvents, TypingGivesCharacterTextAndValueChangedAndARejectedCharacterChangesNothing) {
    auto* w = Form();
    auto& edit = Rec("edit");
    // The holder hears of a change separately from the callbacks; its line carries the control's
    // id as the parameter, here 2.
    auto& holder = Hold("holder", {ns_quillo_ui::kMsgValueChanged});
    Find(w, 2)->get_event_source()->add_callback(&edit);
    w->get_root()->set_msg_holder(&holder);
    Click(Find(w, 2));
    // Drops the focus events that the click raised, so the next list starts with the typed
    // character.
    log.Take();
    input.Keys("a");
    EXPECT_EQ(log.Take(), (Lines{"edit 3477 97 0 2", "edit 3473 0 a 2", "holder msg 3873 2"}));
    // A result of 1 on the character event refuses the character. That event is still logged for
    // "b" (98), but no text event and no holder message follow, and the text stays "a".
    edit.action = [](unsigned message, WPARAM, LPARAM, int& result, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventChar) result = 1;
    };
    input.Keys("b");
    EXPECT_EQ(log.Take(), (Lines{"edit 3477 98 0 2"}));
    EXPECT_EQ(Find(w, 2)->get_text(), L"a");
    // Without this reset the action would refuse the committed character as well.
    edit.action = nullptr;
    // Text from an input method takes the same path as a key: 20320 is the code of 你 (0x4F60),
    // followed by the new text and the holder message.
    input.Commit(L"你");
    EXPECT_EQ(log.Take(), (Lines{"edit 3477 20320 0 2", "edit 3473 0 a你 2", "holder msg 3873 2"}));
    input.Keys("Enter");
    EXPECT_EQ(log.Take(), (Lines{"edit 3475 13 0 2"}));
    // A change made by the program raises the text event and the holder message but no character
    // event, so a callback that filters characters does not see it.
    Find(w, 2)->set_text(L"set", 1);
    EXPECT_EQ(log.Take(), (Lines{"edit 3473 0 set 2", "holder msg 3873 2"}));
    EXPECT_EQ(Find(w, 2)->get_text(), L"set");
}

// A script posts its presses and keys to the window under the point or with the focus, as to a native edit.
TEST_F(QuilloUiEvents, PressesAndKeysPostedToAnEditsWindowActAsTheUsers) {
    auto* w = Form();
    auto& edit = Rec("edit");
    Find(w, 3)->get_event_source()->add_callback(&edit);
    const HWND host = Find(w, 3)->get_hwnd();
    PostMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Each character is posted as its own WM_CHAR with a repeat count of 1, with no key press
    // before it.
    for (wchar_t c : std::wstring(L"ab你")) PostMessageW(host, WM_CHAR, c, 1);
    // This key press alone removes 你 and leaves "ab". If the WM_CHAR posted after it deleted as
    // well, the text would end as "a".
    PostMessageW(host, WM_KEYDOWN, VK_BACK, 1);
    PostMessageW(host, WM_CHAR, VK_BACK, 1);  // a translated key's character: the key did its work
    PostMessageW(host, WM_KEYDOWN, VK_RETURN, 1);
    // Posted messages wait in the queue, so none of the press, the text or the focus can be
    // checked before this pump.
    InputScript::Pump();
    EXPECT_EQ(GetFocus(), host);
    EXPECT_EQ(Find(w, 3)->get_text(), L"ab");
    const Lines events = log.Take();
    // Counts single lines instead of comparing the whole list, as focus and character events are
    // logged in between. The full text "ab你" must have been reported once, and Enter once.
    EXPECT_EQ(std::count(events.begin(), events.end(), "edit 3473 0 ab你 3"), 1) << testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "edit 3475 13 0 3"), 1) << testing::PrintToString(events);
}

TEST_F(QuilloUiEvents, FocusGainedComesAsTwoEventsAndLosingItAsOne) {
    auto* w = Form();
    auto& a = Rec("a"); auto& b = Rec("b");
    Find(w, 2)->get_event_source()->add_callback(&a);
    Find(w, 3)->get_event_source()->add_callback(&b);
    Click(Find(w, 2));
    EXPECT_EQ(log.Take(), (Lines{"a 3478 0 0 2", "a 3479 0 0 2"}));
    // The edit that loses the focus reports it before the new one reports gaining it, so a handler
    // for the loss runs first.
    Click(Find(w, 3));
    EXPECT_EQ(log.Take(), (Lines{"a 3474 0 0 2", "b 3478 0 0 3", "b 3479 0 0 3"}));
}

TEST_F(QuilloUiEvents, CheckBoxesPicturesAndStaticsReportTheirOwnEvents) {
    auto* w = Form();
    auto& c = Rec("c");
    auto& holder = Hold("holder", {ns_quillo_ui::kMsgValueChanged});
    w->get_root()->set_msg_holder(&holder);
    // A callback on the window hears the events of all its controls, which is why one recorder is
    // enough here and the last field tells the controls apart.
    w->get_event_source()->add_callback(&c);
    // The box has already changed when its click is reported: the holder's value message comes
    // before event 273, so a click handler can read the new state.
    Click(Find(w, 4));
    EXPECT_EQ(log.Take(), (Lines{"holder msg 3873 4", "c 273 4 0 4"}));
    EXPECT_EQ(Find(w, 4)->get_state() & ns_quillo_ui::kStateSelected, ns_quillo_ui::kStateSelected);
    // A static reports the press itself (513, WM_LBUTTONDOWN) and no 273, unlike the button and
    // the check box.
    Click(Find(w, 5));
    EXPECT_EQ(log.Take(), (Lines{"c 513 5 0 5"}));
    const POINT p = Centre(Find(w, 6));
    // Brings the pointer onto the picture first and drops whatever that logs, so the list below
    // holds the two clicks alone.
    input.MoveTo(p.x, p.y);
    log.Take();
    input.Click(p.x, p.y);
    input.Click(p.x, p.y, MK_RBUTTON);
    EXPECT_EQ(log.Take(), (Lines{"c 513 6 0 6", "c 3073 6 0 6", "c 3075 6 0 6", "c 3080 6 0 6"}));
    // Clears the selected bit that the click had set. The holder is told, but no 273 comes, since
    // nobody clicked; disabling the box adds no line of its own.
    Find(w, 4)->set_state(0, ns_quillo_ui::kStateSelected);
    Find(w, 4)->enable(false);
    EXPECT_EQ(log.Take(), (Lines{"holder msg 3873 4"}));  // the program's change, once
    Click(Find(w, 4));
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(QuilloUiEvents, ACallbackDestroyingItsWindowLetsTheOthersRunThenDestroyThenOneEnd) {
    auto* w = Form();
    auto& first = Rec("first"); auto& second = Rec("second"); auto& window = Rec("window");
    // Listens for both messages, yet only WM_DESTROY (2) is expected from it. The final 130
    // reaches the window's callback as an event instead.
    auto& holder = Hold("holder", {WM_DESTROY, WM_NCDESTROY});
    w->get_root()->set_msg_holder(&holder);
    Find(w, 1)->get_event_source()->add_callback(&first);
    Find(w, 1)->get_event_source()->add_callback(&second);
    w->get_event_source()->add_callback(&window);
    // The handle is copied now because the callbacks and checks below still need it once the
    // window object has been destroyed.
    HWND hwnd = w->get_hwnd();
    window.action = [&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
        // The null control marks the event as the window's own. By then the handle must already be
        // invalid, hence "hwnd gone".
        if (!control && message == ns_quillo_ui::kEventWindowGone) log.Add(IsWindow(hwnd) ? "hwnd alive" : "hwnd gone");
    };
    first.action = [&](unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventCommand) {
            // Destroying from inside a callback is put off until the dispatch is over: the handle
            // is still valid on the next line, and second and window still get their 273 before
            // WM_DESTROY is seen.
            factory->destroy_window(w, 1);
            log.Add(IsWindow(hwnd) ? "still a window" : "gone at once");
        }
    };
    Click(Find(w, 1));
    EXPECT_EQ(log.Take(), (Lines{"first 273 1 0 1", "still a window", "second 273 1 0 1", "window 273 1 0 1",
                                 "holder msg 2 0", "window 130 0 0 0", "hwnd gone"}));
    EXPECT_FALSE(IsWindow(hwnd));
    // Gives any message still queued a chance to arrive, to show that the end is not reported
    // twice.
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(factory->get_window_count(), 0);
    factory->destroy_window(w, 1);  // no longer a window: ignored
}

TEST_F(QuilloUiEvents, ACallbackRemovedDuringDispatchIsSkippedAndOneAddedWaitsForTheNextEvent) {
    auto* w = Form();
    auto& a = Rec("a"); auto& b = Rec("b"); auto& c = Rec("c");
    auto* source = Find(w, 1)->get_event_source();
    source->add_callback(&a);
    source->add_callback(&b);
    a.action = [&](unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) {
        // b comes after a in the list and has not been called yet, so removing it here must keep
        // it out of the dispatch already running. The new c must wait for the next event.
        source->remove_callback(&b);
        source->add_callback(&c);
    };
    source->fire(9000, 0, 0);
    EXPECT_EQ(log.Take(), (Lines{"a 9000 0 0 1"}));
    // The action runs again and adds c a second time, yet c is called just once in this dispatch.
    source->fire(9001, 0, 0);
    EXPECT_EQ(log.Take(), (Lines{"a 9001 0 0 1", "c 9001 0 0 1"}));
}

// A page object that deletes itself when its window ends, as the client's pages do.
class SelfDeletingPage final : public ns_quillo_ui::ievent_callback {
public:
    SelfDeletingPage(UiEventLog& log, ns_quillo_ui::iwindow* window) : log_(log), window_(window) {}
    // Deleting must be the last step, as log_ and window_ are gone after it. The dispatcher, for
    // its part, must not touch this callback again once the call returns.
    void on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) override {
        if (!control && message == ns_quillo_ui::kEventWindowGone) {
            log_.Add("page gone");
            delete this;
        }
    }
    // Runs while the window is already reporting its end, so destroy_window is entered again for
    // the same window and must not start a second end.
    ~SelfDeletingPage() { get_factory(nullptr)->destroy_window(window_, 1); }

private:
    UiEventLog& log_;
    ns_quillo_ui::iwindow* window_;
};

TEST_F(QuilloUiEvents, APageDeletingItselfOnTheEndIsSafeAndTheNextCallbackStillHearsIt) {
    auto* w = Form();
    auto& after = Rec("after");
    // The test keeps no pointer to the page: it belongs to itself and goes away when the window
    // ends.
    w->get_event_source()->add_callback(new SelfDeletingPage(log, w));
    w->get_event_source()->add_callback(&after);
    // No pump follows, so close must have delivered the end to both callbacks before it returns.
    w->close();
    EXPECT_EQ(log.Take(), (Lines{"page gone", "after 130 0 0 0"}));
}

TEST_F(QuilloUiEvents, HoldersSeeMessagesInOrderUntilOneHandlesThem) {
    auto* w = Form();
    auto& first = Hold("first", {WM_USER + 5}); auto& second = Hold("second", {WM_USER + 5}); auto& third = Hold("third", {WM_USER + 5});
    // Despite its name, set_msg_holder adds to a list and does not replace the earlier holder;
    // messages go through in the order of these calls.
    for (auto* h : {&first, &second, &third}) w->get_root()->set_msg_holder(h);
    // The second holder now handles the message, which ends the walk: third logs nothing and 77
    // becomes the answer of SendMessageW. 1029 is WM_USER (1024) plus 5.
    second.handle = {WM_USER + 5};
    second.result = 77;
    EXPECT_EQ(SendMessageW(w->get_hwnd(), WM_USER + 5, 3, 0), 77);
    EXPECT_EQ(log.Take(), (Lines{"first msg 1029 3", "second msg 1029 3"}));
    w->get_root()->remove_msg_holder(&second);
    EXPECT_EQ(SendMessageW(w->get_hwnd(), WM_USER + 5, 4, 0), 0);
    EXPECT_EQ(log.Take(), (Lines{"first msg 1029 4", "third msg 1029 4"}));
}

LRESULT CALLBACK ReflectProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // A reflected notification arrives as its own number plus 0x2000 (WM_USER + 0x1C00), so
    // WM_COMMAND, 0x111, comes in as 0x2111. The number is kept as a window property for the test
    // to read, and the 5 shows that the child's answer gets back to the sender.
    if (message >= WM_USER + 0x1C00) {
        SetPropW(hwnd, L"reflected", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(message)));
        return 5;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(QuilloUiEvents, NotificationsOfANativeChildAreReflectedToItAndAWinctlKeepsItOnItsControl) {
    auto* w = Make(Window("<control kind=\"panel\" id=\"1\" rect=\"20,20,200,100\">"
                          "<control kind=\"winctl\" id=\"2\" rect=\"10,10,100,50\"/></control>"));
    Show(w, 50, 50);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ReflectProc;
    wc.lpszClassName = L"QuilloUiTestNative";
    RegisterClassExW(&wc);
    HWND child = CreateWindowExW(0, L"QuilloUiTestNative", L"", WS_CHILD, 0, 0, 1, 1, w->get_hwnd(), nullptr, nullptr, nullptr);
    // The child starts hidden at 1 by 1 and takes its place from the control: 50 for the window,
    // 20 for the panel and 10 for the control give 80 on both axes.
    Find(w, 2)->host_window(child);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 50 + 30);
    EXPECT_EQ(r.top, 50 + 30);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_TRUE(IsWindowVisible(child));
    // The child's parent is the top-level window, not the panel, so Windows would not hide it by
    // itself; the library has to pass the panel's state on.
    Find(w, 1)->show(false);
    EXPECT_FALSE(IsWindowVisible(child));
    Find(w, 1)->show(true);
    // The rectangle is relative to the panel: the left edge becomes 50 + 20 + 0 = 70 and the width
    // 60.
    Find(w, 2)->move(RECT{0, 0, 60, 40}, 1);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 50 + 20);
    EXPECT_EQ(r.right - r.left, 60);

    EXPECT_EQ(SendMessageW(w->get_hwnd(), WM_COMMAND, MAKEWPARAM(2, 0x300), reinterpret_cast<LPARAM>(child)), 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetPropW(child, L"reflected")), WM_USER + 0x1C00 + WM_COMMAND);
    NMHDR header{child, 2, 0};
    EXPECT_EQ(SendMessageW(w->get_hwnd(), WM_NOTIFY, 2, reinterpret_cast<LPARAM>(&header)), 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetPropW(child, L"reflected")), WM_USER + 0x1C00 + WM_NOTIFY);
    // A holder that handles the notification keeps it.
    auto& holder = Hold("holder", {WM_COMMAND});
    holder.handle = {WM_COMMAND};
    w->get_root()->set_msg_holder(&holder);
    // Removes the mark left by WM_NOTIFY; otherwise the null check below could not show that
    // nothing was reflected.
    RemovePropW(child, L"reflected");
    SendMessageW(w->get_hwnd(), WM_COMMAND, 0, reinterpret_cast<LPARAM>(child));
    EXPECT_EQ(GetPropW(child, L"reflected"), nullptr);
}

TEST_F(QuilloUiEvents, TabMovesTheFocusInLayoutOrderEnterClicksTheDefaultAndEscapeClosesAPopup) {
    auto* w = Form();
    auto& c = Rec("c");
    w->get_event_source()->add_callback(&c);
    w->get_root()->set_default_control(Find(w, 1));
    Click(Find(w, 2));
    log.Take();
    input.Keys("Tab");
    EXPECT_EQ(log.Take(), (Lines{"c 3475 9 0 2", "c 3474 0 0 2", "c 3478 0 0 3", "c 3479 0 0 3"}));
    // Edit 3 reports the key first, and then the default control, button 1, reports a click
    // although the focus never left the edit.
    input.Keys("Enter");
    EXPECT_EQ(log.Take(), (Lines{"c 3475 13 0 3", "c 273 1 0 1"}));
    input.Keys("Shift+Tab");
    EXPECT_EQ(log.Take(), (Lines{"c 3475 9 0 3", "c 3474 0 0 3", "c 3478 0 0 2", "c 3479 0 0 2"}));
    // The focus on a button: Enter is the button's own (not consumed); Space clicks it.
    Find(w, 1)->set_focus();
    log.Take();
    MSG enter{w->get_hwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    // 0 means the message was not consumed and should go on to normal dispatch; 1, as for Escape
    // below, means it was used up.
    EXPECT_EQ(factory->pre_translate(&enter), 0);
    MSG escape{w->get_hwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_EQ(factory->pre_translate(&escape), 1);
    PumpTranslated();
    EXPECT_EQ(log.Take(), (Lines{"c 130 0 0 0"}));
}

TEST_F(QuilloUiEvents, AHeldButtonRepeatsAfter400MsThenEvery100Ms) {
    auto* w = Form();
    auto& c = Rec("c");
    w->get_event_source()->add_callback(&c);
    const POINT p = Centre(Find(w, 1));
    input.MoveTo(p.x, p.y);
    input.Press(p.x, p.y);
    log.Take();
    auto& ticks = QtUiEnvironment::Ticks();
    // The test moves the clock by hand, and the pump lets timers that are due run. 350 ms is short
    // of the first repeat, 410 is past 400 and gives one, and 510 is past 500 and gives one more.
    ticks.Advance(350);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});
    ticks.Advance(60);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"c 4073 1 0 1"}));
    ticks.Advance(100);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"c 4073 1 0 1"}));
    // Letting go still gives the ordinary click after the repeats, and it stops the timer: another
    // 500 ms bring nothing.
    input.Release(p.x, p.y);
    EXPECT_EQ(log.Take(), (Lines{"c 273 1 0 1"}));
    ticks.Advance(500);
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});
}

TEST_F(QuilloUiEvents, LinksTabsAndSplittersReportTheirChanges) {
    auto* w = Make(Window("<control kind=\"link\" id=\"1\" rect=\"10,10,200,18\"><item text=\"ab\"/><item text=\"cd\"/></control>"
                          "<control kind=\"tab\" id=\"2\" rect=\"10,40,200,60\"><section title=\"x\"/><section title=\"y\"/></control>"
                          "<control kind=\"splitter\" id=\"3\" rect=\"0,120,300,5\"/>",
                          300, 400));
    Show(w, 0, 0);
    auto& c = Rec("c");
    w->get_event_source()->add_callback(&c);
    RECT link = qquilloui::ScreenRect(Find(w, 1));
    input.Click(link.left + 2, link.top + 8);
    EXPECT_EQ(log.Take(), (Lines{"c 3273 0 ab 1", "c 273 1 0 1"}));
    RECT tab = qquilloui::ScreenRect(Find(w, 2));
    // Ten pixels from the right edge falls on the second header, so the tab reports index 1.
    input.Click(tab.right - 10, tab.top + 10);
    EXPECT_EQ(log.Take(), (Lines{"c 78 1 1 2"}));
    Find(w, 3)->set_splitter(200, ns_quillo_ui::kSplitterBarWidth, ns_quillo_ui::kSplitterFreeSides,
                             ns_quillo_ui::kSplitterMinBefore, ns_quillo_ui::kSplitterMinAfter,
                             ns_quillo_ui::kSplitterHorizontal);
    EXPECT_EQ(Find(w, 3)->get_value(), 200);
    // The bar is gripped 2 below its top at 200 and keeps that offset, so letting go at 102 gives
    // 100. The drag is reported once, with the final value.
    input.Drag(POINT{100, 202}, POINT{100, 102});
    EXPECT_EQ(Find(w, 3)->get_value(), 100);
    EXPECT_EQ(log.Take(), (Lines{"c 3773 100 0 3"}));
    // Unlimited, this drag would put the bar at 388. In a window 400 high it stops at 245, which
    // leaves 5 for the bar and 150 below it.
    input.Drag(POINT{100, 102}, POINT{100, 390});  // stops the minimum size before the bottom
    EXPECT_EQ(Find(w, 3)->get_value(), 400 - 150 - 5);
}

}  // namespace
}  // namespace quillo::test
