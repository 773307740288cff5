// The local history at the size of a long-time user's file: 1,000,000 generated messages (cached by seed in
// the temporary folder, as building it takes a while). Targets: a search call to completion p95 < 50 ms over
// 400 queries (100 one-character CJK by frequency, 100 two-character CJK, 100 ASCII of 3-12 characters, 50
// ASCII of 1-2, 50 without a match) in the widest scope and for the heaviest partner, page of 20 (also
// reported: the page of 10,000 and the worst query); 10,000 saves committed with every index current < 2 s,
// their SaveMessage calls < 20 ms in all; a conversation's last page (page -1 of 20, heaviest partner) p95 <
// 20 ms, its page of 10,000 < 150 ms; deleting a 10,000-message partner < 200 ms; the search index no larger
// than the rest of the file; the WAL's peak (wal_peak_MB) under 64 MB and one chunk's pages through the saves,
// the deletion and the index build of an existing file. Also reported: how long small reads wait behind the
// worker's idle work after a save storm, and searches for 3 or 4 CJK characters or CJK mixed with ASCII.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GeneratedHistoryMessages.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/biz/history/HistoryWal.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillo::test::GeneratedMessage;
using quillo::test::HistoryGenerator;

constexpr const wchar_t* kUri = L"sip:916098834@qlp.example.cn;p=5166";
constexpr const wchar_t* kUserId = L"288651234";
constexpr uint32_t kSeed = 1000000;
// The generated history's size; QUILLO_HISTORY_BENCH_MESSAGES (a multiple of 10,000) gives a smaller one for a
// quick run.
const int kMessages = [] {
    const char* size = std::getenv("QUILLO_HISTORY_BENCH_MESSAGES");
    return size != nullptr && std::atoi(size) >= 10000 ? std::atoi(size) : 1000000;
}();

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The largest the WAL grew since the last reset, in MB.
double WalPeakMB() {
    return static_cast<double>(zqbiz::HistoryWalPeak().fileBytes) / 1e6;
}

// A signed-in agent whose data folder is a private temporary folder.
struct Agent {
    zqbiz::CProcessContext context;
    zqbiz::CSessionPtr session;
    int32_t id = 0;
    fs::path folder;

    Agent() {
        folder = fs::temp_directory_path() / ("quillo-history-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
        context.GetGlobalConfiguration().featureFlags = 0x2000000;
        id = context.CreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, kUri, kUserId, L"digest", 400};
        context.InitAgent(id, identity);
        context.FindAgent(id, session);
        zqbiz::CAccountManager& manager = *session->GetAccountManager();
        manager.GetUserManager().GetUser()->SetUri(std::wstring(kUri));
        zqbiz::AccountRecord account = manager.GetLoginManager().GetAccount();
        account.internalId = kUserId;
        manager.GetLoginManager().SetAccount(account);
    }
    ~Agent() {
        session.reset();
        zqsys::GetEventQueue().Drain();
        fs::remove_all(folder);
    }
    zqbiz::CHistoryManager& History() { return session->GetAccountManager()->GetHistoryManager(); }
    // A new history manager in place of the current one, whose connections close (Initialize opens it again).
    void ReopenHistory() {
        session->GetAccountManager()->SetHistoryManager(std::make_unique<zqbiz::CHistoryManager>(id, session.get()));
    }
    fs::path File() { return zqbiz::GetUserDataFilePath(kUserId, zqbiz::UserFileHistory); }

    // Runs the host queue until done holds, sleeping until a post wakes it, as a client's host thread does (a
    // host spinning meanwhile slowed the worker's searches by up to a third in some runs).
    static void Pump(const std::function<bool()>& done) {
        zqsys::GetEventQueue().SetWakeFunction(&Wake);
        while (!done()) {
            zqsys::GetEventQueue().Drain();
            if (done()) break;
            std::unique_lock<std::mutex> lock(wakeMutex);
            wakeUp.wait_for(lock, std::chrono::milliseconds(1), [] { return woken; });
            woken = false;
        }
    }
    static int Wake() {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            woken = true;
        }
        wakeUp.notify_one();
        return 0;
    }
    static inline std::mutex wakeMutex;
    static inline std::condition_variable wakeUp;
    static inline bool woken = false;
    // Waits until the search index is built (a file of an earlier build is indexed again on opening).
    void AwaitIndex() {
        while (!zqbiz::HistorySearchIndexReady(*History().GetImpl()->db)) Flush();
    }
    // Runs the search index's merges to their end, as the worker's idle steps do after a build (in larger steps).
    void AwaitMerges() {
        Flush([](zqsys::zqsqlite3::zqDb& connection) {
            for (bool more = true; more;) {
                more = false;
                for (int table = 0; table < zqbiz::kHistorySearchFullTextTables; ++table) {
                    more = zqbiz::MergeHistorySearchIndexChunk(connection, table, 4000) || more;
                }
            }
        });
    }
    void Flush(std::function<void(zqsys::zqsqlite3::zqDb&)> run = nullptr) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        zqbiz::CHistoryManagerImpl::Task task;
        task.run = [done, run](zqsys::zqsqlite3::zqDb& connection) {
            if (run) run(connection);
            done->set_value();
        };
        task.abandon = [done] { done->set_value(); };
        History().GetImpl()->PostTask(std::move(task));
        finished.wait();
    }
    zqbiz::QueryMessageResult Await(
        const std::function<void(const zqbiz::HistoryQueryCallback&)>& operation) {
        zqbiz::QueryMessageResult result;
        bool done = false;
        operation([&](zqbiz::QueryMessageResult& r) {
            result = r;
            done = true;
        });
        Pump([&] { return done; });
        return result;
    }
};

struct Fixture {
    HistoryGenerator generator{kSeed, kUri};
    std::vector<zqbiz::CParticipantPtr> parties;
    std::vector<GeneratedMessage> sample;  // the first messages, for keywords

    Fixture() : parties(GeneratedParticipants(generator)) {}
    zqbiz::CMessagePtr Make(const GeneratedMessage& m) { return GeneratedHistoryMessage(m, parties); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The cached generated file (made on first use through the real saving path).
fs::path CachedHistory() {
    const fs::path cached =
        fs::temp_directory_path() /
        ("quillo-history-bench-cache-" + std::to_string(kSeed) + "-" + std::to_string(kMessages) + ".dat");
    Fixture& fixture = Shared();
    if (fixture.sample.empty()) {
        HistoryGenerator copy(kSeed, kUri);
        fixture.sample = copy.Generate(20000);
    }
    static bool current = false;
    if (fs::exists(cached) && !current) {
        // A cache indexed by an earlier build gets this build's index once.
        current = true;
        Agent agent;
        fs::create_directories(agent.File().parent_path());
        fs::copy_file(cached, agent.File(), fs::copy_options::overwrite_existing);
        agent.History().Initialize();
        if (zqbiz::HistorySearchIndexReady(*agent.History().GetImpl()->db)) return cached;
        agent.AwaitIndex();
        agent.AwaitMerges();
        agent.History().GetImpl()->StopWorker();
        agent.History().GetImpl()->CloseDatabase();
        fs::copy_file(agent.File(), cached.string() + ".part", fs::copy_options::overwrite_existing);
        fs::rename(cached.string() + ".part", cached);
    }
    if (fs::exists(cached)) return cached;
    current = true;
    Agent agent;
    agent.History().Initialize();
    HistoryGenerator generator(kSeed, kUri);
    for (int done = 0; done < kMessages; done += 10000) {
        for (const GeneratedMessage& m : generator.Generate(10000))
            agent.History().SaveMessage(fixture.Make(m));
        agent.Flush();
    }
    agent.History().GetImpl()->StopWorker();
    agent.History().GetImpl()->CloseDatabase();
    fs::copy_file(agent.File(), cached.string() + ".part", fs::copy_options::overwrite_existing);
    fs::rename(cached.string() + ".part", cached);
    return cached;
}

// A fresh agent whose history is a copy of the cached file.
std::unique_ptr<Agent> AgentWithHistory() {
    const fs::path cached = CachedHistory();
    auto agent = std::make_unique<Agent>();
    fs::create_directories(agent->File().parent_path());
    fs::copy_file(cached, agent->File(), fs::copy_options::overwrite_existing);
    // The copy's 1.3 GB go to the disk before the timing starts: their writing back, while the first searches ran,
    // made those several tens of percent slower in some runs.
    const int copy = ::open(agent->File().c_str(), O_RDONLY);
    if (copy >= 0) {
        ::fsync(copy);
        ::close(copy);
    }
    agent->History().Initialize();
    agent->AwaitIndex();
    return agent;
}

// A substring of minLength to maxLength characters of a sample message's text, all of them accepted.
template <class Accept>
std::wstring StoredSubstring(std::mt19937& random, Accept accept, size_t minLength, size_t maxLength) {
    const Fixture& fixture = Shared();
    for (;;) {
        const std::wstring& body = fixture.sample[random() % fixture.sample.size()].body;
        const size_t length = minLength + random() % (maxLength - minLength + 1);
        if (body.size() < length) continue;
        const std::wstring s = body.substr(random() % (body.size() - length + 1), length);
        if (std::all_of(s.begin(), s.end(), accept)) return s;
    }
}

bool IsCjk(wchar_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}

std::vector<std::wstring> Queries() {
    Fixture& fixture = Shared();
    std::mt19937 random(42);
    std::vector<std::wstring> queries;
    // One CJK character by frequency (the generator's Zipf law), two CJK characters from stored text.
    std::vector<double> weights;
    for (size_t k = 1; k <= fixture.generator.Chinese().size(); ++k)
        weights.push_back(1.0 / static_cast<double>(k));
    std::discrete_distribution<size_t> rank(weights.begin(), weights.end());
    for (int i = 0; i < 100; ++i)
        queries.push_back(std::wstring(1, fixture.generator.ChineseByRank(rank(random))));
    auto ascii = [](wchar_t c) { return c >= 0x20 && c < 0x7F; };
    for (int i = 0; i < 100; ++i) queries.push_back(StoredSubstring(random, IsCjk, 2, 2));
    for (int i = 0; i < 100; ++i) queries.push_back(StoredSubstring(random, ascii, 3, 12));
    for (int i = 0; i < 50; ++i) queries.push_back(StoredSubstring(random, ascii, 1, 2));
    for (int i = 0; i < 50; ++i) queries.push_back(L"nomatch" + std::to_wstring(i) + L"\u9F98\u9F98");
    return queries;
}

// The kinds of queries whose p95 is reported, by their range in the list.
using QueryKinds = std::vector<std::pair<const char*, std::pair<size_t, size_t>>>;
const QueryKinds kQueryKinds = {{"cjk1_p95", {0, 100}},
                                {"cjk2_p95", {100, 200}},
                                {"ascii3_12_p95", {200, 300}},
                                {"ascii1_2_p95", {300, 350}},
                                {"nomatch_p95", {350, 400}}};

// Keywords of 3 or 4 CJK characters from stored text, which the trigram table holds only as a marker per run:
// they are found through their pairs of characters (and the trigrams of their marked form) and confirmed against
// the candidates' texts.
std::vector<std::wstring> LongerCjkQueries() {
    std::mt19937 random(43);
    std::vector<std::wstring> queries;
    for (int i = 0; i < 100; ++i) queries.push_back(StoredSubstring(random, IsCjk, 3, 4));
    // And 4 to 7 characters where CJK characters meet ASCII letters (or digits, "%", "_", "/").
    auto any = [](wchar_t) { return true; };
    auto ascii = [](wchar_t c) { return c > L' ' && c < 0x80; };
    while (queries.size() < 200) {
        const std::wstring s = StoredSubstring(random, any, 4, 7);
        if (std::any_of(s.begin(), s.end(), IsCjk) && std::any_of(s.begin(), s.end(), ascii)) queries.push_back(s);
    }
    return queries;
}
const QueryKinds kLongerCjkKinds = {{"cjk3_4_p95", {0, 100}}, {"mixed_p95", {100, 200}}};

// Times each query of makeQueries (called once the sample is there) to the search's completion.
void SearchBench(benchmark::State& state, bool heaviest, int pageSize,
                 std::vector<std::wstring> (*makeQueries)() = Queries, const QueryKinds& kinds = kQueryKinds) {
    auto agent = AgentWithHistory();
    const std::vector<std::wstring> queries = makeQueries();
    const zqbiz::CParticipantPtr heavy =
        Shared().parties[static_cast<size_t>(Shared().generator.HeaviestPartner())];
    std::vector<double> times;
    std::wstring worst;
    double worstMs = 0;
    for (auto _ : state) {
        times.clear();
        for (const std::wstring& q : queries) {
            const auto start = Clock::now();
            const zqbiz::QueryMessageResult r = agent->Await([&](const zqbiz::HistoryQueryCallback& cb) {
                if (heaviest) {
                    agent->History().SearchContactsHistoryMessage({heavy}, q, 0, pageSize, cb);
                } else {
                    agent->History().SearchMessagesByType(0x7FFFFFFF, q, 0, pageSize, cb);
                }
            });
            benchmark::DoNotOptimize(r);
            times.push_back(Ms(Clock::now() - start));
            if (times.back() > worstMs) {
                worstMs = times.back();
                worst = q;
            }
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p95_ms"] = sorted[sorted.size() * 95 / 100];
    state.counters["p50_ms"] = sorted[sorted.size() / 2];
    // The p95 of each kind of query.
    for (const auto& [name, range] : kinds) {
        std::vector<double> kind(times.begin() + static_cast<ptrdiff_t>(range.first),
                                 times.begin() + static_cast<ptrdiff_t>(range.second));
        std::sort(kind.begin(), kind.end());
        state.counters[name] = kind[kind.size() * 95 / 100];
    }
    state.counters["worst_ms"] = worstMs;
    state.SetLabel("worst query '" + zqsys::WideToUtf8(worst) + "'");
}

void BM_SearchWidestScopePage20(benchmark::State& state) {
    SearchBench(state, false, 20);
}
void BM_SearchHeaviestPartnerPage20(benchmark::State& state) {
    SearchBench(state, true, 20);
}
void BM_SearchWidestScopePage10000(benchmark::State& state) {
    SearchBench(state, false, 10000);
}
BENCHMARK(BM_SearchWidestScopePage20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SearchHeaviestPartnerPage20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SearchWidestScopePage10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_SearchLongerCjkWidestScopePage20(benchmark::State& state) {
    SearchBench(state, false, 20, LongerCjkQueries, kLongerCjkKinds);
}
void BM_SearchLongerCjkHeaviestPartnerPage20(benchmark::State& state) {
    SearchBench(state, true, 20, LongerCjkQueries, kLongerCjkKinds);
}
BENCHMARK(BM_SearchLongerCjkWidestScopePage20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SearchLongerCjkHeaviestPartnerPage20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_LastPageOfHeaviestConversation(benchmark::State& state) {
    auto agent = AgentWithHistory();
    const zqbiz::CParticipantPtr heavy =
        Shared().parties[static_cast<size_t>(Shared().generator.HeaviestPartner())];
    const int pageSize = static_cast<int>(state.range(0));
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        const zqbiz::QueryMessageResult r = agent->Await([&](const zqbiz::HistoryQueryCallback& cb) {
            agent->History().QueryContactHistoryMessage(heavy, -1, pageSize, cb);
        });
        times.push_back(Ms(Clock::now() - start));
        if (r.Messages.empty()) state.SkipWithError("empty page");
        state.counters["messages"] = static_cast<double>(r.PageCount - 1) * pageSize;
    }
    std::sort(times.begin(), times.end());
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
}
BENCHMARK(BM_LastPageOfHeaviestConversation)
    ->Arg(20)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LastPageOfHeaviestConversation)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 10,000 new messages the saving benchmarks write.
std::vector<zqbiz::CMessagePtr> NewMessages() {
    HistoryGenerator generator(kSeed + 1, kUri);
    std::vector<zqbiz::CMessagePtr> messages;
    for (GeneratedMessage& m : generator.Generate(10000)) {
        m.id = L"new-" + m.id;
        messages.push_back(Shared().Make(m));
    }
    return messages;
}

void BM_TenThousandSavesCommitted(benchmark::State& state) {
    auto agent = AgentWithHistory();
    const std::vector<zqbiz::CMessagePtr> messages = NewMessages();
    double callMs = 0;
    zqbiz::ResetHistoryWalPeak();
    for (auto _ : state) {
        const auto start = Clock::now();
        Clock::duration calls{};
        for (const auto& message : messages) {
            const auto before = Clock::now();
            agent->History().SaveMessage(message);
            calls += Clock::now() - before;
        }
        agent->Flush();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        callMs = Ms(calls);
    }
    state.counters["save_calls_ms"] = callMs;
    state.counters["wal_peak_MB"] = WalPeakMB();
}
BENCHMARK(BM_TenThousandSavesCommitted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Once 10,000 saves are committed the worker merges the search index's new segments and checkpoints the WAL while
// its queue is empty. Small reads (the heaviest conversation's last page of 20) come meanwhile for 8 s: every
// 20 ms, with a pause of 150-400 ms after about one in four, long enough for the idle work to start again, so that
// reads also land in the middle of its steps. Reported: each read's call to callback (worst, p95), and the
// longest single step of the worker's idle work.
void BM_ReadsWhileTheWorkerIsIdle(benchmark::State& state) {
    auto agent = AgentWithHistory();
    const std::vector<zqbiz::CMessagePtr> messages = NewMessages();
    const zqbiz::CParticipantPtr heavy =
        Shared().parties[static_cast<size_t>(Shared().generator.HeaviestPartner())];
    zqbiz::CHistoryManagerImpl& impl = *agent->History().GetImpl();
    std::vector<double> waits;
    for (auto _ : state) {
        for (const auto& message : messages) agent->History().SaveMessage(message);
        agent->Flush();
        impl.idleStepMaxUs = 0;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(150, 400);
        const auto end = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < end) {
            const auto start = Clock::now();
            const zqbiz::QueryMessageResult r = agent->Await([&](const zqbiz::HistoryQueryCallback& cb) {
                agent->History().QueryContactHistoryMessage(heavy, -1, 20, cb);
            });
            waits.push_back(Ms(Clock::now() - start));
            if (r.Messages.empty()) state.SkipWithError("empty page");
            const int gap = random() % 4 == 0 ? pause(random) : 20;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(gap));
        }
    }
    std::sort(waits.begin(), waits.end());
    state.counters["reads"] = static_cast<double>(waits.size());
    state.counters["p50_ms"] = waits[waits.size() / 2];
    state.counters["p95_ms"] = waits[waits.size() * 95 / 100];
    state.counters["worst_ms"] = waits.back();
    state.counters["idle_step_max_ms"] = static_cast<double>(impl.idleStepMaxUs.load()) / 1000.0;
}
BENCHMARK(BM_ReadsWhileTheWorkerIsIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeletePartnerOfTenThousand(benchmark::State& state) {
    auto agent = AgentWithHistory();
    // The partner whose conversation is closest to 10,000 messages.
    zqsys::zqsqlite3::zqDb& db = *agent->History().GetImpl()->db;
    std::wstring uri;
    int count = 0;
    {
        zqsys::zqsqlite3::zqDbReader r = db.ExecuteQuery(
            L"SELECT Uri, n FROM (SELECT P.Uri, (SELECT COUNT(*) FROM MessageBody WHERE SenderUri = P.Uri) + "
            L"(SELECT COUNT(*) FROM Message WHERE ReceiverUri = P.Uri) AS n FROM Player P WHERE P.Type <> 8) "
            L"ORDER BY "
            L"abs(n - 10000) LIMIT 1");
        uri = r.GetString(0);
        r.GetInt(1, count);
    }
    double workerMs = 0;
    zqbiz::ResetHistoryWalPeak();
    for (auto _ : state) {
        auto partner = std::make_shared<zqbiz::CHistoryParticipant>(uri, L"", 1, L"");
        const auto start = Clock::now();
        const bool ok = agent->History().DeleteContactsHistoryMessage({partner});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) state.SkipWithError("deletion failed");
        // The call returns once the doomed ids are committed; the worker removes the messages before its next
        // task, which this waits for.
        agent->Flush();
        workerMs = Ms(Clock::now() - start);
    }
    state.counters["messages"] = count;
    state.counters["worker_done_ms"] = workerMs;
    state.counters["wal_peak_MB"] = WalPeakMB();
}
BENCHMARK(BM_DeletePartnerOfTenThousand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The search index of an existing file built again from its bodies (as for a file of an earlier build), in the
// worker's chunks, until it is ready; the WAL's peak is reported, and integrity_ok is 1 when PRAGMA
// integrity_check then answers "ok".
void BM_IndexBuildOfExistingFile(benchmark::State& state) {
    auto agent = AgentWithHistory();
    zqbiz::ResetHistoryWalPeak();
    for (auto _ : state) {
        zqbiz::DropHistorySearchIndex(*agent->History().GetImpl()->db);
        agent->ReopenHistory();
        const auto start = Clock::now();
        agent->History().Initialize();
        agent->AwaitIndex();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["wal_peak_MB"] = WalPeakMB();
    std::wstring integrity;
    agent->Flush([&](zqsys::zqsqlite3::zqDb& connection) {
        integrity = connection.ExecuteQuery(L"PRAGMA integrity_check").GetString(0);
    });
    state.counters["integrity_ok"] = integrity == L"ok" ? 1 : 0;
}
BENCHMARK(BM_IndexBuildOfExistingFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IndexSize(benchmark::State& state) {
    auto agent = AgentWithHistory();
    zqsys::zqsqlite3::zqDb& db = *agent->History().GetImpl()->db;
    double index = 0, rest = 0;
    for (auto _ : state) {
        index = rest = 0;
        for (zqsys::zqsqlite3::zqDbReader r =
                 db.ExecuteQuery(L"SELECT name LIKE 'HistorySearch%', SUM(pgsize) FROM dbstat GROUP BY 1");
             r != zqsys::zqsqlite3::zqDbReader(); r.Next()) {
            int isIndex = 0;
            r.GetInt(0, isIndex);
            (isIndex ? index : rest) = static_cast<double>(r.GetInt64(1));
        }
    }
    state.counters["index_MB"] = index / 1e6;
    state.counters["rest_MB"] = rest / 1e6;
}
BENCHMARK(BM_IndexSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
