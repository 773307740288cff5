/*
 * Runs the history window: create() builds it with a tree, a record list, paging links and a
 * preview pane, and on_event() and on_msg() route clicks and notices to the handlers. The page
 * position is current_page, counted from 1 up to page_count, while the drop-down counts from 0.
 * The object deletes itself when its window goes, so it has to live on the heap. Handlers that
 * need a modal loop use run_modal(), which holds that deletion back until the loop has returned.
 */
#include "history_manager_page.h"

#include <commctrl.h>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"

using ns_quillo_ui::icontrol;

namespace {

constexpr wchar_t kSection[] = L"HistoryManagerPage";
constexpr wchar_t kDisplayKey[] = L"DisplayRichEdit";
constexpr RECT kTreeFrameRect{8, 69, 200, 691};
constexpr RECT kPreviewRect{216, 532, 953, 690};
constexpr int kListBottomMargin = 191;


// Shifts a control vertically by dy, or with growOnly moves just its bottom edge: 100 to 400 with
// dy 50 becomes 150 to 450, or 100 to 450 when growing.
void MoveBy(icontrol* control, int dy, bool growOnly) {
    if (control == nullptr) return;
    RECT r{};
    control->get_rect(r);
    if (!growOnly) r.top += dy;
    r.bottom += dy;
    control->move(r);
}

}  // namespace

// The handler captures this, so the destructor has to disconnect it.
history_manager_page::history_manager_page() {
    logout_connection = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long id, const boost::any& value) { on_logout(id, value); }, -1);
}

// Handles both ways of ending. After window_gone() window is null and the block is skipped; when
// the owner deletes the page, the window is still there and is taken down here.
history_manager_page::~history_manager_page() {
    logout_connection.disconnect();
    if (window) {
        ns_quillo_ui::iwindow* ending = window;
        // Unhooked before the window is destroyed: otherwise its end would reach window_gone() and
        // delete the page a second time.
        ending->get_event_source()->remove_callback(&end_sink_);
        ending->get_root()->remove_msg_holder(this);
        release_controls();
        window = nullptr;
        factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
    }
    delete record_list;
    delete export_page;
    if (display_edit.IsWindow()) display_edit.DestroyWindow();
}

// Runs at WM_DESTROY and again from window_gone(), so it has to tolerate controls that are already
// released. The record_list object itself stays until the destructor.
void history_manager_page::release_controls() {
    // The shared control objects unhook from controls that go with the window.
    search.reset();
    page_combo.reset();
    if (record_list) record_list->release();
    first_link = last_link = prev_link = next_link = count_label = count_suffix = toggle_button = nullptr;
    reload_button = export_button = search_button = delete_button = preview_title = nullptr;
    page_combo_control = page_list = search_edit = preview_panel = tree_frame = tree_host = preview_host = nullptr;
    tree_view = nullptr;
}

int history_manager_page::create(const std::wstring& theme, const std::wstring& layout_path) {
    theme_path = theme;
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, nullptr);
    if (window == nullptr) return -1;
    HWND hwnd = window->get_hwnd();
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    window->set_min_size(800, 600);
    icontrol* container = window->get_root();
    container->set_msg_holder(this);
    window->get_event_source()->add_callback(&end_sink_);
    // The handlers and init_controls() work on the members set here, so this precedes the rest of
    // the setup.
    bind_controls(this);

    tree_frame = container->find_child(501);
    if (tree_frame) tree_host = factory->create_control(tree_frame, "winctl", "tree_host");
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
    // Registers the tree view's window class, which the creation below depends on.
    InitCommonControlsEx(&init);
    tree_view = CreateWindowExW(0, WC_TREEVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                    TVS_SHOWSELALWAYS,
                                8, 69, 192, 622, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), nullptr,
                                nullptr);
    if (tree_view && tree_frame && tree_host) {
        tree_host->host_window(tree_view);
        tree_frame->move(kTreeFrameRect);
        tree_frame->set_bk_color(L"control_set_frame_color1");
        // One pixel inside the frame, following its edges.
        tree_host->move(RECT{1, 1, kTreeFrameRect.right - kTreeFrameRect.left - 1,
                             kTreeFrameRect.bottom - kTreeFrameRect.top - 1});
        // In the frame of 192 by 622 the host spans 1,1 to 191,621; the four anchors keep that
        // margin when the frame is resized.
        tree_host->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                              ns_quillo_ui::kAnchorBottom);
    }

    RECT previewRect = kPreviewRect;
    if (display_edit.Create(hwnd, previewRect, kEditHistory) && preview_host) {
        preview_host->host_window(display_edit.m_hWnd);
        if (preview_panel) {
            const RECT panel = ClientRectOf(preview_panel);
            RECT r = kPreviewRect;
            // kPreviewRect is in window coordinates but the host moves within its panel: for a
            // panel at 216,532 the result is 0,0 to 737,158.
            OffsetRect(&r, -panel.left, -panel.top);
            preview_host->move(r);
        }
        preview_host->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorRight | ns_quillo_ui::kAnchorBottom);
    }

    record_list = new history_chat_record_list;
    // The list's area reaches down to the window's bottom: the list leaves room for the preview pane below it and
    // takes that room when the pane is hidden.
    if (icontrol* area = container->find_child(502)) {
        RECT r{};
        area->get_rect(r);
        // In the area's own coordinates: an area 600 high gives a list 409 high, with 191 left
        // below it.
        record_list->create(area, theme_path, RECT{0, 0, r.right - r.left, r.bottom - r.top - kListBottomMargin});
    }
    init_controls();
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);

    const int shown = 1;
    // Setup leaves the pane as the layout has it, so a saved 0 is applied by toggling once. This
    // needs the controls bound and the list created, as the toggle moves both the button and the
    // list.
    if (CConfigManager::GetCurUserConfig().GetInt(kSection, kDisplayKey, &shown) == 0) toggle_display_edit();
    return 0;
}

// Fills the control members by layout id. The two count controls and the preview panel and host
// are looked up without a callback, and a null callback hooks none.
void history_manager_page::bind_controls(ns_quillo_ui::ievent_callback* callback) {
    icontrol* container = window->get_root();
    next_link = container->find_child(10);
    count_label = container->find_child(7);
    count_suffix = container->find_child(100);
    toggle_button = container->find_child(13);
    last_link = container->find_child(11);
    reload_button = container->find_child(4);
    preview_title = container->find_child(14);
    export_button = container->find_child(2);
    search_button = container->find_child(5);
    prev_link = container->find_child(9);
    page_combo_control = container->find_child(12);
    first_link = container->find_child(8);
    delete_button = container->find_child(3);
    search_edit = container->find_child(101);
    preview_panel = container->find_child(300);
    preview_host = container->find_child(301);
    // Controls missing from the layout stay null and are skipped here, so later code has to test
    // for null too.
    for (icontrol* c : {next_link, toggle_button, last_link, reload_button, preview_title, export_button, search_button,
                        prev_link, page_combo_control, first_link, delete_button, search_edit})
        if (c && callback) c->get_event_source()->add_callback(callback);
}

void history_manager_page::init_controls() {
    search.emplace();
    search->create(search_edit, this);
    search->set_notify_control(search_button);
    if (record_list && record_list->list) {
        ns_quillo_ui::ilist* rows = record_list->list->get_list();
        rows->set_list_style(rows->get_list_style() | ns_quillo_ui::kListSelectColour);
        rows->set_color(ns_quillo_ui::kListColourSelected, L"list_item_select_color1");
    }
    page_combo.emplace();
    if (page_combo->create(page_combo_control, this, true, 12)) {
        page_list = page_combo->get_tree_control();
        // The drop-down list is a control of its own, so its clicks reach on_event() only with
        // this extra callback.
        if (page_list) page_list->get_event_source()->add_callback(this);
    }
    SetEditReadOnly(page_combo_control, true);
}

// Runs once the window has gone. Inside a modal loop a run_modal() frame still uses the object, so
// the deletion is only noted and carried out there; otherwise the object is gone on return and
// callers must not touch it.
void history_manager_page::window_gone() {
    window = nullptr;
    release_controls();
    if (modal_depth_ > 0) {
        delete_pending_ = true;
        return;
    }
    delete this;
}

void history_manager_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        // The page may have been deleted by this call, so nothing but the return may follow.
        if (message == ns_quillo_ui::kEventWindowGone) window_gone();
        return;
    }
    if (message == ns_quillo_ui::kEventTreeClick && page_list && control->get_id() == page_list->get_id() &&
        control == page_list) {
        on_page_selected();
        return;
    }
    if (message == ns_quillo_ui::kEventCommand) {
        if (control == export_button) on_export();
        else if (control == delete_button) on_delete();
        else if (control == reload_button) on_reload();
        else if (control == search_button) on_button_search_click();
        else if (control == toggle_button) toggle_display_edit();
    } else if (message == ns_quillo_ui::kEventLinkClick) {
        if (control == first_link) on_first_page();
        else if (control == prev_link) on_prev_page();
        else if (control == next_link) on_next_page();
        else if (control == last_link) on_last_page();
    }
}

// WM_DESTROY is handled but not claimed: handled stays false, and the message carries on.
LRESULT history_manager_page::on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
    switch (message) {
    case WM_DESTROY:
        // The drop-down's pop-up goes with the window, before the window's end reaches the page: the control
        // objects let go of their controls now.
        release_controls();
        break;
    case WM_NOTIFY: return on_tree_notify(wparam, reinterpret_cast<tagNMHDR*>(lparam), handled);
    case history_chat_record_list::kRecordClickMessage:
    case history_chat_record_list::kRecordCurrentMessage: on_list_select(wparam, lparam); break;
    case history_chat_record_list::kRecordRightClickMessage: on_list_rclick(wparam, lparam); break;
    case history_chat_record_list::kWidthMessage: on_list_resize(static_cast<int>(LOWORD(wparam))); break;
    default: break;
    }
    return 0;
}

LRESULT history_manager_page::on_tree_notify(WPARAM wparam, tagNMHDR* header, bool& handled) {
    // The window receives notices from other controls as well; the id picks out the tree's own.
    if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kTreeId)) return 0;
    if (header->code == TVN_SELCHANGEDW) {
        const auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
        on_tree_sel_changed(change->itemNew.hItem, change->itemNew.lParam);
        handled = true;
    } else if (header->code == TVN_ITEMEXPANDINGW) {
        // The 0 returned below lets the tree go on and expand the item, after the handler has run.
        on_tree_expanding(reinterpret_cast<const NMTREEVIEWW*>(header)->itemNew.hItem);
    } else if (header->code == NM_RCLICK) {
        on_tree_rclick(wparam, header, handled);
    }
    return 0;
}

// The first flag covers the two links that lead back, the second the two that lead forward.
void history_manager_page::set_links(bool firstEnabled, bool lastEnabled) {
    for (icontrol* c : {first_link, prev_link})
        if (c) c->enable(firstEnabled);
    for (icontrol* c : {next_link, last_link})
        if (c) c->enable(lastEnabled);
}

void history_manager_page::on_first_page() {
    set_links(false, true);
    current_page = 1;
    // Page 1 is entry 0 of the drop-down.
    if (page_combo) page_combo->set_cur_sel(0);
}

void history_manager_page::on_last_page() {
    set_links(true, false);
    current_page = page_count;
    if (page_combo) page_combo->set_cur_sel(page_count - 1);
}

// Relies on the disabled links to keep it from running on page 1; it does no range check.
void history_manager_page::on_prev_page() {
    // Tested before the decrement: from page 2 the step leads to page 1, where the backward links
    // must be off.
    set_links(current_page != 2, true);
    current_page -= 1;
    if (page_combo) page_combo->set_cur_sel(current_page - 1);
}

void history_manager_page::on_next_page() {
    current_page += 1;
    // Tested after the increment, unlike in on_prev_page(): going from 4 to 5 of 5 turns the
    // forward links off.
    set_links(true, current_page != page_count);
    if (page_combo) page_combo->set_cur_sel(current_page - 1);
}

void history_manager_page::on_page_selected() {
    const int selected = page_combo ? page_combo->get_cur_sel() : -1;
    current_page = selected + 1;
    // With 5 pages, entry 4 makes current_page 5, leaving the backward links on and the forward
    // ones off.
    set_links(selected != 0, current_page != page_count);
}

// Covers everything from the list's top left corner to the window's bottom right, because the
// space below the list changes hands when the pane is switched.
void history_manager_page::repaint_list_area() {
    if (window == nullptr || record_list == nullptr || record_list->list == nullptr) return;
    const RECT list = ClientRectOf(record_list->list);
    RECT client{};
    GetClientRect(window->get_hwnd(), &client);
    RECT area{list.left, list.top, client.right, client.bottom};
    InvalidateRect(window->get_hwnd(), &area, FALSE);
}

// The title's visibility is the pane's state; there is no separate flag. When hiding, the pane
// goes before the list grows, and when showing, the list shrinks before the pane returns, so the
// two do not overlap.
void history_manager_page::toggle_display_edit() {
    if (preview_title == nullptr) return;
    const bool visible = preview_title->is_visible();
    icontrol* list = record_list ? record_list->list : nullptr;
    if (visible) {
        preview_title->show(false);
        if (preview_panel) preview_panel->show(false);
        MoveBy(toggle_button, kPreviewShift, false);
        if (toggle_button)
            toggle_button->set_state_images(L"xresource\\msghistory_show_normal.bmp",
                                            L"xresource\\msghistory_show_hover.bmp",
                                            L"xresource\\msghistory_show_down.bmp", nullptr);
        MoveBy(list, kPreviewShift, true);
    } else {
        MoveBy(toggle_button, -kPreviewShift, false);
        if (toggle_button)
            toggle_button->set_state_images(L"xresource\\msghistory_hide_normal.bmp",
                                            L"xresource\\msghistory_hide_hover.bmp",
                                            L"xresource\\msghistory_hide_down.bmp", nullptr);
        MoveBy(list, -kPreviewShift, true);
        preview_title->show(true);
        if (preview_panel) preview_panel->show(true);
    }
    repaint_list_area();
    // visible still holds the state before the switch, so a pane just hidden is saved as 0.
    CConfigManager::GetCurUserConfig().SetInt(kSection, kDisplayKey, visible ? 0 : 1, true);
}

void history_manager_page::on_logout(unsigned long, const boost::any&) {
    // The wizard first: its modal run returns, then the window goes (after the running event, if any).
    if (export_page) export_page->close();
    if (window == nullptr) return;
    // Makes a run_modal() that is still on the stack return false, so its caller stops working on
    // the page.
    closing_ = true;
    ns_quillo_ui::iwindow* ending = window;
    // The end callback stays hooked, so cleanup goes through window_gone(). That may delete the
    // page, so nothing may use a member after this call.
    factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
}

// Returns true when the caller may go on using the page, and false once the window has gone or is
// closing; after false the caller must leave without touching members.
bool history_manager_page::run_modal(const std::function<void()>& loop) {
    ++modal_depth_;
    loop();
    --modal_depth_;
    // Loops can nest: an inner one that returns at depth 1 leaves the deletion to the outermost,
    // whose frame still needs the object.
    if (modal_depth_ == 0 && delete_pending_) {
        // The window went during the loop: the page goes now that the loop has returned, after the handler.
        delete_pending_ = false;
        // Posting lets the calling handler unwind first; if the signal cannot be posted, the page
        // is deleted at once so that it does not leak.
        if (!MsgMgr::PostSignal([this] { delete this; })) delete this;
        return false;
    }
    return window != nullptr && !closing_;
}
