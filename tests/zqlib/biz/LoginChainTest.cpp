// The sign-in chain against scripted peers: navigation and sign-on over HTTPS (the test CA), the main connection
// against a scripted QLP peer, the fake QLP clock. Each test checks the (old, new, reason, code) sequence the host
// is told, and that nothing reports twice.
#include <gtest/gtest.h>
#include <qwininet.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualDeadlineClock.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/QlpHeaders.h"
#include "tests/support/QlpTunnelPeer.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/network/NetworkMonitor.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::kEventWait;
using quillo::test::kEventWaitMs;
using quillo::test::ManualDeadlineClock;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using quillo::test::QlpTunnelPeer;
using quillo::test::TestTls;
using State = std::array<int32_t, 4>;  // old, new, reason, code

const char kFirstStage[] = "e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4";
// Serve sends this body for every sign-on answered with 200. The tests read its values back:
// user-id becomes the account's internalId and names the user's data files, and c becomes the main
// credential and the tunnel's cookie, so a change here has to be carried into those checks.
const char kSignedOn[] =
    "<results><user uri=\"sip:916098834@qlp.example.cn;p=5166\" mobile-no=\"13800000001\" user-id=\"288651234\">"
    "<credentials kernel=\"k-1\"><credential domain=\"quillo.test\" c=\"main+c\"/></credentials></user></results>";

std::string Header(const std::string& message, const std::string& name) {
    return quillo::test::QlpHeaderValue(message, name);
}

// Where nothing listens.
const char kClosedAddress[] = "127.0.0.1:1";

// Searching backwards from position 0 can match only at the start, so the rest of a long message
// is not scanned. An empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The rows the chain reaches that are still shells, recording their calls.
class RecordingHistory : public CHistoryManager {
  public:
    using CHistoryManager::CHistoryManager;
    bool Initialize() override {
        ++initialized;
        return true;
    }
    int initialized = 0;
};
class RecordingCapabilities : public CCapabilityManager {
  public:
    using CCapabilityManager::CCapabilityManager;
    bool LoadCache() override { return cached; }
    void SaveCache() override { ++saved; }
    bool cached = false;
    int saved = 0;
};

// Blocks the server's thread until released: an answer that arrives after the test did something.
class Gate {
  public:
    // The waiter is counted before it blocks, so HasWaiter tells a test that a request has really
    // arrived. The count is not lowered on leaving: it stays above zero after Open until Reset.
    // The wait is bounded by kEventWait, so a gate that nobody opens cannot hold a thread forever.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        // The predicate is tested before sleeping, so a thread that arrives after Open passes
        // straight through, and a spurious wake-up does not release anyone.
        m_changed.wait_for(lock, kEventWait, [&] { return m_open; });
    }
    bool HasWaiter() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting > 0;
    }
    // Closes the gate for another round. The waiter count has to go back to zero too, or HasWaiter
    // would answer true for the previous round's request before the new one has arrived.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_waiting = 0;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// Serve answers HTTP requests and Answer answers QLP messages, both away from the test's own code,
// and both read the fixture's members on each call. A test therefore sets addresses, statuses and
// gates before Logon, then pumps and compares the recorded states.
class LoginChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The client has to know the test CA before its first HTTPS exchange, because the server
        // presents a certificate from TestTls.
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        TDeploymentSettings deployment;
        deployment.domain = L"quillo.test";
        deployment.ssiDomains = L"quillo.test;www.quillo.test;im.quillo.test";
        SetDeploymentSettings(deployment);
        // Navigation is the one address configured up front. The sign-on, proxy and tunnel
        // addresses reach the agent through the navigation reply that Serve builds.
        Global().appSettings.navigatorUrl = zqsys::Utf8ToWide(server.Url("/nav"));
        server.SetHandler([this](const HttpRecordedRequest& request) { return Serve(request); });
    }
    void TearDown() override {
        // The gate opens first so that a thread still held in Serve or Answer can finish. Then the
        // agent goes, whose peer callback uses this fixture, and last the process-wide settings
        // are put back for the next test.
        gate.Open();
        agent.reset();
        WinInetSetExtraCaFile("");
        SetDeploymentSettings(TDeploymentSettings());
        zqsys::http::SetHttpSettings(zqsys::http::THttpSettings());
    }

    CGlobalConfiguration& Global() { return context.GetGlobalConfiguration(); }
    // Valid only between MakeAgent and agent.reset(), since agent is null otherwise.
    CLoginManager& Login() { return agent->Manager().GetLoginManager(); }

    // The navigation names the peer (or the tunnel) and the sign-on address; the sign-on answers by ssiStatus.
    HttpScriptedReply Serve(const HttpRecordedRequest& request) {
        HttpScriptedReply reply;
        if (StartsWith(request.target, "/nav")) {
            // The wait comes before the body is built, so the reply carries the addresses as they
            // stand when the gate opens.
            if (navGate) gate.Wait();
            reply = HttpScriptedReply::Body("<config><servers version=\"1\"><qlp-proxy>" + qlpAddress +
                                            "</qlp-proxy><qlp-ssl-proxy>" + sslAddress +
                                            "</qlp-ssl-proxy><http-tunnel>" + tunnelUrl +
                                            "</http-tunnel><ssi-app-sign-in-v2>" + server.Url("/ssi") +
                                            "</ssi-app-sign-in-v2></servers></config>");
        } else {
            // Sign-ons are numbered from 1 and the list is indexed from 0; those past the end of
            // the list get 200. With {430, 430}, serials 1 and 2 read entries 0 and 1, and serial
            // 3 succeeds.
            const int serial = ++signOns;
            if (ssiGate) gate.Wait();
            // Only serial 1 is held, so the retry, serial 2, is answered at once although the gate
            // is still closed.
            if (serial == 1 && timeOutFirstSignOn) gate.Wait();  // never answered in time
            const int status = serial <= static_cast<int>(ssiStatus.size()) ? ssiStatus[serial - 1] : 200;
            reply = HttpScriptedReply::Body(status == 200 ? kSignedOn : "<results/>");
            reply.status = status;
            reply.reason = status == 200 ? "OK" : "Error";
        }
        reply.headers.emplace_back("Content-Type", "text/xml");
        return reply;
    }

    // A peer that registers at once (X: 600) and answers everything with 200; registerGate holds the REGISTER.
    QlpTestPeer::Reply Answer(const std::string& m) {
        // An R with neither X nor N is taken as a new registration. A deregistration carries X: 0,
        // so it skips the gate and gets the plain 200 without a lifetime.
        if (StartsWith(m, "R ") && Header(m, "X").empty() && Header(m, "N").empty()) {
            if (registerGate) gate.Wait();
            std::string answer = QlpTestPeer::Answer(m, 200, "OK");
            // The insertion point is the end of the last header line, just before the blank line,
            // so the new line becomes the last header and the blank line still ends the block.
            answer.insert(answer.find("\r\n\r\n"), "\r\nX: 600");
            return {{answer}};
        }
        // All requests so far minus the sign-ons leaves the navigations, counted at the moment the
        // subscription arrives. In the cached start this is 1 - 0 = 1; counting later could not
        // show which came first.
        if (StartsWith(m, "SUB ")) navRequestsAtSubscription = static_cast<int>(server.Requests().size()) - signOns;
        return {{QlpTestPeer::Answer(m, 200, "OK")}};
    }

    // An agent that knows only its account: sid, first-stage digest, nothing cached.
    void MakeAgent() {
        agent = std::make_unique<AgentHarness>(context, [this](const std::string& m) { return Answer(m); }, false);
        // The CONNECT reply is scripted before the peer starts, so that the first connection
        // already finds it.
        if (peerAsProxy) agent->peer.SetProxyReply({"HTTP/1.1 200 Connection established\r\n\r\n"});
        agent->peer.Start();
        // The port is read after the start. A test that wants another address must overwrite
        // qlpAddress after MakeAgent, because this line sets it each time.
        qlpAddress = "127.0.0.1:" + std::to_string(agent->peer.Port());
        CAccountManager& manager = agent->Manager();
        contacts = &manager.GetContactManager();
        contactsOffline = 0;
        // Counts signals, not contacts. Assigning the scoped connection drops the link to an
        // earlier agent, which lets tests call MakeAgent in a loop with the count starting from
        // zero.
        contactsLink = contacts->OnContactsInfoChanged.connect([this](const ContactInfoChanges&) { ++contactsOffline; });
        auto historyFake = std::make_unique<RecordingHistory>(agent->id, agent->session.get());
        // The plain pointer is taken before ownership moves to the manager. It serves for reading
        // the counters and dangles once the agent is reset.
        history = historyFake.get();
        manager.SetHistoryManager(std::move(historyFake));
        auto capabilitiesFake = std::make_unique<RecordingCapabilities>(agent->id, agent->session.get());
        capabilities = capabilitiesFake.get();
        manager.SetCapabilityManager(std::move(capabilitiesFake));
        manager.GetUserManager().GetImpl()->user = std::make_shared<CUser>();
        // internalId and uri stay empty, which forces the full chain of navigation and sign-on.
        // The cached-start test fills both in to skip these steps.
        AccountRecord record;
        record.id = AgentHarness::kSid;
        record.idType = 1;
        record.password = zqsys::Utf8ToWide(kFirstStage);
        record.presence = 400;
        Login().SetAccount(record);
        stateLink = Login().OnLoginStateChanged.connect([this](const TLogonStatusChangedArgs& a) {
            // The event is recorded before onState runs, because the handler may call Logon,
            // LogonCancel or Logout and cause further events. Those then land behind the one that
            // triggered them, for example {0, 2, 0, 0} followed by {2, 0, 8, 0}.
            states.push_back({a.oldState, a.newState, a.reason, a.code});
            if (onState) onState(a);
        });
    }

    // Pumps until done holds, as long as it takes: a chain makes several TLS exchanges on a loaded machine.
    static bool Until(const std::function<bool()>& done) { return AgentHarness::Pump(done, kEventWaitMs); }
    // Pumps until the state sequence has count entries, then a little longer so that extra events would show.
    bool WaitForStates(size_t count) {
        // count is the total length of states, not the number of new entries. More entries than
        // count also pass here, so callers compare the whole sequence or its size afterwards.
        const bool reached = Until([&] { return states.size() >= count; });
        AgentHarness::Pump([] { return false; }, 50);
        return reached;
    }
    bool SignIn() {
        // Counting from the present length lets this work with earlier events still in the list. A
        // successful sign-in adds two entries, and the last must be the move from 2 to 4 without
        // reason or code.
        const size_t before = states.size();
        Login().Logon();
        const bool signedIn = WaitForStates(before + 2) && states.back() == State{2, 4, 0, 0};
        if (!signedIn) {
            for (const State& s : states) ADD_FAILURE() << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
        }
        return signedIn;
    }
    std::vector<std::string> Received(const std::string& prefix) {
        std::vector<std::string> out;
        // A snapshot of what the peer has got so far, with no waiting. A test that expects a
        // message waits for it first; one that expects none pumps for a while first.
        for (const auto& m : agent->peer.Received()) {
            if (StartsWith(m, prefix)) out.push_back(m);
        }
        return out;
    }

    // The clock and the context are declared ahead of the agent, which is built on the context.
    // Members are destroyed in reverse order, so both outlive it.
    ManualQlpClock clock;
    CProcessContext context;
    HttpTestServer server{{}, TestTls::Get().ServerContext()};
    std::unique_ptr<AgentHarness> agent;
    CContactManager* contacts = nullptr;
    boost::signals2::scoped_connection contactsLink;
    int contactsOffline = 0;
    // A contact of the list that is online, so that going offline shows.
    void AddOnlineContact() {
        auto contact = std::make_shared<CContact>();
        contact->SetUri(std::wstring(L"sip:5550001@qlp.example.cn"));
        contact->SetUserId(L"5550001");
        contact->SetKind(CContact::KindBuddy);
        contact->SetBasicPresence(400);
        contacts->GetCollection().AddContact(contact);
    }
    bool ContactsInfoCached() {
        // The file is looked up under the current user's id, so the answer is about the signed-on
        // user only after the sign-on has set that id.
        const std::wstring& userId = agent->Manager().GetUserManager().GetUser()->GetUserId();
        return !LoadUserDataFile(userId, UserFileContactsInfo).empty();
    }
    // Both fakes are owned by the agent's manager.
    RecordingHistory* history = nullptr;
    RecordingCapabilities* capabilities = nullptr;
    boost::signals2::scoped_connection stateLink;
    std::function<void(const TLogonStatusChangedArgs&)> onState;
    std::vector<State> states;

    // Serve copies these into each navigation reply; an empty tunnelUrl gives an empty http-tunnel
    // element.
    std::string qlpAddress, tunnelUrl;
    // Points at a closed port by default, so a sign-in cannot succeed through this address unless
    // a test replaces it.
    std::string sslAddress = kClosedAddress;
    std::vector<int> ssiStatus;
    // Atomic because Serve counts while the test reads. MakeAgent does not reset it, so a test
    // that uses ssiStatus with several agents has to set it back to 0 itself.
    std::atomic<int> signOns{0};
    // -1 means that no subscription has arrived yet, which keeps it apart from a subscription that
    // came before any navigation.
    std::atomic<int> navRequestsAtSubscription{-1};
    bool timeOutFirstSignOn = false;
    Gate gate;
    bool navGate = false, ssiGate = false, registerGate = false;
    bool peerAsProxy = false;  // the peer first plays an HTTP proxy's CONNECT
};

TEST_F(LoginChainTest, ASignInOverTcpReachesState4ThenSubscribes) {
    MakeAgent();
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}}));
    // The registration is the first message and the subscription the second. State 4 is reported
    // without waiting for the subscription to reach the peer, so the test waits before looking for
    // it.
    ASSERT_TRUE(agent->peer.WaitForReceived(2));
    const auto subscriptions = Received("SUB ");
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(Header(subscriptions[0], "N"), "PresenceV4");
    EXPECT_EQ(server.Requests().size(), 2u);  // navigation, sign-on
    EXPECT_EQ(Login().GetAccount().internalId, L"288651234");
    EXPECT_EQ(Login().GetMainCredential(), L"main+c");
    EXPECT_EQ(history->initialized, 1);
    EXPECT_TRUE(agent->Sap().IsRegistered());
    // A second Logon while signed in does nothing.
    Login().Logon();
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(LoginChainTest, TheProxyAndTheTunnelCarryTheSignInToo) {
    for (bool tunnel : {false, true}) {
        SCOPED_TRACE(tunnel ? "tunnel" : "CONNECT proxy");
        states.clear();
        // The tunnel peer lives for one round only, and the agent is reset at the end of the
        // round, before this object is destroyed.
        QlpTunnelPeer tunnelPeer([this](const std::string& m) { return Answer(m).writes; });
        peerAsProxy = !tunnel;
        MakeAgent();
        if (tunnel) {
            Global().appSettings.Debug_ConnectionType = L"http";
            tunnelUrl = tunnelPeer.Url();
        } else {
            // The .invalid domain is reserved and never resolves, so the sign-in works only if the
            // name is handed to the proxy. The agent's own peer plays that proxy and then speaks
            // QLP on the same connection.
            sslAddress = "qlp.invalid:1";
            Global().userConfig.proxy.mode = 2;
            Global().userConfig.proxy.server = L"127.0.0.1";
            Global().userConfig.proxy.port = agent->peer.Port();
        }
        Login().Logon();
        // The tunnel announces itself 2 s after its start.
        ASSERT_TRUE(AgentHarness::Pump([&] {
            // The clock counts milliseconds and moves 100 per pass, so 20 passes make up the 2 s.
            if (tunnel && server.Requests().size() >= 2) clock.Set(clock.Now() + 100);
            return states.size() >= 2;
        }, kEventWaitMs));
        EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}}));
        EXPECT_EQ(agent->Sap().GetConnectionType(), tunnel ? 3 : 2);
        if (tunnel) {
            ASSERT_GE(tunnelPeer.PostCount(), 1u);
            // The cookie holds the credential from the sign-on reply, which shows that the sign-on
            // result reached the tunnel.
            EXPECT_EQ(tunnelPeer.Posts()[0].http.Header("Cookie"), "ssic=main+c");
        } else {
            EXPECT_TRUE(StartsWith(agent->peer.ConnectRequest(), "CONNECT qlp.invalid:1 HTTP/1.1\r\n"));
        }
        agent.reset();
        // These settings belong to the fixture and its context, not to the agent, so they would
        // carry over into the next round.
        Global().appSettings.Debug_ConnectionType.clear();
        Global().userConfig.proxy = {};
        tunnelUrl.clear();
        sslAddress = kClosedAddress;
        peerAsProxy = false;
    }
}

TEST_F(LoginChainTest, FailuresEndTheSignInWithReason16AndTheirCode) {
    // For a failed sign-on the code is 10011000 plus the HTTP status of the last attempt: {500,
    // 503} makes two sign-ons and ends with 10011503. In the transport case the list is empty, so
    // the sign-on succeeds and the failure comes from connecting.
    struct Case {
        const char* name;
        std::vector<int> ssi;
        bool noTransport;
        int32_t code;
        int signOns;
    } cases[] = {
        {"sign-on 401 fails at once", {401}, false, 10011401, 1},
        {"sign-on 404 fails at once", {404}, false, 10011404, 1},
        {"sign-on 500 is retried once", {500, 503}, false, 10011503, 2},
        {"every transport fails", {}, true, 10032001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        signOns = 0;
        ssiStatus = c.ssi;
        MakeAgent();
        if (c.noTransport) qlpAddress = "127.0.0.1";  // no port: -7 for both attempts
        Login().Logon();
        ASSERT_TRUE(WaitForStates(2));
        EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 0, 16, c.code}}));
        EXPECT_EQ(signOns, c.signOns);
        // None of the cases gets as far as sending a QLP message.
        EXPECT_TRUE(agent->peer.Received().empty());
        agent.reset();
    }
}

// The first sign-on is held by the server until the deadline clock passes its exchange's deadline.
TEST_F(LoginChainTest, ATimedOutSignOnIsRetried) {
    ManualDeadlineClock deadlines;
    timeOutFirstSignOn = true;
    MakeAgent();
    Login().Logon();
    // The request must be in flight before the clock moves. Advancing earlier would also shift the
    // time its deadline is counted from, and nothing would expire.
    ASSERT_TRUE(Until([&] { return gate.HasWaiter(); }));
    deadlines.Advance(zqsys::http::GetHttpSettings().exchangeDeadline + std::chrono::seconds(1));
    ASSERT_TRUE(WaitForStates(2));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}}));
    EXPECT_EQ(signOns, 2);
}

TEST_F(LoginChainTest, AfterSixtySecondsAFailureIsNotRetried) {
    // A retry would receive the 200 and sign in, so code 10011500 with a single sign-on proves
    // that none was made.
    ssiStatus = {500, 200};
    ssiGate = true;
    MakeAgent();
    Login().Logon();
    ASSERT_TRUE(Until([&] { return gate.HasWaiter(); }));
    // The time passes while the first answer is held, so the 500 is handled when more than 60 s
    // have gone by.
    clock.Set(61'000);
    gate.Open();
    ASSERT_TRUE(WaitForStates(2));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 0, 16, 10011500}}));
    EXPECT_EQ(signOns, 1);
}

TEST_F(LoginChainTest, A430StartsAfreshWithoutTheCaches) {
    // Two refusals and one success make three sign-ons, while only two navigations are expected.
    // So one 430 is met by repeating the sign-on alone and the other by starting over from
    // navigation.
    ssiStatus = {430, 430};
    MakeAgent();
    AccountRecord record = Login().GetAccount();
    // This is the user-id that the sign-on reply returns, so the contacts file saved below belongs
    // to the account being signed on.
    record.internalId = L"288651234";
    Login().SetAccount(record);
    SaveUserDataFile(L"288651234", UserFileContacts, L"<contacts/>");
    ASSERT_FALSE(LoadUserDataFile(L"288651234", UserFileContacts).empty());
    // Only the address is kept for the comparison at the end; it must not be dereferenced after
    // the sign-in, which replaces the user.
    const CUser* before = agent->Manager().GetUserManager().GetUser().get();
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}}));  // no event for the fresh start
    EXPECT_EQ(signOns, 3);
    int navigations = 0;
    for (const auto& r : server.Requests()) navigations += StartsWith(r.target, "/nav") ? 1 : 0;
    EXPECT_EQ(navigations, 2);
    EXPECT_TRUE(LoadUserDataFile(L"288651234", UserFileContacts).empty());
    EXPECT_NE(agent->Manager().GetUserManager().GetUser().get(), before);
}

TEST_F(LoginChainTest, ACachedStartSkipsNavigationAndSignOnAndFetchesTheNavigationAfterwards) {
    MakeAgent();
    tunnelUrl = "https://tunnel.invalid/ht";
    CServersConfiguration& servers = agent->Manager().GetConfigurationManager().GetSet().servers;
    // The cached addresses equal those Serve will hand out, so the navigation fetched afterwards
    // changes neither of them.
    servers.SetAt(CServersConfiguration::QlpProxy, zqsys::Utf8ToWide(qlpAddress));
    servers.SetAt(CServersConfiguration::HttpTunnel, zqsys::Utf8ToWide(tunnelUrl));
    AccountRecord record = Login().GetAccount();
    record.internalId = AgentHarness::kUserId;
    record.uri = AgentHarness::kUri;
    Login().SetAccount(record);
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(signOns, 0);
    // The sign-in is reported before the subscription reaches the peer, so the test waits for the
    // value to leave -1.
    ASSERT_TRUE(Until([&] { return navRequestsAtSubscription >= 0; }));
    EXPECT_EQ(navRequestsAtSubscription, 1);  // the navigation came before the subscription
}

TEST_F(LoginChainTest, LoadUserCacheAnswersByTheRememberedAccountAndTheCaches) {
    MakeAgent();
    AccountRecord remembered = Login().GetAccount();
    remembered.internalId = AgentHarness::kUserId;
    remembered.remeberPassword = true;
    Login().SetAccount(remembered);
    EXPECT_EQ(Login().LoadUserCache(), 2);  // not remembered
    ASSERT_TRUE(context.GetAccounts().Remember(remembered));
    AccountRecord other = remembered;
    // The account is now among the remembered ones but its password differs, which gives 1 where
    // an unknown account gave 2.
    other.password = L"00";
    Login().SetAccount(other);
    EXPECT_EQ(Login().LoadUserCache(), 1);
    Login().SetAccount(remembered);
    EXPECT_EQ(Login().LoadUserCache(), 2);  // no cached navigation
    // The user has the remembered id even though the call answered 2, so that answer does not mean
    // that nothing was loaded.
    EXPECT_EQ(agent->Manager().GetUserManager().GetUser()->GetUserId(), AgentHarness::kUserId);
}

TEST_F(LoginChainTest, LogonCancelInEachStepEndsItAndItsLateResultIsDropped) {
    struct Case {
        const char* name;
        bool nav, ssi, connect, reg;
    } cases[] = {
        {"navigation", true, false, false, false},
        {"sign-on", false, true, false, false},
        {"tunnel connect", false, false, true, false},
        {"registration", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        // The previous round left the gate open; without closing it the held step would run
        // through before the cancel.
        gate.Reset();
        navGate = c.nav;
        ssiGate = c.ssi;
        registerGate = c.reg;
        QlpTunnelPeer tunnelPeer([this](const std::string& m) { return Answer(m).writes; });
        MakeAgent();
        if (c.connect) {
            Global().appSettings.Debug_ConnectionType = L"http";
            tunnelUrl = tunnelPeer.Url();
            Login().Logon();
            // This step has no gate. The fake clock stands still, so the tunnel cannot announce
            // itself, and a non-empty steps list shows that connecting has begun.
            ASSERT_TRUE(Until([&] { return !agent->Sap().GetImpl()->steps.empty(); }));
        } else {
            Login().Logon();
            ASSERT_TRUE(Until([&] { return gate.HasWaiter(); }));
        }
        Login().LogonCancel();
        // Compared without pumping: LogonCancel reports the end of the sign-in before it returns.
        EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 0, 8, 0}}));
        gate.Open();
        // Three seconds exceed the tunnel's 2 s start, so a late connect gets its chance to show
        // up, just as the opened gate lets the held reply through.
        clock.Set(clock.Now() + 3000);
        AgentHarness::Pump([] { return false; }, 300);
        EXPECT_EQ(states.size(), 2u);
        EXPECT_FALSE(agent->Sap().IsRegistered());
        EXPECT_TRUE(Received("SUB ").empty());
        if (c.reg) {
            // The late 200 is undone.
            ASSERT_TRUE(agent->peer.WaitForReceived(2));
            // The peer granted the registration after the cancel, so the agent has to send a
            // second message with X: 0 to give it back.
            EXPECT_EQ(Header(agent->peer.Received()[1], "X"), "0");
        }
        Login().LogonCancel();  // outside state 2: nothing
        EXPECT_EQ(states.size(), 2u);
        agent.reset();
        Global().appSettings.Debug_ConnectionType.clear();
        tunnelUrl.clear();
        navGate = ssiGate = registerGate = false;
    }
}

TEST_F(LoginChainTest, TheServiceEndingTheRegistrationTakesTheUserOfflineWithItsReason) {
    const struct {
        const char* type;
        int32_t reason;
    } cases[] = {{"deregistered", 2}, {"unsubscribed", 4}, {"other", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        states.clear();
        MakeAgent();
        ASSERT_TRUE(SignIn());
        AddOnlineContact();
        const std::string body = std::string("<events><event type=\"") + c.type + "\"/></events>";
        std::string notice = QlpTestPeer::Request("BN", 90, 1, body);
        // The header goes right behind the start line. The body is untouched, so any length
        // already written for it still holds.
        notice.insert(notice.find("\r\n") + 2, "N: registration\r\n");
        ASSERT_TRUE(agent->Push(notice));
        ASSERT_TRUE(WaitForStates(3));
        EXPECT_EQ(states.back(), (State{4, 0, c.reason, 0}));
        EXPECT_EQ(states.size(), 3u);
        // The single online contact gives one signal; a second would mean that going offline was
        // handled twice.
        EXPECT_EQ(contactsOffline, 1);
        EXPECT_EQ(capabilities->saved, 1);
        EXPECT_FALSE(agent->Sap().IsRegistered());
        agent.reset();
    }
}

TEST_F(LoginChainTest, LosingTheConnectionOrTheNetworkInState4GivesState16AndAFreshLogonWorks) {
    for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "connection");
        states.clear();
        MakeAgent();
        ASSERT_TRUE(SignIn());
        AddOnlineContact();
        if (network) {
            // The signal is raised on another thread, and join makes sure the call has returned
            // before the test pumps for its effect.
            std::thread([] { zqsys::network::CNetworkMonitor::NetworkChanged()(false); }).join();
        } else {
            agent->peer.CloseConnection();
        }
        ASSERT_TRUE(WaitForStates(3));
        EXPECT_EQ(states.back(), (State{4, 16, 1, 0}));
        EXPECT_EQ(states.size(), 3u);
        EXPECT_EQ(agent->Sap().GetImpl()->heartbeatTimer, 0u);
        EXPECT_EQ(contactsOffline, 1);
        // From 16 a new sign-in starts with empty credentials.
        Login().Logon();
        // Checked before any pumping, so the new sign-on's reply has not been handled yet and
        // credentials left from the lost session would show.
        EXPECT_TRUE(Login().GetCredentials().empty());
        // Three events from the first session and its loss, plus two from the new sign-in.
        ASSERT_TRUE(WaitForStates(5));
        EXPECT_EQ(states.back(), (State{2, 4, 0, 0}));
        agent.reset();
    }
}

TEST_F(LoginChainTest, LogoutDeregistersAndReportsState8Then0) {
    MakeAgent();
    ASSERT_TRUE(SignIn());
    // Makes sure the file is not there beforehand, so that finding it later can be put down to the
    // logout.
    ASSERT_FALSE(ContactsInfoCached());
    Login().Logout();
    ASSERT_TRUE(WaitForStates(4));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}, {4, 8, 0, 0}, {8, 0, 0, 0}}));
    std::string deregistration;
    // The first registration is also an R but has no X header, so only the message with X: 0 is
    // taken.
    for (const auto& m : Received("R ")) {
        if (Header(m, "X") == "0") deregistration = m;
    }
    EXPECT_FALSE(deregistration.empty());
    EXPECT_TRUE(ContactsInfoCached());
    EXPECT_FALSE(agent->Sap().IsRegistered());
}

TEST_F(LoginChainTest, StateHandlersMayCancelSignOutOrSignInAgain) {
    MakeAgent();
    // Cancelled from the handler of state 2: nothing is fetched.
    onState = [this](const TLogonStatusChangedArgs& a) {
        if (a.newState == 2) Login().LogonCancel();
    };
    Login().Logon();
    ASSERT_TRUE(WaitForStates(2));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 0, 8, 0}}));
    EXPECT_TRUE(server.Requests().empty());

    // Signed out from the handler of state 4: no subscription.
    states.clear();
    onState = [this](const TLogonStatusChangedArgs& a) {
        if (a.newState == 4) Login().Logout();
    };
    Login().Logon();
    ASSERT_TRUE(WaitForStates(4));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 4, 0, 0}, {4, 8, 0, 0}, {8, 0, 0, 0}}));
    // Gives a stray subscription time to reach the peer before its absence is checked.
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_TRUE(Received("SUB ").empty());

    // Signing in again from the handler of a failure.
    agent.reset();
    states.clear();
    ssiStatus = {401, 200};
    // The count restarts so that the next sign-on reads the first entry, 401; the sign-in above
    // has already used a number.
    signOns = 0;
    MakeAgent();
    // onState survives MakeAgent, so it is replaced before Logon; the previous handler would sign
    // out again at state 4.
    onState = [this](const TLogonStatusChangedArgs& a) {
        // Only a failure restarts the sign-in. The second sign-on gets 200, so the handler runs
        // Logon once and cannot loop.
        if (a.newState == 0 && a.reason == 16) Login().Logon();
    };
    Login().Logon();
    ASSERT_TRUE(WaitForStates(4));
    EXPECT_EQ(states, (std::vector<State>{{0, 2, 0, 0}, {2, 0, 16, 10011401}, {0, 2, 0, 0}, {2, 4, 0, 0}}));
}

}  // namespace
}  // namespace zqbiz
