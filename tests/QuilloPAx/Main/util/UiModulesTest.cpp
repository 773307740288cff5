/*
 * Checks that UiModules can be called whether or not a module is registered. Its accessors return
 * something callable in either case: with nothing registered the calls do nothing, and after
 * Register they reach the given object until a null pointer withdraws it.
 */
#include "QuilloPAx/Main/UiModules.h"

#include <gtest/gtest.h>

namespace {

// Counts the calls that reach it, adding one for each method except DataGroupModified.
class CountingGroups : public UiModules::IGroupsModule {
public:
    int calls = 0;
    void ConnectSignals() override { ++calls; }
    void StartChat() override { ++calls; }
    void Clear() override { ++calls; }
    void CloseAllChatDialogs() override { ++calls; }
    void CloseJoinDialog() override { ++calls; }
    void CloseDeleteDialog() override { ++calls; }
    void DataLoadStatusChanged(const _ZqPGroupLoadStatusArgs*) override { ++calls; }
    // Adds the group number instead of one, so the total also shows that the argument arrived
    // intact.
    void DataGroupModified(const _ZqPGroupModifyArgs* a) override { calls += a->group; }
    void DataMemberInfoChanged(const _ZqPGroupMemberModifyArgs*) override { ++calls; }
    void DataGroupInfoChanged(const _ZqPGroupChangedArgs*) override { ++calls; }
    void DataMemberChanged(const _ZqPGroupMemberChangedArgs*) override { ++calls; }
    void OnGroupModified(const _ZqPGroupModifyArgs*) override { ++calls; }
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs*) override { ++calls; }
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs*) override { ++calls; }
    void OnInvitation(const _ZqIviteJoinPGroupArgs*) override { ++calls; }
    void OnJoinResult(const _ZqApproveResultArgs*) override { ++calls; }
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs*) override { ++calls; }
    void IgnoreEvent() override { ++calls; }
};

TEST(UiModulesTest, AbsentModulesDoNothingAndTheMainPanelStillBuilds) {
    // Building succeeds even with an empty first argument, a folder that does not exist and a null
    // pointer.
    EXPECT_TRUE(UiModules::MainPanel().Create(L"", L"/nowhere", nullptr));
    UiModules::MainPanel().CancelLogon();
    UiModules::Contacts().DestroyTrees();
    _ZqContactsInfoItem item{0x1001, 1};
    UiModules::Conversations().NotificationContactsInfo(1, &item);
    UiModules::RichText().OnContactsInfoChanged(1, &item);
    _ZqPGroupModifyArgs modify{7, 2};
    UiModules::Groups().DataGroupModified(&modify);
    UiModules::SmsHistory().SendSmsToSelf();
    UiModules::SmsHistory().ShowScheduleSms({0x1001});
}

TEST(UiModulesTest, ARegisteredModuleIsReachedUntilItIsWithdrawn) {
    CountingGroups groups;
    UiModules::Register(&groups);
    _ZqPGroupModifyArgs modify{7, 2};
    UiModules::Groups().DataGroupModified(&modify);
    UiModules::Groups().Clear();
    // Group 7 from the modify call plus 1 from Clear.
    EXPECT_EQ(8, groups.calls);
    // The cast gives the null pointer the groups interface type, which tells Register which module
    // to withdraw. This has to happen before the local object goes out of scope, or later calls
    // would reach a destroyed module.
    UiModules::Register(static_cast<UiModules::IGroupsModule*>(nullptr));
    UiModules::Groups().Clear();
    EXPECT_EQ(8, groups.calls);
}

}  // namespace
