/*
 * Ties a framework window to its page through a heap-allocated sink that can outlive the page.
 * Events and messages reach the page's virtual hook first, then the signal's subscribers. Page and
 * sink hold raw pointers to each other, so whichever goes first must clear the other's. window_
 * has to be set before attach_sink is called.
 */
#include "ui_wnd_base.h"

void ui_wnd_base::ui_event_sink::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                                          ns_quillo_ui::icontrol* control) {
    if (ui_wnd_base* page = page_) {
        page->handle_event(message, wparam, lparam, result, control);
        // The hook may have deleted the page (it then detached this sink).
        if (page_) page_->event_signal_(message, wparam, lparam, result, control);
    }
    // Stands outside the page check so that a detached sink still frees itself when its window
    // goes.
    if (!control && message == ns_quillo_ui::kEventWindowGone) {
        if (page_) {
            page_->sink_ = nullptr;
            // The window is gone: the page must not destroy it again.
            page_->window_ = nullptr;
        }
        delete this;
    }
}

LRESULT ui_wnd_base::ui_event_sink::on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
    if (ui_wnd_base* page = page_) {
        page->handle_msg(message, wparam, lparam, handled);
        if (page_) page_->msg_signal_(message, wparam, lparam, handled);
    }
    return 0;
}

ui_wnd_base::ui_wnd_base() = default;

ui_wnd_base::~ui_wnd_base() {
    // Detaching first keeps events raised by the destruction below away from a page whose derived
    // part is already gone.
    if (sink_) sink_->detach();
    sink_ = nullptr;
    if (window_) {
        ns_quillo_ui::iwindow* window = window_;
        window_ = nullptr;
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

boost::signals2::connection ui_wnd_base::connect_event(const event_signal::slot_type& slot) {
    return event_signal_.connect(slot, boost::signals2::at_back);
}

void ui_wnd_base::disconnect_event(boost::signals2::connection connection) { connection.disconnect(); }

boost::signals2::connection ui_wnd_base::connect_msg(const msg_signal::slot_type& slot) {
    return msg_signal_.connect(slot, boost::signals2::at_back);
}

void ui_wnd_base::disconnect_msg(boost::signals2::connection connection) { connection.disconnect(); }

void ui_wnd_base::handle_event(unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) {}

LRESULT ui_wnd_base::handle_msg(UINT, WPARAM, LPARAM, bool&) { return 0; }

HWND ui_wnd_base::get_hwnd() {
    if (!window_) return nullptr;
    HWND hwnd = window_->get_hwnd();
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

void ui_wnd_base::bring_to_top() {
    if (HWND hwnd = get_hwnd()) BringWindowToTop(hwnd);
}

void ui_wnd_base::destroy_window() {
    if (!window_) return;
    ns_quillo_ui::iwindow* window = window_;
    // Cleared before the call, so a nested destroy_window returns at once. The sink stays attached
    // here, so the page still hears the closing events.
    window_ = nullptr;
    get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

bool ui_wnd_base::has_window() { return get_hwnd() != nullptr; }

bool ui_wnd_base::attach_sink() {
    if (!window_) return false;
    // The old sink is detached, not deleted, because its window may still call it.
    if (sink_) sink_->detach();
    sink_ = new ui_event_sink(this);
    window_->get_event_source()->add_callback(sink_);
    window_->get_root()->set_msg_holder(sink_);
    return true;
}
