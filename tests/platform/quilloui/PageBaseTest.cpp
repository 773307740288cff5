// ui_wnd_base: the page's hook before its subscribers, sinks that outlive their page, and windows ended from
// either side.
#include <ui_wnd_base.h>

#include "QuilloUiTest.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

// A page that logs what reaches its virtual hooks, so that their order against subscribers and
// recorders can be read from one log.
class TestPage : public ui_wnd_base {
public:
    TestPage(UiEventLog& log, const std::wstring& layout) : log_(log) {
        window_ = get_factory(nullptr)->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    }
    // Creates no window, for the test of a page that has none.
    TestPage(UiEventLog& log) : log_(log) {}
    void handle_event(unsigned message, WPARAM wparam, LPARAM, int& result, ns_quillo_ui::icontrol* control) override {
        log_.Add("hook " + std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(control ? control->get_id() : 0));
        // Subscribers receive the same result variable, so this 4 shows that the hook ran first
        // and that its value is passed on.
        result = 4;
        // Kept last because onEvent may delete the page, after which no member may be touched.
        if (onEvent) onEvent(message);
    }
    LRESULT handle_msg(UINT message, WPARAM, LPARAM, bool& handled) override {
        // Other messages leave handled as it was, so they go on to their usual handling.
        if (message == WM_USER + 9) {
            log_.Add("hook msg");
            handled = true;
        }
        return 0;
    }
    ns_quillo_ui::iwindow* window() const { return window_; }
    ui_event_sink* sink() const { return sink_; }
    std::function<void(unsigned)> onEvent;

private:
    UiEventLog& log_;
};

class QuilloUiPage : public QuilloUi {};

TEST_F(QuilloUiPage, TheHookRunsBeforeTheSubscribersAndTheyShareTheResult) {
    const std::wstring layout = Layout("p.xml", Window("<control kind=\"button\" id=\"1\" rect=\"10,10,80,24\" text=\"OK\"/>"));
    TestPage page(log, layout);
    ASSERT_TRUE(page.attach_sink());
    // Starts at a value the hook doesn't set, so that 4 can come from nowhere else.
    int seen = -1;
    auto connection = page.connect_event([&](unsigned message, WPARAM, LPARAM, int& result, ns_quillo_ui::icontrol*) {
        log.Add("subscriber " + std::to_string(message));
        seen = result;
    });
    page.connect_msg([&](UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        // The window gets many other messages while it is shown and clicked, so just the test's
        // own one is logged.
        if (message == WM_USER + 9) log.Add(std::string("subscriber msg ") + (handled ? "handled" : "open"));
        return 1;
    });
    Show(page.window(), 10, 10);
    Click(page.window()->get_root()->find_child(1));
    EXPECT_EQ(log.Take(), (Lines{"hook 273 1 1", "subscriber 273"}));
    EXPECT_EQ(seen, 4);
    SendMessageW(page.get_hwnd(), WM_USER + 9, 0, 0);
    // A message the hook has marked handled is still passed to subscribers, who can see the mark.
    EXPECT_EQ(log.Take(), (Lines{"hook msg", "subscriber msg handled"}));
    // After disconnecting, event 600 reaches the hook alone. It is fired at the window and not at
    // a control, hence the id 0.
    page.disconnect_event(connection);
    page.window()->get_event_source()->fire(600, 0, 0);
    EXPECT_EQ(log.Take(), (Lines{"hook 600 0 0"}));
    EXPECT_TRUE(page.has_window());
    page.bring_to_top();
    page.destroy_window();
    // The end of the window still reaches the hook; after that the page has let go of window,
    // handle and sink.
    EXPECT_EQ(log.Take(), (Lines{"hook 130 0 0"}));
    EXPECT_FALSE(page.has_window());
    EXPECT_EQ(page.get_hwnd(), nullptr);
    EXPECT_EQ(page.sink(), nullptr);
}

TEST_F(QuilloUiPage, WithoutAWindowAttachingRegistersNothing) {
    TestPage page(log);
    EXPECT_FALSE(page.attach_sink());
    EXPECT_EQ(page.sink(), nullptr);
    EXPECT_FALSE(page.has_window());
    // With no window there is nothing to end, and the call must simply return.
    page.destroy_window();
}

TEST_F(QuilloUiPage, ASecondSinkLeavesTheFirstDetachedUntilTheWindowEnds) {
    const std::wstring layout = Layout("p.xml", Window(""));
    auto page = std::make_unique<TestPage>(log, layout);
    ASSERT_TRUE(page->attach_sink());
    auto* first = page->sink();
    ASSERT_TRUE(page->attach_sink());
    EXPECT_NE(page->sink(), first);
    // The first sink stays registered with the window but no longer points to the page. If it did,
    // event 601 would be logged twice.
    EXPECT_EQ(first->page(), nullptr);
    page->window()->get_event_source()->fire(601, 0, 0);
    EXPECT_EQ(log.Take(), (Lines{"hook 601 0 0"}));  // once: the first sink reaches no page
    // Deleting the page ends its window; both sinks delete themselves (the sanitizers see a leak otherwise).
    page.reset();
    // Unlike destroy_window, deleting the page brings no 130 line from the hook.
    EXPECT_EQ(log.Take(), Lines{});
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(QuilloUiPage, APageDeletedByItsHookOnTheEndLeavesNothingBehind) {
    const std::wstring layout = Layout("p.xml", Window(""));
    auto* page = new TestPage(log, layout);
    ASSERT_TRUE(page->attach_sink());
    auto& after = Rec("after");
    page->window()->get_event_source()->add_callback(&after);
    // The pointer is captured by value, and the delete is the last thing the lambda does, because
    // onEvent itself goes with the page.
    page->onEvent = [page](unsigned message) {
        if (message == ns_quillo_ui::kEventWindowGone) delete page;
    };
    page->window()->close();
    // The recorder added after the sink still gets the event, so the delivery goes on although the
    // page was deleted in the middle of it.
    EXPECT_EQ(log.Take(), (Lines{"hook 130 0 0", "after 130 0 0 0"}));
    EXPECT_EQ(factory->get_window_count(), 0);
}

TEST_F(QuilloUiPage, AWindowClosedByTheUserLeavesThePageWithoutWindow) {
    const std::wstring layout = Layout("p.xml", Window(""));
    TestPage page(log, layout);
    ASSERT_TRUE(page.attach_sink());
    Show(page.window(), 10, 10);
    PostMessageW(page.get_hwnd(), WM_CLOSE, 0, 0);
    // The close is posted, so nothing happens until the queue is pumped.
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"hook 130 0 0"}));
    EXPECT_FALSE(page.has_window());
    page.destroy_window();  // nothing to destroy any more
}

}  // namespace
}  // namespace quillo::test
