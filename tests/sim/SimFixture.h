// The fixture of the local service's tests: a service on ephemeral 127.0.0.1 ports with the demo seed (or the
// test's own), a clock the test moves and, where answers must be exact, a fixed random source; and the
// client-side cryptography done here with OpenSSL, from the wire's forms, not with the service's code.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/lib/SimService.h"
#include "tests/sim/ClientCrypto.h"
#include "tests/sim/RawClient.h"

namespace quillo::sim::test {

// The demo seed of the repository (sim/seed/demo.json).
TSimSeed DemoSeed();

class SimFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the service with the seed; random fixed when deterministic.
    void StartService(const TSimSeed& seed, bool deterministic = false);
    // Moves the service clock on and runs the expiry checks.
    void Advance(std::chrono::seconds step) {
        m_nowSeconds += step.count();
        service->Sweep();
    }

    RawClient Web(bool tls = true) {
        return RawClient(tls ? endpoints.httpsPort : endpoints.httpPort, tls, endpoints.caFile);
    }

    // Single sign-on of a demo user over HTTPS; the answer.
    HttpAnswer SignOn(const std::string& form);

    // A first REGISTER, the authorised one, and its answer; the session key is kept in sessionKey.
    struct Registration {
        QlpWire challenge;
        QlpWire answer;
        std::string sessionKey;
    };
    Registration Register(RawClient& link, const std::string& sid, const std::string& password, uint32_t userId,
                          const std::string& body = {}, const std::string& extraAuth = {});
    static std::string RegisterBody(const std::string& personalVersion = "0", const std::string& listVersion = "0");
    static std::string Request(const std::string& startLine, const std::vector<std::string>& headers,
                               const std::string& body = {});

    static std::filesystem::path s_dataDir;
    std::unique_ptr<CSimService> service;
    TSimEndpoints endpoints;
    std::atomic<int64_t> m_randomCounter{0};
    SimTimePoint m_base = std::chrono::steady_clock::now();
    std::atomic<int64_t> m_nowSeconds{0};
};

}  // namespace quillo::sim::test
