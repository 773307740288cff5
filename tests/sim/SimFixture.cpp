/*
 * Runs a CSimService for each test and plays the client's side of signing on and registering. The
 * suite hooks set and remove the data folder the suite's tests share, while SetUp and TearDown
 * start and stop the service. StartService has to run first, since it fills in the endpoints that
 * clients connect to. Register then builds its messages with Request and RegisterBody and sends
 * them over a link the test owns.
 */
#include "tests/sim/SimFixture.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>

namespace quillo::sim::test {

std::filesystem::path SimFixture::s_dataDir;

TSimSeed DemoSeed() {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    // Without QUILLO_SOURCE_DIR the path is ./sim/seed/demo.json, so the tests must then run from
    // the source root.
    return LoadSeedFile(std::string(root != nullptr ? root : ".") + "/sim/seed/demo.json");
}

void SimFixture::SetUpTestSuite() {
    // One data folder per test process: its keys are made once and reused, as the program reuses them.
    s_dataDir = std::filesystem::temp_directory_path() / ("quillo-sim-test-" + std::to_string(::getpid()));
}

void SimFixture::TearDownTestSuite() {
    std::error_code ec;
    // With the error_code overload a failed removal does not throw, so leftovers do not fail the
    // suite.
    std::filesystem::remove_all(s_dataDir, ec);
}

void SimFixture::SetUp() { StartService(DemoSeed()); }

void SimFixture::TearDown() {
    // Null when a derived SetUp ended before it reached StartService.
    if (service) service->Stop();
}

void SimFixture::StartService(const TSimSeed& seed, bool deterministic) {
    if (service) service->Stop();
    service = std::make_unique<CSimService>();
    TSimStartOptions options;
    options.dataDir = s_dataDir;
    options.seed = seed;
    // Service time stands still until Advance adds to m_nowSeconds; the base is taken once per
    // fixture, so a restart does not turn the clock back.
    options.clock = [this] { return m_base + std::chrono::seconds(m_nowSeconds.load()); };
    if (deterministic) {
        options.random = [this](unsigned char* bytes, std::size_t count) {
            // Gives 1, 8, 15, 22 and so on, modulo 256: counter 37 makes 260, stored as 4. The
            // counter runs on across calls and restarts within a test, so the bytes depend on how
            // many were drawn before.
            for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(m_randomCounter++ * 7 + 1);
        };
    }
    const TSimStartResult result = service->Start(options);
    ASSERT_EQ(result.code, 0) << result.message;
    endpoints = service->Endpoints();
}

HttpAnswer SimFixture::SignOn(const std::string& form) {
    RawClient web = Web(true);
    return web.Http("POST", "/ssiapp/signin.aspx", form,
                    {"Content-Type: application/x-www-form-urlencoded; charset=utf-8"});
}

std::string SimFixture::Request(const std::string& startLine, const std::vector<std::string>& headers,
                                const std::string& body) {
    std::string text = startLine + "\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    // L is the body's length in bytes, "L: 5" for "hello"; without a body the header is left out,
    // but the blank line still ends the message.
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string SimFixture::RegisterBody(const std::string& personalVersion, const std::string& listVersion) {
    return "<args><device accept-language=\"zh-CN\" machine-code=\"0123456789AB\"/><caps value=\"5FF\"/>"
           "<events value=\"7F\"/><user-info mobile-no=\"\" user-id=\"\"><personal version=\"" +
           personalVersion +
           "\" attributes=\"v4default\"/><custom-config version=\"0\"/><contact-list version=\"" + listVersion +
           "\" buddy-attributes=\"v4default\"/></user-info><credentials domains=\"example.com;example.net;"
           "example.org\"/><presence><basic value=\"400\" desc=\"\"/><extendeds/></presence></args>";
}

SimFixture::Registration SimFixture::Register(RawClient& link, const std::string& sid, const std::string& password,
                                              uint32_t userId, const std::string& body,
                                              const std::string& extraAuth) {
    Registration out;
    link.Send(Request("R example.com QLP/4.0", {"F: " + sid, "I: 1", "Q: 1 R", "CN: 0A1B2C3D",
                                                 "CL: type=\"pc\",version=\"4.0.0\""}));
    // With no challenge, answer stays empty, so a caller's check of its start line fails.
    if (!link.ReadQlp(out.challenge)) return out;
    const std::string w = out.challenge.headers["W"];
    const std::string nonce = AuthField(w, "nonce");
    out.sessionKey = std::string(32, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.sessionKey.data()), 32);
    // The digest goes in as raw bytes, not hex text, between the nonce and the 32-byte session
    // key; RSA encrypts the three as one block.
    const std::string plain = nonce + FromHex(Step2(Step1(password), userId)) + out.sessionKey;
    const std::string response = ToHex(RsaEncrypt(AuthField(w, "key"), plain), true);
    std::vector<std::string> headers = {"F: " + sid, "I: 1", "Q: 2 R",
                                        "A: Digest algorithm=\"SHA1-sess-v4\",response=\"" + response + "\""};
    if (!extraAuth.empty()) headers.push_back(extraAuth);
    // An empty body means the default one, so an R without a body cannot be sent from here.
    link.Send(Request("R example.com QLP/4.0", headers, body.empty() ? RegisterBody() : body));
    link.ReadQlp(out.answer);
    return out;
}

}  // namespace quillo::sim::test
