/*
 * Drives CSapManager against a scripted peer and checks both the exact text it sends and what its
 * callers get back. A request built by the manager goes over the harness's connection, the script
 * answers it or stays silent, and the outcome reaches the handler while the test pumps the host
 * queue. Time-outs depend on the manual clock, so the tests move it instead of waiting. Sending
 * needs both the registered flag and a user agent, and the tests take away one or the other to see
 * requests fail.
 */
#include "zqlib/biz/sap/SapManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using zqprotocol::qlp::TDownlinkQlpPackage;
using zqprotocol::qlp::TUplinkQlpPackage;

const std::string kUri = "sip:916098834@qlp.example.cn;p=5166";

// The empty reply sends nothing, so a request stays open until its time runs out or the connection
// ends.
QlpTestPeer::Script Silent() {
    return [](const std::string&) { return QlpTestPeer::Reply{}; };
}

class SapManagerTest : public ::testing::Test {
  protected:
    // The kind starts at -1 and the code at 0, so a result without a response, such as a time-out,
    // can be told from an answered one.
    struct Result {
        int kind = -1;
        int code = 0;
        bool xml = false;
        std::thread::id thread;
    };
    CSapManager::Handler Recorder() {
        return [this](const TUplinkQlpPackage& p) {
            // The response is tested before each use, because failed and timed-out requests come
            // without one.
            results.push_back({p.kind, p.response ? p.response->code : 0, p.response && p.response->GetXmlDocument(),
                               std::this_thread::get_id()});
        };
    }

    ManualQlpClock clock;
    CProcessContext context;
    std::vector<Result> results;
};

TEST_F(SapManagerTest, RequestsAndResponsesCarryTheUsersAddressing) {
    AgentHarness agent(context, Silent());
    CSapManager& sap = agent.Sap();
    // Each new request takes the next I, here 1, 2 and 3, and starts its own Q at 1.
    EXPECT_EQ(sap.CreateRequest(L"S")->ToUtf8String(),
              "S " + kUri + " QLP/4.0\r\nF: " + kUri + "\r\nI: 1\r\nQ: 1 S\r\n\r\n");
    EXPECT_EQ(sap.CreateRequest(L"SUB")->ToUtf8String(),
              "SUB " + kUri + " QLP/4.0\r\nF: " + kUri + "\r\nI: 2\r\nQ: 1 SUB\r\n\r\n");
    EXPECT_EQ(sap.CreateRequestEx(L"M", L"sip:1@x", L"sip:2@y")->ToUtf8String(),
              "M sip:1@x QLP/4.0\r\nF: sip:2@y\r\nI: 3\r\nQ: 1 M\r\n\r\n");
    auto dialog = sap.CreateDialogRequest(L"M", 77, 4);
    EXPECT_EQ(dialog->ToUtf8String(), "M " + kUri + " QLP/4.0\r\nF: " + kUri + "\r\nI: 77\r\nQ: 4 M\r\n\r\n");
    EXPECT_EQ(sap.CreateDialogRequestEx(L"B", L"sip:1@x", L"sip:2@y", 5, 6)->ToUtf8String(),
              "B sip:1@x QLP/4.0\r\nF: sip:2@y\r\nI: 5\r\nQ: 6 B\r\n\r\n");
    EXPECT_EQ(CSapManager::CreateResponse(*dialog, 200, L"OK")->ToUtf8String(),
              "QLP/4.0 200 OK\r\nF: " + kUri + "\r\nI: 77\r\nQ: 4 M\r\n\r\n");

    // A user with a plain tel address is addressed by the sid.
    agent.Manager().GetUserManager().GetUser()->SetUri(std::wstring(L"tel:13800138000"));
    // Only the F header changes to the sid. The address in the first line remains the tel address.
    EXPECT_EQ(sap.CreateRequest(L"S")->ToUtf8String(),
              "S tel:13800138000 QLP/4.0\r\nF: 916098834\r\nI: 4\r\nQ: 1 S\r\n\r\n");

    // Without a user agent the manager numbers the requests itself.
    AgentHarness offline(context, {}, false);
    EXPECT_EQ(offline.Sap().CreateRequest(L"S")->GetCallIdHeader()->number, 1);
    EXPECT_EQ(offline.Sap().CreateRequest(L"S")->GetCallIdHeader()->number, 2);
    EXPECT_EQ(offline.Sap().GetConnectionType(), 0);
    EXPECT_FALSE(offline.Sap().IsTcpConnection());
    EXPECT_EQ(sap.GetConnectionType(), 1);
    EXPECT_TRUE(sap.IsTcpConnection());
}

TEST_F(SapManagerTest, AnswersAndTimeOutsReachTheHandlerOnTheHostThread) {
    AgentHarness agent(context, [](const std::string& m) {
        // Only the first request, with I: 1, is answered. The second one has I: 2 and is left to
        // time out.
        if (m.find("Q: 1 S\r\n") != std::string::npos && m.find("\r\nI: 1\r\n") != std::string::npos)
            return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 200, "OK", "<results><user id=\"1\"/></results>")}};
        return QlpTestPeer::Reply{};
    });
    CSapManager& sap = agent.Sap();
    clock.Set(5000);
    sap.SendRequest(sap.CreateRequest(L"S"), Recorder());
    // The send time comes from the same clock as the time-outs, so it shows the 5000 set above.
    EXPECT_EQ(sap.GetLastSendTime(), zqprotocol::qlp::QlpNow());
    ASSERT_TRUE(AgentHarness::Pump([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0].kind, TUplinkQlpPackage::Receive);
    EXPECT_EQ(results[0].code, 200);
    EXPECT_TRUE(results[0].xml);
    EXPECT_EQ(results[0].thread, std::this_thread::get_id());

    sap.SendRequest(sap.CreateRequest(L"S"), Recorder());  // never answered
    ASSERT_TRUE(agent.peer.WaitForReceived(2));
    // The connection starts the request's 90 s when its write completes, just after the peer read it.
    AgentHarness::Pump([] { return false; }, 50);
    clock.Set(5000 + 89000);
    AgentHarness::Pump([] { return false; }, 50);
    // The limit of 90 s lies between the two clock settings: the request was sent at 5000, so
    // 94000 is still too early and 96000 is past its end at 95000.
    EXPECT_EQ(results.size(), 1u);
    clock.Set(5000 + 91000);
    ASSERT_TRUE(AgentHarness::Pump([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1].kind, TUplinkQlpPackage::TimeOut);

    // An empty handler sends without waiting.
    sap.SendRequest(sap.CreateRequest(L"S"), {});
    EXPECT_TRUE(agent.peer.WaitForReceived(3));
}

TEST_F(SapManagerTest, UnregisteredRequestsCompleteAtOnceAndSendNothing) {
    AgentHarness agent(context, Silent());
    CSapManager& sap = agent.Sap();
    // The agent still has its connection and user agent here, so the flag alone must stop the
    // sending.
    sap.SetRegistered(false);
    sap.SendRequest(sap.CreateRequest(L"S"), Recorder());
    ASSERT_EQ(results.size(), 1u) << "before SendRequest returns";
    EXPECT_EQ(results[0].kind, TUplinkQlpPackage::Failed);
    // A response has no handler to tell, so it is dropped without notice. Building it still used
    // up I: 2.
    sap.SendResponse(sap.CreateRequest(L"IN"));

    AgentHarness offline(context, {}, false);
    offline.Sap().SetRegistered(true);  // registered, but no user agent
    offline.Sap().SendRequest(offline.Sap().CreateRequest(L"S"), Recorder());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].kind, TUplinkQlpPackage::Failed);

    sap.SetRegistered(true);
    sap.SendResponse(sap.CreateRequest(L"IN"));
    ASSERT_TRUE(agent.peer.WaitForReceived(1));
    // The numbers prove what was sent: the failed S had I: 1, the dropped IN I: 2, and the one
    // sent after registering I: 3.
    EXPECT_NE(agent.peer.Received()[0].find("\r\nI: 3\r\n"), std::string::npos) << "only the registered send went out";
}

TEST_F(SapManagerTest, ServerRequestsAreRaisedAndAnswered) {
    AgentHarness agent(context, Silent());
    std::vector<std::string> raised;
    agent.Sap().OnRequest.connect([&](const TDownlinkQlpPackage& p) {
        raised.push_back(zqsys::WideToUtf8(p.request->GetMethod()));
        // The answer is sent from inside the signal, so SendResponse must work while OnRequest is
        // still being raised.
        agent.Sap().SendResponse(CSapManager::CreateResponse(*p.request, 200, L"OK"));
    });
    ASSERT_TRUE(agent.Push(QlpTestPeer::Request("BN", 5, 1, "<events/>")));
    ASSERT_TRUE(AgentHarness::Pump([&] { return !raised.empty(); }));
    EXPECT_EQ(raised, std::vector<std::string>{"BN"});
    ASSERT_TRUE(agent.peer.WaitForReceived(1));
    // F holds the peer's address from the pushed request, not the user's.
    EXPECT_EQ(agent.peer.Received()[0], "QLP/4.0 200 OK\r\nF: 10086\r\nI: 5\r\nQ: 1 BN\r\n\r\n");
}

TEST_F(SapManagerTest, UnregisterCompletesOnceWhateverTheAnswer) {
    enum Ending { Ok, Unauthorized, TimeOut, Close };
    for (Ending ending : {Ok, Unauthorized, TimeOut, Close}) {
        SCOPED_TRACE(ending);
        AgentHarness agent(context, [ending](const std::string& m) {
            if (ending == Ok) return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 200, "OK")}};
            if (ending == Unauthorized) return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 401, "Unauthorized")}};
            // TimeOut and Close get no answer from the script. They are brought about below, by
            // moving the clock or by closing the connection.
            return QlpTestPeer::Reply{};
        });
        CSapManager& sap = agent.Sap();
        // The dialog stands at I: 9 and Q 2, so the unregistering request must go out with I: 9
        // and Q: 3, and the stored count must follow.
        sap.SetRegistrationDialog(9, 2);
        int completions = 0;
        sap.Unregister([&] { ++completions; });
        ASSERT_TRUE(agent.peer.WaitForReceived(1));
        EXPECT_EQ(agent.peer.Received()[0], "R " + kUri + " QLP/4.0\r\nF: " + kUri + "\r\nI: 9\r\nQ: 3 R\r\nX: 0\r\n\r\n");
        EXPECT_EQ(sap.GetRegistrationCSeq(), 3);
        if (ending == TimeOut) {
            AgentHarness::Pump([] { return false; }, 50);  // the write completes, starting the 90 s
            // Counted from the current time, because all four passes share one clock.
            clock.Set(clock.Now() + 91000);
        }
        if (ending == Close) agent.peer.CloseConnection();
        ASSERT_TRUE(AgentHarness::Pump([&] { return completions > 0; }));
        // Even a 401, a time-out or a lost connection leaves the user unregistered and the
        // completion called.
        EXPECT_FALSE(sap.IsRegistered());
        EXPECT_TRUE(agent.peer.WaitForClosed(1)) << "the connection is closed";
        // Leaves time for a second completion, which the answer and the closing of the connection
        // could otherwise each cause.
        AgentHarness::Pump([] { return false; }, 30);
        EXPECT_EQ(completions, 1);
    }

    // Not registered: the completion runs at once.
    AgentHarness offline(context, {}, false);
    int completions = 0;
    offline.Sap().Unregister([&] { ++completions; });
    // Checked without pumping, so a caller that is offline gets its completion before Unregister
    // returns.
    EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace zqbiz
