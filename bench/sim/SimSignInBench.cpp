// The local service's share of a sign-in over TCP with a generated account of 2,000 contacts in 20 groups, 30%
// online, from a cold client (versions "0", so the whole contact list is sent): connect, REGISTER 401, the
// authorised REGISTER and its 200 with the list and sealed credentials, SUB PresenceV4 and its 200, and every
// presence batch. The client is a raw-byte one, so the time is the service's and the loopback's.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <filesystem>
#include <unistd.h>

#include "sim/lib/SimService.h"
#include "tests/sim/ClientCrypto.h"
#include "tests/sim/RawClient.h"

namespace {

using namespace quillo::sim;
using namespace quillo::sim::test;

std::string Request(const std::string& startLine, const std::vector<std::string>& headers,
                    const std::string& body = {}) {
    std::string text = startLine + "\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

void SignInWithLargeAccount(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quillo-sim-bench-" + std::to_string(::getpid()));
    CSimService service;
    TSimStartOptions options;
    options.dataDir = dir;
    options.seed = GenerateSeed(2000, 20, 30);
    if (service.Start(options).code != 0) {
        state.SkipWithError("the service did not start");
        return;
    }
    const uint16_t port = service.Endpoints().qlpPort;
    const std::string digest = FromHex(Step2(Step1("quillo-demo"), 500000001));
    const std::string body =
        "<args><user-info><personal version=\"0\"/><contact-list version=\"0\"/></user-info>"
        "<credentials domains=\"example.com;example.net;example.org\"/></args>";
    std::size_t bytes = 0;
    int batches = 0;
    for (auto _ : state) {
        RawClient link(port);
        link.Send(Request("R example.com QLP/4.0", {"F: 800000001", "I: 1", "Q: 1 R", "CN: 0A1B2C3D"}));
        QlpWire challenge;
        QlpWire answer;
        if (!link.ReadQlp(challenge)) {
            state.SkipWithError("no challenge");
            break;
        }
        const std::string w = challenge.headers["W"];
        std::string key(32, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32);
        const std::string response = ToHex(RsaEncrypt(AuthField(w, "key"), AuthField(w, "nonce") + digest + key), true);
        link.Send(Request("R example.com QLP/4.0",
                          {"F: 800000001", "I: 1", "Q: 2 R",
                           "A: Digest algorithm=\"SHA1-sess-v4\",response=\"" + response + "\""},
                          body));
        link.ReadQlp(answer);
        bytes = answer.text.size();
        link.Send(Request("SUB example.com QLP/4.0", {"F: 800000001", "I: 2", "Q: 1 SUB", "N: PresenceV4"}));
        link.ReadQlp(answer);
        batches = 0;
        for (int i = 0; i < 10; ++i) {
            QlpWire notice;
            if (!link.ReadQlp(notice)) break;
            ++batches;
        }
        if (batches != 10) {
            state.SkipWithError("presence batches missing");
            break;
        }
    }
    state.counters["register_answer_bytes"] = static_cast<double>(bytes);
    state.counters["presence_batches"] = batches;
    service.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(SignInWithLargeAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
