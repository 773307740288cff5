// The real client's sign-in as the host starts it (Logon) against the local service over TCP with a generated
// account of 2,000 contacts in 20 groups, 30% online, from a cold client (fresh agent, empty data folder):
// navigation, sign-on over HTTPS, the connection, REGISTER 401 and the authorised REGISTER with the whole contact
// list, state 4, the subscription and every presence batch in. SignInWithLargeAccount (SimSignInBench.cpp) gives the service's and the loopback's
// share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/e2e/ClientDriver.h"

namespace {

using quillo::e2e::CClientDriver;

void ClientSignInWithLargeAccount(benchmark::State& state) {
    CClientDriver client(
        std::filesystem::temp_directory_path() / ("quillo-sim-client-bench-" + std::to_string(::getpid())),
        quillo::sim::GenerateSeed(2000, 20, 30));
    if (!client.StartError().empty()) {
        state.SkipWithError("the service did not start");
        return;
    }
    double toState4 = 0;
    int runs = 0;
    for (auto _ : state) {
        client.DeleteAgent();
        std::filesystem::remove_all(client.ClientFolder());
        std::filesystem::create_directories(client.ClientFolder());
        if (!client.CreateAgent("800000001", "quillo-demo")) {
            state.SkipWithError("no agent");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (client.Logon() != zqbiz::LoginStateSignedIn) {
            state.SkipWithError("the sign-in did not reach state 4");
            break;
        }
        const auto signedIn = std::chrono::steady_clock::now();
        if (!client.WaitForPresence(2000)) {
            state.SkipWithError("presence batches missing");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        toState4 += std::chrono::duration<double, std::milli>(signedIn - start).count();
        ++runs;
    }
    state.counters["presence_entries"] = static_cast<double>(client.presenceIds.size());
    // The mean time from Logon to state 4; the rest of an iteration is the subscription and its batches.
    if (runs > 0) state.counters["to_state4_ms"] = toState4 / runs;
}
BENCHMARK(ClientSignInWithLargeAccount)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
