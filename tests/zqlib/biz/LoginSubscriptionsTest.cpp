// The presence subscription on a scripted peer, the contact request frame's result codes, the second phase's batch
// step, and the shells the registration answer reaches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/login/LoginSubscriptions.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using zqprotocol::qlp::TUplinkQlpPackage;

// The expected frame carries this address twice, as the request target and in its F header, so one
// constant keeps both in step.
const std::string kUri = "sip:916098834@qlp.example.cn;p=5166";

// Builds a peer script that gives the same status to every message it receives. The status is
// captured by value, so the script stays valid after this function returns.
QlpTestPeer::Script AnswerWith(int status) {
    return [status](const std::string& m) {
        return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, status, status == 200 ? "OK" : "Refused")}};
    };
}

// Every completion in a test appends to the one codes vector, so its size counts reports and its
// order shows which came first. Agents are created inside the test bodies and are therefore gone
// before the context and the vector are destroyed.
class LoginSubscriptionsTest : public ::testing::Test {
  protected:
    // Appends instead of overwriting, so a completion that runs twice shows up as an extra entry.
    // The lambda holds the fixture pointer and must not outlive the test.
    AsyncCompletion Recorder() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }

    ManualQlpClock clock;
    CProcessContext context;
    std::vector<int> codes;
};

TEST_F(LoginSubscriptionsTest, TheSubscriptionIsSentByteForByteAndReportsOnce) {
    AgentHarness agent(context, AnswerWith(200));
    agent.Manager().GetContactManager().SubscribePresenceV4(Recorder());
    ASSERT_TRUE(agent.Pump([&] { return !codes.empty(); }));
    const std::string body =
        "<args><subscription self=\"v4default;mail-count;impresa\" buddy=\"v4default;multi-client;PCGame;PCMusic\" "
        "version=\"\" /></args>";
    ASSERT_EQ(agent.peer.Received().size(), 1u);
    // The whole frame is compared, including header order and line ends. The L header is the body
    // length in bytes, computed here from the expected body so the two can't drift apart.
    EXPECT_EQ(agent.peer.Received()[0], "SUB " + kUri + " QLP/4.0\r\nF: " + kUri + "\r\nI: 1\r\nQ: 1 SUB\r\nN: PresenceV4\r\nL: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    // A second call is a new subscription, not a request inside the first one's dialog.
    agent.Manager().GetContactManager().SubscribePresenceV4(Recorder());
    ASSERT_TRUE(agent.Pump([&] { return codes.size() == 2; }));
    // The first number goes up to 2 while the Q sequence starts again at 1, which is what tells a
    // new subscription from a follow-up request.
    EXPECT_NE(agent.peer.Received()[1].find("\r\nI: 2\r\nQ: 1 SUB\r\n"), std::string::npos);
    // The condition never holds, so this pumps for the full wait and gives a duplicate completion
    // time to arrive before the codes are compared.
    agent.Pump([] { return false; }, 50);
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
}

TEST_F(LoginSubscriptionsTest, TheBuddyPresencesFollowTheClientEdition) {
    // Edition 0 gets both presences, the same as edition 1; 2 and 3 each narrow the list to one.
    const struct {
        uint8_t edition;
        const wchar_t* buddy;
    } cases[] = {{1, L"PCGame;PCMusic"}, {2, L"PCGame"}, {3, L"PCMusic"}, {0, L"PCGame;PCMusic"}};
    for (const auto& c : cases) {
        const std::wstring body = CContactManager::BuildPresenceSubscription(c.edition);
        // The closing quote is part of the search text. Without it, edition 2 would also accept
        // "PCGame;PCMusic", because that begins with "PCGame".
        EXPECT_NE(body.find(L"buddy=\"v4default;multi-client;" + std::wstring(c.buddy) + L"\""), std::wstring::npos)
            << int(c.edition);
    }
}

TEST_F(LoginSubscriptionsTest, OutcomesBecomeCodesByTheMembersPattern) {
    // The three kinds share a base-plus-offset scheme but sort the outcomes differently. Outcome 0
    // gives base + 2 in all three; outcome 1 gives base + 1 for Switch, but base + 2 for Range and
    // Pair. Values the tables don't expect, such as 7, -3 or 9, give base + 1.
    const TContactRequestKind sw{L"E", L"S", 30032000, EContactOutcome::Switch};
    const TContactRequestKind range{L"E", L"S", 22562000, EContactOutcome::Range};
    const TContactRequestKind pair{L"E", L"S", 22242000, EContactOutcome::Pair};
    auto package = [](int32_t kind, int status) {
        TUplinkQlpPackage p;
        p.kind = kind;
        // Status 0 leaves the response pointer null, so those rows also prove that outcomes
        // without an answer are coded without reading it.
        if (status != 0) {
            p.response = std::make_shared<zqprotocol::qlp::CQlpResponse>(status, L"R");
        }
        return p;
    };
    // Outcome 2 is the answered case, where the status is added to the base: 30032000 + 404 =
    // 30032404. A 200 gives -1 instead of a code built on the base.
    const struct {
        const TContactRequestKind* kind;
        int32_t outcome;
        int status;
        int32_t code;
    } cases[] = {
        {&sw, 2, 200, -1},          {&sw, 2, 404, 30032404},   {&sw, 0, 0, 30032002},     {&sw, 1, 0, 30032001},
        {&sw, 7, 0, 30032001},      {&range, 2, 486, 22562486}, {&range, -3, 0, 22562001}, {&range, 0, 0, 22562002},
        {&range, 1, 0, 22562002},   {&range, 5, 0, 22562001},  {&pair, 0, 0, 22242002},   {&pair, 1, 0, 22242002},
        {&pair, 9, 0, 22242001},    {&pair, 2, 200, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContactOutcomeCode(*c.kind, package(c.outcome, c.status)), c.code)
            << c.kind->base << " " << c.outcome << " " << c.status;
    }
}

TEST_F(LoginSubscriptionsTest, FailuresReportTheirCodesOnce) {
    {
        // Each block has its own agent, but codes is not cleared between them, so the expected
        // sizes run 1, 2, 3 and the final comparison covers all three failures in order.
        AgentHarness agent(context, AnswerWith(404));
        agent.Manager().GetContactManager().SubscribePresenceV4(Recorder());
        ASSERT_TRUE(agent.Pump([&] { return !codes.empty(); }));
    }
    {
        // The empty reply means the peer takes the request and stays silent, which leaves only the
        // timeout to end it.
        AgentHarness agent(context, [](const std::string&) { return QlpTestPeer::Reply{}; });
        agent.Manager().GetContactManager().SubscribePresenceV4(Recorder());
        // The request has to be out before the clock jumps; otherwise its waiting time could start
        // from the new value and never run out.
        ASSERT_TRUE(agent.peer.WaitForReceived(1));
        clock.Set(91'000);
        ASSERT_TRUE(agent.Pump([&] { return codes.size() == 2; }));
    }
    {
        // This agent is not registered. The size is checked without pumping, so the completion
        // must already have run inside the call.
        AgentHarness agent(context, {}, false);
        agent.Manager().GetContactManager().SubscribePresenceV4(Recorder());
        EXPECT_EQ(codes.size(), 3u);  // at once, nothing sent
        // An empty completion has to be accepted even on the path that would report at once; no
        // further code may appear.
        agent.Manager().GetContactManager().SubscribePresenceV4({});
    }
    EXPECT_EQ(codes, (std::vector<int>{30032404, 30032002, 30032001}));
}

// A step that reports what the test scripts, at once or later.
class ScriptedStep : public ILoginAction {
  public:
    ScriptedStep(CSession* owner, int32_t budget, std::vector<int> results)
        : ILoginAction(owner, budget), m_results(std::move(results)) {}
    // The step counts its own attempts, and the count picks the script entry: with {5, 6} the
    // first run reports 5 and the second 6. A negative entry, or a run past the end of the script,
    // reports nothing here and leaves the completion pending.
    void Execute(const AsyncCompletion& completion) override {
        ++m_attempts;
        pending = completion;
        if (m_attempts <= static_cast<int32_t>(m_results.size()) && m_results[m_attempts - 1] >= 0) Finish();
    }
    void Finish() {
        CAsyncResult r;
        r.code = m_results[m_attempts - 1];
        // The completion can lead to another Execute on this step, which replaces pending while
        // the call is still running. The local copy keeps the function being called alive.
        AsyncCompletion c = pending;
        if (c) c(r);
    }
    AsyncCompletion pending;

  private:
    std::vector<int> m_results;  // per attempt; -1: the test finishes it later
};

TEST_F(LoginSubscriptionsTest, TheBatchReportsTheLastSubStepOnceAndRetriesWithinBudgets) {
    AgentHarness agent(context, {}, false);
    CSession* owner = agent.session.get();
    {
        auto batch = std::make_shared<CBatchAction>(owner);
        // A budget of 2 allows one retry after code 5. The second failure, 6, uses up the budget,
        // but the batch stays silent because the other step is still open.
        auto failingTwice = std::make_shared<ScriptedStep>(owner, 2, std::vector<int>{5, 6});
        auto late = std::make_shared<ScriptedStep>(owner, 1, std::vector<int>{-1});
        batch->Add(failingTwice);
        batch->Add(late);
        batch->Execute(Recorder());
        EXPECT_EQ(failingTwice->GetAttempts(), 2);  // retried once, then spent
        EXPECT_TRUE(codes.empty());
        late->Finish();  // code -1 of its script: reported as is, last to finish
        late->Finish();  // a second report of the same step counts nothing
        // The 6 of the failed step is not passed on; the batch hands over the code of whichever
        // step finishes last.
        EXPECT_EQ(codes, (std::vector<int>{-1}));
        EXPECT_EQ(batch->GetAttempts(), 1);
    }
    codes.clear();
    {
        // A subscription refused at once (not registered) is tried once and reported once.
        auto batch = std::make_shared<CBatchAction>(owner);
        auto subscribe = std::make_shared<CSubScribeAction>(owner);
        batch->Add(subscribe);
        batch->Execute(Recorder());
        EXPECT_EQ(codes, (std::vector<int>{30032001}));
        EXPECT_EQ(subscribe->GetAttempts(), 1);
    }
    codes.clear();
    {
        // A batch dropped before its sub-step reports completes nothing.
        auto batch = std::make_shared<CBatchAction>(owner);
        // The test's own pointer keeps the step alive after the batch is gone, so its stored
        // completion really is called with no batch behind it.
        auto late = std::make_shared<ScriptedStep>(owner, 1, std::vector<int>{-1});
        batch->Add(late);
        batch->Execute(Recorder());
        batch.reset();
        late->Finish();
        EXPECT_TRUE(codes.empty());
    }
}

TEST_F(LoginSubscriptionsTest, TheBatchWithTheSubscriptionReportsItsResultOnce) {
    for (int status : {200, 403}) {
        codes.clear();
        AgentHarness agent(context, AnswerWith(status));
        auto batch = std::make_shared<CBatchAction>(agent.session.get());
        batch->Add(std::make_shared<CSubScribeAction>(agent.session.get()));
        batch->Execute(Recorder());
        ASSERT_TRUE(agent.Pump([&] { return !codes.empty(); }));
        // Extra pumping gives a retry or a second report the chance to show up before the counts
        // are checked.
        agent.Pump([] { return false; }, 50);
        EXPECT_EQ(codes, (std::vector<int>{status == 200 ? 0 : 30032403}));
        EXPECT_EQ(agent.peer.Received().size(), 1u);  // a failed subscription is not retried
    }
}

struct Calls {
    std::vector<std::string> names;
};

class RecordingCapabilities : public CCapabilityManager {
  public:
    RecordingCapabilities(int32_t id, CSession* owner, Calls& calls) : CCapabilityManager(id, owner), m_calls(calls) {}
    // A null element is recorded under a different name, so an answer whose user-info was not
    // passed on fails the comparison instead of looking like a normal call.
    void ReadUserInfo(const zqsys::xml::CXmlElement* userInfo) override {
        m_calls.names.push_back(userInfo ? "capabilities" : "capabilities(null)");
    }

  private:
    Calls& m_calls;
};

class RecordingWeather : public CWeatherReportManager {
  public:
    RecordingWeather(int32_t id, CSession* owner, Calls& calls) : CWeatherReportManager(id, owner), m_calls(calls) {}
    void QueryWeather() override { m_calls.names.push_back("weather"); }

  private:
    Calls& m_calls;
};

TEST_F(LoginSubscriptionsTest, TheRegistrationAnswerFillsTheContactListAndReachesTheCapabilityAndWeatherShells) {
    for (bool weather : {false, true}) {
        // Declared before the agent because both recorders keep a reference to it; locals are
        // destroyed in reverse order, so it outlives them.
        Calls calls;
        // Bit 24 of the feature flags decides whether the weather shell is called. It is set
        // before the agent exists, so the whole registration runs under it.
        context.GetGlobalConfiguration().featureFlags = weather ? 1u << 24 : 0;
        AgentHarness agent(context, [](const std::string& m) {
            return QlpTestPeer::Reply{{QlpTestPeer::Answer(
                m, 200, "OK",
                "<results><user-info><contact-list version=\"3\"><buddies><b i=\"5\" u=\"sip:5@qlp.example.cn\"/>"
                "</buddies></contact-list></user-info></results>")}};
        });
        CAccountManager& manager = agent.Manager();
        // The recorders must be in place before Register, since handling the answer is what calls
        // them.
        manager.SetCapabilityManager(std::make_unique<RecordingCapabilities>(agent.id, agent.session.get(), calls));
        manager.SetWeatherReportManager(std::make_unique<RecordingWeather>(agent.id, agent.session.get(), calls));
        bool done = false;
        agent.Sap().Register([&](const CAsyncResult& r) {
            EXPECT_EQ(r.code, 0);
            done = true;
        });
        ASSERT_TRUE(agent.Pump([&] { return done; }));
        EXPECT_EQ(manager.GetContactManager().GetCollection().GetContacts().size(), 1u);
        EXPECT_EQ(manager.GetContactManager().GetCollection().GetVersion(), L"3");
        std::vector<std::string> expected{"capabilities"};
        if (weather) expected.push_back("weather");
        // Comparing the whole list checks the order and also that weather is absent when its flag
        // is off.
        EXPECT_EQ(calls.names, expected);
        manager.GetSapManager().StopRegistration();
    }
    context.GetGlobalConfiguration().featureFlags = 0;
}

}  // namespace
}  // namespace zqbiz
