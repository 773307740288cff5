// Registration against a scripted QLP peer playing the service's 401 with the test key, then the keep-alive and
// the heartbeat on the fake clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/QlpHeaders.h"
#include "tests/support/ServiceKeys.h"
#include "tests/support/TextShape.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/crypto/CryptoSettings.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using quillo::test::ManualQlpClock;
using quillo::test::QlpTestPeer;
using quillo::test::ServiceKeys;

// Drives a registration from an unregistered agent to its completion code and checks both ends:
// what the peer received and what the agent kept. The fixture supplies the deployment domains, the
// fake clock and the list of completion codes, while each test builds its own agent with a script
// that decides the answers. In the two-step test the script decrypts the digest to learn the
// session key and seals credentials with it, so a credential the agent can read proves that both
// sides share the key. Tests move time by setting the clock and then calling Tick.
const char kDigest[] = "e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4";

std::string Header(const std::string& message, const std::string& name) {
    return quillo::test::QlpHeaderValue(message, name);
}

// The agent is a local of each test, so it is gone before these members are destroyed and before
// TearDown resets the settings.
class SapRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TDeploymentSettings deployment;
        deployment.domain = L"quillo.test";
        // This list must come back unchanged in the domains attribute of the requests, while the
        // single domain above names the credential in the peer's answers.
        deployment.ssiDomains = L"quillo.test;www.quillo.test;im.quillo.test";
        SetDeploymentSettings(deployment);
    }
    // Default settings are put back so that neither the domains nor a key pin set by a case
    // reaches the next test.
    void TearDown() override { SetDeploymentSettings(TDeploymentSettings()); }

    std::vector<int> codes;
    ManualQlpClock clock;
    CProcessContext context;
};

// The insertion point is the CR LF that ends the last header, so the new line brings its own CR LF
// in front and the closing blank line stays intact. The nonce has five characters, and the first
// test counts on that when it cuts up the decrypted text.
std::string Challenge(const std::string& request, const std::string& keyHex) {
    std::string answer = QlpTestPeer::Answer(request, 401, "Unauthorized");
    const size_t end = answer.find("\r\n\r\n");
    answer.insert(end, "\r\nW: Digest algorithm=\"SHA1-sess-v4\",nonce=\"N0NCE\",key=\"" + keyHex + "\"");
    return answer;
}

// Expects an answer that has no body yet. The header is passed without line ends, and the L line,
// written only for a body that is not empty, counts its bytes.
std::string WithHeaderAndBody(std::string answer, const std::string& header, const std::string& body) {
    const size_t end = answer.find("\r\n\r\n");
    std::string extra = header.empty() ? "" : "\r\n" + header;
    if (!body.empty()) extra += "\r\nL: " + std::to_string(body.size());
    answer.insert(end, extra);
    return answer + body;
}

TEST_F(SapRegistrationTest, TheTwoStepRegisterSendsTheEncryptedDigestAndKeepsTheRegistrationAlive) {
    // The key, the mutex and the strings are declared before the agent because its script refers
    // to them: locals are destroyed in reverse order, so the agent goes first.
    const std::string keyHex = ServiceKeys::Get().PublicKeyHex();
    std::string sessionKey;
    std::mutex mutex;
    const std::string iv = zqsys::HexToBytes(zqsys::crypto::GetCryptoSettings().credentialIvHex);
    AgentHarness agent(context, [&](const std::string& m) -> QlpTestPeer::Reply {
        // An R with neither A nor N is the opening request and gets the challenge. The keep-alive
        // has no A either, but its N takes it past this branch.
        if (m.rfind("R ", 0) == 0 && Header(m, "A").empty() && Header(m, "N").empty()) {
            return {{Challenge(m, keyHex)}};
        }
        if (m.rfind("R ", 0) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string a = Header(m, "A");
            if (!a.empty()) {
                // The prefix response=" is 10 characters long; the 256 hex digits after it are 128
                // bytes of ciphertext.
                const std::string hex = a.substr(a.find("response=\"") + 10, 256);
                const std::string plain = ServiceKeys::Get().Decrypt(zqsys::HexToBytes(zqsys::Utf8ToWide(hex)));
                // nonce, the decoded digest, the 32-byte session key
                EXPECT_EQ(plain.substr(0, 25), "N0NCE" + zqsys::HexToBytes(zqsys::Utf8ToWide(kDigest)));
                // 5 bytes of nonce, 20 of digest and 32 of key make 57. With any other length the
                // key stays empty and the credential goes out empty.
                if (plain.size() == 5 + 20 + 32) sessionKey = plain.substr(25);
            }
            // A request without N is answered with c1 and the keep-alive with c2. The keep-alive
            // brings no key, so c2 is sealed with the one kept from the digest request.
            const std::string sealed = sessionKey.empty() ? "" : zqsys::Base64Encode(ServiceKeys::AesEncrypt(
                                                                     sessionKey, iv, Header(m, "N").empty() ? "c1" : "c2"));
            return {{WithHeaderAndBody(QlpTestPeer::Answer(m, 200, "OK"), "X: 600",
                                       "<results><credentials><credential domain=\"quillo.test\" c=\"" + sealed +
                                           "\"/></credentials></results>")}};
        }
        return {{QlpTestPeer::Answer(m, 200, "OK")}};
    });
    agent.Sap().SetRegistered(false);
    CLoginManager& login = agent.Manager().GetLoginManager();
    AccountRecord record = login.GetAccount();
    // The password field holds the digest as 40 hex digits, which the peer finds decoded to 20
    // bytes behind the nonce.
    record.password = zqsys::Utf8ToWide(kDigest);
    record.presence = 400;
    login.SetAccount(record);

    agent.Sap().Register([&](const CAsyncResult& r) { codes.push_back(r.code); });
    ASSERT_TRUE(AgentHarness::Pump([&] { return !codes.empty(); }));
    // A condition that never holds makes the pump run for its full limit, so a second completion
    // or a stray request has time to show up.
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_TRUE(agent.Sap().IsRegistered());

    const auto received = agent.peer.Received();
    ASSERT_EQ(received.size(), 2u);
    const std::string& first = received[0];
    // The 16 characters are CR LF, "CN: ", eight characters of value and the closing CR LF (2 + 4
    // + 8 + 2).
    const size_t cn = first.find("\r\nCN: ");
    EXPECT_TRUE(cn != std::string::npos && quillo::test::MatchesShape(first.substr(cn, 16), "\r\nCN: $$$$$$$$\r\n"))
        << first;
    EXPECT_NE(first.find("\r\nCL: type=\"PC\",version=\"4.0.0000\"\r\n"), std::string::npos) << first;
    EXPECT_EQ(Header(first, "A"), "");
    const std::string& second = received[1];
    // stoi stops at the space before the method, so "1 R" gives 1. The digest request must keep
    // the Call-ID and take the next number.
    const int firstCSeq = std::stoi(Header(first, "Q"));
    EXPECT_EQ(Header(second, "Q"), std::to_string(firstCSeq + 1) + " R");
    EXPECT_EQ(Header(second, "I"), Header(first, "I"));
    EXPECT_EQ(Header(second, "A").rfind("Digest algorithm=\"SHA1-sess-v4\",response=\"", 0), 0u);
    EXPECT_NE(second.find("<args><device accept-language=\"zh-CN\" machine-code=\"0A1B2C3D4E5F\" /><caps value=\"5FF\" />"
                          "<events value=\"7F\" /><user-info mobile-no=\"\" user-id=\"288651234\"><personal "
                          "version=\"0\" attributes=\"v4default\" /><custom-config version=\"0\" /><contact-list "
                          "version=\"0\" buddy-attributes=\"v4default\" /></user-info><credentials domains=\""
                          "quillo.test;www.quillo.test;im.quillo.test\" /><presence><basic value=\"400\" desc=\"\" />"
                          "<extendeds /></presence></args>"),
              std::string::npos)
        << second;
    {
        // The script writes sessionKey under this mutex, so the test reads it under the same one.
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(sessionKey.size(), 32u);
        EXPECT_EQ(sessionKey, agent.Sap().GetImpl()->sessionKey);
    }
    EXPECT_EQ(login.GetSessionCredential(), L"c1");

    // X 600: the keep-alive goes out at 400 s, not before.
    clock.Set(399'000);
    agent.Tick();
    AgentHarness::Pump([] { return false; }, 50);
    for (const auto& m : agent.peer.Received()) EXPECT_NE(Header(m, "N"), "KeepAlive");
    clock.Set(401'000);
    agent.Tick();
    // Reading c2 takes the session key of the registration, so this also shows that the key
    // outlives the register exchange.
    ASSERT_TRUE(AgentHarness::Pump([&] { return login.GetSessionCredential() == L"c2"; }));
    std::string keepAlive;
    for (const auto& m : agent.peer.Received()) {
        if (Header(m, "N") == "KeepAlive") keepAlive = m;
    }
    ASSERT_FALSE(keepAlive.empty());
    EXPECT_EQ(Header(keepAlive, "I"), Header(first, "I"));
    EXPECT_EQ(Header(keepAlive, "Q"), std::to_string(firstCSeq + 2) + " R");
    EXPECT_NE(keepAlive.find("<args><credentials domains=\"quillo.test;www.quillo.test;im.quillo.test\" /></args>"),
              std::string::npos);
    // The keep-alive's answer must not call the completion of Register again.
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(SapRegistrationTest, TheHeartbeatWaitsForThirtySecondsOfSilenceAndStaysInOneDialog) {
    AgentHarness agent(context, [](const std::string& m) -> QlpTestPeer::Reply {
        return {{QlpTestPeer::Answer(m, 200, "OK")}};
    });
    agent.Sap().SetRegistered(false);
    agent.Sap().Register([&](const CAsyncResult& r) { codes.push_back(r.code); });
    ASSERT_TRUE(AgentHarness::Pump([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{0});  // a 200 to the first REGISTER registers at once
    EXPECT_TRUE(agent.Sap().IsRegistered());
    auto heartbeats = [&] {
        std::vector<std::string> out;
        for (const auto& m : agent.peer.Received()) {
            if (m.rfind("O ", 0) == 0) out.push_back(m);
        }
        return out;
    };
    // Both ticks fall within 30 s of the start, so no heartbeat may go out yet.
    for (int64_t s : {12, 24}) {
        clock.Set(s * 1000);
        agent.Tick();
    }
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_TRUE(heartbeats().empty());
    // At 36 s the silence exceeds 30 s and a heartbeat goes out. Its answer restarts the count, so
    // 48 and 60 (12 and 24 s later) stay quiet, 72 sends again and 84 does not. The pump after
    // each tick lets the answer arrive before the clock moves on.
    for (int64_t s : {36, 48, 60, 72, 84}) {
        clock.Set(s * 1000);
        agent.Tick();
        AgentHarness::Pump([] { return false; }, 20);
    }
    // Three requests: the register and two heartbeats.
    ASSERT_TRUE(agent.peer.WaitForReceived(3));
    const auto sent = heartbeats();
    ASSERT_EQ(sent.size(), 2u);  // at 36 s and 72 s
    EXPECT_EQ(Header(sent[0], "N"), "SouthAfrica2010");
    EXPECT_EQ(Header(sent[0], "I"), Header(sent[1], "I"));
    EXPECT_EQ(std::stoi(Header(sent[1], "Q")), std::stoi(Header(sent[0], "Q")) + 1);
}

TEST_F(SapRegistrationTest, AnUnusableKeyOrAnswerFailsOnceAndSendsNoDigest) {
    const std::string good = ServiceKeys::Get().PublicKeyHex();
    std::string lowModulus = good;
    // Two hex digits are one byte, so this clears the top byte of the modulus and keeps the
    // length. The modulus takes the first 256 digits and the exponent follows.
    lowModulus.replace(0, 2, "00");
    struct Case {
        std::string key;
        std::wstring pin;
        int code;
    } cases[] = {
        {lowModulus, L"", 10032001},
        {good.substr(0, 256) + "02", L"", 10032001},           // even exponent
        {good.substr(0, 256) + "0100000001", L"", 10032001},   // beyond 32 bits
        {good.substr(0, 256), L"", 10032001},                  // no exponent
        {good, L"00", 10032001},                               // pin mismatch
    };
    for (const Case& c : cases) {
        // Starting from the current settings keeps the domains of SetUp; just the pin changes from
        // case to case.
        TDeploymentSettings deployment = GetDeploymentSettings();
        deployment.registrationKeyPin = c.pin;
        SetDeploymentSettings(deployment);
        AgentHarness agent(context, [&](const std::string& m) -> QlpTestPeer::Reply { return {{Challenge(m, c.key)}}; });
        agent.Sap().SetRegistered(false);
        codes.clear();
        agent.Sap().Register([&](const CAsyncResult& r) { codes.push_back(r.code); });
        ASSERT_TRUE(AgentHarness::Pump([&] { return !codes.empty(); }));
        AgentHarness::Pump([] { return false; }, 50);
        EXPECT_EQ(codes, std::vector<int>{c.code}) << c.key;
        // The script would challenge and record a second request too, so a count of one proves
        // that no digest was sent.
        EXPECT_EQ(agent.peer.Received().size(), 1u);
        EXPECT_FALSE(agent.Sap().IsRegistered());
    }
}

}  // namespace
}  // namespace zqbiz
