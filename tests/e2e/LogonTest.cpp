// The client's whole sign-in chain as the host starts it (Logon) against the local service: state 4 over TCP
// with the first QLP listener refused, failures with their state, reason and code, and the state changes a
// drop, the service's deregistration and Logout bring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/sap/SapManager.h"

namespace quillo::e2e {
namespace {

using sim::ESimListener;
using sim::TSimFaultRule;
using State = CClientDriver::TStateChange;

class LogonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-logon-" + std::to_string(::getpid())),
            DemoSeed());
        ASSERT_EQ(client->StartError(), "");
    }

    quillo::test::ManualQlpClock clock;  // before the driver: both sides read it until the service stops
    std::unique_ptr<CClientDriver> client;
};

TEST_F(LogonTest, TheChainReachesState4OnTheSecondListenerWhenTheFirstRefuses) {
    TSimFaultRule refuse;
    refuse.listener = ESimListener::Qlp;
    refuse.action = TSimFaultRule::Refuse;
    client->service->AddFaultRule(refuse);
    ASSERT_TRUE(client->CreateAgent("900001", "demo-pass-1"));
    ASSERT_EQ(client->Logon(), zqbiz::LoginStateSignedIn);
    EXPECT_EQ(client->states, (std::vector<State>{{2, 0, 0}, {4, 0, 0}}));
    EXPECT_TRUE(client->service->IsRegistered("100001"));
    // The second phase subscribes: every contact's presence arrives.
    EXPECT_TRUE(client->WaitForPresence(2));

    // A drop in state 4: connection lost, reason 1.
    client->service->DropLink("100001");
    EXPECT_TRUE(
        client->Pump([&] { return client->Login().GetLoginState() == zqbiz::LoginStateConnectionLost; }));
    EXPECT_EQ(client->states.back(), (State{16, 1, 0}));
}

TEST_F(LogonTest, RefusalsEndTheSignInWithReason16AndTheirCode) {
    struct Case {
        const char* sid;
        const char* password;
        bool refuseRegister;
        int32_t code;
    };
    for (const Case& c :
         {Case{"900001", "wrong", false, 10011401}, Case{"977777", "demo-pass-1", false, 10011404},
          Case{"900001", "demo-pass-1", true, 10032401}}) {
        SCOPED_TRACE(c.code);
        client->service->ClearFaultRules();
        if (c.refuseRegister) {
            TSimFaultRule rule;
            rule.method = "R";
            rule.nth = 2;
            rule.action = TSimFaultRule::Status;
            rule.status = 401;
            client->service->AddFaultRule(rule);
        }
        ASSERT_TRUE(client->CreateAgent(c.sid, c.password));
        EXPECT_EQ(client->Logon(), zqbiz::LoginStateOffline);
        EXPECT_EQ(client->states.back(), (State{0, 16, c.code}));
    }
}

TEST_F(LogonTest, TheServicesDeregistrationAndLogoutEndInState0) {
    ASSERT_TRUE(client->CreateAgent("900001", "demo-pass-1"));
    ASSERT_EQ(client->Logon(), zqbiz::LoginStateSignedIn);
    client->service->SendDeregistered("100001");
    ASSERT_TRUE(client->Pump([&] { return client->Login().GetLoginState() == zqbiz::LoginStateOffline; }));
    EXPECT_EQ(client->states.back(), (State{0, 2, 0}));

    ASSERT_TRUE(client->CreateAgent("900001", "demo-pass-1"));
    ASSERT_EQ(client->Logon(), zqbiz::LoginStateSignedIn);
    client->Login().Logout();
    ASSERT_TRUE(client->Pump([&] { return client->Login().GetLoginState() == zqbiz::LoginStateOffline; }));
    EXPECT_TRUE(client->Pump([&] { return !client->service->IsRegistered("100001"); }));
}

}  // namespace
}  // namespace quillo::e2e
