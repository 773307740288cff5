// The history worker: one thread per manager running the queued tasks in order, saves batched into shared
// write transactions.
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistorySchema.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/biz/history/HistoryWal.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqdb_error;

namespace {
using Clock = std::chrono::steady_clock;
// How long the queue stays empty before the search index's merges (then the checkpoint) start: a merge chunk delays
// a task that comes meanwhile, so merges wait for a pause in the user's reads and saves and then run until a task
// comes.
constexpr std::chrono::milliseconds kMergeQuiet{150};
// The WAL's pages from which the worker checkpoints when idle (SQLite's own checkpoints start there).
constexpr int kWalIdleCheckpointPages = 1000;
// The work a merge step of the search index aims at: a task that comes meanwhile waits for the step, and a worker
// write transaction holds about 50 ms of work at most (a deletion waits for one); a step's pace differs from the
// last one's by up to about twofold.
constexpr double kMergeStepMs = 20;
// The fewest pages a merge step asks for, so that the merges always go on.
constexpr int kMergeMinPages = 8;
// How long the checkpoint past the WAL's bound waits for readers to let go of it.
constexpr int kWalReaderWaitMs = 200;
}

CHistoryManager::~CHistoryManager() {
    // The worker's tasks call into the implementation; it stops before anything of the manager goes.
    m_impl->StopWorker();
}

CHistoryManagerImpl::~CHistoryManagerImpl() {
    StopWorker();
    CloseDatabase();
}

void CHistoryManagerImpl::PostTask(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopping) {
            if (!worker.joinable()) worker = std::thread([this] { Run(); });
            // The worker waits only for an empty queue to fill (under this lock), so only the first task wakes it.
            const bool wasEmpty = tasks.empty();
            tasks.push_back(std::move(task));
            if (wasEmpty) wakeup.notify_one();
            return;
        }
    }
    // No worker any more: the task completes with its failure result.
    if (task.abandon) task.abandon();
}

void CHistoryManagerImpl::StopWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped) return;
        stopping = true;
        stopped = true;
        wakeup.notify_one();
    }
    if (worker.joinable()) worker.join();
    // Only the worker asks for checkpoints: none comes any more, and none runs while the connections close.
    StopCheckpointer();
    for (std::optional<zqDb>& reader : searchReaders) reader.reset();
    workerDb.reset();
}

namespace {

// The search index's upkeep runs one chunk per worker task, each in the worker's write turn, and posts the
// next while chunks remain; a failure is logged and left to the next deletion or Initialize (searches scan,
// or leave the removed documents out, meanwhile).
template <typename Chunk>
void PostSearchIndexChunks(CHistoryManagerImpl& history, const wchar_t* step, Chunk chunk) {
    CHistoryManagerImpl::Task task;
    task.kind = CHistoryManagerImpl::TaskKind::Read;
    task.run = [&history, step, chunk](CHistoryManagerImpl::zqDb& connection) {
        bool done = true;
        try {
            CHistoryManagerImpl::WriteTurn turn = history.WorkerWriteTurn();
            done = chunk(connection);
        } catch (const zqsys::zq_exception& e) {
            zqsys::LogBizError3(L"History.Index", step, e.ToString());
        }
        if (!done) PostSearchIndexChunks(history, step, chunk);
    };
    history.PostTask(std::move(task));
}

}  // namespace

void CHistoryManagerImpl::PostSearchIndexBuild() {
    PostSearchIndexChunks(*this, L"Build", [this](zqDb& connection) {
        if (!BuildHistorySearchIndexChunk(connection, searchIndexChunk)) return false;
        // The idle merges then make the chunks' segments one.
        StartHistorySearchIndexFullMerge(connection);
        return true;
    });
}

void CHistoryManagerImpl::PostSearchIndexCleanup() {
    PostSearchIndexChunks(*this, L"Clean", [this](zqDb& connection) {
        return CleanHistorySearchIndexChunk(connection, searchCleanupChunk);
    });
}

bool CHistoryManagerImpl::WorkerStopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}

CHistoryManagerImpl::WriteTurn::~WriteTurn() {
    if (!owner) return;
    std::lock_guard<std::mutex> lock(owner->turnMutex);
    if (host) {
        --owner->hostWriters;
    } else {
        --owner->workerTurns;
    }
    owner->turnChanged.notify_all();
}

CHistoryManagerImpl::WriteTurn CHistoryManagerImpl::HostWriteTurn() {
    std::unique_lock<std::mutex> lock(turnMutex);
    // Counted before waiting: the worker starts no further transaction meanwhile.
    ++hostWriters;
    turnChanged.wait(lock, [this] { return workerTurns == 0; });
    return WriteTurn(this, true);
}

CHistoryManagerImpl::WriteTurn CHistoryManagerImpl::WorkerWriteTurn() {
    std::unique_lock<std::mutex> lock(turnMutex);
    if (workerTurns == 0) turnChanged.wait(lock, [this] { return hostWriters == 0; });
    ++workerTurns;
    return WriteTurn(this, false);
}

bool CHistoryManagerImpl::HostWriterPresent() {
    std::lock_guard<std::mutex> lock(turnMutex);
    return hostWriters > 0;
}

void CHistoryManagerImpl::MergeSearchIndexWhileIdle() {
    static_assert(std::extent_v<decltype(mergePages)> == kHistorySearchFullTextTables);
    if (searchMergeDue) {
        // Writes since the last steps may have left segments in every table.
        searchMergeDue = false;
        mergeTablesDue = (1u << kHistorySearchFullTextTables) - 1;
    }
    const int most = searchMergePages.load();
    zqDb* connection = WorkerConnection();
    if (most <= 0 || !connection || !HistorySearchIndexReady(*connection)) {
        mergeTablesDue = 0;
        return;
    }
    // The tables take turns, a step each.
    while (!(mergeTablesDue & (1u << mergeTable))) mergeTable = (mergeTable + 1) % kHistorySearchFullTextTables;
    const int table = mergeTable;
    mergeTable = (mergeTable + 1) % kHistorySearchFullTextTables;
    int& pages = mergePages[table];
    if (pages <= 0) pages = std::min(most, 100);
    bool more = false;
    try {
        WriteTurn turn = WorkerWriteTurn();
        const Clock::time_point start = Clock::now();
        more = MergeHistorySearchIndexChunk(*connection, table, pages);
        // The next step writes what fits the aim at this step's pace (a page costs more as the merges reach larger
        // segments), growing at most twofold.
        const double ms = std::max(0.1, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const double next = std::min(2.0 * pages, pages * kMergeStepMs / ms);
        pages = std::clamp(static_cast<int>(next), std::min(kMergeMinPages, most), most);
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"History.Index", L"Merge", e.ToString());
    }
    if (!more) mergeTablesDue &= ~(1u << table);
}

namespace {

std::mutex g_walPeakMutex;
THistoryWalPeak g_walPeak;
// The pages the WAL of this worker's connection held after its last commit (each worker has one connection
// with this hook).
thread_local int t_walPages = 0;

void NoteWal(sqlite3* connection, const char* name, int pages) {
    const int added = pages >= t_walPages ? pages - t_walPages : pages;
    t_walPages = pages;
    struct stat status {};
    const char* wal = sqlite3_filename_wal(sqlite3_db_filename(connection, name));
    const int64_t bytes = wal != nullptr && ::stat(wal, &status) == 0 ? status.st_size : 0;
    std::lock_guard<std::mutex> lock(g_walPeakMutex);
    g_walPeak.fileBytes = std::max(g_walPeak.fileBytes, bytes);
    g_walPeak.pages = std::max(g_walPeak.pages, pages);
    g_walPeak.commitPages = std::max(g_walPeak.commitPages, added);
    g_walPeak.addedPages += added;
}

// After each commit of the worker's connection, with the pages the WAL holds. Past the bound the worker copies the
// WAL into the file and cuts it to nothing before its next write: a passive checkpoint beside a writer that keeps
// writing (an index build, a save storm, a large deletion) never catches up, and the WAL grew without end. It waits
// for the idle checkpoint that may still run (SQLite refuses a second checkpoint at once instead of calling the
// busy handler), and for readers only briefly, since the worker's next task waits meanwhile; when it cannot finish,
// the next commit past the bound tries again.
int OnWalCommit(void* context, sqlite3* connection, const char* name, int pages) {
    auto* history = static_cast<CHistoryManagerImpl*>(context);
    NoteWal(connection, name, pages);
    if (pages > history->walCheckpointPages) {
        sqlite3_busy_timeout(connection, kWalReaderWaitMs);
        const Clock::time_point start = Clock::now();
        int rc = SQLITE_OK;
        for (;;) {
            const Clock::time_point call = Clock::now();
            rc = sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            // Refused at once: another checkpoint runs; it ends soon.
            const bool refused = Clock::now() - call < std::chrono::milliseconds(kWalReaderWaitMs / 2);
            const bool late = Clock::now() - start > std::chrono::milliseconds(kHistoryBusyTimeoutMs);
            if (rc != SQLITE_BUSY || !refused || late) break;
            sqlite3_sleep(2);
        }
        sqlite3_busy_timeout(connection, kHistoryBusyTimeoutMs);
        if (rc == SQLITE_OK) {
            t_walPages = 0;
        } else {
            zqsys::LogBizError3(L"History.Worker", L"Checkpoint", zqsys::Utf8ToWide(sqlite3_errstr(rc)));
        }
    } else if (pages >= kWalIdleCheckpointPages) {
        history->walCheckpointDue = true;
    }
    return SQLITE_OK;
}

}  // namespace

THistoryWalPeak HistoryWalPeak() {
    std::lock_guard<std::mutex> lock(g_walPeakMutex);
    return g_walPeak;
}

void ResetHistoryWalPeak() {
    std::lock_guard<std::mutex> lock(g_walPeakMutex);
    g_walPeak = THistoryWalPeak();
}

void CHistoryManagerImpl::CheckpointWhenIdle(zqDb& connection) {
    if (auto impl = connection.Impl().lock()) sqlite3_wal_hook(impl->Connection(), &OnWalCommit, this);
}

void CHistoryManagerImpl::RequestCheckpoint() {
    if (inMemory) return;
    std::lock_guard<std::mutex> lock(checkpointMutex);
    if (checkpointStopping) return;
    if (!checkpointer.joinable()) checkpointer = std::thread([this] { RunCheckpointer(); });
    checkpointWanted = true;
    checkpointWakeup.notify_one();
}

void CHistoryManagerImpl::StopCheckpointer() {
    {
        std::lock_guard<std::mutex> lock(checkpointMutex);
        checkpointStopping = true;
        checkpointWakeup.notify_one();
    }
    if (checkpointer.joinable()) checkpointer.join();
}

void CHistoryManagerImpl::RunCheckpointer() {
    std::optional<zqDb> connection;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(checkpointMutex);
            checkpointWakeup.wait(lock, [this] { return checkpointStopping || checkpointWanted; });
            if (checkpointStopping) return;
            checkpointWanted = false;
        }
        if (!connection) {
            std::wstring path;
            {
                std::lock_guard<std::mutex> lock(mutex);
                path = dbPath;
            }
            if (path.empty()) continue;
            try {
                connection.emplace(path);
                PrepareConnection(*connection, false);
                // A first read opens the WAL, which the checkpoints need.
                int version = 0;
                connection->QueryIntCached(L"PRAGMA schema_version", zqsys::zqsqlite3::zqDbBinder(), version);
            } catch (const zqsys::zq_exception& e) {
                zqsys::LogBizError3(L"History.Worker", L"Checkpoint", e.ToString());
                connection.reset();
                continue;
            }
        }
        if (checkpointHook) checkpointHook();
        auto impl = connection->Impl().lock();
        if (!impl) continue;
        // Passive: it copies what no reader still needs and waits for nobody; a writer then starts the WAL over.
        const int rc =
            sqlite3_wal_checkpoint_v2(impl->Connection(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            zqsys::LogBizError3(L"History.Worker", L"Checkpoint", zqsys::Utf8ToWide(sqlite3_errstr(rc)));
        }
    }
}

void CHistoryManagerImpl::WorkWhileIdle() {
    if (searchMergeDue || mergeTablesDue) {
        MergeSearchIndexWhileIdle();
        return;
    }
    walCheckpointDue = false;
    RequestCheckpoint();
}

CHistoryManagerImpl::zqDb* CHistoryManagerImpl::WorkerConnection() {
    if (workerDb) return &*workerDb;
    if (inMemory) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (dbPath.empty()) return nullptr;
        }
        // An in-memory database exists once, on the host's connection; the lock keeps the two sides'
        // transactions apart.
        workerDb = *db;
        return &*workerDb;
    }
    return OpenOwnConnection(workerDb, true) ? &*workerDb : nullptr;
}

CHistoryManagerImpl::zqDb* CHistoryManagerImpl::SearchReader(size_t i) {
    if (inMemory || i >= kMaxSearchReaders || !workerDb) return nullptr;
    std::optional<zqDb>& reader = searchReaders[i];
    return reader || OpenOwnConnection(reader, false) ? &*reader : nullptr;
}

bool CHistoryManagerImpl::OpenOwnConnection(std::optional<zqDb>& connection, bool writer) {
    std::wstring path;
    {
        std::lock_guard<std::mutex> lock(mutex);
        path = dbPath;
    }
    if (path.empty()) return false;
    try {
        connection.emplace(path);
        PrepareConnection(*connection, writer);
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"History.Worker", L"Open", e.ToString());
        connection.reset();
        return false;
    }
    return true;
}

void CHistoryManagerImpl::Run() {
    // The searches of the worker's tasks may split long lists over connections of its own.
    THistorySearchReaders readers;
    readers.reader = [this](size_t i) { return SearchReader(i); };
    SetHistorySearchReaders(&readers);
    struct Unset {
        ~Unset() { SetHistorySearchReaders(nullptr); }
    } unset;
    std::deque<Task> batch;
    Clock::time_point deadline{};
    bool quiet = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (tasks.empty() && !stopping && (searchMergeDue || mergeTablesDue || walCheckpointDue)) {
                if (!quiet) quiet = !wakeup.wait_for(lock, kMergeQuiet, [this] { return stopping || !tasks.empty(); });
                if (quiet) {
                    // Nothing queued for a while: one merge of the search index (or the checkpoint), then the queue
                    // is looked at again.
                    lock.unlock();
                    const Clock::time_point start = Clock::now();
                    WorkWhileIdle();
                    const int64_t us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                    if (us > idleStepMaxUs.load(std::memory_order_relaxed)) idleStepMaxUs = us;
                    continue;
                }
            }
            quiet = false;
            wakeup.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) return;  // stopping with nothing left
            if (stopping && deadline == Clock::time_point{}) {
                deadline = Clock::now() + std::chrono::milliseconds(teardownGraceMs);
            }
            // The batch is empty here: the queue is taken whole, in one step under the lock.
            batch.swap(tasks);
        }
        const bool tearingDown = deadline != Clock::time_point{};
        while (!batch.empty()) {
            if (tearingDown && (batch.front().kind == TaskKind::Read || Clock::now() > deadline)) {
                Task task = std::move(batch.front());
                batch.pop_front();
                if (task.kind != TaskKind::Read) {
                    zqsys::LogBizError3(L"History.Message", L"Save", L"Save Message Error");
                }
                if (task.abandon) task.abandon();
                continue;
            }
            zqDb* connection = WorkerConnection();
            if (batch.front().kind != TaskKind::Save) {
                Task task = std::move(batch.front());
                batch.pop_front();
                // In memory the task uses the host's connection: a turn keeps the two apart. On a file only
                // the task's own write transactions take turns.
                WriteTurn turn = inMemory && !task.ownTurns ? WorkerWriteTurn() : WriteTurn();
                if (connection) {
                    readers.count = inMemory ? 0 : std::min<size_t>(kMaxSearchReaders, std::max(0, searchReaderCount.load()));
                    readers.minSpan = searchSplitMinSpan;
                    task.run(*connection);
                    // Imports, clean-ups and the index build write segments too.
                    searchMergeDue = true;
                } else if (task.abandon) {
                    task.abandon();
                }
                continue;
            }
            // A run of saves: one write transaction, each save in its own savepoint, bounded in count and time so
            // that a host write, which takes its turn after it, never waits long.
            WriteTurn turn = WorkerWriteTurn();
            std::shared_ptr<zqsys::zqsqlite3::zqDbTrans> transaction;
            if (connection) {
                try {
                    transaction = connection->BeginTransaction(true);
                } catch (const zqsys::zq_exception& e) {
                    zqsys::LogBizError3(L"History.Worker", L"Begin", e.ToString());
                }
            }
            std::optional<CHistoryIndexDeferral> deferral;
            if (transaction) deferral.emplace(*connection);
            const Clock::time_point end = Clock::now() + std::chrono::milliseconds(batchMaxMs);
            int count = 0;
            while (!batch.empty() && batch.front().kind == TaskKind::Save &&
                   (count == 0 || (count < batchMaxTasks && Clock::now() < end))) {
                Task task = std::move(batch.front());
                batch.pop_front();
                ++count;
                if (transaction) {
                    if (task.save) {
                        DoSaveMessage(*connection, task.save);
                    } else {
                        task.run(*connection);
                    }
                } else {
                    zqsys::LogBizError3(L"History.Message", L"Save", L"Save Message Error");
                    if (task.abandon) task.abandon();
                }
            }
            if (transaction) {
                try {
                    // A failed index write leaves the batch uncommitted: no message without its index rows.
                    deferral->Flush();
                    transaction->Commit();
                    searchMergeDue = true;
                } catch (const zqsys::zq_exception& e) {
                    zqsys::LogBizError3(L"History.Message", L"Save", L"Save Message Error");
                }
            }
        }
    }
}

}  // namespace zqbiz
