/*
 * Adapts the shell's groups interface to the group UI: each override passes its call on to a
 * singleton, and the module object holds no state. Event arguments come as pointers and go on as
 * references, so a null one is dropped here. The Data overrides feed the group controller and the
 * On overrides feed the module root; the two are separate calls, so their order rests with the
 * caller.
 */
#include "QuilloPAx/biz/Cluster/ClustersModule.h"

#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterTree.h"
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"
#include "QuilloPAx/biz/Cluster/DeleteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"

namespace {

CClusterController& Controller() { return *CClusterController::Instance(); }
CCluster& Root() { return CCluster::Instance(); }

Biz::CClusterChatController& Chats() { return Biz::CClusterChatController::Instance(); }

class Module : public UiModules::IGroupsModule {
public:
    void ConnectSignals() override { Root().ConnectSignals(); }
    // The returned reference is unused: the call is made so that the chat controller exists from
    // start-up on.
    void StartChat() override { Chats(); }
    void Clear() override { Root().Clear(); }
    void CloseAllChatDialogs() override { Chats().CloseAllClusterChats(); }
    void CloseJoinDialog() override { CJoinClusterDlg::Instance().Close(); }
    void CloseDeleteDialog() override { CDeleteClusterDlg::Instance().Close(); }
    void DataLoadStatusChanged(const _ZqPGroupLoadStatusArgs* args) override {
        if (args) Controller().GroupLoadStatusChanged(*args);
    }
    void DataGroupModified(const _ZqPGroupModifyArgs* args) override {
        if (args) Controller().OnGroupModified(*args);
    }
    void DataMemberInfoChanged(const _ZqPGroupMemberModifyArgs* args) override {
        if (args) Controller().OnMemberInfoChanged(*args);
    }
    void DataGroupInfoChanged(const _ZqPGroupChangedArgs* args) override {
        if (args) Controller().OnGroupInfoChanged(*args);
    }
    void DataMemberChanged(const _ZqPGroupMemberChangedArgs* args) override {
        if (args) Controller().OnMemberChanged(*args);
    }
    void OnGroupModified(const _ZqPGroupModifyArgs* args) override {
        if (args) Root().OnGroupModified(*args);
    }
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs* args) override {
        if (args) Root().OnGroupInfoChanged(*args);
    }
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs* args) override {
        if (args) Root().OnMemberChanged(*args);
    }
    void OnInvitation(const _ZqIviteJoinPGroupArgs* args) override {
        if (args) Root().OnInvitation(*args);
    }
    void OnJoinResult(const _ZqApproveResultArgs* args) override {
        if (args) Root().OnJoinResult(*args);
    }
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs* args) override {
        if (args) Root().OnJoinApplication(*args);
    }
    void IgnoreEvent() override {}
    void ShowSearchCluster() override { CSearchClusterDlg::Instance().Show(); }
    void ShowCreateCluster() override { CCreateClusterDlg::Instance().Show(); }
    void OpenGroupChat(int32_t groupId) override { Chats().OpenClusterChat(groupId, false, false); }
    void OpenGroupSettings(HTREEITEM node) override {
        CClusterTree* tree = Root().GetTree();
        // No tree gives group 0, and a 0 from the tree counts the same: no settings window is
        // opened.
        if (const int32_t group = tree ? tree->GetNodeGroupId(node) : 0) Root().ShowGroupSettings(group);
    }
    void InviteContacts(int32_t groupId, const std::vector<int32_t>& contacts) override {
        // Ids without a contact record are skipped, so this list can be shorter than the one
        // passed in, or empty.
        std::vector<std::shared_ptr<TContactInfo>> items;
        for (const int32_t id : contacts)
            if (auto contact = CContactController::Instance().FindContactInfo(id)) items.push_back(contact);
        CInviteClusterMessage& invites = CInviteClusterMessage::Instance();
        // The window has to come first: PreselectContacts looks up the group's dialog in the queue
        // and does nothing when there is none. When the group's window is already open it is
        // raised, and the contacts are ticked in that one.
        invites.ShowInviteDlg(groupId);
        invites.PreselectContacts(groupId, items);
    }
    bool HasGroup(int32_t groupId) override { return Controller().FindGroupById(groupId) != nullptr; }
    void OnMenuCommand(int command, const std::vector<TreeItem>& items) override { Root().OnMenuCommand(command, items); }
};

}  // namespace

UiModules::IGroupsModule& ClustersModule() {
    // Built on the first call and shared by later ones.
    static Module module;
    // Set again on each call, with the same effect. The lambda captures nothing and asks the
    // controller when it is run, so the titles are those of that moment.
    ContactHost::Get().ownedGroupTitles = [] { return Controller().GetOwnedGroupTitles(); };
    return module;
}
