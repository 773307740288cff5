// The client's sign-in, step by step in the chain's order, against the local service: navigation and sign-on
// over HTTPS trusting the service's CA, the REGISTER exchange over TCP, through the proxy peer and through
// the tunnel, the subscription and its presence batches, the verification rounds, refusals, drops, keep-alive
// and expiry.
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
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using sim::ESimListener;
using sim::TSimFaultRule;

constexpr const char* kSid = "900001";
constexpr const char* kUserId = "100001";
constexpr const char* kPassword = "demo-pass-1";

class SignInTest : public ::testing::Test {
  protected:
    void SetUp() override { Restart(DemoSeed()); }

    // A fresh service with seed and a client driver without agent.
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
    // The transport the service saw the user's messages on ("" when none).
    std::string RegisteredOver(const std::string& userId) {
        for (const auto& entry : client->service->Transcript()) {
            if (entry.user == userId) return entry.transport;
        }
        return {};
    }
    std::vector<std::wstring> SortedPresence() {
        std::vector<std::wstring> ids = client->presenceIds;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    quillo::test::ManualQlpClock clock;  // before the driver: both sides read it until the service stops
    std::unique_ptr<CClientDriver> client;
};

TEST_F(SignInTest, TheChainOverTcpSignsOnRegistersSubscribesAndReceivesEveryContactsPresence) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->SignInOverTcp(), 0);

    EXPECT_TRUE(client->Sap().IsRegistered());
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
    EXPECT_EQ(RegisteredOver(kUserId), "tcp");
    // Identity from the sign-on, credentials decrypted with the session key under both sides' default IV.
    EXPECT_EQ(client->Manager().GetUserManager().GetUser()->GetUserId(), L"100001");
    EXPECT_FALSE(client->Login().GetKernelCredential().empty());
    EXPECT_FALSE(client->Login().GetMainCredential().empty());
    EXPECT_EQ(client->Login().GetCredentials().size(), 3u);
    ASSERT_TRUE(client->WaitForPresence(2));
    EXPECT_EQ(SortedPresence(), (std::vector<std::wstring>{L"100002", L"100003"}));

    // A later change reaches the client as a notice of its own.
    client->service->PushPresence("100003", 400);
    ASSERT_TRUE(client->WaitForPresence(3));
    EXPECT_EQ(client->presenceIds.back(), L"100003");
}

TEST_F(SignInTest, TheTunnelOverHttpsCarriesTheRegistrationAndThePushes) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    RunClockWhileWaiting();
    ASSERT_EQ(client->Navigate(), 0);
    ASSERT_EQ(client->SignOn(), 0);
    const std::wstring tunnel = client->Config().GetSet().servers.GetHttpTunnel();
    ASSERT_EQ(tunnel.rfind(L"https://127.0.0.1:", 0), 0u) << zqsys::WideToUtf8(tunnel);
    ASSERT_EQ(client->Connect(3, tunnel), 0);
    ASSERT_EQ(client->Register(), 0);
    EXPECT_EQ(RegisteredOver(kUserId), "tunnel");
    ASSERT_EQ(client->Subscribe(), 0);
    ASSERT_TRUE(client->WaitForPresence(2));
    EXPECT_EQ(SortedPresence(), (std::vector<std::wstring>{L"100002", L"100003"}));
}

TEST_F(SignInTest, ATunnelSessionAnswered405IsRenewed) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    RunClockWhileWaiting();
    ASSERT_EQ(client->Navigate(), 0);
    ASSERT_EQ(client->SignOn(), 0);
    ASSERT_EQ(client->Connect(3, client->Config().GetSet().servers.GetHttpTunnel()), 0);
    ASSERT_EQ(client->Register(), 0);
    const int sessions = client->service->Counters().tunnelSessions;
    TSimFaultRule rule;
    rule.listener = ESimListener::Https;
    rule.path = "/ht/sd.aspx";
    rule.action = TSimFaultRule::Status;
    rule.status = 405;
    client->service->AddFaultRule(rule);
    // The next poll is answered 405.
    EXPECT_TRUE(client->Pump([&] { return client->service->Counters().tunnelSessions > sessions; }));
}

// The second QLP listener through the HTTP proxy peer's CONNECT, with and without Basic authentication.
TEST_F(SignInTest, TheSecondListenerServesThroughTheProxyPeer) {
    for (const bool authenticated : {false, true}) {
        SCOPED_TRACE(authenticated ? "Basic" : "open");
        quillo::test::HttpProxyServer proxy(authenticated ? "proxy-user" : "",
                                            authenticated ? "proxy-pass" : "");
        ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
        ASSERT_EQ(client->Navigate(), 0);
        ASSERT_EQ(client->SignOn(), 0);
        zqsys::TProxySetting setting;
        setting.mode = 2;
        setting.server = L"127.0.0.1";
        setting.port = proxy.Port();
        if (authenticated) {
            setting.user = L"proxy-user";
            setting.password = L"proxy-pass";
        }
        ASSERT_EQ(client->Connect(2, client->Config().GetSet().servers.GetQlpSslProxy(), setting), 0);
        ASSERT_EQ(client->Register(), 0);
        ASSERT_EQ(client->Subscribe(), 0);
        EXPECT_TRUE(client->WaitForPresence(2));
        ASSERT_FALSE(proxy.Requests().empty());
        EXPECT_EQ(proxy.Requests().front().method, "CONNECT");
        Restart(DemoSeed());
        client->presenceIds.clear();
    }
}

TEST_F(SignInTest, RefusalsEndTheirStepWithTheirCodes) {
    {
        SCOPED_TRACE("wrong password");
        ASSERT_TRUE(client->CreateAgent(kSid, "not-the-password"));
        ASSERT_EQ(client->Navigate(), 0);
        EXPECT_EQ(client->SignOn(), 10011401);
    }
    Restart(DemoSeed());
    {
        SCOPED_TRACE("unknown user");
        ASSERT_TRUE(client->CreateAgent("977777", kPassword));
        ASSERT_EQ(client->Navigate(), 0);
        EXPECT_EQ(client->SignOn(), 10011404);
    }
    Restart(DemoSeed());
    {
        SCOPED_TRACE("REGISTER refused by a fault rule");
        ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
        TSimFaultRule rule;
        rule.listener = ESimListener::Qlp;
        rule.method = "R";
        rule.nth = 2;
        rule.action = TSimFaultRule::Status;
        rule.status = 401;
        client->service->AddFaultRule(rule);
        ASSERT_EQ(client->Navigate(), 0);
        ASSERT_EQ(client->SignOn(), 0);
        ASSERT_EQ(client->Connect(1, client->Config().GetSet().servers.GetQlpProxy()), 0);
        EXPECT_EQ(client->Register(), 10032401);
        EXPECT_FALSE(client->service->IsRegistered(kUserId));
    }
}

TEST_F(SignInTest, SignOnVerificationTakesTheTypedCodeAndDemandsAgainOnAWrongOne) {
    ASSERT_TRUE(client->CreateAgent("900002", "demo-pass-2"));
    ASSERT_EQ(client->Navigate(), 0);
    ASSERT_EQ(client->SignOn(), -1);
    ASSERT_TRUE(client->ssoDemand);
    EXPECT_EQ(client->ssoDemandArgs.status420, 0);
    EXPECT_FALSE(client->ssoDemandArgs.algorithm.empty());

    std::wstring picture = client->FetchPicture(client->ssoDemandArgs.algorithm);
    ASSERT_FALSE(picture.empty());
    std::wstring wrong = zqsys::Utf8ToWide(client->service->LastPictureCode());
    wrong[0] = wrong[0] == L'1' ? L'2' : L'1';
    EXPECT_EQ(client->AnswerSignOnDemand(picture, wrong), -1);
    ASSERT_TRUE(client->ssoDemand);

    picture = client->FetchPicture(client->ssoDemandArgs.algorithm);
    EXPECT_EQ(client->AnswerSignOnDemand(picture, zqsys::Utf8ToWide(client->service->LastPictureCode())), 0);
    ASSERT_EQ(client->Connect(1, client->Config().GetSet().servers.GetQlpProxy()), 0);
    EXPECT_EQ(client->Register(), 0);
    EXPECT_TRUE(client->service->IsRegistered("100002"));
}

TEST_F(SignInTest, ACodeDemandOnTheRegisterIsAnsweredTheSameWay) {
    sim::TSimSeed seed = DemoSeed();
    seed.users[0].verification.qlp = true;
    Restart(seed);
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Navigate(), 0);
    ASSERT_EQ(client->SignOn(), 0);
    ASSERT_EQ(client->Connect(1, client->Config().GetSet().servers.GetQlpProxy()), 0);
    ASSERT_EQ(client->Register(), -1);
    ASSERT_TRUE(client->qlpDemand);
    const std::wstring picture = client->FetchPicture(client->qlpDemandArgs.algorithm);
    ASSERT_TRUE(client->Verify().Input(picture, zqsys::Utf8ToWide(client->service->LastPictureCode()),
                                       client->qlpDemandArgs.id));
    ASSERT_TRUE(client->Pump([&] { return client->registerCode != -1; }));
    EXPECT_EQ(client->registerCode, 0);
    EXPECT_TRUE(client->service->IsRegistered(kUserId));
}

TEST_F(SignInTest, AnSmsCodeNeedsASolvedPictureCode) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->Navigate(), 0);
    for (const bool solved : {false, true}) {
        const std::wstring picture = client->FetchPicture(L"picc-ChangeIP");
        std::wstring code = zqsys::Utf8ToWide(client->service->LastPictureCode());
        if (!solved) code[0] = code[0] == L'1' ? L'2' : L'1';
        int result = -1;
        client->Manager().NavGetSmsCode(picture, code, L"13800000001",
                                        [&](const zqbiz::CAsyncResult& r) { result = r.code; });
        ASSERT_TRUE(client->Pump([&] { return result != -1; }));
        EXPECT_EQ(result, solved ? 0 : 25041401);
    }
}

TEST_F(SignInTest, DropsDuringTheRegistrationFailItAndADropWhenRegisteredReachesTheClient) {
    struct Case {
        const char* name;
        int nth;
        TSimFaultRule::Action action;
    };
    for (const Case& c : {Case{"after the first 401", 1, TSimFaultRule::CloseAfterAnswer},
                          Case{"when the authorised REGISTER arrives", 2, TSimFaultRule::Close}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
        TSimFaultRule rule;
        rule.method = "R";
        rule.nth = c.nth;
        rule.action = c.action;
        client->service->AddFaultRule(rule);
        ASSERT_EQ(client->Navigate(), 0);
        ASSERT_EQ(client->SignOn(), 0);
        ASSERT_EQ(client->Connect(1, client->Config().GetSet().servers.GetQlpProxy()), 0);
        EXPECT_EQ(client->Register(), 10032001);
        EXPECT_FALSE(client->service->IsRegistered(kUserId));
        Restart(DemoSeed());
    }
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->SignInOverTcp(), 0);
    client->service->DropLink(kUserId);
    EXPECT_TRUE(client->Pump([&] { return client->connectionFailed; }));
}

TEST_F(SignInTest, TheServicesDeregistrationAndTheClientsUnregisterEndTheRegistration) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->SignInOverTcp(), 0);
    client->service->SendDeregistered(kUserId);
    ASSERT_TRUE(client->Pump([&] {
        return std::count(client->requests.begin(), client->requests.end(), L"BN registration") == 1;
    }));
    EXPECT_FALSE(client->service->IsRegistered(kUserId));
    Restart(DemoSeed());

    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->SignInOverTcp(), 0);
    bool done = false;
    client->Sap().Unregister([&] { done = true; });
    ASSERT_TRUE(client->Pump([&] { return done; }));
    EXPECT_TRUE(client->Pump([&] { return !client->service->IsRegistered(kUserId); }));
}

TEST_F(SignInTest, AnExpiryOf600BringsAKeepAliveAfter400SecondsAndASilentClientExpires) {
    ASSERT_TRUE(client->CreateAgent(kSid, kPassword));
    ASSERT_EQ(client->SignInOverTcp(), 0);
    MoveClock(399'000);
    client->Pump([] { return false; }, 100);
    EXPECT_EQ(client->service->Counters().keepAlives, 0);
    MoveClock(401'000);  // the first host tick after 400 s
    ASSERT_TRUE(client->Pump([&] { return client->service->Counters().keepAlives == 1; }));
    EXPECT_TRUE(client->service->IsRegistered(kUserId));

    // Silent from here on: the client->service's clock passes the renewal's 600 s and the 60 s of grace.
    clock.Set(401'000 + 660'000 + 1'000);
    client->service->Sweep();
    EXPECT_FALSE(client->service->IsRegistered(kUserId));
    EXPECT_EQ(client->service->Counters().expired, 1);
    EXPECT_TRUE(client->Pump([&] { return client->connectionFailed; }));
}

}  // namespace
}  // namespace quillo::e2e
