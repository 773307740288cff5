/*
 * Passes the shell's contact calls on to the singletons, dialogs and free functions that do the
 * work; the module object itself holds no state. ContactsModule is the way in: it copies host
 * callables into the shared ContactHost, registers the logout closers and the tip factory once,
 * and returns the one static module. Code that reads those callables from ContactHost sees the
 * host's values only after that call. The selection calls run a modal frame first and fetch its
 * picks afterwards, so the two steps must stay in that order and on the same frame.
 */
#include "QuilloPAx/biz/BuddyManage/ContactsModule.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/Add/AddFriendDlg.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"
#include "QuilloPAx/biz/BuddyManage/CContactTips.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/MultiCreator.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"
#include "QuilloPAx/biz/Delete/ContactGroupMoves.h"
#include "QuilloPAx/biz/Delete/DeleteNoticeDlg.h"

#include <gdiplus.h>

namespace {

class Module : public UiModules::IContactsModule {
public:
    void RegisterHandlers() override { CContact::Instance().RegisterHandlers(); }
    void DestroyTrees() override { CContact::Instance().DestroyTrees(); }
    void CloseSelectionFrames() override { CMultiCreator::Instance().CloseFrames(); }
    void OnContactChanged(int32_t contactId, int32_t kind) override {
        CContactController::Instance().OnContactChanged(contactId, kind);
    }
    void UpdateContactList(int32_t count, const _ZqContactsInfoItem* items) override {
        CContactController::Instance().UpdateContactList(count, items);
    }
    void OnContactGroupChanged(const _ZqContactGroupChangedArgs* args) override {
        // The controller takes a reference, so a null event is dropped here instead of being
        // dereferenced.
        if (args) CContactController::Instance().OnContactGroupChanged(*args);
    }
    void OnAddBuddyApplication(const _ZqAddBuddyApplicationArgs* args) override {
        if (args) CSubscriptionDlg::OnRequest(*args);
    }
    void BeginEdit(const TreeItem& item, bool inMainTree) override { CContact::Instance().BeginEdit(item, inMainTree); }
    void CollapseAllGroups() override { CContact::Instance().CollapseAllGroups(); }
    int32_t FindContactByText(const std::wstring& text, bool byServiceNo) override {
        return CContactController::Instance().FindContactByText(text, byServiceNo);
    }
    std::wstring GetContactStatus(int32_t contactId, int32_t& code) override {
        return CContactController::Instance().GetContactStatus(contactId, code);
    }
    // Answers which contact a dragged row stands for. The control identifies the owning tree, main
    // or search, and that tree maps the node to its item. A null control, a control of neither
    // tree, a node without an item and a row that is no contact all give 0.
    int32_t DraggedContactId(ns_quillo_ui::itree* tree, HTREEITEM node) override {
        if (tree == nullptr) return 0;
        CBaseTree* const trees[] = {CContact::Instance().GetContactTree(), CContact::Instance().GetSearchTree()};
        for (CBaseTree* owner : trees) {
            // Either tree may be absent, so a null owner is skipped before its control is
            // compared.
            if (!owner || owner->GetTreeCtrl() != tree) continue;
            const TreeItem* item = owner->GetItem(node);
            return item && item->kind == TreeItem::kContact ? TreeItemContactId(*item) : 0;
        }
        return 0;
    }
    void ShowAddFriend(int32_t group, const std::wstring& number, const std::wstring& text) override {
        CAddFriendDlg::Instance().Show(group, number, text);
    }
    void ShowPersonalInfo(int32_t contactId) override {
        CPersonController::Instance().GetOrCreatePersonal(contactId);
    }
    // The contacts in present count against the limit of 31. chosen is overwritten whatever the
    // outcome: a cancelled window leaves its picks there, and a frame that could not open leaves
    // those of its previous run. Callers may use chosen only when the answer is true.
    bool SelectContacts(HWND parent, const std::vector<int32_t>& present, std::vector<int32_t>& chosen) override {
        const int result = CMultiCreator::Instance().ShowChatFrame(&present, parent);
        CMultiCreator::Instance().GetChatSelection(chosen);
        return result != 0;
    }
    // Unlike SelectContacts, ticked holds starting picks the user can take back, not people
    // already present. The rule for chosen is the same.
    bool SelectContactsWith(bool files, HWND parent, const std::vector<int32_t>& ticked,
                            std::vector<int32_t>& chosen) override {
        CMultiCreator& creator = CMultiCreator::Instance();
        const int result =
            files ? creator.ShowFileFrameWith(ticked, parent) : creator.ShowChatFrameWith(ticked, parent);
        // Chat and file frames keep separate results, so the list must come from the frame that
        // just ran.
        if (files)
            creator.GetFileSelection(chosen);
        else
            creator.GetChatSelection(chosen);
        return result != 0;
    }
    void DeleteWithConfirmation(int kind, const TreeItem& item, HWND owner) override {
        // The dialog lives only for this call; kind, owner and item have to be set before Show.
        CDeleteNoticeDlg dialog;
        dialog.SetKind(kind, owner);
        dialog.SetItem(item);
        dialog.Show();
    }
    // The leading :: is needed here and in the next two methods: without it the name finds the
    // member itself, which would call itself without end.
    void CopyContactToGroup(const TreeItem& item, int32_t group) override { ::CopyContactToGroup(item, group); }
    void MoveContactToGroup(const TreeItem& item, int32_t group) override { ::MoveContactToGroup(item, group); }
    void DeleteContactFromGroup(const TreeItem& item, int32_t group) override {
        ::DeleteContactFromGroup(item, group);
    }
    void ShowAddGroup(HWND parent) override { CAddGroupDlg::Open(parent); }
    void ShowInviteFriend(const std::wstring& mobile) override { CInviteFriendDlg::Instance().Show(mobile); }
};

// What the contact dialogs leave open closes at logout; the trees get their tip cards.
void SetDialogSeams() {
    // The closers capture nothing and look up their singleton when they run, so registering them
    // creates no dialog.
    ContactHost::AddLogoutCloser([] { CAddGroupDlg::CloseAtLogout(); });
    ContactHost::AddLogoutCloser([] { CAddFriendDlg::Instance().Close(); });
    ContactHost::AddLogoutCloser([] { CInviteFriendDlg::Instance().Close(); });
    ContactHost::AddLogoutCloser([] { CSubscriptionDlg::CloseAll(); });
    ContactHost::AddLogoutCloser([] { CPersonController::Instance().CloseAll(); });
    ContactHost::AddLogoutCloser([] { CMultiCreator::Instance().CloseFrames(); });
    ContactTips::SetFactory([] { return std::make_unique<CContactTips>(); });
}

}  // namespace

std::shared_ptr<Gdiplus::Image> ContactNoticePortrait(int32_t contactId) {
    CPortraitInfo info;
    // Usable is asked before the image is dereferenced below; a failed lookup and an unusable
    // picture both give null.
    if (!CPortraitController::Instance().GetContactPortrait(contactId, &info) || !info.Usable()) return nullptr;
    return std::make_shared<Gdiplus::Bitmap>(static_cast<HBITMAP>(*info.image), nullptr);
}

UiModules::IContactsModule& ContactsModule(const ContactHost& host) {
    static Module module;
    ContactHost& mine = ContactHost::Get();
    mine.onMenuEvent = host.onMenuEvent;
    mine.onContactStateChange = host.onContactStateChange;
    mine.popupLadderWindow = host.popupLadderWindow;
    // This callable is set to the function above and not taken from host.
    mine.noticePortrait = &ContactNoticePortrait;
    // A static's initialiser runs once, so later calls refresh the callables above without adding
    // every closer a second time. The comma expression only gives the void function a value to
    // store.
    static const bool closers = (SetDialogSeams(), true);
    (void)closers;
    return module;
}
