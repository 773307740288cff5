// The transport choice against scripted peers: the order of the attempts by setting and proxy, the first that
// connects carrying the registration, unusable addresses, an abandoned choice, and the main connection's end.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/QlpHeaders.h"
#include "tests/support/QlpTunnelPeer.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/sap/QlpConnSelfAdapt.h"
#include "zqlib/sys/network/NetworkMonitor.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using quillo::test::QlpTunnelPeer;

QlpTestPeer::Reply AnswerOk(const std::string& m) { return {{QlpTestPeer::Answer(m, 200, "OK")}}; }

std::string Header(const std::string& message, const std::string& name) {
    return quillo::test::QlpHeaderValue(message, name);
}

std::wstring Address(uint16_t port) { return L"127.0.0.1:" + std::to_wstring(port); }

// A port nobody listens on.
uint16_t ClosedPort() {
    // Starting a peer yields a port that was free a moment ago. Once it has stopped, a connection
    // to that port is refused instead of waiting for an answer.
    QlpTestPeer peer;
    peer.Start();
    const uint16_t port = peer.Port();
    peer.Stop();
    return port;
}

// The context is declared last and so destroyed first, while the clock and the codes that its
// callbacks may still use exist. Agents are locals of the tests and are gone before any of them.
class QlpConnSelfAdaptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TDeploymentSettings deployment;
        deployment.domain = L"quillo.test";
        // The deployment settings are not part of the context, so a new fixture does not reset
        // them. TearDown puts the defaults back.
        SetDeploymentSettings(deployment);
    }
    void TearDown() override { SetDeploymentSettings(TDeploymentSettings()); }

    // An agent without connection whose navigation names the three transports.
    std::unique_ptr<AgentHarness> MakeAgent(QlpTestPeer::Script script, const std::wstring& tcp,
                                            const std::wstring& ssl, const std::wstring& tunnel = L"") {
        // The harness peer is not started here. A test that needs it starts it first and then
        // writes its address into the configuration, because the port is known only after the
        // start.
        auto agent = std::make_unique<AgentHarness>(context, std::move(script), false);
        CServersConfiguration& servers = agent->Manager().GetConfigurationManager().GetSet().servers;
        servers.SetAt(CServersConfiguration::QlpProxy, tcp);
        servers.SetAt(CServersConfiguration::QlpSslProxy, ssl);
        servers.SetAt(CServersConfiguration::HttpTunnel, tunnel);
        return agent;
    }

    // Every completion is appended, so a test comparing codes with a one-element vector checks the
    // code and the number of calls together. The completion may also run before ConnectSelfAdapt
    // returns.
    void Adapt(AgentHarness& agent) {
        agent.Sap().ConnectSelfAdapt([this](const CAsyncResult& r) { codes.push_back(r.code); });
    }
    // Waits for the completion, then a little longer for any second call.
    bool WaitForCompletion() {
        const bool done = AgentHarness::Pump([&] { return !codes.empty(); }, 15000);
        // The predicate is never true, so this pumps for the full time and gives a wrong second
        // completion the chance to show up in codes.
        AgentHarness::Pump([] { return false; }, 30);
        return done;
    }

    CGlobalConfiguration& Global() { return context.GetGlobalConfiguration(); }

    std::vector<int> codes;
    ManualQlpClock clock;
    CProcessContext context;
};

TEST(QlpAddressTest, OnlyADecimalPortFrom1To65535IsUsable) {
    // The refused rows aim at lenient parsing: reading digits up to the first other character
    // would take 80a as 80, skipping blanks would accept " 80", and -80 cut to 16 bits would
    // become 65456. 131152 is 2 * 65536 + 80, so it too would turn into 80.
    const struct {
        const wchar_t* text;
        bool ok;
        const wchar_t* host;
        uint16_t port;
    } cases[] = {
        {L"qlp.example.cn:8080", true, L"qlp.example.cn", 8080},
        {L"10.0.0.1:1", true, L"10.0.0.1", 1},
        {L"h:65535", true, L"h", 65535},
        {L"[::1]:443", true, L"[::1]", 443},  // split at the last colon
        {L"qlp.example.cn", false, L"", 0},
        {L"h:", false, L"", 0},
        {L":8080", false, L"", 0},
        {L"h:0", false, L"", 0},
        {L"h:65536", false, L"", 0},   // never cut to 16 bits
        {L"h:131152", false, L"", 0},  // 65616 would wrap to 80
        {L"h:80a", false, L"", 0},
        {L"h:-80", false, L"", 0},
        {L"h: 80", false, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zqsys::WideToUtf8(c.text));
        std::wstring host;
        uint16_t port = 0;
        EXPECT_EQ(c.ok, SplitQlpAddress(c.text, host, port));
        // Host and port are compared only on success. What a refused address leaves in them is not
        // fixed by this test.
        if (c.ok) {
            EXPECT_EQ(c.host, host);
            EXPECT_EQ(c.port, port);
        }
    }
}

TEST_F(QlpConnSelfAdaptTest, WithoutProxyTcpIsTriedFirstAndTheSslAddressSecondThenTheRegistrationRuns) {
    // The TCP address is valid but refused, so the choice has to move on to the second address.
    // That one is filled in below, once the peer has its port.
    auto agent = MakeAgent(AnswerOk, Address(ClosedPort()), L"");
    agent->peer.Start();
    agent->Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::QlpSslProxy,
                                                                     Address(agent->peer.Port()));
    Adapt(*agent);
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(codes, std::vector<int>{0});  // the first REGISTER's 200 ends the step, once
    EXPECT_TRUE(agent->Sap().IsRegistered());
    ASSERT_TRUE(agent->Manager().GetUserAgent());
    // Type 1 is the TCP address, 2 the SSL address and 3 the HTTP tunnel.
    EXPECT_EQ(agent->Sap().GetConnectionType(), 2);  // the second attempt, without proxy
    const auto received = agent->peer.Received();
    // The connection that won must be the one that carries the registration, so the peer sees
    // exactly one message, and it starts with the method R.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rfind("R ", 0), 0u);
    // The verify controller has to use the very same connection object as the user agent, not one
    // of its own.
    EXPECT_EQ(agent->Manager().GetVerifyController().GetConnection(), agent->Manager().GetUserAgent()->GetConnection());
}

TEST_F(QlpConnSelfAdaptTest, UnusableAddressesAndRefusedConnectionsFailOnceWith10032001) {
    const uint16_t closed = ClosedPort();
    // The cases fail at different points: a missing port and one above 65535, two connections that
    // are refused, and nothing to try at all. The caller must not notice a difference.
    const struct {
        const char* name;
        std::wstring tcp, ssl;
    } cases[] = {
        {"no ports", L"qlp.example.cn", L"qlp.example.cn:70000"},
        {"refused twice", Address(closed), Address(closed)},
        {"no addresses", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        auto agent = MakeAgent(AnswerOk, c.tcp, c.ssl);
        Adapt(*agent);
        ASSERT_TRUE(WaitForCompletion());
        // Two failed attempts still give one completion, not one for each attempt.
        EXPECT_EQ(codes, std::vector<int>{10032001});
        EXPECT_FALSE(agent->Manager().GetUserAgent());
        EXPECT_FALSE(agent->Sap().IsRegistered());
    }
}

// The setting, when given, wins over the proxy. Without it the proxy decides, and mode 1 counts as
// a proxy only when a server is named.
TEST_F(QlpConnSelfAdaptTest, TheConnectionTypeSettingOrTheProxyFlagChoosesTheFirstAttempt) {
    // Both attempts would connect; whichever comes first wins. Through a proxy the harness peer plays the proxy
    // and a peer of its own takes the direct attempt; without one, the harness peer takes TCP and the other
    // peer the SSL address.
    struct Case {
        const char* name;
        std::wstring type;
        int32_t proxyMode;
        bool proxyServer;
        int expectedType;
    } cases[] = {
        {"HTTPS in any letter case", L"hTtPs", 0, false, 2},
        {"tcp despite a proxy", L"TCP", 2, true, 1},
        {"proxy flag 2", L"", 2, true, 2},
        {"system proxy named", L"", 1, true, 2},
        {"system proxy without server", L"", 1, false, 1},
        {"no proxy", L"", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        // This follows whether a server is configured, not which attempt is expected: "tcp despite
        // a proxy" sets up the proxy role although the direct attempt must win.
        const bool viaProxy = c.proxyServer;
        QlpTestPeer other(AnswerOk);
        other.Start();
        auto agent = MakeAgent(AnswerOk, L"", L"");
        // The harness peer first answers the CONNECT like a proxy and then goes on as the QLP peer
        // on the same connection, so the REGISTER reaches it through its own tunnel.
        if (viaProxy) agent->peer.SetProxyReply({"HTTP/1.1 200 Connection established\r\n\r\n"});
        agent->peer.Start();
        CServersConfiguration& servers = agent->Manager().GetConfigurationManager().GetSet().servers;
        servers.SetAt(CServersConfiguration::QlpProxy, Address(viaProxy ? other.Port() : agent->peer.Port()));
        // The reserved name qlp.invalid does not resolve, so this address can work only if the
        // name is handed to the proxy unresolved.
        servers.SetAt(CServersConfiguration::QlpSslProxy,
                      viaProxy ? std::wstring(L"qlp.invalid:5060") : Address(other.Port()));
        Global().appSettings.Debug_ConnectionType = c.type;
        // Reset first, since the context is shared by all cases and a server from the case before
        // would otherwise remain.
        Global().userConfig.proxy = {};
        Global().userConfig.proxy.mode = c.proxyMode;
        if (c.proxyServer) Global().userConfig.proxy.server = L"127.0.0.1";
        Global().userConfig.proxy.port = agent->peer.Port();
        Adapt(*agent);
        ASSERT_TRUE(WaitForCompletion());
        EXPECT_EQ(codes, std::vector<int>{0});
        EXPECT_EQ(agent->Sap().GetConnectionType(), c.expectedType);
        // The peer that took the winning attempt got the REGISTER.
        const bool otherWins = viaProxy == (c.expectedType == 1);
        EXPECT_EQ(other.Received().size(), otherWins ? 1u : 0u);
        EXPECT_EQ(agent->peer.Received().size(), otherWins ? 0u : 1u);
        if (viaProxy && c.expectedType == 2) {
            // The CONNECT must carry the configured name and port as they stand.
            EXPECT_EQ(agent->peer.ConnectRequest().rfind("CONNECT qlp.invalid:5060 HTTP/1.1\r\n", 0), 0u);
        }
        agent.reset();
    }
    Global().appSettings.Debug_ConnectionType.clear();
    Global().userConfig.proxy = {};
}

TEST_F(QlpConnSelfAdaptTest, TheTunnelCarriesTheMainCredentialAsItsSsicCookie) {
    QlpTunnelPeer tunnel([](const std::string& m) { return std::vector<std::string>{QlpTestPeer::Answer(m, 200, "OK")}; });
    // This value selects the tunnel as the first attempt, and the other two addresses stay empty,
    // so nothing else can connect.
    Global().appSettings.Debug_ConnectionType = L"http";
    auto agent = MakeAgent(AnswerOk, L"", L"", zqsys::Utf8ToWide(tunnel.Url()));
    // Set before the choice starts, because the tunnel's first post must already carry the
    // credential.
    agent->Manager().GetLoginManager().SetSessionCredential(L"main-credential");
    Adapt(*agent);
    // The tunnel announces itself 2 s after its start.
    clock.Set(2000);
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_EQ(agent->Sap().GetConnectionType(), 3);
    // The number of posts is not fixed, as the tunnel may send more than one. Only the first is
    // looked at.
    ASSERT_GE(tunnel.PostCount(), 1u);
    EXPECT_EQ(tunnel.Posts()[0].http.Header("Cookie"), "ssic=main-credential");
    agent->Manager().GetUserAgent()->GetConnection()->Disconnect();
    Global().appSettings.Debug_ConnectionType.clear();
}

TEST_F(QlpConnSelfAdaptTest, StillRegisteredTheStepSucceedsAtOnceWithoutTraffic) {
    AgentHarness agent(context, AnswerOk);  // connected and registered
    Adapt(agent);
    // Checked before any pumping, so the completion must run inside ConnectSelfAdapt when the
    // agent is still registered.
    EXPECT_EQ(codes, std::vector<int>{0});
    // Gives a message sent by mistake the time to reach the peer before the check that none did.
    AgentHarness::Pump([] { return false; }, 30);
    EXPECT_TRUE(agent.peer.Received().empty());
}

TEST_F(QlpConnSelfAdaptTest, AnAbandonedChoiceClosesTheConnectionItStillOpensAndNeverCompletes) {
    auto agent = MakeAgent(AnswerOk, L"", L"");
    agent->peer.Start();
    agent->Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::QlpProxy,
                                                                     Address(agent->peer.Port()));
    Adapt(*agent);
    // Nothing is pumped between the start and this call, so the choice is abandoned before its
    // result could be handled on the host thread.
    agent->Sap().AbandonSignIn();
    // Waiting for the peer happens inside Pump, so that the host queue keeps running while the
    // connection is being closed.
    ASSERT_TRUE(AgentHarness::Pump([&] { return agent->peer.WaitForClosed(1, 1); }));
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(agent->Manager().GetUserAgent());
    EXPECT_TRUE(agent->peer.Received().empty());
}

TEST_F(QlpConnSelfAdaptTest, ARegistrationOfAnAbandonedSignInIsUndoneWhenItSucceedsAnyway) {
    // Declared before the agent, whose script refers to it, so it outlives the peer's thread. It
    // is atomic because that thread polls it while the test sets it.
    std::atomic<bool> release{false};
    auto agent = MakeAgent(
        [&](const std::string& m) -> QlpTestPeer::Reply {
            // The REGISTER's answer waits until the sign-in has been abandoned.
            if (Header(m, "X").empty()) {
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return AnswerOk(m);
        },
        L"", L"");
    agent->peer.Start();
    agent->Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::QlpProxy,
                                                                     Address(agent->peer.Port()));
    Adapt(*agent);
    // The user agent exists as soon as a connection is chosen, before the registration is
    // answered. That is the gap in which this test abandons the sign-in.
    ASSERT_TRUE(AgentHarness::Pump([&] { return agent->Manager().GetUserAgent() != nullptr; }));
    ASSERT_TRUE(agent->peer.WaitForReceived(1));
    agent->Sap().AbandonSignIn();
    // The user agent goes at once, although the REGISTER is still unanswered and the connection
    // stays open to undo it.
    EXPECT_FALSE(agent->Manager().GetUserAgent());
    release = true;
    ASSERT_TRUE(AgentHarness::Pump([&] { return agent->peer.WaitForClosed(1, 1); }));
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(agent->Sap().IsRegistered());
    const auto received = agent->peer.Received();
    // Only the REGISTER and its undoing may arrive. The second carries X: 0, which also lets it
    // pass the script without waiting.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(Header(received[1], "X"), "0");
    EXPECT_EQ(Header(received[1], "I"), Header(received[0], "I"));
    EXPECT_EQ(std::stoi(Header(received[1], "Q")), std::stoi(Header(received[0], "Q")) + 1);
}

TEST_F(QlpConnSelfAdaptTest, TheMainConnectionsEndIsReportedOnceWhetherThePeerClosesOrTheNetworkGoes) {
    for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "network lost" : "peer closed");
        codes.clear();
        auto agent = MakeAgent(AnswerOk, L"", L"");
        agent->peer.Start();
        agent->Manager().GetConfigurationManager().GetSet().servers.SetAt(CServersConfiguration::QlpProxy,
                                                                         Address(agent->peer.Port()));
        std::vector<int32_t> closed;
        // The link is declared after the vector it fills, so it disconnects first at the end of
        // each pass.
        boost::signals2::scoped_connection link =
            agent->Sap().OnConnectionClosed.connect([&](int32_t code) { closed.push_back(code); });
        Adapt(*agent);
        ASSERT_TRUE(WaitForCompletion());
        ASSERT_TRUE(agent->Sap().IsRegistered());
        if (network) {
            // The monitor signals on its own thread.
            std::thread([] { zqsys::network::CNetworkMonitor::NetworkChanged()(false); }).join();
        } else {
            agent->peer.CloseConnection();
        }
        ASSERT_TRUE(AgentHarness::Pump([&] { return !closed.empty(); }));
        AgentHarness::Pump([] { return false; }, 50);
        ASSERT_EQ(closed.size(), 1u);
        // Only the loss of the network has a fixed code, -1. For a connection closed by the peer,
        // the number of reports is all that is checked.
        if (network) {
            EXPECT_EQ(closed[0], -1);
        }
        EXPECT_FALSE(agent->Sap().IsRegistered());
        if (network) {
            // When the network goes, the peer has done nothing, so the agent itself must close the
            // connection.
            EXPECT_TRUE(AgentHarness::Pump([&] { return agent->peer.WaitForClosed(1, 1); }));
        }
        // The end of the connection must not call the sign-in's completion a second time.
        EXPECT_EQ(codes, std::vector<int>{0});
    }
}

}  // namespace
}  // namespace zqbiz
