// Logging throughput from four threads: the cost of a log call on the calling threads, and the rate at which
// the writer thread gets records into the log files and to the host callback.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int64_t> g_delivered{0};
void CountRecord(const wchar_t*) {
    g_delivered.fetch_add(1, std::memory_order_relaxed);
}

fs::path BenchRoot() {
    return fs::temp_directory_path() / ("zqlog-bench-" + std::to_string(::getpid()));
}

void StartLogger(const benchmark::State&) {
    fs::remove_all(BenchRoot());
    const std::wstring folder = zqsys::Utf8ToWide(BenchRoot().string());
    zqsys::InitLogger(folder.c_str(), L"", 255, 20, 3, &CountRecord);
}

void StopLogger(const benchmark::State&) {
    zqsys::ShutdownLogger();
    fs::remove_all(BenchRoot());
}

const std::wstring kSummary = L"Send request to server 10.0.0.1:8080 - 发送请求";
const std::wstring kDetail = L"Call-Id: 1234567890; CSeq: 42 MESSAGE; Content-Length: 128";

// Four threads each log this many records per iteration; the iteration ends when the writer has handed all of
// them to the host callback (after writing them to "Quillo.log" and "Biz.log").
constexpr int kPerThread = 5000;
constexpr int kThreads = 4;

void BM_LogEndToEnd4Threads(benchmark::State& state) {
    for (auto _ : state) {
        const int64_t target = g_delivered.load() + int64_t(kPerThread) * kThreads;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < kPerThread; ++i) {
                    zqsys::LogBizInfo3(L"Bench.Throughput", kSummary, kDetail);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        while (g_delivered.load() < target) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerThread * kThreads);
}
BENCHMARK(BM_LogEndToEnd4Threads)
    ->Setup(StartLogger)
    ->Teardown(StopLogger)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cost of a log call as the four calling threads see it (the writer catches up in the background).
void BM_LogCall(benchmark::State& state) {
    for (auto _ : state) {
        zqsys::LogBizInfo3(L"Bench.Call", kSummary, kDetail);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogCall)
    ->Setup(StartLogger)
    ->Teardown(StopLogger)
    ->Threads(kThreads)
    ->UseRealTime()
    ->Iterations(50000);

}  // namespace
