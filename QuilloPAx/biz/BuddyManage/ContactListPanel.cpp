/*
 * Fills a check-box tree with contacts and keeps the set of picked ones in step with the ticks and
 * the picked box. Fill and Search both empty the tree, insert rows and then tick the picks again,
 * so m_picked outlives the rows while m_rowsById holds handles only of the present ones. A user's
 * tick arrives in ToggleCheck, which updates the picks, copies the tick to the contact's other
 * rows and takes it back past the limit.
 */
#include "QuilloPAx/biz/BuddyManage/ContactListPanel.h"

#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <algorithm>

namespace {

// The row icon of a pickable status: its index in PresenceIconList (kPresenceIconFiles' order); -1 for the
// statuses that never show.
int BadgeOf(int32_t status) {
    switch (status) {
    case kStatusAway: return 0;
    case kStatusOnline: return 1;
    case kStatusBusy: return 2;
    default: return -1;
    }
}

// Only the code is wanted here; it starts as kNoStatus, and the returned text is dropped.
int32_t StatusOf(const TContactInfo& contact) {
    int32_t code = CBaseController::kNoStatus;
    CContactController::Instance().GetStatusText(contact, code);
    return code;
}

}  // namespace

ContactListPanel::ContactListPanel(HWND owner, ns_quillo_ui::itree* tree, CZqRichEdit* pickedBox,
                                   const std::vector<int32_t>* fixed)
    : m_tree(tree), m_owner(owner), m_pickedBox(pickedBox) {
    // Copied, so the caller's vector need not outlive the panel.
    if (fixed) m_fixed = *fixed;
}

std::wstring ContactListPanel::DisplayName(const TContactInfo& contact) {
    for (std::wstring text : {contact.localName(), contact.GetNickname(), contact.serviceNo()})
        if (!text.empty()) return text;
    // The last resort is returned even when it is empty.
    return contact.userId();
}

// With 4 contacts already in the conversation, 31 - 4 leaves 27 picks.
int ContactListPanel::Limit() const { return kMaxPicks - (m_fixed ? static_cast<int>(m_fixed->size()) : 0); }

bool ContactListPanel::IsFixed(int32_t contactId) const {
    return m_fixed && std::find(m_fixed->begin(), m_fixed->end(), contactId) != m_fixed->end();
}

bool ContactListPanel::Pickable(const TContactInfo& contact) const {
    return BadgeOf(StatusOf(contact)) >= 0 && !CContactController::Instance().IsContactState5Or499(contact.GetId()) &&
           !IsFixed(contact.GetId());
}

// The item data of a row is the key of its entry in m_entries. A null tree or row gives null, so
// callers can pass the result of a hit test that found nothing.
const PickerItemData* ContactListPanel::Entry(HTREEITEM row) const {
    return m_tree && row ? m_entries.Find(m_tree->get_item_data(row)) : nullptr;
}

void ContactListPanel::EmptyTree() {
    if (!m_tree) return;
    // The row handles kept here and in m_groupToggle end with delete_all, so both are forgotten.
    // The picks stay, for the caller to tick again.
    m_rowsById.clear();
    m_entries.DeleteItemData(m_tree);
    m_icons.Load(m_tree);
    m_tree->delete_all();
    m_groupToggle.Forget();
    m_tree->get_control()->redraw();
}

HTREEITEM ContactListPanel::InsertRow(const std::shared_ptr<TContactInfo>& contact,
                                      const std::shared_ptr<TContactGroup>& group, HTREEITEM parent) {
    const int badge = BadgeOf(StatusOf(*contact));
    const int image =
        badge >= 0 && static_cast<size_t>(badge) < m_icons.indexes.size() ? m_icons.indexes[badge] : -1;
    return m_entries.InsertContactRow(m_tree, parent, contact, group, DisplayName(*contact), image);
}

void ContactListPanel::Fill() {
    if (!m_tree) return;
    // Emptied every time: the frame refills the same tree when the contact list changes.
    EmptyTree();
    CContactController& contacts = CContactController::Instance();
    for (const auto& listed : contacts.GetGroupList()) {
        const auto group = std::dynamic_pointer_cast<TContactGroup>(listed);
        // The built-in groups are known by their ids, wherever the list holds them.
        if (!group || group->GetId() == kStrangerGroupId || group->GetMembers()->empty()) continue;
        HTREEITEM parent = TVI_ROOT;
        // Ungrouped contacts keep TVI_ROOT as parent and so become top-level rows.
        if (group->GetId() != kUngroupedGroupId)
            parent = m_entries.InsertGroupRow(m_tree, group, *group->GetName());
        bool any = false;
        for (const auto& member : *group->GetMembers()) {
            const auto contact = std::dynamic_pointer_cast<TContactInfo>(member);
            if (!contact || !Pickable(*contact)) continue;
            InsertRow(contact, group, parent);
            any = true;
        }
        // The group row has to exist before its contacts can be inserted, so one whose members all
        // turn out not to be pickable is taken out again here.
        if (!any && parent != TVI_ROOT) m_tree->delete_item(parent);
    }
    // Without notification the ticks are only redrawn, so m_picked does not change while this loop
    // walks it.
    for (const auto& contact : m_picked) SetContactChecks(contact->GetId(), true, false);
    m_tree->get_control()->redraw();
}

bool ContactListPanel::Search(const std::wstring& text) {
    if (!m_tree) return false;
    EmptyTree();
    m_results.clear();
    if (text.empty()) {
        Fill();
        return true;
    }
    CContactController& contacts = CContactController::Instance();
    CContactSearchEngine engine(contacts.GetContactMap());
    for (const auto& match : engine.SearchInGroup(text, -1))
        if (auto contact = std::dynamic_pointer_cast<TContactInfo>(match)) m_results.push_back(contact);
    // False means that the engine matched nothing, and the tree is left empty. Matches that are
    // all skipped below still give true, because m_results counts them.
    if (m_results.empty()) return false;
    m_tree->get_control()->show(true);
    // The best match first, as the engine sorted them.
    for (const auto& contact : m_results) {
        if (!Pickable(*contact) || contacts.IsStranger(contact->GetId())) continue;
        std::shared_ptr<TContactGroup> group;
        // Only the first group goes with the row, and the row itself is top-level, so a contact
        // held by several groups appears once in the results.
        if (const auto* ids = contact->GetGroupIds(); ids && !ids->empty())
            group = std::dynamic_pointer_cast<TContactGroup>(contacts.FindGroup(ids->front()));
        InsertRow(contact, group, TVI_ROOT);
    }
    // Copied: a tick reported here may change the picks.
    const auto picks = m_picked;
    for (const auto& contact : picks) TickTopLevelRows(contact->GetId());
    m_tree->get_control()->redraw();
    return true;
}

// Looks at two levels, the top rows and their children, which is as deep as Fill and Search
// insert. A contact in two groups gives two rows after Fill and one after Search. The handles are
// collected before the caller changes any check.
std::vector<HTREEITEM> ContactListPanel::RowsOf(int32_t contactId, bool topLevelOnly) const {
    std::vector<HTREEITEM> rows;
    if (!m_tree) return rows;
    auto shows = [&](HTREEITEM row) {
        const PickerItemData* entry = Entry(row);
        return entry && entry->kind == 0 && entry->contact && entry->contact->GetId() == contactId;
    };
    for (HTREEITEM top = m_tree->get_root_item(); top; top = m_tree->get_next_sibling(top)) {
        if (shows(top)) rows.push_back(top);
        if (topLevelOnly) continue;
        for (HTREEITEM child = m_tree->get_child(top); child; child = m_tree->get_next_sibling(child))
            if (shows(child)) rows.push_back(child);
    }
    return rows;
}

bool ContactListPanel::HasRowFor(int32_t contactId) { return !RowsOf(contactId, false).empty(); }

HTREEITEM ContactListPanel::RowFor(int32_t contactId) const {
    const auto found = m_rowsById.find(contactId);
    return found == m_rowsById.end() ? nullptr : found->second;
}

void ContactListPanel::TickTopLevelRows(int32_t contactId) {
    for (HTREEITEM row : RowsOf(contactId, true)) {
        // Recorded before the check is set, because the reported change may lead straight back
        // into this panel.
        m_rowsById[contactId] = row;
        m_tree->set_check(row, 1, 1);
    }
}

void ContactListPanel::SetContactChecks(int32_t contactId, bool ticked, bool notify) {
    for (HTREEITEM row : RowsOf(contactId, false)) {
        // The row is recorded when unticking too, so a caller that drops a contact has to erase
        // the entry afterwards. With several rows the last one stays recorded.
        m_rowsById[contactId] = row;
        m_tree->set_check(row, ticked ? 1 : 0, notify ? 1 : 0);
    }
}

void ContactListPanel::Preselect(const std::vector<int32_t>& contacts) {
    for (int32_t id : contacts) SetContactChecks(id, true, true);
}

void ContactListPanel::AddPick(const std::shared_ptr<TContactInfo>& contact) {
    m_picked.push_back(contact);
    if (m_pickedBox) {
        CZqRichEdit::KeyedItem entry;
        entry.key = contact->GetId();
        entry.text = DisplayName(*contact);
        m_pickedBox->AddKeyedItem(entry);
    }
}

// Undoes AddPick and forgets the row, but leaves the checks in the tree to the caller.
void ContactListPanel::DropPick(int32_t contactId) {
    if (m_pickedBox) m_pickedBox->RemoveKeyedItem(contactId);
    m_rowsById.erase(contactId);
    RemovePicked(contactId);
}

void ContactListPanel::ToggleCheck(HTREEITEM row, bool ticked) {
    const PickerItemData* entry = Entry(row);
    if (!entry || entry->kind != 0 || !entry->contact) return;
    const std::shared_ptr<TContactInfo> contact = entry->contact;
    const int32_t id = contact->GetId();
    const bool known = std::find(m_picked.begin(), m_picked.end(), contact) != m_picked.end();
    if (ticked) {
        m_rowsById[id] = row;
        if (!known) {
            AddPick(contact);
            // The contact's rows in other groups follow without notification, so they raise no
            // further tick events.
            SetContactChecks(id, true, false);
        }
    } else if (known) {
        DropPick(id);
        SetContactChecks(id, false, false);
        // SetContactChecks has just recorded the rows again while unticking them, so the entry
        // that DropPick erased must go once more.
        m_rowsById.erase(id);
    }
    // The pick is added first and taken back if it is one too many: at a limit of 27 the 28th is
    // unticked everywhere and dropped. The size is compared as int because Limit can be negative,
    // which an unsigned comparison would turn into a huge number.
    if (static_cast<int>(m_picked.size()) > Limit()) {
        m_limitReached = true;
        SetContactChecks(id, false, false);
        m_tree->set_check(row, 0, 0);
        DropPick(id);
    }
}

void ContactListPanel::RemovePicked(int32_t contactId) {
    m_picked.erase(std::remove_if(m_picked.begin(), m_picked.end(),
                                  [&](const std::shared_ptr<TContactInfo>& c) { return c->GetId() == contactId; }),
                   m_picked.end());
    // Strictly below the limit: dropping the refused 28th pick leaves 27 of 27, so the flag that
    // ToggleCheck has just set survives until a further pick goes.
    if (static_cast<int>(m_picked.size()) < Limit()) m_limitReached = false;
}

void ContactListPanel::ForgetRow(int32_t contactId) {
    m_rowsById.erase(contactId);
    if (m_tree) m_tree->get_control()->redraw();
}

std::vector<int32_t> ContactListPanel::picked() {
    std::vector<int32_t> ids;
    for (const auto& contact : m_picked) ids.push_back(contact->GetId());
    return ids;
}

void ContactListPanel::OnClick() {
    if (!m_tree) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    if (m_owner) ScreenToClient(m_owner, &cursor);
    HTREEITEM row = m_tree->hit_test(cursor, nullptr);
    const PickerItemData* entry = Entry(row);
    // A contact row stands for its group; a top-level one opens nothing and forgets the last group.
    if (entry && entry->kind == 0) row = m_tree->get_parent(row);
    m_groupToggle.Click(m_tree, entry ? row : nullptr);
    // A null row with an entry means a top-level contact, whose parent is null. A click on no row
    // has no entry and leaves the remembered group alone.
    if (entry && !row) m_groupToggle.Forget();
}

void ContactListPanel::Clear() {
    m_picked.clear();
    m_results.clear();
    m_rowsById.clear();
    m_owner = nullptr;
    // With a null tree, Fill, Search and OnClick return at once, RowsOf finds no rows and Entry
    // gives null, so later calls do not reach the old control.
    m_tree = nullptr;
    m_pickedBox = nullptr;
    m_fixed.reset();
}
