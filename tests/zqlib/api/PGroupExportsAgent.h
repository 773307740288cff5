// The signed-in agent the personal-group export tests share: personal groups switched on for the process, the
// scripted SmsPeer, the group list loaded with one group (handle 1) holding two members and the user, and a buddy
// with the first member's address. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/zqlib/api/AgentRoundTrip.h"
#include "tests/zqlib/biz/SmsPeer.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace quillo::test {

// Prepares a signed-in agent with known personal-group data, so that tests can call the exports
// without building a model themselves. SetUp scripts the peer, signs in and takes the group from
// the scripted list answer, then puts members and a contact straight into the managers. Tests
// start an export with Args, wait for its completions in done through WaitFor, and use
// GroupRequests to see whether a request went out.
inline const std::string kG = "sip:PG5005@qlp.example.cn";
inline const std::wstring kM1 = L"sip:1001@qlp.example.cn;p=1";
inline const std::wstring kM2 = L"sip:1002@qlp.example.cn;p=1";

class PGroupExportsAgent : public ::testing::Test {
  public:
    // What the completions of the test received (tests record into it through a function of their own).
    static inline std::vector<_ZqAsyncArgs> done;

  protected:
    void SetUp() override {
        done.clear();
        zqbiz::CGlobalConfiguration& global = zqbiz::GetGlobalContext().GetGlobalConfiguration();
        // The configuration belongs to the process, so the old flags are kept for TearDown;
        // otherwise the feature would stay on for later tests.
        savedFlags = global.featureFlags;
        global.featureFlags |= zqbiz::kPGroupFeatureFlag;
        peer.Answer("S", 200);
        peer.Answer("PGPresence", 200);
        peer.Answer("PGGetGroupList",
                    200, "<results><group-list version=\"5\"><group uri=\"" + kG + "\" identity=\"1\"/></group-list></results>");
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), peer.Script());
        agent->Manager().GetUserManager().GetUser()->SetDisplayName(L"小明");
        Login();
        Settle();
        Settle();
        // A fatal failure here keeps groups[0] from being read on an empty vector and stops the
        // test body from running.
        ASSERT_EQ(Impl().groups.size(), 1u);
        group = Impl().groups[0];
        group->SetName(L"群");
        group->category = L"12";
        group->activity = L"77";
        group->rank = L"x";
        // This order fixes what M(i) means: M(0) is kM1, which bob's contact shares, M(1) is kM2
        // without a contact, and M(2) is the user.
        for (const std::wstring& uri : {kM1, kM2, std::wstring(AgentHarness::kUri)}) {
            auto member = std::make_shared<zqbiz::CPGroupMember>(group->localId);
            member->uri.Assign(uri);
            member->nickname = uri == kM1 ? L"一" : L"二";
            member->displayName = L"stored";
            member->t6svcid = uri == kM1 ? 3 : -1;
            member->online = uri == kM1;
            Impl().AddMember(group, member);
        }
        group->memberListState = zqbiz::PGroupMembersLoaded;
        bob = std::make_shared<zqbiz::CContact>();
        bob->SetUri(kM1);
        bob->SetLocalName(L"Bob");
        bob->m_kind = zqbiz::CContact::KindBuddy;
        Contacts().AddContact(bob);
        peer.Clear();
    }
    void TearDown() override {
        // The agent goes before the flags it ran under are restored. A test may already have reset
        // it, and a second reset does nothing.
        agent.reset();
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags = savedFlags;
    }
    void Login() {
        zqbiz::CLoginManager& login = agent->Manager().GetLoginManager();
        zqbiz::TLogonStatusChangedArgs args;
        // Read before SetLoginState, or the old and new state would be equal.
        args.oldState = login.GetLoginState();
        args.newState = zqbiz::LoginStateSignedIn;
        login.SetLoginState(zqbiz::LoginStateSignedIn);
        login.OnLoginStateChanged(args);
    }
    void Settle() { quillo::test::RoundTrip(*agent); }
    void WaitFor(size_t count) {
        // Waiting for at least count and settling before the exact check lets a surplus completion
        // show up. A fatal failure leaves only this helper, not the calling test.
        ASSERT_TRUE(agent->Pump([&] { return done.size() >= count; }));
        Settle();
        EXPECT_EQ(done.size(), count);
    }
    // The requests the group exports could have sent.
    size_t GroupRequests() const {
        size_t n = 0;
        for (const char* event :
             {"PGSearchGroup", "PGCreateGroup", "PGApplyGroup", "PGCancelApplication", "PGQuitGroup", "PGDeleteGroup",
              "PGHandleInviteJoinGroup", "PGUpdateGroupInfo", "PGUpdatePersonalInfo", "PGInviteJoinGroup",
              "PGSetMemberPermission", "PGDeleteGroupMember", "PGHandleApplication", "PGApproveInviteJoin",
              "PGGetGroupMembers", "PGSendSMS", "PGSendCatSMS"}) {
            n += peer.Count(event);
        }
        return n + peer.Count("M");
    }
    zqbiz::CPGroupManagerImpl& Impl() { return *agent->Manager().GetPGroupManager().GetImpl(); }
    zqbiz::CContactCollection& Contacts() { return agent->Manager().GetContactManager().GetCollection(); }
    // No test expects 99 back, so a completion that merely returned this field unchanged would
    // stand out.
    _ZqAsyncArgs Args(intptr_t context) const { return _ZqAsyncArgs{agent->id, context, 99}; }
    // at() throws for a missing index, so this cannot be called once a test has emptied the member
    // vector.
    int32_t M(size_t i) const { return group->members.at(i)->localId; }

    uint32_t savedFlags = 0;
    SmsPeer peer;
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CPersonalGroupPtr group;
    zqbiz::CContactPtr bob;
};

}  // namespace quillo::test
