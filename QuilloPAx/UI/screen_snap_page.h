// screen_snap_page: the screen capture's toolbar, built from theme/config/screen_snap_page.xml as a child of the
// capture window: cancel the selection, save as, close and finish. Clicks reach the page and the sink given at
// creation (the capture's tool events). UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

#include "GroupPageParts.h"

class screen_snap_page : public ns_quillo_ui::ievent_callback {
public:
    enum : int { kBackground = 5102, kCancelSelection = 5103, kSaveAs = 5104, kClose = 5105, kFinish = 5106 };
    static constexpr int kWidth = 100, kHeight = 25;

    screen_snap_page();
    virtual ~screen_snap_page();
    screen_snap_page(const screen_snap_page&) = delete;
    screen_snap_page& operator=(const screen_snap_page&) = delete;

    // Builds the hidden toolbar inside parent; false for a bad layout.
    bool create(HWND parent, const std::wstring& layout, ns_quillo_ui::ievent_callback* sink);
    void show(bool visible);
    bool is_visible() const;
    // Places the toolbar's top-left corner in the parent's client area.
    void move_to(int x, int y);
    HWND get_hwnd() const;
    ns_quillo_ui::icontrol* control(int id) const;
    void destroy();

    void on_event(unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) override {}

private:
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_sink = nullptr;
    group_pages::window_watch m_watch;
};
