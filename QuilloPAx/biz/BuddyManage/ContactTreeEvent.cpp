/*
 * Turns the events of a contact tree and its tip card into menus, chats, renames, drags and card
 * requests. Attach binds the sink to a tree and sets up its menus and tip card, on_event passes
 * each event to one handler, and Detach undoes the binding. Menu and keyboard actions first copy
 * the selection through TakeSelection, and a double click, the keyboard and the panel's open
 * handler all end in OnItemActivate. Chat, add and information commands leave through SendCommand.
 */
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/BaseController.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/TrimSpaces.h"

#include <zqlib/ZqContacts.h>


namespace {

// The commands of the main object's menu handler that a tree or its tip card sends.
constexpr int kOpenChat = 0;
constexpr int kShowInformation = 4;
constexpr int kAddContact = 14;
constexpr unsigned kExpandedBit = ns_quillo_ui::kNodeExpanded;

void SendCommand(int command, const TreeItem& item) {
    const std::vector<TreeItem> items{TreeItemRef(item)};
    // The list is local and passed by address, so it lasts only as long as this call.
    ContactHost::MenuEvent(command, &items, -1, 1);
}

bool IsStrangerItem(const TBaseContactData& contact) {
    const auto& groups = *contact.GetGroupIds();
    // Only the first group id is looked at, and a contact in no group is not a stranger.
    return !groups.empty() && groups.front() == kStrangerGroupId;
}

}  // namespace

void ShowInfoMessageBox(HWND parent, std::wstring text, std::wstring caption) {
    Util::CZqMsgBoxController::Instance().ShowMsgBox(parent, text, caption, 0x40);
}

int ShowOkCancelMessageBox(HWND parent, std::wstring text, std::wstring caption) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBox(parent, text, caption, 0x41);
}

// The shared pointer owns a small cell holding this address, not the sink itself. The cell goes
// with the sink, and from then on lock() fails in the callbacks.
CContactTreeEvent::CContactTreeEvent() : m_self(std::make_shared<CContactTreeEvent*>(this)) {}

CContactTreeEvent::~CContactTreeEvent() {
    KillHideTimer();
    if (m_tips) m_tips->Close();
}

// A tree that is not the search tree counts as the main one; with no tree attached the answer is
// false.
bool CContactTreeEvent::IsMainTree() const { return m_tree && dynamic_cast<CContactSearchTree*>(m_tree) == nullptr; }

void CContactTreeEvent::Attach(CBaseTree* tree) {
    m_tree = tree;
    ns_quillo_ui::itree* control = tree ? tree->GetTreeCtrl() : nullptr;
    // The last argument is the main tree even when this sink serves the search tree.
    m_menu.Init(control ? control->get_control()->get_hwnd() : nullptr, tree ? tree->GetController() : nullptr,
                IsMainTree() ? tree : static_cast<CBaseTree*>(CContact::Instance().GetContactTree()));
    m_tips = ContactTips::Make();
    if (m_tips) m_tips->Create();
    if (IContactPanel* panel = ContactPanel::Get()) {
        std::weak_ptr<CContactTreeEvent*> self = m_self;
        // The panel may keep this handler after Detach. A destroyed sink fails the lock, and a
        // detached one is stopped by the null tree test in OnItemActivate.
        panel->SetOpenHandler([self](HTREEITEM node) {
            if (const auto sink = self.lock()) (*sink)->OnItemActivate(node);
        });
        panel->ClearSearchText();
    }
}

void CContactTreeEvent::Detach() {
    KillHideTimer();
    if (m_tips) {
        m_tips->Close();
        m_tips.reset();
    }
    m_menu.Clear();
    // Forgotten so that after a new Attach the first hover counts as new, even if the node handle
    // has the same value.
    m_lastHovered = nullptr;
    m_tree = nullptr;
    m_hovered.reset();
    m_selection.clear();
}

void CContactTreeEvent::KillHideTimer() {
    if (m_hideTimer) KillOneShotTimer(m_hideTimer);
    m_hideTimer = 0;
}

void CContactTreeEvent::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&,
                                 ns_quillo_ui::icontrol* control) {
    ns_quillo_ui::itree* tree = m_tree ? m_tree->GetTreeCtrl() : nullptr;
    // Drops events of other controls and those arriving with no tree attached. The handlers below
    // rely on this and use m_tree without a test of their own.
    if (!tree || !control || control->get_id() != tree->get_control()->get_id()) return;
    const auto node = reinterpret_cast<HTREEITEM>(wparam);
    switch (message) {
    case kRightClick:
        ShowContextMenu();
        break;
    case kDoubleClick:
        OnItemActivate(node);
        break;
    case kMouseMove:
        OnHover(node);
        break;
    case kMouseLeave:
        OnLeave();
        break;
    case kEndEdit:
        // For this event wparam carries the typed text, not a node.
        OnTreeEndEdit(reinterpret_cast<const wchar_t*>(wparam));
        break;
    case kBeginDrag:
        // lparam points to the int in which the handler answers whether the drag may start.
        OnBeginDrag(node, reinterpret_cast<int*>(lparam));
        break;
    case kActivate:
        OnKeyActivate(node);
        break;
    default:
        break;
    }
}

// Nodes without a record are skipped. Contacts gathered before a group is met are dropped:
// contacts A and B followed by group G leave only G.
void CContactTreeEvent::TakeSelection() {
    m_selection.clear();
    ns_quillo_ui::itree* tree = m_tree ? m_tree->GetTreeCtrl() : nullptr;
    if (!tree) return;
    for (HTREEITEM node = tree->get_selected(); node; node = tree->get_next_selected(node)) {
        const TreeItem* item = m_tree->GetItem(node);
        if (!item) continue;
        if (item->kind == TreeItem::kGroup) {
            // A group in the selection is the whole selection.
            m_selection.assign(1, TreeItemRef(*item));
            return;
        }
        m_selection.push_back(TreeItemRef(*item));
    }
}

void CContactTreeEvent::ShowContextMenu() {
    TakeSelection();
    CBaseController* controller = m_tree->GetController();
    // These values stand when the selection is empty.
    int kind = CContactMenu::kNothing;
    int32_t bits = CBaseController::kNoStatus;
    if (m_selection.size() == 1 && m_selection[0].kind == TreeItem::kGroup) {
        kind = CContactMenu::kGroup;
    } else if (m_selection.size() == 1 && m_selection[0].contact) {
        const TBaseContactData& contact = *m_selection[0].contact;
        // Tested before the blocked state, so a blocked stranger gets the stranger menu.
        if (IsStrangerItem(contact)) {
            kind = CContactMenu::kStranger;
        } else if (contact.IsBlocked()) {
            kind = CContactMenu::kBlocked;
        } else {
            kind = CContactMenu::kContact;
            if (controller) controller->GetStatusText(contact, bits);
        }
    } else if (m_selection.size() > 1) {
        kind = CContactMenu::kSeveral;
        // Starts from 0 because the codes are combined with OR: codes 8 and 1024 give 1032, and a
        // stranger or blocked contact adds 0x8000 instead of a status.
        bits = 0;
        for (const TreeItem& item : m_selection) {
            if (!item.contact) continue;
            if (item.contact->IsBlocked() || IsStrangerItem(*item.contact)) {
                bits |= 0x8000;
                continue;
            }
            int32_t code = CBaseController::kNoStatus;
            if (controller) controller->GetStatusText(*item.contact, code);
            bits |= code;
        }
    }
    m_menu.Show(kind, m_selection, IsMainTree() ? 0 : 1, bits);
    m_menu.TrackAtCursor();
}

void CContactTreeEvent::OnItemActivate(HTREEITEM node) {
    const TreeItem* record = m_tree ? m_tree->GetItem(node) : nullptr;
    if (!record || record->kind != TreeItem::kContact || !record->contact) return;
    const TreeItem item = TreeItemRef(*record);  // the box below runs the message loop
    int32_t code = CBaseController::kNoStatus;
    if (CBaseController* controller = m_tree->GetController()) controller->GetStatusText(*item.contact, code);
    // The codes above 4095 are pending (4096), refused (8192) and no status. An offline (1024) or
    // hidden (2048) contact still gets a chat. In this branch no chat opens, whichever button is
    // pressed.
    if (code > 4095) {
        if (ShowOkCancelMessageBox(Util::GetVisibleMainWindow(), L"对方不是您的好友，您不能向其发送消息，添加对方为好友吗？",
                                   L"注意") == 1)
            SendCommand(kAddContact, item);
        return;
    }
    SendCommand(kOpenChat, item);
}

void CContactTreeEvent::OnHover(HTREEITEM node) {
    const TreeItem* record = node ? m_tree->GetItem(node) : nullptr;
    // Moves within the same row stop here. Without this each of them would call ShowTip again and
    // replace the card still waiting for its delay.
    if (!record || node == m_lastHovered) return;
    m_lastHovered = node;
    m_hovered = TreeItemRef(*record);
    if (!m_tips) return;
    if (record->kind == TreeItem::kGroup) {
        // A group has no card, so the one of the contact hovered before is asked to hide.
        m_tips->RequestHide();
        return;
    }
    ns_quillo_ui::itree* tree = m_tree->GetTreeCtrl();
    RECT window{}, row{};
    GetWindowRect(tree->get_control()->get_hwnd(), &window);
    tree->get_item_rect(node, &row);
    // The card goes to the left of the tree, or to its right edge when there is no room: a left
    // edge at 300 gives 60, while 200 gives -40 and so the right edge.
    int x = window.left - kTipOffset;
    if (x <= 0) x = window.right;
    // The row's top is relative to the tree, so the window's top is added to get screen pixels.
    m_tips->SetPosition(x, window.top + row.top);
    m_tips->ShowTip(*m_hovered);
}

void CContactTreeEvent::OnLeave() {
    if (m_hideTimer) return;  // a hide is on its way already
    std::weak_ptr<CContactTreeEvent*> self = m_self;
    m_hideTimer = StartOneShotTimer(kLeaveHideDelayMs, [self] {
        const auto sink = self.lock();
        // Past this test the timer id is cleared before the hide request. The timer has fired, and
        // a leftover id would make OnLeave believe a hide is still pending.
        if (!sink) return;
        (*sink)->m_hideTimer = 0;
        if ((*sink)->m_tips) (*sink)->m_tips->RequestHide();
    });
}

void CContactTreeEvent::OnTreeEndEdit(const wchar_t* label) {
    ZQLOG_MESSAGE(L"OnTreeEndEdit... begin.");
    // The edited node is found again by its ids; gone, or the edit cancelled (Esc): nothing is sent.
    const TreeItem* edited = m_tree->TakeEditedItem();
    if (!edited || label == nullptr) {
        ZQLOG_MESSAGE(L"OnTreeEndEdit... end.");
        return;
    }
    // Record and label are copied first, since the message boxes below run the message loop and
    // the originals may not outlast it.
    const TreeItem item = TreeItemRef(*edited);
    const std::wstring text = label;
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), 0, 0};
    if (item.kind == TreeItem::kGroup && item.group) {
        CBaseController* controller = m_tree->GetController();
        // The comparison uses the text as typed, so an added space counts as a change; trimming
        // serves only to detect a blank name. A name that passes is sent untrimmed.
        if (text == m_tree->GetGroupNameBeforeEdit() || TrimSpaces(text).empty()) {
            // unchanged or blank: nothing to send
        } else if (text == L"陌生人" || text == L"联系人" || text == L"黑名单") {
            // Nothing is sent for a reserved name. The callback is called directly with the local
            // result -1, so refusals and replies to sent renames share one place for messages and
            // logging.
            OnUpdateContactGroupCallback(_ZqAsyncArgs{args.agent, 0, -1});
        } else if (controller && controller->FindGroupIdByName(text) != kNoParentGroupId) {
            // The local result -2 stands for a name that another group already has.
            OnUpdateContactGroupCallback(_ZqAsyncArgs{args.agent, 0, -2});
        } else {
            ZqUpdateContactGroupName(args, item.group->GetId(), 0, text.c_str(), &OnUpdateContactGroupCallback);
        }
    } else if (item.kind == TreeItem::kContact && item.contact) {
        // A contact's text is sent without the name tests made for groups.
        _ZqContactSettings settings{-1, -1, -1, -1, -1, -1, -1, -1, text.c_str(), 0x1};
        ZqSetContactInfo(args, item.contact->GetId(), &settings, &OnSetContactInfoCallback);
    }
    ZQLOG_MESSAGE(L"OnTreeEndEdit... end.");
}

void CContactTreeEvent::OnUpdateContactGroupCallback(_ZqAsyncArgs args) {
    ZQLOG_MESSAGE(L"update group callback ");
    if (args.result == 0) {
        ZQLOG_MESSAGE(L"ok");
        return;
    }
    // Only the local results -1 and -2 show a box; other failures are just logged.
    if (args.result == -1)
        ShowInfoMessageBox(Util::GetVisibleMainWindow(), L"不能添加和系统默认组名称相同的组。", L"Quillo企业版");
    else if (args.result == -2)
        ShowInfoMessageBox(Util::GetVisibleMainWindow(), L"已有相同名称的组。", L"Quillo企业版");
    ZQLOG_MESSAGE(L"err: %d", args.result);
}

// The outcome is only logged, so a failed contact rename shows no box.
void CContactTreeEvent::OnSetContactInfoCallback(_ZqAsyncArgs args) {
    ZQLOG_MESSAGE(L"set contact info callback ");
    if (args.result == 0)
        ZQLOG_MESSAGE(L"ok");
    else
        ZQLOG_MESSAGE(L"err: %d", args.result);
}

void CContactTreeEvent::OnBeginDrag(HTREEITEM node, int* allow) {
    // Drags in the search tree return here with the caller's answer untouched.
    if (!IsMainTree() || allow == nullptr) return;
    const TreeItem* record = m_tree->GetItem(node);
    if (!record) return;
    if (record->kind == TreeItem::kGroup) {
        *allow = 0;
        ZQLOG_TRACE(L"false ...");
        return;
    }
    *allow = 1;
    ns_quillo_ui::itree* tree = m_tree->GetTreeCtrl();
    tree->select(node);
    // Collapses every root item, which leaves the group captions and the root contacts in view
    // during the drag.
    for (HTREEITEM root = tree->get_root_item(); root; root = tree->get_next_sibling(root)) tree->expand(root, false);
    tree->get_control()->redraw();
}

// Works from the selection, not from the node passed in, and does nothing unless exactly one item
// is selected.
void CContactTreeEvent::OnKeyActivate(HTREEITEM) {
    TakeSelection();
    if (m_selection.size() != 1) return;
    const TreeItem& item = m_selection[0];
    if (item.kind == TreeItem::kGroup && item.group) {
        // The selection holds copies of records, so the node is looked up again by group id and
        // may be gone.
        const CBaseTree::GroupNode found = m_tree->FindGroupItem(item.group->GetId());
        if (!found.node) return;
        ns_quillo_ui::itree* tree = m_tree->GetTreeCtrl();
        // Toggles the group: a set expanded bit asks for a collapse, a clear one for an expand.
        tree->expand(found.node, (tree->get_item_state(found.node) & kExpandedBit) == 0);
        tree->get_control()->redraw();
        return;
    }
    // Contact id and group id together pick the right node, as a contact can stand in several
    // groups.
    OnItemActivate(m_tree->FindContactItem(TreeItemContactId(item), TreeItemGroupId(item)));
}

// Control kind and event must both fit: kind 2 with the button event shows the information, kinds
// 8 and 9 with the link event open a chat. Otherwise the command stays -1 and nothing is sent.
void CContactTipsEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (!m_tips || !control) return;
    const int kind = control->get_kind();
    int command = -1;
    if (kind == 2 && message == kButtonEvent) command = kShowInformation;
    if ((kind == 8 || kind == 9) && message == kLinkEvent) command = kOpenChat;
    if (command < 0) return;
    // After the card is closed there is no shown item, so a late click sends nothing.
    if (const std::optional<TreeItem> shown = m_tips->GetShownItem()) SendCommand(command, *shown);
}

LRESULT CContactTipsEvent::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    // Leaving the card asks for the same delayed hide as leaving the tree. The handled flag stays
    // as the caller set it.
    if (message == WM_MOUSELEAVE && m_tips) m_tips->RequestHide();
    return 0;
}
