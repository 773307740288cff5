/*
 * Shows a native check-box tree inside the wizard and turns its ticks into an ExportSelection.
 * create() fills the tree and remembers the item handles, on_msg() catches clicks on the boxes,
 * toggle() spreads a tick downwards and reports to the wizard, and collect() reads the result. The
 * ticks are stored in the tree control alone, so collect() has to run before the wizard's window
 * is destroyed. The heading items just pass ticks on and are not exported themselves.
 */
#include "history_export_sel_partition_custom_page.h"

#include <commctrl.h>

#include "QuilloPAx/UI/PickerTreeLook.h"

// The wizard nulls parent_frame when its window goes, so the root is touched just while it still
// exists.
history_export_sel_partition_custom_page::~history_export_sel_partition_custom_page() {
    if (parent_frame && parent_frame->get_root()) parent_frame->get_root()->remove_msg_holder(this);
}

int history_export_sel_partition_custom_page::create(ns_quillo_ui::iwindow* frame, const std::wstring&,
                                                     const std::wstring& layout_path, const RECT& rect,
                                                     const history_export_source& source) {
    parent_frame = frame;
    // Hooked before the layout is built; the wizard's close() removes this holder even when
    // create() has returned -1.
    frame->get_root()->set_msg_holder(this);
    window = CreateEmbeddedPage(frame, layout_path);
    if (window == nullptr) return -1;
    tree_host = get_factory(nullptr)->create_control(window, "winctl", "tree_host");
    // A child of the wizard's window, so its WM_NOTIFY messages go there and reach on_msg()
    // through the root's message holder.
    tree = CreateWindowExW(0, WC_TREEVIEWW, L"Tree View",
                           WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_CHECKBOXES | TVS_SHOWSELALWAYS | TVS_LINESATROOT |
                               TVS_HASLINES | TVS_HASBUTTONS,
                           11, 35, 325, 245, frame->get_hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)),
                           nullptr, nullptr);
    if (tree && tree_host) {
        tree_host->host_window(tree);
        tree_host->move(RECT{11, 35, 11 + 314, 35 + 210});
        tree_host->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                              ns_quillo_ui::kAnchorBottom);
        myself_item = insert(nullptr, L"我自己", 0);
        contacts_item = insert(nullptr, L"联系人", 0);
        for (const auto& group : source.contact_groups) {
            // Group -1002 gets no item of its own: its contacts hang one level below the root
            // item, those of other groups two levels below.
            HTREEITEM parent = group.id == -1002 ? contacts_item : insert(contacts_item, group.name, 0);
            for (const auto& contact : group.contacts) contact_items.insert(insert(parent, contact.label, contact.id));
        }
        my_groups_item = insert(nullptr, L"我的群", 0);
        for (const auto& [number, name] : source.groups) group_items.insert(insert(my_groups_item, name, number));
        other_item = insert(nullptr, L"其它消息历史", 0);
        system_item = insert(other_item, L"系统消息", 0);
        add_buddy_item = insert(other_item, L"添加好友记录", 0);
        file_item = insert(other_item, L"发送文件记录", 0);
        invite_item = insert(other_item, L"邀请好友加入群", 0);
    }
    window->move(rect);
    return 0;
}

// Adds an unticked item after its siblings, so the tree keeps the order of the source. data is the
// contact or group number that collect() reads back, 0 for headings and record kinds.
HTREEITEM history_export_sel_partition_custom_page::insert(HTREEITEM parent, const std::wstring& text, LPARAM data) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    // The tree item takes a writable buffer, hence the copy, cut to 259 characters.
    std::wstring copy = text.substr(0, 259);
    insert.item.pszText = copy.data();
    insert.item.lParam = data;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    // State image 1 is the empty box and 2 the ticked one.
    insert.item.state = INDEXTOSTATEIMAGEMASK(1);
    return TreeView_InsertItem(tree, &insert);
}

bool history_export_sel_partition_custom_page::ticked(HTREEITEM item) const {
    // The macro yields the state image minus one: 1 for ticked, 0 for unticked, and a huge value
    // for an item without a box, which a plain truth test would count as ticked.
    return item && TreeView_GetCheckState(tree, item) == 1;
}

void history_export_sel_partition_custom_page::set_tick(HTREEITEM item, bool on) {
    TVITEMW tv{};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.stateMask = TVIS_STATEIMAGEMASK;
    tv.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    TreeView_SetItem(tree, &tv);
}

// Leaves out the headings and contact groups: ticking a group without contacts selects nothing to
// export, so Next stays off.
bool history_export_sel_partition_custom_page::anything_ticked() const {
    for (HTREEITEM item : {myself_item, system_item, add_buddy_item, file_item, invite_item})
        if (ticked(item)) return true;
    for (const auto* set : {&contact_items, &group_items})
        for (HTREEITEM item : *set)
            if (ticked(item)) return true;
    return false;
}

// Children take the item's new state whatever they had before; parents are left as they are. Two
// levels down are enough for the deepest path, heading to group to contact. Needs parent_frame, so
// it must not run after the wizard's window has gone.
void history_export_sel_partition_custom_page::toggle(HTREEITEM item) {
    const bool on = !ticked(item);
    set_tick(item, on);
    for (HTREEITEM child = TreeView_GetChild(tree, item); child; child = TreeView_GetNextSibling(tree, child)) {
        set_tick(child, on);
        // A contact group under "联系人" passes the tick on to its contacts.
        for (HTREEITEM grand = TreeView_GetChild(tree, child); grand; grand = TreeView_GetNextSibling(tree, grand))
            set_tick(grand, on);
    }
    SendMessageW(parent_frame->get_hwnd(), history_export_page::kSelectionMessage, anything_ticked() ? 1 : 0, 0);
}

LRESULT history_export_sel_partition_custom_page::on_msg(UINT message, WPARAM, LPARAM lparam, bool& handled) {
    if (message != WM_NOTIFY || tree == nullptr) return 0;
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kTreeId) || header->code != NM_CLICK) return 0;
    TVHITTESTINFO hit{};
    // NM_CLICK carries no position, so the cursor is looked up and converted to the tree's
    // coordinates.
    GetCursorPos(&hit.pt);
    ScreenToClient(tree, &hit.pt);
    HTREEITEM item = TreeView_HitTest(tree, &hit);
    // Clicks on a label or beside the items are left to the tree.
    if (item == nullptr || (hit.flags & TVHT_ONITEMSTATEICON) == 0) return 0;
    // Has to come before the item is set back below, because the report to the wizard counts the
    // ticks as they will finally stand.
    toggle(item);
    // The tree's own click handling, which follows the notice, flips the item again: give it the old state.
    set_tick(item, !ticked(item));
    handled = true;
    return 0;
}

// Replaces the contact and group lists instead of adding to them. The sets are ordered by item
// handle, so the numbers do not come in tree order. Without a tree the sets are empty and the
// handles null, and nothing is selected.
void history_export_sel_partition_custom_page::collect(ExportSelection& selection) const {
    auto data = [this](HTREEITEM item) {
        TVITEMW tv{};
        tv.mask = TVIF_PARAM | TVIF_HANDLE;
        tv.hItem = item;
        TreeView_GetItem(tree, &tv);
        return static_cast<int32_t>(tv.lParam);
    };
    selection.contacts.clear();
    selection.groups.clear();
    for (HTREEITEM item : contact_items)
        if (ticked(item)) selection.contacts.push_back(data(item));
    for (HTREEITEM item : group_items)
        if (ticked(item)) selection.groups.push_back(data(item));
    selection.self_sms = ticked(myself_item);
    selection.system_messages = ticked(system_item);
    selection.add_buddy_records = ticked(add_buddy_item);
    selection.file_records = ticked(file_item);
    selection.group_invitations = ticked(invite_item);
}
