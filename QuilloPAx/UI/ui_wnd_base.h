// ui_wnd_base: the base of the pages that own one QuilloUI window built from a layout file. It receives the
// window's two callbacks through a small sink, passes each first to the page's hook (handle_event, handle_msg) and
// then to the subscribers of two signals, and destroys the window when the page goes. UI thread only.
#pragma once

#include <boost/signals2.hpp>

#include <quilloui.h>

class ui_wnd_base {
public:
    using event_signal = boost::signals2::signal<void(unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*)>;
    using msg_signal = boost::signals2::signal<LRESULT(UINT, WPARAM, LPARAM, bool&)>;

    // Receives the window's callbacks for its page; deletes itself when the window reports its end, so that it
    // can outlive the page (its page pointer is then null).
    class ui_event_sink final : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
    public:
        explicit ui_event_sink(ui_wnd_base* page) : page_(page) {}
        void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                      ns_quillo_ui::icontrol* control) override;
        LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
        void detach() { page_ = nullptr; }
        ui_wnd_base* page() const { return page_; }

    private:
        ~ui_event_sink() = default;
        ui_wnd_base* page_;
    };

    ui_wnd_base();
    virtual ~ui_wnd_base();
    ui_wnd_base(const ui_wnd_base&) = delete;
    ui_wnd_base& operator=(const ui_wnd_base&) = delete;

    virtual boost::signals2::connection connect_event(const event_signal::slot_type& slot);
    virtual void disconnect_event(boost::signals2::connection connection);
    virtual boost::signals2::connection connect_msg(const msg_signal::slot_type& slot);
    virtual void disconnect_msg(boost::signals2::connection connection);
    // Hooks for the derived pages; nothing here.
    virtual void handle_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* control);
    virtual LRESULT handle_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
    // The window's HWND while it is a window, else null.
    virtual HWND get_hwnd();
    virtual void bring_to_top();
    virtual void destroy_window();
    virtual bool has_window();

    // Registers a new sink with the window (the previous one stays registered, detached); false without a window.
    bool attach_sink();

protected:
    ui_event_sink* sink_ = nullptr;
    event_signal event_signal_;
    msg_signal msg_signal_;
    ns_quillo_ui::iwindow* window_ = nullptr;

private:
    friend class ui_event_sink;
};
