// ContactListPanel: the tree with check boxes of the multi-contact selection frame. It shows the contacts that can
// be picked (away, online or busy, not restricted, not already in the conversation) by group, the ungrouped ones
// at the top, strangers never; mirrors every tick into the frame's picked box; ticks a contact in every group that
// holds it; keeps the picks across refills and searches; and refuses a tick past the limit of 31 less the contacts
// already in the conversation. The frame makes one per window (through ContactPages' panel hook) and forwards
// the tree's events to it. UI thread only.
#pragma once

#include "QuilloPAx/UI/PickerPieces.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TContactInfo;

class ContactListPanel final : public IContactListPanel {
public:
    static constexpr int kMaxPicks = 31;

    // fixed: the contacts already in the conversation (null: none).
    ContactListPanel(HWND owner, ns_quillo_ui::itree* tree, CZqRichEdit* pickedBox,
                     const std::vector<int32_t>* fixed);
    ~ContactListPanel() override = default;
    ContactListPanel(const ContactListPanel&) = delete;
    ContactListPanel& operator=(const ContactListPanel&) = delete;

    void Fill() override;
    bool Search(const std::wstring& text) override;
    void ToggleCheck(HTREEITEM row, bool ticked) override;
    void OnClick() override;
    void Preselect(const std::vector<int32_t>& contacts) override;
    bool HasRowFor(int32_t contactId) override;
    void SetContactChecks(int32_t contactId, bool ticked, bool notify) override;
    void RemovePicked(int32_t contactId) override;
    void ForgetRow(int32_t contactId) override;
    bool limit_reached() override { return m_limitReached; }
    std::vector<int32_t> picked() override;

    // Ticks the top-level rows of the contact (the search results), reporting each change.
    void TickTopLevelRows(int32_t contactId);
    bool IsFixed(int32_t contactId) const;
    // Forgets the picks and the controls; the tree is not touched (its window may be gone).
    void Clear();

    // The name a row and a picked entry show: local name, nickname, service number, user id.
    static std::wstring DisplayName(const TContactInfo& contact);
    // The row that last showed the contact ticked; null when none.
    HTREEITEM RowFor(int32_t contactId) const;
    // The matches of the last search, in the engine's order.
    const std::vector<std::shared_ptr<TContactInfo>>& results() const { return m_results; }

private:
    int Limit() const;
    void EmptyTree();
    bool Pickable(const TContactInfo& contact) const;
    HTREEITEM InsertRow(const std::shared_ptr<TContactInfo>& contact, const std::shared_ptr<TContactGroup>& group,
                        HTREEITEM parent);
    void AddPick(const std::shared_ptr<TContactInfo>& contact);
    void DropPick(int32_t contactId);
    const PickerItemData* Entry(HTREEITEM row) const;
    // Every row that shows the contact, top level and inside groups.
    std::vector<HTREEITEM> RowsOf(int32_t contactId, bool topLevelOnly) const;

    ns_quillo_ui::itree* m_tree;
    std::vector<std::shared_ptr<TContactInfo>> m_results;
    std::vector<std::shared_ptr<TContactInfo>> m_picked;
    std::map<int32_t, HTREEITEM> m_rowsById;
    std::optional<std::vector<int32_t>> m_fixed;
    PickerGroupToggle m_groupToggle;
    HWND m_owner;
    CZqRichEdit* m_pickedBox;
    bool m_limitReached = false;
    PickerTree m_entries;
    PresenceIconList m_icons;
};
