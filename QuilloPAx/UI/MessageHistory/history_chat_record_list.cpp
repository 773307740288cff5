/*
 * Wraps a QuilloUI list control: create makes and styles it, and the methods that add images,
 * columns and rows reach it through the list pointer, returning -1 while that is null. Events come
 * back through on_event, which sends them on with SendMessageW and so waits until the window has
 * handled them. Call release before the control goes, because the destructor still uses the
 * pointer.
 */
#include "history_chat_record_list.h"

using ns_quillo_ui::icontrol;

history_chat_record_list::~history_chat_record_list() {
    if (list) list->get_event_source()->remove_callback(this);
}

int history_chat_record_list::create(icontrol* parentControl, const std::wstring& theme, const RECT& rect) {
    parent = parentControl;
    theme_path = theme;
    factory = get_factory(nullptr);
    if (parent == nullptr) return -1;
    list = factory->create_control(parent, "list", "record_list");
    // A control without a list interface also counts as failure; clearing the pointer makes later
    // calls return -1.
    if (list == nullptr || list->get_list() == nullptr) {
        list = nullptr;
        return -1;
    }
    ns_quillo_ui::ilist* rows = list->get_list();
    list->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                     ns_quillo_ui::kAnchorBottom);
    rows->set_list_style(0x1C0);
    rows->set_color(ns_quillo_ui::kListColourRow, L"list_item_bk_color1");
    rows->set_color(ns_quillo_ui::kListColourAlternate, L"list_item_second_color1");
    rows->set_color(ns_quillo_ui::kListColourGrid, L"list_grid_line_color1");
    rows->set_header_image(L"xresource\\ListTitleBg.bmp");
    rows->set_header_height(24);
    list->move(rect);
    list->get_event_source()->add_callback(this);
    rows->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
    return 0;
}

int history_chat_record_list::add_image(const std::wstring& path) {
    if (list == nullptr) return -1;
    return list->get_list()->add_image(path.c_str(), 16, 16);
}

int history_chat_record_list::set_columns(const std::vector<NamedValue>& columns) {
    if (list == nullptr) return -1;
    ns_quillo_ui::ilist* rows = list->get_list();
    // Each call replaces the whole column set, numbered in vector order.
    rows->remove_all_columns();
    for (size_t i = 0; i < columns.size(); ++i)
        rows->insert_column(static_cast<int>(i), columns[i].text.c_str(), columns[i].value);
    return 0;
}

int history_chat_record_list::insert_row(const std::vector<NamedValue>& cells, int position, INT_PTR data) {
    if (list == nullptr) return -1;
    ns_quillo_ui::ilist* rows = list->get_list();
    const int count = rows->get_row_count();
    // With 5 rows, position 2 inserts at 2, while -1, 5 or 9 append at index 5.
    const int index = rows->insert_row(position != -1 && position < count ? position : count, data);
    // Stops at the first refused cell, leaving the later ones unset.
    for (size_t i = 0; i < cells.size(); ++i)
        if (!rows->set_cell(index, static_cast<int>(i), cells[i].text.c_str(), cells[i].value)) return -1;
    return 0;
}

void history_chat_record_list::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr || control != list) return;
    // owner_window takes precedence over the list's own window; with neither, the event is
    // dropped.
    HWND target = owner_window ? owner_window : (list->get_window() ? list->get_window()->get_hwnd() : nullptr);
    if (target == nullptr) return;
    // WPARAM is unsigned, so the cast to int recovers -1. Only the two click events need both
    // values; the others pass unfiltered.
    const bool inCell = static_cast<int>(wparam) != -1 && static_cast<int>(lparam) != -1;
    switch (message) {
    case ns_quillo_ui::kEventListClick:
        if (inCell) SendMessageW(target, kRecordClickMessage, wparam, lparam);
        break;
    case ns_quillo_ui::kEventListRightClick:
        if (inCell) SendMessageW(target, kRecordRightClickMessage, wparam, lparam);
        break;
    case ns_quillo_ui::kEventListCurrent: SendMessageW(target, kRecordCurrentMessage, wparam, lparam); break;
    case ns_quillo_ui::kEventListWidth: SendMessageW(target, kWidthMessage, wparam, lparam); break;
    default: break;
    }
}
