// The client's whole sign-in as the host starts it (Logon) against the local service, seen as the user sees
// it: the login states with their reasons and codes. Navigation and sign-on over HTTPS trusting the service's
// CA, the registration over TCP (the first listener refused, the second through the proxy peer) and through
// the tunnel over HTTPS, the subscription and its presence batches, verification rounds, refusals, drops, the
// service's deregistration, Logout, keep-alive and expiry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using sim::ESimListener;
using sim::TSimFaultRule;
using State = CClientDriver::TStateChange;
using zqbiz::LoginStateConnectionLost;
using zqbiz::LoginStateOffline;
using zqbiz::LoginStateSignedIn;
using zqbiz::LoginStateSigningIn;

constexpr const char* kSid = "900001";
constexpr const char* kUserId = "100001";
constexpr const char* kPassword = "demo-pass-1";

const std::vector<State> kSignedIn{{2, 0, 0}, {4, 0, 0}};

class SignInTest : public ::testing::Test {
  protected:
    void SetUp() override { Restart(DemoSeed()); }

    // A fresh service with seed and a client driver without agent (and an empty client folder).
    void Restart(const sim::TSimSeed& seed) {
        client.reset();
        client = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(client->StartError(), "");
    }
    // The tunnel polls on the QLP clock: time runs about ten times faster than real time while the test
    // waits.
    void RunClockWhileWaiting() {
        client->idle = [this] { clock.Set(clock.Now() + 20); };
    }
    // Moves both sides' clock to ms since the start and runs the agent timers and the service's expiry once.
    void MoveClock(int64_t ms) {
        clock.Set(ms);
        client->context.TickAgentTimers();
        client->service->Sweep();
    }
    zqbiz::CGlobalConfiguration& Global() { return client->context.GetGlobalConfiguration(); }
    std::vector<std::wstring> SortedPresence() {
        std::vector<std::wstring> ids = client->presenceIds;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    bool WaitForState(int32_t state) {
        return client->Pump([&] { return client->Login().GetLoginState() == state; });
    }
    static TSimFaultRule RegisterRule(int nth, TSimFaultRule::Action action, int status = 500) {
        TSimFaultRule rule;
        rule.listener = ESimListener::Qlp;
        rule.method = "R";
        rule.nth = nth;
        rule.action = action;
        rule.status = status;
        return rule;
    }

    quillo::test::ManualQlpClock clock;  // before the driver: both sides read it until the service stops
    std::unique_ptr<CClientDriver> client;
};

TEST_F(SignInTest, TheChainOverTcpReachesState4AndReceivesEveryContactsPresence) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    EXPECT_EQ(client->states, kSignedIn);

    EXPECT_TRUE(client->Sap().IsRegistered());
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
    EXPECT_EQ(client->TransportOf(kUserId), "tcp");
    // Identity from the sign-on, credentials decrypted with the session key under both sides' default IV.
    EXPECT_EQ(client->Manager().GetUserManager().GetUser()->GetUserId(), L"100001");
    EXPECT_FALSE(client->Login().GetKernelCredential().empty());
    EXPECT_FALSE(client->Login().GetMainCredential().empty());
    EXPECT_EQ(client->Login().GetCredentials().size(), 3u);
    // The second phase subscribes: every contact's presence arrives.
    ASSERT_TRUE(client->WaitForPresence(2));
    EXPECT_EQ(SortedPresence(), (std::vector<std::wstring>{L"100002", L"100003"}));

    // A later change reaches the client as a notice of its own.
    client->service->PushPresence("100003", 400);
    ASSERT_TRUE(client->WaitForPresence(3));
    EXPECT_EQ(client->presenceIds.back(), L"100003");
}

TEST_F(SignInTest, TheChainReachesState4OnTheSecondListenerWhenTheFirstRefusesAndADropLosesTheConnection) {
    TSimFaultRule refuse;
    refuse.listener = ESimListener::Qlp;
    refuse.action = TSimFaultRule::Refuse;
    client->service->AddFaultRule(refuse);
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    EXPECT_EQ(client->states, kSignedIn);
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
    EXPECT_TRUE(client->WaitForPresence(2));

    // A drop in state 4: connection lost, reason 1.
    client->service->DropLink(kUserId);
    ASSERT_TRUE(WaitForState(LoginStateConnectionLost));
    EXPECT_EQ(client->states.back(), (State{16, 1, 0}));
}

// With a proxy the user entered, the chain takes the second listener through the proxy peer's CONNECT, with
// and without Basic authentication.
TEST_F(SignInTest, TheChainReachesState4ThroughTheProxyPeer) {
    for (const bool authenticated : {false, true}) {
        SCOPED_TRACE(authenticated ? "Basic" : "open");
        quillo::test::HttpProxyServer proxy(authenticated ? "proxy-user" : "",
                                            authenticated ? "proxy-pass" : "");
        zqsys::TProxySetting& setting = Global().userConfig.proxy;
        setting.mode = 2;
        setting.server = L"127.0.0.1";
        setting.port = proxy.Port();
        setting.user = authenticated ? L"proxy-user" : L"";
        setting.password = authenticated ? L"proxy-pass" : L"";
        ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
        ASSERT_EQ(client->Logon(), LoginStateSignedIn);
        EXPECT_EQ(client->states, kSignedIn);
        EXPECT_TRUE(client->WaitForPresence(2));
        const std::string target = "127.0.0.1:" + std::to_string(client->endpoints.qlpAltPort);
        const auto requests = proxy.Requests();
        EXPECT_TRUE(
            std::any_of(requests.begin(), requests.end(), [&](const quillo::test::HttpRecordedRequest& r) {
                return r.method == "CONNECT" && r.target == target;
            }));
        EXPECT_EQ(client->TransportOf(kUserId), "tcp");
        Restart(DemoSeed());
    }
}

TEST_F(SignInTest, TheChainReachesState4OverTheTunnelOverHttps) {
    Global().appSettings.Debug_ConnectionType = L"http";
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    RunClockWhileWaiting();
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    EXPECT_EQ(client->states, kSignedIn);
    EXPECT_EQ(client->TransportOf(kUserId), "tunnel");
    EXPECT_GE(client->service->Counters().tunnelSessions, 1);
    ASSERT_TRUE(client->WaitForPresence(2));
    EXPECT_EQ(SortedPresence(), (std::vector<std::wstring>{L"100002", L"100003"}));

    // A session the service no longer knows (405) is renewed; the user stays signed in.
    const int sessions = client->service->Counters().tunnelSessions;
    TSimFaultRule rule;
    rule.listener = ESimListener::Https;
    rule.path = "/ht/sd.aspx";
    rule.action = TSimFaultRule::Status;
    rule.status = 405;
    client->service->AddFaultRule(rule);
    EXPECT_TRUE(client->Pump([&] { return client->service->Counters().tunnelSessions > sessions; }));
    EXPECT_EQ(client->Login().GetLoginState(), LoginStateSignedIn);
}

TEST_F(SignInTest, RefusalsEndTheSignInWithReason16AndTheirCode) {
    struct Case {
        const char* sid;
        const char* password;
        bool refuseRegister;
        int32_t code;
    };
    for (const Case& c : {Case{kSid, "wrong", false, 10011401}, Case{"977777", kPassword, false, 10011404},
                          Case{kSid, kPassword, true, 10032401}}) {
        SCOPED_TRACE(c.code);
        if (c.refuseRegister) client->service->AddFaultRule(RegisterRule(2, TSimFaultRule::Status, 401));
        ASSERT_TRUE(client->CreateAgent(c.sid, c.password));
        EXPECT_EQ(client->Logon(), LoginStateOffline);
        EXPECT_EQ(client->states, (std::vector<State>{{2, 0, 0}, {0, 16, c.code}}));
        EXPECT_FALSE(client->service->IsRegistered(kUserId));
        Restart(DemoSeed());
    }
}

// The connection closes after the first 401, or when the authorised REGISTER arrives: the sign-in fails with
// the transport step's code and the service holds no registration.
TEST_F(SignInTest, DropsDuringTheRegistrationFailTheSignIn) {
    struct Case {
        const char* name;
        int nth;
        TSimFaultRule::Action action;
    };
    for (const Case& c : {Case{"after the first 401", 1, TSimFaultRule::CloseAfterAnswer},
                          Case{"when the authorised REGISTER arrives", 2, TSimFaultRule::Close}}) {
        SCOPED_TRACE(c.name);
        client->service->AddFaultRule(RegisterRule(c.nth, c.action));
        ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
        EXPECT_EQ(client->Logon(), LoginStateOffline);
        EXPECT_EQ(client->states, (std::vector<State>{{2, 0, 0}, {0, 16, 10032001}}));
        EXPECT_FALSE(client->service->IsRegistered(kUserId));
        Restart(DemoSeed());
    }
}

TEST_F(SignInTest, ASignOnDemandTakesTheTypedCodeAndDemandsAgainOnAWrongOne) {
    ASSERT_TRUE(client->CreateAgent("900002", "demo-pass-2"));
    ASSERT_EQ(client->Logon(), LoginStateSigningIn);
    ASSERT_TRUE(client->ssoDemand);
    EXPECT_EQ(client->ssoDemandArgs.status420, 0);
    EXPECT_FALSE(client->ssoDemandArgs.algorithm.empty());

    const int demandId = client->ssoDemandArgs.id;
    ASSERT_EQ(client->AnswerSignOnDemand(false), LoginStateSigningIn);
    ASSERT_TRUE(client->ssoDemand);
    EXPECT_NE(client->ssoDemandArgs.id, demandId);

    ASSERT_EQ(client->AnswerSignOnDemand(), LoginStateSignedIn);
    EXPECT_EQ(client->states, kSignedIn);
    EXPECT_TRUE(client->service->IsRegistered("100002"));
}

TEST_F(SignInTest, ACodeDemandOnTheRegisterIsAnsweredTheSameWayAndAgainAfterAWrongCode) {
    sim::TSimSeed seed = DemoSeed();
    seed.users[0].verification.qlp = true;
    Restart(seed);
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSigningIn);
    ASSERT_TRUE(client->qlpDemand);
    EXPECT_FALSE(client->qlpDemandArgs.algorithm.empty());

    // A mistyped code brings a new demand; the corrected one replaces it on the resent REGISTER.
    const int demandId = client->qlpDemandArgs.id;
    ASSERT_EQ(client->AnswerQlpDemand(false), LoginStateSigningIn);
    ASSERT_TRUE(client->qlpDemand);
    EXPECT_NE(client->qlpDemandArgs.id, demandId);
    ASSERT_EQ(client->AnswerQlpDemand(), LoginStateSignedIn);
    EXPECT_EQ(client->states, kSignedIn);
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
}

// Driver level: the SMS code is asked for from the login window before any sign-in runs, so no step of the
// chain reaches it; the navigation it needs is fetched on its own.
TEST_F(SignInTest, AnSmsCodeNeedsASolvedPictureCode) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Navigate(), 0);
    for (const bool solved : {false, true}) {
        const std::wstring picture = client->FetchPicture(L"picc-ChangeIP");
        const std::wstring code =
            solved ? zqsys::Utf8ToWide(client->service->LastPictureCode()) : client->WrongPictureCode();
        int result = -1;
        client->Manager().NavGetSmsCode(picture, code, L"13800000001",
                                        [&](const zqbiz::CAsyncResult& r) { result = r.code; });
        ASSERT_TRUE(client->Pump([&] { return result != -1; }));
        EXPECT_EQ(result, solved ? 0 : 25041401);
    }
}

TEST_F(SignInTest, TheServicesDeregistrationAndLogoutEndInState0) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    client->service->SendDeregistered(kUserId);
    ASSERT_TRUE(WaitForState(LoginStateOffline));
    EXPECT_EQ(client->states.back(), (State{0, 2, 0}));
    EXPECT_FALSE(client->service->IsRegistered(kUserId));

    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    client->Login().Logout();
    ASSERT_TRUE(WaitForState(LoginStateOffline));
    EXPECT_EQ(client->states, (std::vector<State>{{2, 0, 0}, {4, 0, 0}, {8, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(client->Pump([&] { return !client->service->IsRegistered(kUserId); }));
}

// Two users of the demo seed list each other: the one signed in sees the other's sign-in and Logout.
TEST_F(SignInTest, AnotherUsersSignInAndLogoutReachTheSignedInUserAsPresence) {
    sim::TSimSeed seed = DemoSeed();
    seed.users[1].verification.sso = "none";
    Restart(seed);
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    ASSERT_TRUE(client->WaitForPresence(2));

    CClientDriver other(*client);
    ASSERT_TRUE(other.CreateAgent("900002", "demo-pass-2"));
    ASSERT_EQ(other.Logon(), LoginStateSignedIn);
    ASSERT_TRUE(client->Pump([&] { return client->presenceIds.size() >= 3; }));
    EXPECT_EQ(client->presenceIds.back(), L"100002");
    EXPECT_EQ(client->lastPresence[L"100002"], L"400");
    // The other user sees the first one online in its first batch.
    ASSERT_TRUE(other.WaitForPresence(1));
    EXPECT_EQ(other.lastPresence[L"100001"], L"400");

    other.Login().Logout();
    ASSERT_TRUE(client->Pump([&] { return client->lastPresence[L"100002"] == L"0"; }));
    EXPECT_EQ(client->Login().GetLoginState(), LoginStateSignedIn);
}

TEST_F(SignInTest, AnExpiryOf600BringsAKeepAliveAfter400SecondsAndASilentClientExpires) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Logon(), LoginStateSignedIn);
    MoveClock(399'000);
    client->Pump([] { return false; }, 100);
    EXPECT_EQ(client->service->Counters().keepAlives, 0);
    MoveClock(401'000);  // the first host tick after 400 s
    ASSERT_TRUE(client->Pump([&] { return client->service->Counters().keepAlives == 1; }));
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
    EXPECT_EQ(client->Login().GetLoginState(), LoginStateSignedIn);

    // Silent from here on: the service's clock passes the renewal's 600 s and the 60 s of grace; the service
    // ends the link and the user sees the connection lost.
    clock.Set(401'000 + 660'000 + 1'000);
    client->service->Sweep();
    EXPECT_FALSE(client->service->IsRegistered(kUserId));
    EXPECT_EQ(client->service->Counters().expired, 1);
    ASSERT_TRUE(WaitForState(LoginStateConnectionLost));
    EXPECT_EQ(client->states.back(), (State{16, 1, 0}));
}

}  // namespace
}  // namespace quillo::e2e
