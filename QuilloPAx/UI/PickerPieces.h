// Pieces shared by the windows that let the user pick contacts from a contact tree: the entry a picked contact
// becomes in a receivers box, the presence icons of a picker tree and the store of the records its items carry.
// UI thread only.
#pragma once

#include <quilloui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TContactInfo;
class TContactGroup;

// One entry of a receivers box: the contact id (0 the user himself) and the name shown.
struct PickedContact {
    PickedContact() = default;
    ~PickedContact() = default;

    int32_t key = 0;
    std::wstring text;
    int32_t word1 = 0;
    int32_t word2 = 0;
    std::wstring secondText;
};

// What an item of a picker tree carries: a contact (kind 0) or a group (kind 1).
struct PickerItemData {
    int32_t word = 0;
    int32_t kind = 0;
    std::shared_ptr<TContactInfo> contact;
    std::shared_ptr<TContactGroup> group;
};

// The presence badges of the contact trees and pickers, theme-relative: away, online, busy, reached by phone,
// offline, awaiting confirmation, no status and, for the contact trees only, blocked.
extern const wchar_t* const kPresenceIconFiles[8];

// The indexes of the presence icons in a tree's image list: the first seven badges, as the pickers map status
// classes to them.
struct PresenceIconList {
    static constexpr size_t kCount = 7;

    // Empties the list, then adds each icon, 16 x 16, to the tree's image list and keeps its index.
    void Load(ns_quillo_ui::itree* tree);

    std::vector<int32_t> indexes;
};

// The group click of a picker tree: every top-level row closes, then the group row opens; the same group clicked
// again flips between open and closed instead.
class PickerGroupToggle {
public:
    // A null group only closes the rows.
    void Click(ns_quillo_ui::itree* tree, HTREEITEM group);
    void Forget() { m_last = nullptr; }

private:
    HTREEITEM m_last = nullptr;
    bool m_open = false;
};

// The records the items of one picker tree carry. The store owns every record it was given, so none outlives the
// tree or leaks, whatever item (or none) holds it.
class PickerTree {
public:
    PickerTree() = default;
    PickerTree(const PickerTree&) = delete;
    PickerTree& operator=(const PickerTree&) = delete;

    // Keeps the record; the answer goes into the item's data slot.
    INT_PTR Keep(std::unique_ptr<PickerItemData> record);
    // Inserts a group row (kind 1) last at the top level, a row that heads others.
    HTREEITEM InsertGroupRow(ns_quillo_ui::itree* tree, const std::shared_ptr<TContactGroup>& group,
                             const std::wstring& name, unsigned word = 0);
    // Inserts a contact row (kind 0, the contact under that group, which may be null) last under parent, with the
    // image as its normal and selected icon.
    HTREEITEM InsertContactRow(ns_quillo_ui::itree* tree, HTREEITEM parent,
                               const std::shared_ptr<TContactInfo>& contact,
                               const std::shared_ptr<TContactGroup>& group, const std::wstring& name, int image,
                               unsigned word = 0);
    // The record behind an item's data; null when the data is not one of this store's.
    PickerItemData* Find(INT_PTR data) const;
    // Clears the data slot of every item of the tree that holds one of the records, then frees them all. Items
    // without such data are left as they are; the items themselves stay (the caller deletes them next).
    void DeleteItemData(ns_quillo_ui::itree* tree);
    size_t size() const { return m_records.size(); }

private:
    void ClearSlots(ns_quillo_ui::itree* tree, HTREEITEM first);

    std::unordered_map<INT_PTR, std::unique_ptr<PickerItemData>> m_records;
};
