/*
 * Fills a check-box tree with contacts, by group or as a flat search result, and keeps the chosen
 * receivers in step with the ticks and the receivers box. A tick reaches OnReceiverChecked, which
 * updates the lists, applies the limit and ends in the change handler. The choice lives in
 * m_receivers, m_picked and m_myself, apart from the tree, so it outlasts a search that rebuilds
 * the rows. m_items maps ids to tree items, with key 0 for the user, and is valid only for the
 * rows now in the tree. Controls must be attached before the tree is loaded.
 */
#include "SmsReceiverPicker.h"

#include <algorithm>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

namespace {

// A contact whose status class is listed here is offered neither in the tree nor among search
// results, under either setting of Rules::sms.
constexpr int32_t kHiddenClasses[] = {kStatusOffline, kStatusPending, kStatusRefused, 16384, 268435456};
constexpr unsigned kRowWord = 20;  // the value every row of the tree keeps
constexpr UINT kEntryDoubleClick = WM_LBUTTONDBLCLK;  // 515
constexpr UINT kEntryRightButtonUp = WM_RBUTTONUP;    // 517

int32_t StatusClass(const TContactInfo& contact) {
    // Preset so that a defined class comes back even if the call leaves code untouched; the text
    // it returns is not needed here.
    int32_t code = CBaseController::kNoStatus;
    CContactController::Instance().GetStatusText(contact, code);
    return code;
}

bool HiddenClass(int32_t code) {
    return std::find(std::begin(kHiddenClasses), std::end(kHiddenClasses), code) != std::end(kHiddenClasses);
}

// Whether a contact that may be offered by its status is neither restricted nor refused (in the tree) nor a
// stranger (among search results).
bool Reachable(const TContactInfo& contact, bool searchResult) {
    if (contact.IsBlocked() != 0) return false;
    if (searchResult) return !CContactController::Instance().IsStranger(contact.GetId());
    return contact.GetRelationStatus() != 5;
}

}  // namespace

SmsReceiverPicker::SmsReceiverPicker(std::wstring menuFile) : SmsReceiverPicker(std::move(menuFile), Rules()) {}

SmsReceiverPicker::SmsReceiverPicker(std::wstring menuFile, Rules rules)
    : m_menuFile(std::move(menuFile)), m_rules(rules) {}

SmsReceiverPicker::~SmsReceiverPicker() { Detach(); }

// Keeps the pointers and hooks the box, but fills nothing; rows appear only with LoadReceiverTree
// or SearchReceivers.
void SmsReceiverPicker::Attach(const Controls& controls) {
    m_controls = controls;
    if (m_controls.box)
        m_controls.box->SetItemClickCallback([this](UINT message, int key) { OnReceiverBoxEvent(message, key); });
}

void SmsReceiverPicker::Detach() {
    // The row data is released through the tree, so this must come before the pointers are
    // cleared, and the owner must call Detach while the tree still exists. The destructor's later
    // call then finds no tree and skips this step.
    if (ns_quillo_ui::itree* tree = Tree()) m_itemData.DeleteItemData(tree);
    m_controls = Controls();
    m_groupToggle.Forget();
    m_items.clear();
}

ns_quillo_ui::itree* SmsReceiverPicker::Tree() const {
    return m_controls.tree ? m_controls.tree->get_tree() : nullptr;
}

bool SmsReceiverPicker::CanReceive(const TContactInfo& contact, bool searchResult) {
    if (HiddenClass(StatusClass(contact)) || contact.GetSmsReachable() == 0) return false;
    return Reachable(contact, searchResult);
}

// Wider than HiddenClass only when Rules::sms is false: contacts reached by phone alone are then
// left out too.
bool SmsReceiverPicker::Hidden(int32_t statusClass) const {
    return HiddenClass(statusClass) || (!m_rules.sms && statusClass == kStatusMobileFriend);
}

bool SmsReceiverPicker::Offered(const TContactInfo& contact, bool searchResult) const {
    if (m_rules.sms) return CanReceive(contact, searchResult);
    return !Hidden(StatusClass(contact)) && Reachable(contact, searchResult);
}

// The first non-empty one wins: local name, nickname, service number, then user id. Rows, box
// entries and stored receivers all use it, so a person reads the same in each place.
std::wstring SmsReceiverPicker::DisplayName(const TContactInfo& contact) {
    if (!contact.localName().empty()) return contact.localName();
    std::wstring nickname = contact.GetNickname();
    if (!nickname.empty()) return nickname;
    if (!contact.serviceNo().empty()) return contact.serviceNo();
    return contact.userId();
}

int SmsReceiverPicker::StatusImage(const TContactInfo& contact) const {
    // Badge order of the list: away, online, busy, reached by phone, offline, awaiting confirmation, no status.
    int badge = -1;
    switch (StatusClass(contact)) {
    case kStatusAway: badge = 0; break;
    case kStatusOnline: badge = 1; break;
    case kStatusBusy: badge = 2; break;
    case kStatusSmsOnline:
    case kStatusMobileFriend: badge = 3; break;
    case kStatusOffline: badge = 4; break;
    case kStatusRefused: badge = 5; break;
    default: break;
    }
    // The badge is a position in the loaded icon list. If only three icons were loaded, badge 3
    // gives -1, no image, instead of reading past the end.
    return badge >= 0 && static_cast<size_t>(badge) < m_icons.indexes.size() ? m_icons.indexes[badge] : -1;
}

void SmsReceiverPicker::ClearTree() {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return;
    // Row data goes first, while the items that refer to it can still be walked; the remembered
    // group is forgotten because its handle dies with the rows.
    m_itemData.DeleteItemData(tree);
    tree->delete_all();
    m_groupToggle.Forget();
    tree->get_control()->redraw();
    // StatusImage reads these indexes, so contact rows must be inserted after this load.
    m_icons.Load(tree);
}

HTREEITEM SmsReceiverPicker::InsertContact(const std::shared_ptr<TContactInfo>& contact,
                                           const std::shared_ptr<TContactGroup>& group, HTREEITEM parent) {
    // Passes Tree() on unchecked; callers have already made sure that there is a tree.
    return m_itemData.InsertContactRow(Tree(), parent, contact, group, DisplayName(*contact), StatusImage(*contact),
                                       kRowWord);
}

// Rebuilds the full tree without ticks and leaves the choice alone. A caller that wants the choice
// shown must tick it again, as SearchReceivers does, and must empty m_items first, since the old
// handles are gone.
void SmsReceiverPicker::LoadReceiverTree() {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return;
    ClearTree();

    if (m_rules.myself) {
        int myImage = -1;
        CPortraitInfo portrait;
        if (CPortraitController::Instance().GetMyPortrait(&portrait) && portrait.Usable()) {
            auto small = std::make_shared<CImage>();
            if (small->Create(16, 16, 32)) {
                HDC dc = small->GetDC();
                SetStretchBltMode(dc, HALFTONE);
                // HALFTONE stretching needs the brush origin set again after the mode is chosen,
                // otherwise the pattern may be misaligned.
                SetBrushOrgEx(dc, 0, 0, nullptr);
                portrait.image->StretchBlt(dc, 0, 0, 16, 16, SRCCOPY);
                // The DC has the bitmap selected, so it is released before the handle is handed to
                // the tree.
                small->ReleaseDC();
                myImage = tree->add_bitmap(static_cast<HBITMAP>(*small), 16, 16);
                // Keeps the image alive beyond this block; its destructor would delete the bitmap
                // just given to the tree.
                m_myPortrait = small;
            }
        }
        // No item data is set on this row. MyselfItem and OnReceiverChecked recognise the user by
        // that absence, so contact and group rows must carry data.
        ns_quillo_ui::tree_insert self;
        self.text = kMyselfText;
        self.image = self.selected_image = myImage;
        self.word = kRowWord;
        tree->insert_item(self, TVI_ROOT, TVI_LAST);
    }

    const auto& groups = CContactController::Instance().GetGroupList();
    for (const auto& listed : groups) {
        const auto group = std::dynamic_pointer_cast<TContactGroup>(listed);
        // The built-in groups are known by their ids, wherever the list holds them.
        if (!group || group->GetId() == kStrangerGroupId) continue;
        auto* members = group->GetMembers();
        if (!members || members->empty()) continue;
        // Ungrouped contacts stay at the root; members of other groups go below a group row.
        HTREEITEM parent = TVI_ROOT;
        if (group->GetId() != kUngroupedGroupId)
            parent = m_itemData.InsertGroupRow(tree, group, *group->GetName(), kRowWord);
        int counted = 0;
        for (const auto& member : *members) {
            const auto contact = std::dynamic_pointer_cast<TContactInfo>(member);
            if (!contact || Hidden(StatusClass(*contact))) continue;
            // Counts members by status alone, before the SMS and relation tests. A group with two
            // visible members who cannot receive SMS counts 2 and keeps its row with nothing below
            // it; only a count of 0 removes the row. TVI_ROOT is no row and must not be deleted.
            ++counted;
            if (Offered(*contact, false)) InsertContact(contact, group, parent);
        }
        if (counted == 0 && parent != TVI_ROOT) tree->delete_item(parent);
    }
    tree->get_control()->redraw();
}

void SmsReceiverPicker::SearchReceivers(const std::wstring& text) {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return;
    // These handles belong to rows that ClearTree is about to delete.
    m_items.clear();
    ClearTree();
    m_searchText = text;
    m_searchResults.clear();
    if (text.empty()) {
        if (m_controls.noResult) m_controls.noResult->show(false);
        LoadReceiverTree();
        // Each tick passes through OnReceiverChecked again. The contact is already in both lists,
        // so nothing is added twice, the count stays the same and m_picked does not change while
        // it is being walked.
        for (const auto& contact : m_picked) CheckContactItems(contact.get(), 1, 1);
        if (m_myself) {
            if (HTREEITEM self = MyselfItem()) {
                m_items[0] = self;
                // Ticked without notification, because m_myself already holds the choice. Through
                // OnReceiverChecked, a limit flag left from an earlier refusal would throw the
                // user out again.
                tree->set_check(self, 1, 0);
            }
        }
        RefreshTree();
        return;
    }
    CContactController& contacts = CContactController::Instance();
    CContactSearchEngine engine(contacts.GetContactMap());
    for (const auto& match : engine.SearchInGroup(text, -1))
        if (auto contact = std::dynamic_pointer_cast<TContactInfo>(match)) m_searchResults.push_back(contact);
    if (m_controls.noResult) m_controls.noResult->show(m_searchResults.empty());
    // The results keep the engine's order.
    for (const auto& contact : m_searchResults) {
        if (!Offered(*contact, true)) continue;
        std::shared_ptr<TContactGroup> group;
        // The row carries the contact's first group, or none when it has no groups.
        if (const auto* ids = contact->GetGroupIds(); ids && !ids->empty())
            group = std::dynamic_pointer_cast<TContactGroup>(contacts.FindGroup(ids->front()));
        InsertContact(contact, group, TVI_ROOT);
    }
    // Picked contacts missing from the results have no row to tick but remain chosen.
    for (const auto& contact : m_picked) CheckFoundContact(contact.get());
    RefreshTree();
}

void SmsReceiverPicker::CheckContactItems(const TContactInfo* contact, int state, int notify) {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree || !contact) return;
    auto visit = [&](HTREEITEM node) {
        const PickerItemData* data = m_itemData.Find(tree->get_item_data(node));
        if (!data || data->contact.get() != contact) return;
        // Recorded before the tick, and emplace keeps the first item found, so a contact shown in
        // several groups maps to one of its rows.
        m_items.emplace(contact->GetId(), node);
        tree->set_check(node, state, notify);
    };
    for (HTREEITEM root = tree->get_root_item(); root; root = tree->get_next_sibling(root)) {
        // Skips the user's own row, which has no data.
        if (!m_itemData.Find(tree->get_item_data(root))) continue;
        for (HTREEITEM child = tree->get_child(root); child; child = tree->get_next_sibling(child)) visit(child);
        visit(root);
    }
}

void SmsReceiverPicker::CheckFoundContact(const TContactInfo* contact) {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree || !contact) return;
    // Search results are inserted at the root only, so there are no children to visit.
    for (HTREEITEM root = tree->get_root_item(); root; root = tree->get_next_sibling(root)) {
        const PickerItemData* data = m_itemData.Find(tree->get_item_data(root));
        if (!data || data->contact.get() != contact) continue;
        m_items.emplace(contact->GetId(), root);
        tree->set_check(root, 1, 1);
    }
}

void SmsReceiverPicker::Preselect(const std::vector<std::shared_ptr<TContactInfo>>& contacts) {
    // Every contact goes through the limit: with 40 contacts in the tree and nothing chosen yet,
    // the first 32 stay ticked and the rest are refused. A contact without a row is passed over.
    for (const auto& contact : contacts) CheckContactItems(contact.get(), 1, 1);
}

HTREEITEM SmsReceiverPicker::MyselfItem() const {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return nullptr;
    for (HTREEITEM root = tree->get_root_item(); root; root = tree->get_next_sibling(root))
        if (tree->get_item_data(root) == 0) return root;
    return nullptr;
}

void SmsReceiverPicker::CheckMyself() {
    if (ns_quillo_ui::itree* tree = Tree())
        if (HTREEITEM self = MyselfItem()) tree->set_check(self, 1, 1);
}

void SmsReceiverPicker::AddBoxEntry(int32_t key, const std::wstring& text) {
    if (!m_controls.box) return;
    CZqRichEdit::KeyedItem entry;
    entry.key = key;
    entry.text = text;
    m_controls.box->AddKeyedItem(entry);
}

void SmsReceiverPicker::RemoveBoxEntry(int32_t key) {
    if (m_controls.box) m_controls.box->RemoveKeyedItem(key);
}

bool SmsReceiverPicker::OnReceiverChecked(HTREEITEM item, int state) {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree || !item) return false;
    const PickerItemData* data = m_itemData.Find(tree->get_item_data(item));
    // Group rows are not receivers, so nothing changes and the handler is not called.
    if (data && data->kind == 1) return false;
    bool refused = false;
    if (data && data->contact) {
        // A copy of the pointer, so the contact stays valid while it is erased from the lists
        // below.
        const std::shared_ptr<TContactInfo> contact = data->contact;
        const int32_t id = contact->GetId();
        const auto picked = std::find(m_picked.begin(), m_picked.end(), contact);
        if (state) {
            // m_receivers is unique by id and m_picked by object. Both are tested, because
            // re-ticking after a search arrives here for contacts already chosen.
            if (std::none_of(m_receivers.begin(), m_receivers.end(), [&](const Receiver& r) { return r.id == id; }))
                m_receivers.push_back({id, DisplayName(*contact)});
            m_items.emplace(id, item);
            if (picked == m_picked.end()) {
                m_picked.push_back(contact);
                AddBoxEntry(id, DisplayName(*contact));
                // Ticks the contact's rows in other groups too. Notification is off, as this
                // change is already being handled.
                CheckContactItems(contact.get(), 1, 0);
            }
            // The new contact is counted already: 31 receivers and the user make 32, so the next
            // contact brings 33 and is undone.
            if (static_cast<int>(m_receivers.size()) + (m_myself ? 1 : 0) > kMaxReceivers) {
                // One too many: the tick is taken back at once; the warning follows at the end of the click.
                m_limitReached = true;
                // Erased by value, since the push_back above may have invalidated the iterator
                // picked.
                m_picked.erase(std::remove(m_picked.begin(), m_picked.end(), contact), m_picked.end());
                m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                                 [&](const Receiver& r) { return r.id == id; }),
                                  m_receivers.end());
                m_items.erase(id);
                RemoveBoxEntry(id);
                CheckContactItems(contact.get(), 0, 0);
                refused = true;
            }
        } else {
            const auto entry =
                std::find_if(m_receivers.begin(), m_receivers.end(), [&](const Receiver& r) { return r.id == id; });
            if (entry != m_receivers.end()) m_receivers.erase(entry);
            RemoveBoxEntry(id);
            if (static_cast<int>(m_receivers.size()) < kMaxReceivers) m_limitReached = false;
            if (picked != m_picked.end()) {
                m_picked.erase(picked);
                CheckContactItems(contact.get(), 0, 0);
            }
        }
    } else if (!data) {
        // The user's own item.
        if (state) {
            // Only a first tick adds an entry; a repeated one would put the user in the box twice.
            if (!m_myself) AddBoxEntry(0, kMyselfText);
            m_items[0] = item;
            m_myself = true;
        } else {
            RemoveBoxEntry(0);
            m_myself = false;
            m_limitReached = false;
        }
        // m_receivers does not include the user, so 31 receivers leave room for him and 32 do not.
        if (state && (m_limitReached || static_cast<int>(m_receivers.size()) == kMaxReceivers)) {
            // No room left for the user himself.
            m_limitReached = true;
            m_myself = false;
            m_items.erase(0);
            RemoveBoxEntry(0);
            refused = true;
        }
    }
    // Runs after a refusal as well, once the lists are back to their earlier state, so the handler
    // sees a consistent count.
    Changed();
    return refused;
}

bool SmsReceiverPicker::OnTreeEvent(unsigned event, WPARAM wparam, LPARAM lparam, int& result) {
    switch (event) {
    case ns_quillo_ui::kEventTreeClick:
        // A mouse click beside the check boxes opens one group and folds the others.
        if (wparam == 0) ExpandGroupAtCursor();
        return true;
    case ns_quillo_ui::kEventTreeCheck:
        // A result of 1 tells the tree to leave the item as it was.
        if (OnReceiverChecked(reinterpret_cast<HTREEITEM>(wparam), static_cast<int>(lparam))) result = 1;
        return true;
    case ns_quillo_ui::kEventTreeCheckClickEnd:
        // The flag stays set until a change makes room, so the warning waits for the end of the
        // click instead of interrupting the tick.
        if (m_limitReached) ShowWarningMsgBox(m_controls.owner, m_rules.limitText, L"Quillo企业版");
        return true;
    default: return false;
    }
}

void SmsReceiverPicker::RemoveEntry(int32_t key) {
    ns_quillo_ui::itree* tree = Tree();
    RemoveBoxEntry(key);
    // A search may have hidden the receiver's row. Then the lists are changed directly; otherwise
    // unticking the row lets OnReceiverChecked do it.
    if (!TreeHasReceiver(key)) {
        RemoveReceiver(key);
    } else if (tree) {
        const auto found = m_items.find(key);
        if (key != 0 && found != m_items.end()) {
            tree->set_check(found->second, 0, 1);
        } else if (key == 0) {
            // Unticked without notification; m_myself is cleared below instead.
            if (HTREEITEM self = MyselfItem()) tree->set_check(self, 0, 0);
        }
    }
    m_items.erase(key);
    if (key == 0) m_myself = false;
    RefreshTree();
    Changed();
}

void SmsReceiverPicker::OnReceiverBoxEvent(UINT message, int key) {
    if (message == kEntryDoubleClick) {
        RemoveEntry(key);
    } else if (message == kEntryRightButtonUp) {
        // The menu command arrives without a key, so the entry is remembered here until
        // OnReceiverMenuCommand uses it.
        m_menuKey = key;
        CMenuManager& menus = CMenuManager::Instance();
        const std::wstring menu = menus.LoadMenu(Util::GetMenuFolder(), m_menuFile);
        menus.SetHandler(menu, [this](const std::wstring& command) { OnReceiverMenuCommand(command); });
        POINT point{};
        GetCursorPos(&point);
        menus.TrackMenuEx(menu, TPM_LEFTALIGN, m_controls.owner, point.x, point.y);
    }
}

void SmsReceiverPicker::OnReceiverMenuCommand(const std::wstring& command) {
    // Removed like a double-click, so that an entry whose item the search hides leaves the receivers as well.
    if (command == kDeleteCommand && m_menuKey >= 0) RemoveEntry(m_menuKey);
    m_menuKey = -1;
}

bool SmsReceiverPicker::TreeHasReceiver(int32_t id) {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return false;
    auto shows = [&](HTREEITEM node) {
        const PickerItemData* data = m_itemData.Find(tree->get_item_data(node));
        return data && data->contact && data->contact->GetId() == id;
    };
    for (HTREEITEM root = tree->get_root_item(); root; root = tree->get_next_sibling(root)) {
        if (tree->get_item_data(root) == 0 && id == 0) return true;
        if (shows(root)) return true;
        for (HTREEITEM child = tree->get_child(root); child; child = tree->get_next_sibling(child))
            if (shows(child)) return true;
    }
    return false;
}

// Changes the lists only. Box entry, m_items and the change handler are left to RemoveEntry.
void SmsReceiverPicker::RemoveReceiver(int32_t id) {
    const auto picked = std::find_if(m_picked.begin(), m_picked.end(),
                                     [&](const std::shared_ptr<TContactInfo>& c) { return c->GetId() == id; });
    if (picked != m_picked.end()) m_picked.erase(picked);
    const auto entry =
        std::find_if(m_receivers.begin(), m_receivers.end(), [&](const Receiver& r) { return r.id == id; });
    if (entry != m_receivers.end()) m_receivers.erase(entry);
    if (static_cast<int>(m_receivers.size()) < kMaxReceivers) m_limitReached = false;
}

void SmsReceiverPicker::ExpandGroupAtCursor() {
    ns_quillo_ui::itree* tree = Tree();
    if (!tree) return;
    POINT point{};
    GetCursorPos(&point);
    if (HWND window = m_controls.tree->get_window() ? m_controls.tree->get_window()->get_hwnd() : nullptr)
        ScreenToClient(window, &point);
    HTREEITEM hit = tree->hit_test(point, nullptr);
    const PickerItemData* data = hit ? m_itemData.Find(tree->get_item_data(hit)) : nullptr;
    // A click on a contact counts for its group. An ungrouped contact has no parent, so no group
    // is passed on.
    if (data && data->kind == 0) hit = tree->get_parent(hit);
    m_groupToggle.Click(tree, data ? hit : nullptr);
}

void SmsReceiverPicker::Reset() {
    // The box entries are removed by id, so this must run before m_receivers is cleared.
    for (const Receiver& r : m_receivers) RemoveBoxEntry(r.id);
    RemoveBoxEntry(0);
    m_receivers.clear();
    m_picked.clear();
    m_items.clear();
    m_myself = false;
    m_limitReached = false;
    m_searchText.clear();
    m_searchResults.clear();
    if (m_controls.noResult) m_controls.noResult->show(false);
    LoadReceiverTree();
    // Last, so that the handler already reads an empty choice and the new tree.
    Changed();
}

// In the order of ticking and without the user, whom callers must ask for through Myself().
std::vector<int32_t> SmsReceiverPicker::ReceiverIds() const {
    std::vector<int32_t> ids;
    for (const Receiver& r : m_receivers) ids.push_back(r.id);
    return ids;
}

std::wstring SmsReceiverPicker::CounterText() const {
    // Five receivers and the user give 6 chosen and 26 left; at the limit it reads 32 and 0.
    const int chosen = static_cast<int>(m_receivers.size()) + (m_myself ? 1 : 0);
    return L"已选择[" + std::to_wstring(chosen) + L"]人，还能再邀请[" + std::to_wstring(kMaxReceivers - chosen) +
           L"]人";
}

std::wstring SmsReceiverPicker::JoinedNames(const std::wstring& separator) const {
    std::wstring names;
    // Uses the names stored at the time of the tick; the user is not among them.
    for (const Receiver& r : m_receivers) {
        if (!names.empty()) names += separator;
        names += r.name;
    }
    return names;
}

void SmsReceiverPicker::RefreshTree() {
    if (m_controls.tree) m_controls.tree->redraw();
}

void SmsReceiverPicker::Changed() {
    if (m_changed) m_changed();
}
