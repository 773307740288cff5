// Step 3 of the history export wizard: a tree with check boxes of "我自己", the contacts in their groups, the
// personal groups (by group number, also those known only from the history) and the other record kinds. A click
// on a check box ticks the item's children ("联系人" all contacts) and tells the wizard (message 1025) whether
// anything is ticked. UI thread.
#pragma once

#include <set>
#include <string>

#include "ExportSelection.h"
#include "history_export_page.h"

class history_export_sel_partition_custom_page : public ns_quillo_ui::ievent_callback,
                                                 public ns_quillo_ui::imsg_holder {
public:
    static constexpr int kTreeId = 1000;

    virtual ~history_export_sel_partition_custom_page();
    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect, const history_export_source& source);
    void on_event(unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) override {}
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    // Toggles an item's tick as a click on its check box does.
    void toggle(HTREEITEM item);
    void collect(ExportSelection& selection) const;
    bool ticked(HTREEITEM item) const;

    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;
    ns_quillo_ui::icontrol* tree_host = nullptr;
    HWND tree = nullptr;
    std::set<HTREEITEM> contact_items, group_items;
    HTREEITEM myself_item = nullptr, contacts_item = nullptr, my_groups_item = nullptr, other_item = nullptr;
    HTREEITEM system_item = nullptr, add_buddy_item = nullptr, file_item = nullptr, invite_item = nullptr;

private:
    HTREEITEM insert(HTREEITEM parent, const std::wstring& text, LPARAM data);
    void set_tick(HTREEITEM item, bool on);
    bool anything_ticked() const;
};
