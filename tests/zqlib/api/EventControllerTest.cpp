// The session event controller: slots reached on the host thread, once per event however often the table was
// registered, never after the agent's deletion (also from inside its own callback), never for slots 23 and 24,
// and nothing converted for a null slot.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/SessionEventController.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;

// Drives the exported registration functions and the managers of harness agents, and checks which
// slots of a handler table are called and with what values. The recording handlers append a TCall
// to the shared g_calls, tagged with a slot number and up to three integers, and the tests compare
// the whole vector, so order and missing calls count as much as values. Table() builds the usual
// handler table and RaiseLogon raises a logon signal by hand. The handlers take no user pointer,
// so their record lives in globals that the fixture resets before each test.
struct TCall {
    int32_t agent;
    int slot;
    int32_t a, b, c;
    bool operator==(const TCall&) const = default;
};
std::vector<TCall> g_calls;
// Id of the agent that OnLogon deletes from inside its own callback. SetUp puts it back to 0 so
// that one test's choice cannot match an agent of the next.
int32_t g_deleteInSlot0 = 0;

// Records the call before deleting the agent, so the event that triggers the deletion is still in
// g_calls.
void OnLogon(int32_t agent, _ZqLogonStatusChangedArgs args) {
    g_calls.push_back({agent, 0, args.previousState, args.state, args.reason});
    if (agent == g_deleteInSlot0) ZqDeleteAgent(agent);
}
// Tag 100 is no slot number. It tells this function apart from OnLogon, since both are registered
// for slot 0.
void OnLogonReplacement(int32_t agent, _ZqLogonStatusChangedArgs args) {
    g_calls.push_back({agent, 100, args.previousState, args.state, args.reason});
}
void OnUserInfo(int32_t agent, int32_t kind) { g_calls.push_back({agent, 1, kind, 0, 0}); }
void OnContact(int32_t agent, int32_t id, int32_t kind) { g_calls.push_back({agent, 3, id, kind, 0}); }
// Reads the first item only when count is above zero, so an empty event is recorded as zeros
// without touching items.
void OnContactsInfo(int32_t agent, int32_t count, const _ZqContactsInfoItem* items) {
    g_calls.push_back({agent, 4, count, count > 0 ? items[0].contactId : 0, count > 0 ? items[0].change : 0});
}
// TCall holds integers only, so the name is reduced to a flag. Wrapping it in std::wstring
// compares the characters; comparing it directly with the literal would compare addresses.
void OnGroup(int32_t agent, _ZqContactGroupChangedArgs args) {
    g_calls.push_back({agent, 12, args.groupId, args.kind, std::wstring(args.name) == L"朋友" ? 1 : 0});
}
void OnCertificate(int32_t agent, _ZqCertificateCodeArgs args) {
    g_calls.push_back({agent, 13, args.requestId, args.kind, args.retry});
}
// Serves both reserved slots and records 23 for either, so such an entry would mean that one of
// the two was called.
void OnReserved(int32_t agent) { g_calls.push_back({agent, 23, 0, 0, 0}); }
void OnCompletion(_ZqAsyncArgs args) { g_calls.push_back({args.agent, 200, static_cast<int32_t>(args.context), args.result, 0}); }

// The empty braces leave the slots not named here null. The reserved ones are filled on purpose,
// so a call to them would show up in the comparisons of g_calls.
_ZqSessionEventHandlers Table() {
    _ZqSessionEventHandlers table{};
    table.OnLogonStatusChanged = OnLogon;
    table.OnUserInfoChanged = OnUserInfo;
    table.OnContactChanged = OnContact;
    table.OnContactsInfoChanged = OnContactsInfo;
    table.OnContactGroupChanged = OnGroup;
    table.OnRequireCertificateCode = OnCertificate;
    table.Reserved23 = OnReserved;
    table.Reserved24 = OnReserved;
    return table;
}

// Raises the login manager's signal directly, without a login. The reason keeps its default, which
// the tests expect to arrive as 0.
void RaiseLogon(AgentHarness& agent, int32_t from, int32_t to) {
    zqbiz::TLogonStatusChangedArgs args;
    args.oldState = from;
    args.newState = to;
    agent.Manager().GetLoginManager().OnLoginStateChanged(args);
}

class EventControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { g_calls.clear(); g_deleteInSlot0 = 0; }
    quillo::test::ManualQlpClock clock;
};

TEST_F(EventControllerTest, RegisteringAgainReplacesTheFunctionsAndEventsArriveOnce) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    ASSERT_EQ(ZqRegisterEventHandlers(agent.id, Table()), 0);
    ASSERT_EQ(ZqRegisterEventHandlers(agent.id, Table()), 0);
    RaiseLogon(agent, 0, 2);
    EXPECT_EQ(g_calls, (std::vector<TCall>{{agent.id, 0, 0, 2, 0}}));
    _ZqSessionEventHandlers replaced = Table();
    replaced.OnLogonStatusChanged = OnLogonReplacement;
    ASSERT_EQ(ZqRegisterEventHandlers(agent.id, replaced), 0);
    // Drops the record of the first signal, so the next comparison shows that only the replacement
    // ran.
    g_calls.clear();
    RaiseLogon(agent, 2, 4);
    EXPECT_EQ(g_calls, (std::vector<TCall>{{agent.id, 100, 2, 4, 0}}));
    // The two registration functions answer an id without an agent with different codes, -2 and
    // -5.
    EXPECT_EQ(ZqRegisterEventHandlers(99, Table()), -2);
    EXPECT_EQ(ZqRegisterPGroupEventHandlers(99, _ZqPGroupEventHandlers{}), -5);
    EXPECT_EQ(ZqRegisterPGroupEventHandlers(agent.id, _ZqPGroupEventHandlers{}), 0);
}

// Raises signals of four managers in a row and expects one record for each, in the same order,
// except for the demand of unknown type.
TEST_F(EventControllerTest, AdaptersFlattenTheManagersSignals) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    ASSERT_EQ(ZqRegisterEventHandlers(agent.id, Table()), 0);
    zqbiz::CContactManager& contacts = agent.Manager().GetContactManager();
    contacts.OnContactAdded(0x1001);
    contacts.OnContactRemoved(0x1002);
    auto contact = std::make_shared<zqbiz::CContact>();
    contact->m_contactId = 0x1003;
    contacts.OnContactsInfoChanged({std::make_shared<zqbiz::CContactInfoChanged>(0x1, contact, false)});
    auto group = std::make_shared<zqbiz::CContactGroup>(2, L"朋友");
    // The three group signals share slot 12 and differ only in kind: 1 for added, 2 for removed, 3
    // for renamed.
    contacts.OnGroupAdded(group);
    contacts.OnGroupRemoved(group);
    contacts.OnGroupNameChanged(group);
    agent.Manager().GetUserManager().OnUserInfoChanged(0x2);
    // Verification demands: a known type reaches slot 13 with its kind, an unknown one nothing.
    zqbiz::TLoginWeakPasswordEventArgs demand;
    demand.type = L"Sms";
    demand.id = 7;
    demand.status420 = 1;
    // Arrives as request 7, kind 4 for Sms, with status420 handed on as retry 1.
    agent.Manager().GetSsiManager().OnVerification(demand);
    // Only the type changes, so the missing second record for request 7 is due to the type alone.
    demand.type = L"Mystery";
    agent.Manager().GetSsiManager().OnVerification(demand);
    zqbiz::TVerifyEventArgs qlpDemand;
    qlpDemand.type = L"PicSms";
    qlpDemand.id = 8;
    // Demands from this second source end in slot 13 too: PicSms with id 8 becomes kind 5, retry
    // 0.
    agent.Manager().GetVerifyController().OnVerify(qlpDemand);
    const int32_t id = agent.id;
    EXPECT_EQ(g_calls, (std::vector<TCall>{{id, 3, 0x1001, 1, 0},
                                           {id, 3, 0x1002, 2, 0},
                                           {id, 4, 1, 0x1003, 0x1},
                                           {id, 12, 2, 1, 1},
                                           {id, 12, 2, 2, 1},
                                           {id, 12, 2, 3, 1},
                                           {id, 1, 0x2, 0, 0},
                                           {id, 13, 7, 4, 1},
                                           {id, 13, 8, 5, 0}}));
}

TEST_F(EventControllerTest, ANullSlotConvertsNothingAndSlots23And24AreNeverCalled) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    _ZqSessionEventHandlers table{};
    table.Reserved23 = OnReserved;
    table.Reserved24 = OnReserved;
    ASSERT_EQ(ZqRegisterEventHandlers(agent.id, table), 0);
    // The count is read through the class, not through an agent, so earlier tests may have raised
    // it. Only the difference from this baseline counts.
    const uint64_t before = zqapi::CSessionEventController::ConversionCount();
    RaiseLogon(agent, 0, 2);
    zqbiz::CContactManager& contacts = agent.Manager().GetContactManager();
    contacts.OnContactAdded(0x1001);
    auto contact = std::make_shared<zqbiz::CContact>();
    contacts.OnContactsInfoChanged({std::make_shared<zqbiz::CContactInfoChanged>(0x1, contact, false)});
    agent.Manager().GetUserManager().OnUserInfoChanged(0x1);
    EXPECT_EQ(zqapi::CSessionEventController::ConversionCount(), before);
    EXPECT_TRUE(g_calls.empty());
}

// Queues five steps and lets the first one delete its agent. Of the first agent only that one
// logon record may remain, while the second agent's completion and logon still arrive in queue
// order.
TEST_F(EventControllerTest, AnAgentDeletedInItsOwnSlotGetsNothingMoreWhileOthersRun) {
    AgentHarness first(zqbiz::GetGlobalContext(), {}, false);
    AgentHarness second(zqbiz::GetGlobalContext(), {}, false);
    ASSERT_EQ(ZqRegisterEventHandlers(first.id, Table()), 0);
    ASSERT_EQ(ZqRegisterEventHandlers(second.id, Table()), 0);
    g_deleteInSlot0 = first.id;
    // The contexts 11 and 22 tell the completions apart. The 0 given as result is replaced on
    // completion by the code 5 set below.
    const zqbiz::AsyncCompletion firstDone = zqapi::BindCompletion(OnCompletion, _ZqAsyncArgs{first.id, 11, 0});
    const zqbiz::AsyncCompletion secondDone = zqapi::BindCompletion(OnCompletion, _ZqAsyncArgs{second.id, 22, 0});
    auto complete = [](zqbiz::AsyncCompletion done) {
        // Captures the completion by value, because the queued function runs in Drain, long after
        // the parameter is gone.
        return [done] {
            zqbiz::CAsyncResult result;
            result.code = 5;
            done(result);
        };
    };
    zqsys::EventQueue& queue = zqsys::GetEventQueue();
    queue.Post([&] { RaiseLogon(first, 0, 2); });  // deletes the first agent inside its slot 0
    queue.Post([&] { RaiseLogon(first, 2, 4); });
    queue.Post(complete(firstDone));
    queue.Post(complete(secondDone));
    queue.Post([&] { RaiseLogon(second, 0, 2); });
    // The queued lambdas refer to first and second by reference, so the queue has to be emptied
    // before this test returns.
    queue.Drain();
    EXPECT_EQ(g_calls, (std::vector<TCall>{{first.id, 0, 0, 2, 0}, {second.id, 200, 22, 5, 0}, {second.id, 0, 0, 2, 0}}));
    // The deletion inside slot 0 was the effective one, so a second attempt finds no such agent.
    EXPECT_EQ(ZqDeleteAgent(first.id), -2);
}

// Binding a null function must still give a completion that can be called; getting past
// done(result) is half of the check.
TEST_F(EventControllerTest, ANullCompletionDropsTheResult) {
    AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    const zqbiz::AsyncCompletion done = zqapi::BindCompletion(nullptr, _ZqAsyncArgs{agent.id, 1, 0});
    zqbiz::CAsyncResult result;
    result.code = 0;
    done(result);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
