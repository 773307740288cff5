#include "QuilloPAx/biz/BuddyManage/ContactsModule.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"

namespace {

class Module : public UiModules::IContactsModule {
public:
    void RegisterHandlers() override { CContact::Instance().RegisterHandlers(); }
    void DestroyTrees() override { CContact::Instance().DestroyTrees(); }
    void CloseSelectionFrames() override { ZQLOG_TRACE(L"no selection frames"); }
    void OnContactChanged(int32_t contactId, int32_t kind) override {
        CContactController::Instance().OnContactChanged(contactId, kind);
    }
    void UpdateContactList(int32_t count, const _ZqContactsInfoItem* items) override {
        CContactController::Instance().UpdateContactList(count, items);
    }
    void OnContactGroupChanged(const _ZqContactGroupChangedArgs* args) override {
        if (args) CContactController::Instance().OnContactGroupChanged(*args);
    }
    void OnAddBuddyApplication(const _ZqAddBuddyApplicationArgs*) override {
        ZQLOG_TRACE(L"no contact request dialog");
    }
    void BeginEdit(const TreeItem& item, bool inMainTree) override { CContact::Instance().BeginEdit(item, inMainTree); }
    void CollapseAllGroups() override { CContact::Instance().CollapseAllGroups(); }
    int32_t FindContactByText(const std::wstring& text, bool byServiceNo) override {
        return CContactController::Instance().FindContactByText(text, byServiceNo);
    }
    std::wstring GetContactStatus(int32_t contactId, int32_t& code) override {
        return CContactController::Instance().GetContactStatus(contactId, code);
    }
    int32_t DraggedContactId(ns_quillo_ui::itree* tree, HTREEITEM node) override {
        if (tree == nullptr) return 0;
        CBaseTree* const trees[] = {CContact::Instance().GetContactTree(), CContact::Instance().GetSearchTree()};
        for (CBaseTree* owner : trees) {
            if (!owner || owner->GetTreeCtrl() != tree) continue;
            const TreeItem* item = owner->GetItem(node);
            return item && item->kind == TreeItem::kContact ? TreeItemContactId(*item) : 0;
        }
        return 0;
    }
    void ShowAddFriend(int32_t, const std::wstring&, const std::wstring&) override {
        ZQLOG_TRACE(L"no add-friend dialog");
    }
};

}  // namespace

UiModules::IContactsModule& ContactsModule(const ContactHost& host) {
    static Module module;
    ContactHost& mine = ContactHost::Get();
    mine.onMenuEvent = host.onMenuEvent;
    mine.onContactStateChange = host.onContactStateChange;
    mine.popupLadderWindow = host.popupLadderWindow;
    return module;
}
