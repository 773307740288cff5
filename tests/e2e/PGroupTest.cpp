// Two members of one personal group sign in with the real client against the local service: both load the seeded
// group with its attributes and their own settings, subscribe to it, join its conversation and read its member
// list; A's new group nickname (and its client data) is kept by the service and reaches B when B reloads the member
// list; A's group message reaches B from the group.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

const wchar_t kGroupUri[] = L"sip:PG5001@example.com";

class PGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        sim::TSimPersonalGroup group;
        group.uri = zqsys::WideToUtf8(kGroupUri);
        group.name = "周末爬山";
        group.introduce = "every Saturday";
        group.members.resize(2);
        group.members[0].userId = "100001";
        group.members[0].identity = 1;
        group.members[0].nickname = "队长";
        group.members[1].userId = "100002";
        group.members[1].nickname = "小二";
        seed.personalGroups.push_back(group);
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-pgroup-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        a->context.GetGlobalConfiguration().featureFlags |= kPGroupFeatureFlag;
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
    }
    void TearDown() override {
        b.reset();
        a.reset();
    }
    static CPGroupManagerImpl& Groups(CClientDriver& d) { return *d.Manager().GetPGroupManager().GetImpl(); }
    // Waits until the driver's agent holds the group with its name and its own nickname read.
    CPersonalGroupPtr LoadedGroup(CClientDriver& d, const std::wstring& nickname) {
        CPGroupManagerImpl& groups = Groups(d);
        const bool loaded = d.Pump([&] {
            return groups.groups.size() == 1 && groups.groups[0]->GetName() == L"周末爬山" &&
                   groups.groups[0]->groupNickname == nickname && groups.keepAliveArmed;
        });
        if (!loaded) {
            for (const auto& entry : d.service->Transcript()) ADD_FAILURE() << (entry.incoming ? "in " : "out ") << entry.text;
            return nullptr;
        }
        return groups.groups[0];
    }
    // Requests the member list and waits for its answer; the result code.
    int32_t LoadMembers(CClientDriver& d, const CPersonalGroupPtr& group) {
        int32_t code = -100;
        Groups(d).GetGroupMembers([&](const CAsyncResult& r) { code = r.code; }, group);
        EXPECT_TRUE(d.Pump([&] { return code != -100; }));
        return code;
    }

    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a, b;
};

TEST_F(PGroupTest, MembersSeeTheGroupAndANewNicknameAfterAReload) {
    const CPersonalGroupPtr groupA = LoadedGroup(*a, L"队长");
    const CPersonalGroupPtr groupB = LoadedGroup(*b, L"小二");
    ASSERT_TRUE(groupA && groupB);
    EXPECT_EQ(groupA->Uri().GetText(), kGroupUri);
    EXPECT_EQ(groupA->introduce, L"every Saturday");
    EXPECT_EQ(groupA->identity, 1);
    EXPECT_EQ(groupB->identity, 3);
    EXPECT_EQ(groupB->currentMemberCount, 2);
    EXPECT_EQ(groupA->statusCode, L"200");

    ASSERT_EQ(LoadMembers(*b, groupB), 0);
    ASSERT_EQ(groupB->members.size(), 2u);
    const CPGroupMemberPtr leader = groupB->FindMemberByUri(a->Manager().GetUserManager().GetUser()->Uri().GetText());
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->nickname, L"队长");
    EXPECT_EQ(leader->identity, 1);
    EXPECT_TRUE(leader->online);
    EXPECT_EQ(groupB->memberListState, 2);
    const int32_t leaderId = leader->localId;
    // Nothing changed: the same objects and ids.
    ASSERT_EQ(LoadMembers(*b, groupB), 0);
    EXPECT_EQ(groupB->FindMemberById(leaderId), leader);

    // A renames itself in the group and turns topic notices off.
    CPersonalGroup settings;
    settings.SetUri(kGroupUri);
    settings.groupNickname = L"老队长";
    settings.messageReceivePolicy = groupA->messageReceivePolicy;
    settings.showTopicNotices = false;
    int32_t code = -100;
    Groups(*a).UpdatePersonalInfo(settings, 2, [&](const CAsyncResult& r) { code = r.code; });
    ASSERT_TRUE(a->Pump([&] { return code != -100; }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(groupA->groupNickname, L"老队长");
    EXPECT_FALSE(groupA->showTopicNotices);
    EXPECT_FALSE(groupA->smsReceivePolicy);

    // B's reload sees new versions: fresh members, A under the new nickname.
    ASSERT_EQ(LoadMembers(*b, groupB), 0);
    const CPGroupMemberPtr renamed = groupB->FindMemberByUri(a->Manager().GetUserManager().GetUser()->Uri().GetText());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->nickname, L"老队长");
    EXPECT_NE(renamed->localId, leaderId);

    // A reads its kept settings back from the service.
    Groups(*a).GetPersonalInfo(Groups(*a).groups, PGroupNoopCompletion());
    groupA->showTopicNotices = true;
    ASSERT_TRUE(a->Pump([&] { return !groupA->showTopicNotices; }));

    // Both joined the group's conversation at sign-in; A's group message reaches B from the group, with A as its
    // sender, and B takes it.
    std::vector<std::pair<std::wstring, std::wstring>> shown;  // text and the sender's name on B
    boost::signals2::scoped_connection heard = Groups(*b).GroupMessageReceived.connect(
        [&](const zqbiz::CImDialogPtr&, const zqbiz::CImMessagePtr& m) {
            shown.emplace_back(m->text, m->sender ? m->sender->GetDisplayName() : L"");
        });
    ASSERT_TRUE(Groups(*a).SendGroupImMessage(groupA->localId, L"山顶见", 0));
    const std::string senderUri = zqsys::WideToUtf8(a->Manager().GetUserManager().GetUser()->Uri().GetText());
    const std::string group = zqsys::WideToUtf8(kGroupUri);
    bool delivered = false;
    bool taken = false;
    ASSERT_TRUE(b->Pump([&] {
        for (const auto& entry : a->service->Transcript()) {
            if (entry.user != "100002") continue;
            if (!entry.incoming && entry.text.rfind("M ", 0) == 0 &&
                entry.text.find("\r\nF: " + group + "\r\n") != std::string::npos &&
                entry.text.find("\r\nSO: " + senderUri + "\r\n") != std::string::npos &&
                entry.text.find("山顶见") != std::string::npos) {
                delivered = true;
            }
            if (delivered && entry.incoming && entry.text.rfind("QLP/4.0 200", 0) == 0 &&
                entry.text.find(" M\r\n") != std::string::npos) {
                taken = true;
            }
        }
        return taken;
    })) << "delivered " << delivered;
    // B shows it under A's nickname in the group.
    ASSERT_TRUE(b->Pump([&] { return !shown.empty(); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].first.find(L"山顶见"), std::wstring::npos);
    EXPECT_EQ(shown[0].second, L"老队长");
    // Nobody else hears it: A got no copy of its own message.
    for (const auto& entry : a->service->Transcript()) {
        if (entry.user == "100001" && !entry.incoming && entry.text.rfind("M ", 0) == 0) ADD_FAILURE() << entry.text;
    }
}

}  // namespace
}  // namespace quillo::e2e
