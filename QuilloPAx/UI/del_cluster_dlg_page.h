// del_cluster_dlg_page: the second step of deleting a group: a warning, the group's name and number, a
// confirmation check box that alone enables the delete button, and cancel. Run modally by the delete dialog,
// which hears the buttons. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

#include "GroupPageParts.h"

class del_cluster_dlg_page final : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    static constexpr int kText = 2, kGroup = 3, kConfirm = 4, kDelete = 5, kCancel = 6;

    del_cluster_dlg_page() = default;
    ~del_cluster_dlg_page();
    del_cluster_dlg_page(const del_cluster_dlg_page&) = delete;
    del_cluster_dlg_page& operator=(const del_cluster_dlg_page&) = delete;

    // Builds the window over parent, shows the group's text and runs the window until it closes. -1 when it
    // cannot be made.
    int Create(HWND parent, const std::wstring& themeFolder, const std::wstring& layout,
               ns_quillo_ui::ievent_callback* sink, const std::wstring& groupText);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    // The delete button is enabled exactly while the check box is ticked.
    void UpdateOkButton();
    // Destroys the window through the factory when it still exists.
    void destroy();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    void forget_window();

    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_sink = nullptr;
    group_pages::window_watch m_watch;
};
