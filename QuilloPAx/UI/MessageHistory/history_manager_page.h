// history_manager_page: the history window: the tree of partners and record kinds (a native tree view), the paged
// record list, the preview pane, the search box, the page links and drop-down, and the reload, delete and export
// buttons. The page builds and lays out the window, keeps the paging and the preview pane's visibility (saved in
// the user's profile) and routes every action to a virtual operation that the history logic overrides. It deletes
// itself when its window is gone; a logout closes the window (and the export wizard first). A handler that runs a
// modal loop goes through run_modal, which answers whether the page may still be used afterwards. UI thread only.
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <functional>
#include <optional>
#include <string>

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "history_chat_record_list.h"
#include "history_export_frame.h"

struct tagNMHDR;

class history_manager_page : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    static constexpr int kTreeId = 1000;
    static constexpr int kPreviewShift = 184;

    history_manager_page();
    virtual ~history_manager_page();
    history_manager_page(const history_manager_page&) = delete;
    history_manager_page& operator=(const history_manager_page&) = delete;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

    virtual void on_first_page();
    virtual void on_last_page();
    virtual void on_prev_page();
    virtual void on_next_page();
    virtual void on_page_selected();
    virtual void on_button_search_click() {}
    virtual void on_delete() {}
    virtual void on_reload() {}
    virtual void on_export() {}
    virtual void toggle_display_edit();
    virtual void on_tree_sel_changed(HTREEITEM item, LPARAM data) {}
    virtual void on_tree_rclick(WPARAM wparam, tagNMHDR* header, bool& handled) {}
    // Before a tree item's children first show, and before each expansion the user makes.
    virtual void on_tree_expanding(HTREEITEM item) {}
    virtual void on_list_select(WPARAM row, LPARAM second) {}
    virtual void on_list_rclick(WPARAM row, LPARAM second) {}
    virtual void on_list_resize(int width) {}

    // Builds and shows the window; -1 when the layout cannot be built.
    int create(const std::wstring& theme_path, const std::wstring& layout_path);
    void bind_controls(ns_quillo_ui::ievent_callback* callback);
    void init_controls();
    LRESULT on_tree_notify(WPARAM wparam, tagNMHDR* header, bool& handled);
    void on_logout(unsigned long id, const boost::any& value);
    // Runs a modal loop (a message box, the export wizard, a menu) from a handler of the page. False when the page
    // must not be used any more: its window went meanwhile (the page then goes after the loop).
    bool run_modal(const std::function<void()>& loop);

    ns_quillo_ui::ifactory* factory = nullptr;
    std::wstring theme_path;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* first_link = nullptr;
    ns_quillo_ui::icontrol* last_link = nullptr;
    ns_quillo_ui::icontrol* prev_link = nullptr;
    ns_quillo_ui::icontrol* next_link = nullptr;
    ns_quillo_ui::icontrol* count_label = nullptr;
    ns_quillo_ui::icontrol* count_suffix = nullptr;
    ns_quillo_ui::icontrol* toggle_button = nullptr;
    ns_quillo_ui::icontrol* reload_button = nullptr;
    ns_quillo_ui::icontrol* export_button = nullptr;
    ns_quillo_ui::icontrol* search_button = nullptr;
    ns_quillo_ui::icontrol* delete_button = nullptr;
    ns_quillo_ui::icontrol* preview_title = nullptr;
    std::optional<combo_box> page_combo;
    ns_quillo_ui::icontrol* page_combo_control = nullptr;
    ns_quillo_ui::icontrol* page_list = nullptr;
    std::optional<::search_box> search;
    ns_quillo_ui::icontrol* search_edit = nullptr;
    ns_quillo_ui::icontrol* preview_panel = nullptr;
    ns_quillo_ui::icontrol* tree_frame = nullptr;
    ns_quillo_ui::icontrol* tree_host = nullptr;
    ns_quillo_ui::icontrol* preview_host = nullptr;
    history_chat_record_list* record_list = nullptr;
    CZqRichEdit display_edit;
    HWND tree_view = nullptr;
    int current_page = 0;
    int page_count = 0;
    history_export_frame* export_page = nullptr;
    boost::signals2::scoped_connection logout_connection;

private:
    void window_gone();
    void release_controls();
    void set_links(bool first, bool last);
    void repaint_list_area();

    int modal_depth_ = 0;
    bool closing_ = false;  // the window was asked to go; its end may come after the running event
    bool delete_pending_ = false;
    window_end_sink end_sink_{this};
};
