/*
 * Takes agents through their life in a CProcessContext: creation, initialisation from a logon
 * identity, work on a scripted connection and deletion. Deleting an agent hides it from lookups at
 * once, but its release is completed by work on the event queue, so the tests drain or pump that
 * queue before they look at what is left. The code checks cover the numbers that exceptions and
 * failed web requests are turned into. Timers fire when a test ticks them, which keeps the order
 * of timer, queued call and network answer predictable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/xml/XmlException.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using zqprotocol::qlp::TUplinkQlpPackage;

TEST(Agent, IdsStartAtOneAndAreNeverReused) {
    CProcessContext context;
    EXPECT_EQ(context.CreateAgent(), 1);
    EXPECT_EQ(context.CreateAgent(), 2);
    // Deletion gives 0 for a known agent and -2 for an id that was already deleted or never handed
    // out. InitAgent uses the same -2 for such ids.
    EXPECT_EQ(context.DeleteAgent(2), 0);
    EXPECT_EQ(context.CreateAgent(), 3);
    CSessionPtr agent;
    EXPECT_FALSE(context.FindAgent(2, agent));
    EXPECT_FALSE(agent);
    EXPECT_EQ(context.DeleteAgent(2), -2);
    EXPECT_EQ(context.DeleteAgent(99), -2);
    const _ZqLogonIdentity identity{};
    EXPECT_EQ(context.InitAgent(2, identity), -2);
    EXPECT_EQ(context.InitAgent(99, identity), -2);
    // A never-initialised agent is skipped by the pump and deleted without a teardown.
    context.TickAgentTimers();
    EXPECT_EQ(context.DeleteAgent(1), 0);
    // The count is read after the queue has run, because a deletion leaves work there. Three
    // agents were created and two deleted, so agent 3 is the one left.
    zqsys::GetEventQueue().Drain();
    EXPECT_EQ(context.GetAgentCount(), 1u);
    // Deleting the last agent and draining again leaves no queued work behind for the next test.
    context.DeleteAgent(3);
    zqsys::GetEventQueue().Drain();
}

TEST(Agent, InitialisationBuildsTheAccountRecordFromTheLogonIdentity) {
    struct Case {
        const char* name;
        _ZqLogonIdentity identity;
        AccountRecord expected;
    };
    auto record = [](std::wstring id, std::wstring mobile, int16_t type, std::wstring uri, std::wstring domain) {
        AccountRecord r;
        r.id = id;
        r.mobile = mobile;
        r.idType = type;
        r.uri = uri;
        r.domain = domain;
        return r;
    };
    const Case cases[] = {
        {"null texts",
         {nullptr, nullptr, static_cast<int16_t>(0x10001), nullptr, nullptr, nullptr, 0},
         record(L"", L"", 1, L"", L"")},
        {"plain tel fills an empty mobile",
         {L"916", L"", 2, L"tel:13800138000", nullptr, nullptr, 0},
         record(L"916", L"13800138000", 2, L"tel:13800138000", L"")},
        {"a given mobile stays",
         {L"916", L"13900139000", 2, L"tel:13800138000", nullptr, nullptr, 0},
         record(L"916", L"13900139000", 2, L"tel:13800138000", L"")},
        {"sip uri gives the domain",
         {L"916", nullptr, 1, L"sip:916@qlp.example.cn;p=1", nullptr, nullptr, 0},
         record(L"916", L"", 1, L"sip:916@qlp.example.cn;p=1", L"qlp.example.cn")},
    };
    CProcessContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = context.CreateAgent();
        ASSERT_EQ(context.InitAgent(id, c.identity), 0);
        CSessionPtr agent;
        ASSERT_TRUE(context.FindAgent(id, agent));
        // A reference into the login manager, valid while the session lives; the local agent
        // pointer keeps it alive through the checks.
        const AccountRecord& r = agent->GetLoginManager()->GetAccount();
        EXPECT_EQ(r.id, c.expected.id);
        EXPECT_EQ(r.mobile, c.expected.mobile);
        EXPECT_EQ(r.idType, c.expected.idType);
        EXPECT_EQ(r.uri, c.expected.uri);
        EXPECT_EQ(r.domain, c.expected.domain);
        EXPECT_TRUE(r.password.empty());
        EXPECT_EQ(agent->GetLoginManager()->GetLoginState(), LoginStateOffline);
        EXPECT_TRUE(agent->GetAccountManager()->GetWebRequestFactory().IsStarted());
        // A second initialisation is refused and keeps the first.
        CAccountManager* first = agent->GetAccountManager();
        // -1 marks an agent that is already initialised, as opposed to -2 for an unknown id. The
        // unchanged manager pointer shows that nothing was rebuilt.
        EXPECT_EQ(context.InitAgent(id, c.identity), -1);
        EXPECT_EQ(agent->GetAccountManager(), first);
        context.DeleteAgent(id);
    }
    zqsys::GetEventQueue().Drain();
}

TEST(Agent, ExceptionResultCodes) {
    // Two 16-bit halves are packed into one signed 32-bit number. 16842753 is 0x01010001 with the
    // exception's code 1 in the low half, and two halves of 0xFFFF come out as -1.
    EXPECT_EQ(ExceptionResultCode(zqsys::xml::CXmlException(1)), 16842753);
    EXPECT_EQ(ExceptionResultCode(zqsys::zq_exception(0xFFFF, 0xFFFF)), -1);
    zqprotocol::web::THttpResponseResult result;
    result.resultCode = zqprotocol::web::HttpResultHttpError;
    result.status = 500;
    // For an HTTP error the status is added to the base code: 25021000 + 500 = 25021500.
    EXPECT_EQ(WebFailureCode(25021000, result), 25021500);
    result.resultCode = zqprotocol::web::HttpResultFailed;
    result.errorCode = 12002;  // the time-out error
    EXPECT_EQ(GetWebOutcome(result), WebOutcomeTimeout);
    // A failed request adds a small number instead of a status: 2 for a time-out and 1 for other
    // errors, such as 12029 below.
    EXPECT_EQ(WebFailureCode(25021000, result), 25021002);
    result.errorCode = 12029;
    EXPECT_EQ(WebFailureCode(25021000, result), 25021001);
    result.resultCode = zqprotocol::web::HttpResultOk;
    EXPECT_EQ(GetWebOutcome(result), WebOutcomeAnswer);
    // A result nobody has filled in carries 1, so it cannot be mistaken for the 0 that InitAgent
    // and DeleteAgent return on success.
    EXPECT_EQ(CAsyncResult().code, 1);
}

// Two agents, each with a request waiting for its answer, a queued call and a timer. Deleting agent 1 stops all of
// agent 1's work at once and closes its connection; agent 2 goes on untouched.
TEST(Agent, DeletingAnAgentStopsOnlyItsOwnWork) {
    ManualQlpClock clock;
    CProcessContext context;
    // The peers answer only what the test pushes.
    auto script = [&](const std::string&) { return QlpTestPeer::Reply{}; };
    AgentHarness one(context, script);
    AgentHarness two(context, script);
    ASSERT_EQ(one.id, 1);
    ASSERT_EQ(two.id, 2);

    // Collects what ran and in which order, for both agents. The lambdas hold it by reference, so
    // it has to outlive the pumping below.
    std::vector<std::string> ran;
    for (AgentHarness* agent : {&one, &two}) {
        const std::string name = agent == &one ? "1" : "2";
        agent->Sap().SendRequest(agent->Sap().CreateRequest(L"S"),
                                 [&ran, name](const TUplinkQlpPackage& p) { ran.push_back(name + " answer " +
                                                                                           std::to_string(p.kind)); });
        // A delay of 0 makes the timer due, yet it does not fire until TickAgentTimers is called.
        agent->Manager().GetTimers().AddTimer(
            agent->session->Guard([&ran, name] { ran.push_back(name + " timer"); }), 0, false);
        // Guard ties the call to its session. Both calls are in the queue before the deletion, and
        // "1 call" must still not run.
        zqsys::GetEventQueue().Post(agent->session->Guard([&ran, name] { ran.push_back(name + " call"); }));
    }
    // Both requests must have reached their peers before the deletion; otherwise agent 1 might
    // have no request under way to be stopped.
    ASSERT_TRUE(one.peer.WaitForReceived(1));
    ASSERT_TRUE(two.peer.WaitForReceived(1));

    std::weak_ptr<CSession> weakOne = one.session;
    // The harness holds a strong reference of its own. Without dropping it here the weak pointer
    // could never expire.
    one.session.reset();
    EXPECT_EQ(context.DeleteAgent(1), 0);
    CSessionPtr found;
    EXPECT_FALSE(context.FindAgent(1, found));
    // The queue has not been pumped yet, so the tick can add nothing but timer entries; the posted
    // calls are still waiting.
    clock.Set(1000);
    context.TickAgentTimers();
    EXPECT_EQ(ran, std::vector<std::string>{"2 timer"}) << "the pump skips the deleted agent at once";

    // Agent 2's answer arrives; agent 1's peer may still answer too, but nothing of agent 1 runs.
    const std::string request2 = two.peer.Received()[0];
    const std::string request1 = one.peer.Received()[0];
    ASSERT_TRUE(two.Push(QlpTestPeer::Answer(request2, 200, "OK")));
    // The result is not asserted, because agent 1's connection may already be closed.
    one.Push(QlpTestPeer::Answer(request1, 200, "OK"));
    ASSERT_TRUE(AgentHarness::Pump([&] { return ran.size() >= 3 && weakOne.expired(); }));
    // The last number is the package kind, which is 2 for the answer to a request. The queued call
    // comes before the answer because it was posted first.
    EXPECT_EQ(ran, (std::vector<std::string>{"2 timer", "2 call", "2 answer 2"}));
    EXPECT_TRUE(one.peer.WaitForClosed(1)) << "agent 1's peer sees the close";
    EXPECT_TRUE(weakOne.expired()) << "agent 1's session is released after its teardown";

    // Agent 2 still works.
    bool done = false;
    two.Sap().SendRequest(two.Sap().CreateRequest(L"S"), [&](const TUplinkQlpPackage& p) { done = p.kind == 2; });
    ASSERT_TRUE(two.peer.WaitForReceived(2));
    ASSERT_TRUE(two.Push(QlpTestPeer::Answer(two.peer.Received()[1], 200, "OK")));
    EXPECT_TRUE(AgentHarness::Pump([&] { return done; }));
    // The deleted id 1 is not handed out again, although it is free.
    EXPECT_EQ(context.CreateAgent(), 3);
}

TEST(Agent, OwnFilesAndCacheDeletion) {
    CProcessContext context;
    AgentHarness agent(context, {}, false);
    CAccountManager& manager = agent.Manager();
    // Four files are written, and three of them count as cache files that DeleteUserCacheFiles
    // removes.
    manager.SaveOwnUserDataFile(UserFileUserInfo, L"<info/>");
    manager.SaveOwnUserDataFile(UserFileContacts, L"<c/>");
    manager.SaveOwnUserDataFile(UserFileCapability, L"<cap/>");
    manager.SaveOwnUserDataFile(UserFileExtension, L"<x/>");
    EXPECT_EQ(LoadUserDataFile(AgentHarness::kUserId, UserFileUserInfo), L"<info/>");
    manager.DeleteUserCacheFiles();
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileUserInfo).empty());
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileContacts).empty());
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileCapability).empty());
    EXPECT_EQ(LoadUserDataFile(AgentHarness::kUserId, UserFileExtension), L"<x/>") << "not a cache file";

    // Without an internal id nothing is deleted; without a user-id nothing is written.
    AccountRecord record = manager.GetLoginManager().GetAccount();
    // GetAccount is copied into a local record, so the change takes effect through SetAccount.
    record.internalId.clear();
    manager.GetLoginManager().SetAccount(record);
    manager.DeleteUserCacheFiles();
    EXPECT_EQ(LoadUserDataFile(AgentHarness::kUserId, UserFileExtension), L"<x/>");
    manager.GetUserManager().GetUser()->SetUserId(L"");
    manager.SaveOwnUserDataFile(UserFileUserInfo, L"<info/>");
    // The user info was deleted further up, so empty text here shows that the save wrote nothing.
    EXPECT_TRUE(LoadUserDataFile(AgentHarness::kUserId, UserFileUserInfo).empty());
}

}  // namespace
}  // namespace zqbiz
