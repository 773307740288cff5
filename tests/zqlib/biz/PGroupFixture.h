// The signed-in agent the personal-group tests share: personal groups switched on, the scripted SmsPeer answering
// by event, a manual clock, and recorders of the manager's signals. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/zqlib/biz/SmsPeer.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqbiz {

// Keeps the messages the managers hand to the history.
class PGroupNoticeRecorder : public CHistoryManager {
  public:
    using CHistoryManager::CHistoryManager;
    bool SaveMessage(const CMessagePtr& message) override {
        saved.push_back(message);
        return true;
    }
    std::vector<CMessagePtr> saved;
};

class PGroupAgentTest : public ::testing::Test {
  protected:
    // Builds the agent; features are the process feature flags.
    void Start(uint32_t features = kPGroupFeatureFlag) {
        context.GetGlobalConfiguration().featureFlags = features;
        agent = std::make_unique<quillo::test::AgentHarness>(context, peer.Script());
        CPGroupManagerImpl& impl = Impl();
        links.emplace_back(impl.LoadStatusChanged.connect(
            [this](int32_t group, int32_t status) { events.push_back("load " + std::to_string(group) + " " + std::to_string(status)); }));
        links.emplace_back(impl.GroupChanged.connect(
            [this](int32_t group, int32_t flags) { events.push_back("changed " + std::to_string(group) + " " + std::to_string(flags)); }));
        links.emplace_back(impl.MembersChanged.connect([this](const TPGroupMemberChange* entries, int32_t count) {
            std::string text = "members";
            for (int32_t i = 0; i < count; ++i) {
                text += " " + std::to_string(entries[i].memberId) + ":" + std::to_string(entries[i].kind);
            }
            events.push_back(text);
        }));
        links.emplace_back(impl.GroupModified.connect([this](int32_t group, int32_t kind) {
            events.push_back("modified " + std::to_string(group) + " " + std::to_string(kind));
        }));
    }
    // Replaces the history with a recorder of what is saved.
    PGroupNoticeRecorder& RecordNotices() {
        auto recorder = std::make_unique<PGroupNoticeRecorder>(agent->id, agent->session.get());
        PGroupNoticeRecorder& out = *recorder;
        Manager().SetHistoryManager(std::move(recorder));
        return out;
    }
    void SetUp() override { Start(); }

    CAccountManager& Manager() { return agent->Manager(); }
    CPGroupManager& PGroups() { return Manager().GetPGroupManager(); }
    CPGroupManagerImpl& Impl() { return *PGroups().GetImpl(); }

    // The login manager reports state 4 as a sign-in does.
    void Login() {
        CLoginManager& login = Manager().GetLoginManager();
        TLogonStatusChangedArgs args;
        args.oldState = login.GetLoginState();
        args.newState = LoginStateSignedIn;
        login.SetLoginState(LoginStateSignedIn);
        login.OnLoginStateChanged(args);
    }
    // A round trip on the connection, so that whatever was sent before has been answered and handled.
    void Settle() {
        // The flag outlives this frame: on a loaded machine the answer may come after the wait gave up.
        auto done = std::make_shared<bool>(false);
        peer.Answer("Settle", 200);
        auto request = agent->Sap().CreateRequest(L"S");
        request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"Settle"));
        agent->Sap().SendRequest(request, [done](const auto&) { *done = true; });
        ASSERT_TRUE(agent->Pump([done] { return *done; }, 30000));
    }
    // Moves the clock past the transaction time-out until cond holds.
    bool TimeOutUntil(const std::function<bool()>& cond) {
        for (int i = 0; i < 3; ++i) {
            clock.Set(clock.Now() + 91'000);
            if (agent->Pump(cond, 2000)) return true;
        }
        return false;
    }
    std::vector<std::string> Bodies(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& r : peer.Requests(event)) out.push_back(r.body);
        return out;
    }
    std::vector<int32_t> GroupIds() {
        std::vector<int32_t> ids;
        for (const auto& group : Impl().groups) ids.push_back(group->localId);
        return ids;
    }

    quillo::test::ManualQlpClock clock;
    CProcessContext context;
    quillo::test::SmsPeer peer;
    std::unique_ptr<quillo::test::AgentHarness> agent;
    std::vector<std::string> events;
    std::vector<boost::signals2::scoped_connection> links;
};

}  // namespace zqbiz
