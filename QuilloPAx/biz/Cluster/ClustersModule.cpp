#include "QuilloPAx/biz/Cluster/ClustersModule.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"

namespace {

CClusterController& Controller() { return *CClusterController::Instance(); }

// The log site names the call.
#define QUILLO_NO_GROUP_WINDOW() ZQLOG_TRACE(L"no group window yet")

class Module : public UiModules::IGroupsModule {
public:
    void ConnectSignals() override { QUILLO_NO_GROUP_WINDOW(); }
    void StartChat() override { QUILLO_NO_GROUP_WINDOW(); }
    void Clear() override { Controller().Clear(); }
    void CloseAllChatDialogs() override { QUILLO_NO_GROUP_WINDOW(); }
    void CloseJoinDialog() override { QUILLO_NO_GROUP_WINDOW(); }
    void CloseDeleteDialog() override { QUILLO_NO_GROUP_WINDOW(); }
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
    void OnGroupModified(const _ZqPGroupModifyArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void OnInvitation(const _ZqIviteJoinPGroupArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void OnJoinResult(const _ZqApproveResultArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs*) override { QUILLO_NO_GROUP_WINDOW(); }
    void IgnoreEvent() override {}
};

}  // namespace

UiModules::IGroupsModule& ClustersModule() {
    static Module module;
    ContactHost::Get().ownedGroupTitles = [] { return Controller().GetOwnedGroupTitles(); };
    return module;
}
