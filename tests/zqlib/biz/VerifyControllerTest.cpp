// The verification controller: demands caught by the response filter, the re-sent request with the typed code on
// a scripted peer, cancellation, refused codes and a connection closing while a demand waits. Every requester must
// complete exactly once.
#include "zqlib/biz/login/VerifyController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using zqprotocol::qlp::CQlpRequest;
using zqprotocol::qlp::CQlpResponse;
using zqprotocol::qlp::TUplinkQlpPackage;

// Held without a line break: the scripted peers splice it into a finished answer, and the
// algorithm and type expected in the events and in the re-sent A header come from it.
const char kDemandHead[] = "W: Verify algorithm=\"picc-ChineseFee\",type=\"GeneralPic\"";
const char kReason[] = "<results><reason text=\"please type the code\" tips=\"t1\" refer-url=\"http://r/\"/></results>";

// What a requester saw on completion. A package without a response is stored with status 0, so a
// failure or a time-out is told apart by its kind.
struct Outcome {
    int kind;
    int status;
};

class VerifyControllerTest : public ::testing::Test {
  protected:
    // Callbacks made here append to the same vector, so its size counts the completions of every
    // request in a test. They capture the fixture, and a second completion of the same request
    // shows up as an extra entry.
    zqprotocol::qlp::QlpResultCallback Requester() {
        return [this](const TUplinkQlpPackage& p) { outcomes.push_back({p.kind, p.response ? p.response->code : 0}); };
    }
    // Builds a received answer by hand, so the filter can be driven without a connection. With
    // withW set, the response carries the W header that makes a 420 or 421 a demand; without it
    // the same status is an ordinary answer.
    static TUplinkQlpPackage Answer(const std::wstring& method, int status, bool withW, const std::wstring& body = {}) {
        TUplinkQlpPackage p;
        p.kind = TUplinkQlpPackage::Receive;
        p.request = std::make_shared<CQlpRequest>(method, L"sip:1@x");
        p.response = std::make_shared<CQlpResponse>(status, L"R");
        if (withW) {
            p.response->AddHeader(
                new zqprotocol::qlp::CQlpWWWAuthenticateHeader(L"Verify algorithm=\"alg\",type=\"SmsPic\""));
        }
        p.response->body = body;
        return p;
    }

    std::vector<Outcome> outcomes;
    std::vector<TVerifyEventArgs> events;
};

// Both conditions have to meet: a 421 without the W header goes to the requester, and so does a
// 200 that has one. Methods M, S and R are treated alike. The checks follow the call directly, so
// the filter has to raise the event or deliver the answer before it returns.
TEST_F(VerifyControllerTest, TheFilterKeepsDemandsAndPassesEverythingElse) {
    const struct {
        const wchar_t* method;
        int status;
        bool withW;
        bool demand;      // raises the host event and withholds the answer
        int delivered;    // status the requester gets at once (0: none)
    } cases[] = {
        {L"M", 421, true, true, 0},      {L"S", 420, true, true, 0},      {L"R", 421, true, true, 0},
        {L"M", 421, false, false, 421},  {L"M", 494, false, false, 494},  {L"R", 494, false, false, 494},
        {L"M", 200, true, false, 200},
    };
    for (const auto& c : cases) {
        // A new controller for each row restarts the ids, which is why every demand in the table
        // can expect id 1.
        CVerifyController controller;
        outcomes.clear();
        events.clear();
        controller.OnVerify.connect([this](const TVerifyEventArgs& e) { events.push_back(e); });
        controller.OnResponseFilter(Answer(c.method, c.status, c.withW, L"<results><reason text=\"x\"/></results>"),
                                    Requester());
        EXPECT_EQ(events.size(), c.demand ? 1u : 0u) << c.status;
        EXPECT_EQ(outcomes.size(), c.delivered ? 1u : 0u) << c.status;
        // EXPECT_EQ does not stop the test, so the emptiness check keeps a failed row from
        // indexing an empty vector.
        if (c.delivered && !outcomes.empty()) {
            EXPECT_EQ(outcomes[0].status, c.delivered);
        }
        if (c.demand && !events.empty()) {
            EXPECT_EQ(events[0].id, 1);
            EXPECT_EQ(events[0].algorithm, L"alg");
            EXPECT_EQ(events[0].type, L"SmsPic");
            EXPECT_EQ(events[0].text, L"x");
            EXPECT_EQ(events[0].demanded420, c.status == 420 ? 1 : 0);
            EXPECT_TRUE(controller.HasPendingVerification(1));
        }
    }
    // Failures and time-outs pass straight through.
    CVerifyController controller;
    // The last row delivered its 200 into this vector; without clearing it the size check below
    // would count two.
    outcomes.clear();
    // Neither request nor response is filled in, so the filter has to decide by the kind before it
    // looks at a status.
    TUplinkQlpPackage timeOut;
    timeOut.kind = TUplinkQlpPackage::TimeOut;
    controller.OnResponseFilter(timeOut, Requester());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, TUplinkQlpPackage::TimeOut);
}

// Three answers pass through one controller: a 420 with all texts, a 494 that is no demand, and a
// 421 without a body. The 494 changes the record's text but raises no event, and the 421 must
// start from empty texts instead of showing "limit" or "t1".
TEST_F(VerifyControllerTest, EachDemandHasAFreshRecordAndA494UpdatesOnlyItsOwnTexts) {
    CVerifyController controller;
    controller.OnVerify.connect([this](const TVerifyEventArgs& e) { events.push_back(e); });
    // The size less one drops the terminating zero, which would otherwise end up inside the XML
    // body. Widening char by char works because the text is plain ASCII.
    controller.OnResponseFilter(Answer(L"S", 420, true, std::wstring(kReason, kReason + sizeof kReason - 1)),
                                Requester());
    controller.OnResponseFilter(Answer(L"M", 494, false, L"<results><reason text=\"limit\"/></results>"), Requester());
    EXPECT_EQ(controller.GetRecord().text, L"limit");
    controller.OnResponseFilter(Answer(L"M", 421, true), Requester());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].tips, L"t1");
    EXPECT_EQ(events[0].referUrl, L"http://r/");
    EXPECT_EQ(events[0].demanded420, 1);
    // The 494 in between took no id, so the second demand follows directly on 1.
    EXPECT_EQ(events[1].id, 2);
    EXPECT_EQ(events[1].text, L"");  // nothing carried over from the first demand
    EXPECT_EQ(events[1].demanded420, 0);
    ASSERT_EQ(outcomes.size(), 1u);  // the 494 reached its requester
    EXPECT_EQ(outcomes[0].status, 494);
}

// Nothing is connected to OnVerify here, yet the demand is still withheld under id 1. Cancel hands
// the original 421 to the requester as a received answer, not as a failure. The second Cancel and
// the later Input find no entry and must not complete the requester again.
TEST_F(VerifyControllerTest, CancelGivesTheDemandOnceAndForgetsTheId) {
    CVerifyController controller;
    controller.OnResponseFilter(Answer(L"M", 421, true), Requester());
    controller.Cancel(1);
    controller.Cancel(1);
    EXPECT_FALSE(controller.HasPendingVerification(1));
    EXPECT_FALSE(controller.Input(L"p", L"c", 1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, TUplinkQlpPackage::Receive);
    EXPECT_EQ(outcomes[0].status, 421);
    // Unknown ids do nothing.
    controller.Cancel(7);
    EXPECT_FALSE(controller.Input(L"p", L"c", 7));
    EXPECT_EQ(outcomes.size(), 1u);
}

// No connection is attached, so the first Input cannot send: it completes the requester with
// Failed and drops the id. The second Input returns false because the id is gone, and the count
// stays at one.
TEST_F(VerifyControllerTest, InputWithoutAConnectionFailsTheRequesterOnce) {
    CVerifyController controller;
    controller.OnResponseFilter(Answer(L"M", 421, true), Requester());
    EXPECT_FALSE(controller.Input(L"pic", L"1234", 1));
    EXPECT_FALSE(controller.Input(L"pic", L"1234", 1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, TUplinkQlpPackage::Failed);
    EXPECT_FALSE(controller.HasPendingVerification(1));
}

// Picture id and code are written between quotes in one header line, so a quote, a separator, a
// line break or a control character in either could change its structure. Such input is refused
// before anything is sent.
TEST_F(VerifyControllerTest, CodesThatWouldBreakTheHeaderAreNotSent) {
    CVerifyController controller;
    controller.OnResponseFilter(Answer(L"M", 421, true), Requester());
    const struct {
        const wchar_t* pic;
        const wchar_t* code;
    } cases[] = {{L"p", L"12\"34"}, {L"p", L"12,34"}, {L"p", L"12;34"}, {L"p", L"12\r\n34"},
                 {L"p\"q", L"1234"}, {L"p\x01", L"1234"}};
    // All rows use id 1, which works because a refusal leaves the demand pending and the requester
    // waiting. The user can type again, unlike after a failed send, which ends the demand.
    for (const auto& c : cases) EXPECT_FALSE(controller.Input(c.pic, c.code, 1)) << c.code;
    EXPECT_TRUE(controller.HasPendingVerification(1));
    EXPECT_TRUE(outcomes.empty());
}

// The context is a fixture member because the agents, local to the tests, are built on it and must
// be gone before it is. The clock is declared first, so it is constructed before the context and
// destroyed after it.
class VerifyOnConnectionTest : public VerifyControllerTest {
  protected:
    ManualQlpClock clock;
    CProcessContext context;
};

// Returns the whole line, name included, or an empty string. The head keeps the line break of its
// last header so that this header has an end to find, and the body is cut off so that its text
// cannot match. For "M x\r\nI: 5\r\n\r\n" and "I" the match is at 3, the copy starts at 5 and
// takes 9 - 3 - 2 = 4 characters, "I: 5". With a repeated name the first line wins.
std::string HeaderLine(const std::string& message, const std::string& name) {
    const std::string head = message.substr(0, message.find("\r\n\r\n") + 2);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    return head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
}

TEST_F(VerifyOnConnectionTest, TheTypedCodeTravelsInAVerifyHeaderAndTheFinalAnswerReachesTheRequesterOnce) {
    int answered = 0;
    AgentHarness agent(context, [&](const std::string& m) -> QlpTestPeer::Reply {
        const std::string a = HeaderLine(m, "A");
        std::string reply;
        if (a.empty() || a.find("response=\"0000\"") != std::string::npos) {
            // First the demand, and again for a wrong code.
            reply = QlpTestPeer::Answer(m, 421, "Verify");
            // Inserting in front of the blank line makes the new header the last one: "Q: 1
            // M\r\n\r\n" becomes "Q: 1 M\r\nW: Verify ...\r\n\r\n". The line break that followed Q
            // now ends W.
            reply.insert(reply.find("\r\n\r\n"), std::string("\r\n") + kDemandHead);
        } else {
            reply = QlpTestPeer::Answer(m, 200, "OK");
        }
        ++answered;
        return {{reply}};
    });
    CVerifyController& controller = agent.Manager().GetVerifyController();
    // Input re-sends the withheld request over this connection, so it has to be attached before a
    // code is entered.
    controller.AttachConnection(agent.Sap().GetUserAgent()->GetConnection());
    // Connected once the agent is up, so the sign-on's demand is not in events and the first entry
    // belongs to the M request below.
    controller.OnVerify.connect([this](const TVerifyEventArgs& e) { events.push_back(e); });
    EXPECT_EQ(controller.NextId(), 1);  // the sign-on's demand took the first id

    auto request = agent.Sap().CreateRequest(L"M");
    agent.Sap().SendRequest(request, Requester());
    ASSERT_TRUE(agent.Pump([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].id, 2);
    EXPECT_EQ(events[0].algorithm, L"picc-ChineseFee");
    EXPECT_EQ(events[0].type, L"GeneralPic");
    EXPECT_TRUE(outcomes.empty());

    // A wrong code brings a new demand under a new id; the requester still waits.
    ASSERT_TRUE(controller.Input(L"pic-1", L"0000", 2));
    // The peer answers the re-sent request with 421 again. That answer passes the same filter, so
    // it becomes a new demand instead of reaching the requester, and id 2 is spent.
    ASSERT_TRUE(agent.Pump([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].id, 3);
    EXPECT_FALSE(controller.HasPendingVerification(2));
    EXPECT_TRUE(outcomes.empty());

    // Blanks and quotes around the picture id are stripped, giving chid="pic-2" below. A quote
    // inside the id is refused, as the table of bad codes shows.
    ASSERT_TRUE(controller.Input(L" \"pic-2\" ", L"8x7Y", 3));
    ASSERT_TRUE(agent.Pump([&] { return !outcomes.empty(); }));
    // The condition is never true, so this just keeps the agent running for a while; a second
    // completion would arrive here and fail the count below.
    agent.Pump([] { return false; }, 50);
    const std::vector<std::string> received = agent.peer.Received();
    // The original request, the one with the wrong code and the one with the right code.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(HeaderLine(received[1], "A"),
              "A: Verify algorithm=\"picc-ChineseFee\",response=\"0000\",chid=\"pic-1\",type=\"GeneralPic\"");
    EXPECT_EQ(HeaderLine(received[2], "A"),
              "A: Verify algorithm=\"picc-ChineseFee\",response=\"8x7Y\",chid=\"pic-2\",type=\"GeneralPic\"");
    // The same request goes again: same Call-ID and CSeq.
    EXPECT_EQ(HeaderLine(received[2], "I"), HeaderLine(received[0], "I"));
    EXPECT_EQ(HeaderLine(received[2], "Q"), HeaderLine(received[0], "Q"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, 200);
    EXPECT_FALSE(controller.HasPendingVerification(3));
}

TEST_F(VerifyOnConnectionTest, ASecondRoundReplacesTheCodeBesideTheDigestHeader) {
    // A REGISTER's Digest header comes first; a mistyped code must not stay in front of the corrected one.
    AgentHarness agent(context, [&](const std::string& m) -> QlpTestPeer::Reply {
        std::string reply;
        // Searches the whole message, because HeaderLine returns the first A header and in this
        // test that is the Digest one.
        if (m.find("response=\"8x7Y\"") == std::string::npos) {
            reply = QlpTestPeer::Answer(m, 421, "Verify");
            reply.insert(reply.find("\r\n\r\n"), std::string("\r\n") + kDemandHead);
        } else {
            reply = QlpTestPeer::Answer(m, 200, "OK");
        }
        return {{reply}};
    });
    CVerifyController& controller = agent.Manager().GetVerifyController();
    controller.AttachConnection(agent.Sap().GetUserAgent()->GetConnection());
    controller.OnVerify.connect([this](const TVerifyEventArgs& e) { events.push_back(e); });

    auto request = agent.Sap().CreateRequest(L"R");
    // Its own response value is d1, so it matches neither of the two typed codes that are searched
    // for.
    request->AddHeader(new zqprotocol::qlp::CQlpAuthorizationHeader(L"Digest algorithm=\"SHA1-sess\",response=\"d1\""));
    agent.Sap().SendRequest(request, Requester());
    ASSERT_TRUE(agent.Pump([&] { return events.size() == 1; }));
    ASSERT_TRUE(controller.Input(L"pic-1", L"0000", events[0].id));
    ASSERT_TRUE(agent.Pump([&] { return events.size() == 2; }));
    ASSERT_TRUE(controller.Input(L"pic-2", L"8x7Y", events[1].id));
    ASSERT_TRUE(agent.Pump([&] { return !outcomes.empty(); }));

    const std::vector<std::string> received = agent.peer.Received();
    ASSERT_EQ(received.size(), 3u);
    const std::string& last = received[2];
    size_t verifyHeaders = 0;
    // The leading line break ties the match to the start of a header line. One Verify header must
    // remain: if the second round appended instead of replacing, the count would be 2.
    for (size_t at = last.find("\r\nA: Verify"); at != std::string::npos; at = last.find("\r\nA: Verify", at + 1)) {
        ++verifyHeaders;
    }
    EXPECT_EQ(verifyHeaders, 1u);
    EXPECT_NE(last.find("A: Digest algorithm=\"SHA1-sess\",response=\"d1\""), std::string::npos);
    EXPECT_EQ(last.find("response=\"0000\""), std::string::npos);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, 200);
}

// The peer meets every request with a demand, so no final answer can ever arrive and the closing
// connection is the one thing that can release the requester.
TEST_F(VerifyOnConnectionTest, AConnectionClosingWhileADemandWaitsFailsItsRequesterOnce) {
    AgentHarness agent(context, [](const std::string& m) {
        std::string reply = QlpTestPeer::Answer(m, 421, "Verify");
        reply.insert(reply.find("\r\n\r\n"), std::string("\r\n") + kDemandHead);
        return QlpTestPeer::Reply{{reply}};
    });
    CVerifyController& controller = agent.Manager().GetVerifyController();
    controller.AttachConnection(agent.Sap().GetUserAgent()->GetConnection());
    controller.OnVerify.connect([this](const TVerifyEventArgs& e) { events.push_back(e); });
    agent.Sap().SendRequest(agent.Sap().CreateRequest(L"S"), Requester());
    ASSERT_TRUE(agent.Pump([&] { return events.size() == 1; }));
    agent.peer.CloseConnection();
    ASSERT_TRUE(agent.Pump([&] { return !outcomes.empty(); }));
    // Runs on after the first completion, so that a second failure from the same close would be
    // noticed.
    agent.Pump([] { return false; }, 50);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, TUplinkQlpPackage::Failed);
    EXPECT_FALSE(controller.HasPendingVerification(1));
    controller.Cancel(1);
    EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
}  // namespace zqbiz
