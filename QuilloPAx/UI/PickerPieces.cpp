/*
 * Fills picker trees with rows and owns the records that those rows point to. An insertion creates
 * a record, hands it to the store and puts the record's address into the row's data slot; a lookup
 * later turns that number back into the record. Before the tree's items are deleted, the slots are
 * cleared and the records freed in one step. The presence icons and the closing of group rows work
 * on the tree alone and do not use the store.
 */
#include "PickerPieces.h"

// Callers address the icons by position, so the order is fixed. PresenceIconList::Load takes the
// first seven and leaves out the eighth.
const wchar_t* const kPresenceIconFiles[8] = {
    L"xresource\\PresenceIcon\\PresenceIcon_05.png", L"xresource\\PresenceIcon\\PresenceIcon_01.png",
    L"xresource\\PresenceIcon\\PresenceIcon_03.png", L"xresource\\PresenceIcon\\PresenceIcon_07.png",
    L"xresource\\PresenceIcon\\PresenceIcon_09.png", L"xresource\\PresenceIcon\\PresenceIcon_11.png",
    L"xresource\\PresenceIcon\\PresenceIcon_14.png", L"xresource\\PresenceIcon\\PresenceIcon_12.png",
};

// Without a tree the list ends up empty, so a caller must not index it then. Each call adds the
// images to the tree again.
void PresenceIconList::Load(ns_quillo_ui::itree* tree) {
    indexes.clear();
    if (!tree) return;
    for (size_t i = 0; i < kCount; ++i) indexes.push_back(tree->add_image(kPresenceIconFiles[i], 16, 16));
}

void PickerGroupToggle::Click(ns_quillo_ui::itree* tree, HTREEITEM group) {
    if (!tree) return;
    // All top-level rows close first, so at most the clicked group is open afterwards.
    for (HTREEITEM top = tree->get_root_item(); top; top = tree->get_next_sibling(top)) tree->expand(top, false);
    if (!group) return;
    if (group == m_last) {
        m_open = !m_open;
        tree->expand(group, m_open);
    } else {
        tree->expand(group, true);
        m_last = group;
    }
}

// The record's address is its key, which no two living records share. A null record gives 0, the
// value of an empty slot.
INT_PTR PickerTree::Keep(std::unique_ptr<PickerItemData> record) {
    if (!record) return 0;
    const auto data = reinterpret_cast<INT_PTR>(record.get());
    m_records.emplace(data, std::move(record));
    return data;
}

HTREEITEM PickerTree::InsertGroupRow(ns_quillo_ui::itree* tree, const std::shared_ptr<TContactGroup>& group,
                                     const std::wstring& name, unsigned word) {
    auto record = std::make_unique<PickerItemData>();
    record->kind = 1;
    record->group = group;
    ns_quillo_ui::tree_insert row;
    row.style = ns_quillo_ui::kTreeGroupRow;
    row.text = name.c_str();
    row.word = word;
    // The store owns the record before the row exists, so a failed insertion leaks nothing; the
    // record stays until DeleteItemData.
    row.item_data = Keep(std::move(record));
    return tree->insert_item(row, TVI_ROOT, TVI_LAST);
}

HTREEITEM PickerTree::InsertContactRow(ns_quillo_ui::itree* tree, HTREEITEM parent,
                                       const std::shared_ptr<TContactInfo>& contact,
                                       const std::shared_ptr<TContactGroup>& group, const std::wstring& name,
                                       int image, unsigned word) {
    auto record = std::make_unique<PickerItemData>();
    record->kind = 0;
    record->contact = contact;
    record->group = group;
    ns_quillo_ui::tree_insert row;
    row.text = name.c_str();
    row.image = row.selected_image = image;
    row.word = word;
    row.item_data = Keep(std::move(record));
    return tree->insert_item(row, parent, TVI_LAST);
}

// The number is looked up and not cast to a pointer, so 0 or a value set by other code gives null.
PickerItemData* PickerTree::Find(INT_PTR data) const {
    const auto found = m_records.find(data);
    return found == m_records.end() ? nullptr : found->second.get();
}

void PickerTree::ClearSlots(ns_quillo_ui::itree* tree, HTREEITEM first) {
    for (HTREEITEM node = first; node; node = tree->get_next_sibling(node)) {
        if (Find(tree->get_item_data(node))) tree->set_item_data(node, 0);
        // The loop covers the siblings and the recursion their children; a null first node ends
        // it.
        ClearSlots(tree, tree->get_child(node));
    }
}

void PickerTree::DeleteItemData(ns_quillo_ui::itree* tree) {
    // The slots must be cleared while the store is still full, because Find recognises its own
    // data through it. The other way round, rows would keep addresses of freed records.
    if (tree) ClearSlots(tree, tree->get_root_item());
    m_records.clear();
}
