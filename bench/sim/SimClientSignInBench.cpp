// The real client's sign-in as the host starts it (Logon) against the local service over TCP with a generated
// account of 2,000 contacts in 20 groups, 30% online: navigation, sign-on over HTTPS, the connection,
// REGISTER 401 and the authorised REGISTER, state 4, the subscription and every presence batch in, with all
// 2,000 contacts in the client's collection. Cold: a fresh agent with an empty data folder, so the whole contact
// list comes with the registration. Warm: the host picks the account a first sign-in remembered and shows the
// cached list (LoadUserCache, timed apart as cache_load_ms), then signs in; the registration names the cached
// list version, so the list is not resent. SignInWithLargeAccount (SimSignInBench.cpp) gives the service's and
// the loopback's share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "tests/e2e/ClientDriver.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LoginManager.h"

namespace {

using quillo::e2e::CClientDriver;
using Clock = std::chrono::steady_clock;

constexpr const char* kSid = "800000001";
constexpr const char* kPassword = "quillo-demo";

constexpr size_t kContacts = 2000;

// CPU time of the whole process (client and service threads), in milliseconds.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One timed sign-in of a fresh agent (warm: from the remembered account and the caches); false (with the error
// set) when it did not finish.
bool TimedSignIn(benchmark::State& state, CClientDriver& client, bool warm, double& toState4, double& cacheLoad,
                 double& afterCpu) {
    if (!(warm ? client.CreateRememberedAgent() : client.CreateAgent(kSid, kPassword))) {
        state.SkipWithError("no agent");
        return false;
    }
    if (warm) {
        const auto loadStart = Clock::now();
        if (client.Login().LoadUserCache() == 1 ||
            client.Contacts().GetCollection().GetContacts().size() != kContacts) {
            state.SkipWithError("the caches did not load");
            return false;
        }
        cacheLoad += std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    }
    const auto start = Clock::now();
    if (client.Logon() != zqbiz::LoginStateSignedIn) {
        state.SkipWithError("the sign-in did not reach state 4");
        return false;
    }
    const auto signedIn = Clock::now();
    const double cpuAtState4 = ProcessCpuMs();
    if (!client.WaitForPresence(kContacts)) {
        state.SkipWithError("presence batches missing");
        return false;
    }
    if (client.Contacts().GetCollection().GetContacts().size() != kContacts) {
        state.SkipWithError("contacts missing from the collection");
        return false;
    }
    afterCpu += ProcessCpuMs() - cpuAtState4;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    toState4 += std::chrono::duration<double, std::milli>(signedIn - start).count();
    return true;
}

void SignOut(CClientDriver& client) {
    client.Login().Logout();
    client.Pump([&] { return client.Login().GetLoginState() == zqbiz::LoginStateOffline; });
    client.DeleteAgent();
}

void ClientSignIn(benchmark::State& state, bool warm) {
    CClientDriver client(
        std::filesystem::temp_directory_path() / ("quillo-sim-client-bench-" + std::to_string(::getpid())),
        quillo::sim::GenerateSeed(2000, 20, 30));
    if (!client.StartError().empty()) {
        state.SkipWithError("the service did not start");
        return;
    }
    if (warm) {
        if (!client.CreateAgent(kSid, kPassword) || client.Logon() != zqbiz::LoginStateSignedIn ||
            !client.WaitForPresence(kContacts) || !client.RememberAccount()) {
            state.SkipWithError("the first sign-in did not finish");
            return;
        }
        SignOut(client);
    }
    double toState4 = 0;
    double cacheLoad = 0;
    double afterCpu = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!warm) {
            std::filesystem::remove_all(client.ClientFolder());
            std::filesystem::create_directories(client.ClientFolder());
        }
        if (!TimedSignIn(state, client, warm, toState4, cacheLoad, afterCpu)) break;
        ++runs;
        SignOut(client);
    }
    // The mean time from Logon to state 4; the rest of an iteration is the subscription and its batches.
    if (runs > 0) state.counters["to_state4_ms"] = toState4 / runs;
    if (runs > 0 && warm) state.counters["cache_load_ms"] = cacheLoad / runs;
    // The processor time all threads spent from state 4 to the last presence batch: the work in that span, apart
    // from the waiting that the machine's load adds to it.
    if (runs > 0) state.counters["after_state4_cpu_ms"] = afterCpu / runs;
    // The size of the last registration answer: with the whole list when cold, without it when warm.
    std::size_t answerBytes = 0;
    for (const auto& entry : client.service->Transcript()) {
        if (!entry.incoming && entry.text.find("<user-info>") != std::string::npos)
            answerBytes = entry.text.size();
    }
    state.counters["register_answer_bytes"] = static_cast<double>(answerBytes);
}

void ClientSignInWithLargeAccount(benchmark::State& state) {
    ClientSignIn(state, false);
}
void ClientSignInWithLargeAccountWarm(benchmark::State& state) {
    ClientSignIn(state, true);
}
BENCHMARK(ClientSignInWithLargeAccount)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ClientSignInWithLargeAccountWarm)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
