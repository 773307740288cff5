// The group mirror end to end: the client's main object over the real libzqlib.so signs A in against the local
// service run in this process. A owns 爬山 (open to all), administers 读书 and is a member of 阿里 (300 members).
// B, a second agent driven through the library's exports, joins and leaves 爬山 and makes A an administrator of
// 阿里; after a logout and a new sign-in A's groups are opened again and B's group message reaches A.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zqlib/ZqEvents.h>
#include <zqlib/ZqFrame.h>
#include <zqlib/ZqLogon.h>
#include <zqlib/ZqPGroup.h>
#include <zqlib/ZqPassword.h>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"

namespace quillo::test {
namespace {

constexpr uint32_t kClimbing = 5001;  // 爬山: A owns it, anyone may join
constexpr uint32_t kReading = 5002;   // 读书: C owns it, A administers it
constexpr uint32_t kClass = 5003;     // 阿里: B owns it, A is a member among 300
constexpr int kClassMembers = 300;
constexpr wchar_t kAddressB[] = L"sip:900002@example.com;p=100002";

bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }

class ClusterE2e : public ServiceE2e {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        sim::TSimStartOptions options;
        options.seed = Seed();
        StartService("quillo-groups-e2e", options);
        StartClient();
        messages = MsgMgr::Connect(
            PGROUP_MESSAGE_RECEIVED_MSG,
            [this](unsigned long, boost::any value) {
                const auto* message = boost::any_cast<MsgValue::PGroupMessageReceived>(&value);
                if (message) received.push_back(boost::get<2>(*message));
            },
            0);
    }
    void TearDown() override {
        messages.disconnect();
        ServiceE2e::TearDown();
    }

    // The demo seed's A (100001) and B (100002), and C (100003), who owns 读书.
    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = GroupsSeed();
        auto member = GroupMember;
        auto group = [&](uint32_t number, const char* name, std::vector<sim::TSimPGroupMember> members) {
            sim::TSimPersonalGroup& g = SeedGroup(seed, number, name, std::move(members));
            g.limit = 500;
            return &g;
        };
        group(kClimbing, "爬山", {member("100001", 1, "队长")})->joinApproval = 1;
        group(kReading, "读书", {member("100003", 1, "C"), member("100001", 2, "小明")});
        sim::TSimPersonalGroup* classGroup =
            group(kClass, "阿里", {member("100002", 1, "小红"), member("100001", 3, "小明")});
        for (int i = 2; i < kClassMembers; ++i)
            classGroup->members.push_back(member(std::to_string(300000 + i), 3, "同学" + std::to_string(i)));
        return seed;
    }

    static CClusterController& Groups() { return *CClusterController::Instance(); }
    // The names of the groups in the order the controller holds them.
    static std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (const auto& item : Groups().GetGroupList()) names.push_back(*item->GetName());
        return names;
    }
    static int32_t GroupId(uint32_t number) {
        const TClusterListPtr group = Groups().FindCluster(static_cast<int32_t>(number));
        return group ? group->GetGroupId() : 0;
    }
    static size_t MemberCount(uint32_t number) { return Groups().GetAllMembers(GroupId(number)).size(); }
    // Whether the group lists a member with that address (a newcomer comes with its address only).
    static bool HasMember(uint32_t number, const std::wstring& address) {
        for (const TClusterInfoPtr& member : Groups().GetAllMembers(GroupId(number)))
            if (member->GetAddress() == address) return true;
        return false;
    }
    // A signs in and the controller holds the three groups with every member list loaded.
    void SignInA() {
        client->SignIn(L"900001", L"demo-pass-1");
        ASSERT_TRUE(WaitFor([] {
            return Names().size() == 3 && MemberCount(kClimbing) >= 1 && MemberCount(kReading) == 2 &&
                   MemberCount(kClass) == kClassMembers;
        })) << Names().size();
    }

    // How often A asked to join the group's conversation.
    size_t JoinedConversations(uint32_t number) const {
        size_t n = 0;
        for (const sim::TSimTranscriptEntry& e : service.Transcript())
            if (e.incoming && e.user == "100001" && e.text.rfind("I ", 0) == 0 &&
                e.text.find(GroupUri(number)) != std::string::npos)
                ++n;
        return n;
    }

    boost::signals2::scoped_connection messages;
    std::vector<std::wstring> received;
};

TEST_F(ClusterE2e, TheMirrorFollowsJoinsLeavesRolesAndReopensTheGroupsAfterANewSignIn) {
    SignInA();
    // Ranked by A's identity: owner, administrator, member.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"爬山", L"读书", L"阿里"}));
    EXPECT_EQ(Groups().FindCluster(kClass)->GetIdentity(), kClusterMember);
    EXPECT_EQ(Groups().GetOwnedGroupTitles(), std::vector<std::wstring>{L"爬山/5001"});
    EXPECT_EQ(Groups().GetMembers(GroupId(kReading), kClusterOwner).size(), 1u);

    ExportAgent b(L"900002", L"demo-pass-2");
    ASSERT_TRUE(b.SignIn());

    // B joins 爬山 at once (open to all) and appears among its members; leaving takes B out again.
    const std::wstring uri = Util::Utf8ToWide(GroupUri(kClimbing));
    ASSERT_EQ(b.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqApplyJoinPGroup(args, uri.c_str(), L"小红", L"", done);
    }), 0);
    ASSERT_TRUE(WaitFor([] { return HasMember(kClimbing, kAddressB); }));
    EXPECT_EQ(MemberCount(kClimbing), 2u);
    const int32_t climbing = b.GroupHandle(kClimbing);
    ASSERT_NE(climbing, 0);
    ASSERT_EQ(b.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) { return ZqQuitPGroup(args, climbing, done); }), 0);
    ASSERT_TRUE(WaitFor([] { return !HasMember(kClimbing, kAddressB); }));
    EXPECT_EQ(MemberCount(kClimbing), 1u);

    // B, the owner of 阿里, makes A an administrator there: 阿里 moves up among the administrators' groups.
    const int32_t classGroup = b.GroupHandle(kClass);
    ASSERT_NE(classGroup, 0);
    ASSERT_EQ(ZqOpenPGroup(b.agent, &classGroup, 1), 0);
    int32_t memberA = 0;
    ASSERT_TRUE(WaitFor([&] {
        _ZqPGroupMemberList* members = ZqQueryPGroupMembers(b.agent, classGroup);
        for (int32_t i = 0; members && i < members->count; ++i)
            if (members->items[i].userId && std::wstring(members->items[i].userId) == L"100001")
                memberA = members->items[i].memberHandle;
        ZqFreePGroupMembers(members);
        return memberA != 0;
    }));
    ASSERT_EQ(b.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqSetMemberPermission(args, memberA, 2, done);
    }), 0);
    ASSERT_TRUE(WaitFor([] { return Names() == std::vector<std::wstring>{L"爬山", L"阿里", L"读书"}; }))
        << Names().size();
    EXPECT_EQ(Groups().FindCluster(kClass)->GetIdentity(), kClusterAdmin);
    EXPECT_EQ(MemberCount(kClass), static_cast<size_t>(kClassMembers));

    // A logs out and signs in again: the mirror is loaded anew, the groups are opened on the new agent, and B's
    // message to 阿里 reaches A.
    const TClusterListPtr before = Groups().FindCluster(kClass);
    CQuilloMain::Instance().Logout(2, L"");
    ASSERT_TRUE(WaitFor([] { return !Login::Instance().IsLoggedIn(); }));
    client->SignIn(L"900001", L"demo-pass-1");
    ASSERT_TRUE(WaitFor([&] {
        return Groups().FindCluster(kClass) != before && Names().size() == 3 && MemberCount(kClass) == kClassMembers;
    }));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"爬山", L"阿里", L"读书"}));
    // The service hands group messages only to members whose link joined the group's conversation: A's new
    // agent joins it again.
    ASSERT_TRUE(WaitFor([&] { return JoinedConversations(kClass) == 2; }));
    ASSERT_TRUE(WaitFor([&] { return ZqSendPGroupImMessage(b.agent, classGroup, L"周六见", 0) == 0; }));
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    EXPECT_NE(received.front().find(L"周六见"), std::wstring::npos) << Util::WideToUtf8(received.front());
}

}  // namespace
}  // namespace quillo::test
