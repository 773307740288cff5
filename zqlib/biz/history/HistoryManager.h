// CHistoryManager: the agent's local message history, one SQLite file per signed-in user (per-user data file
// kind 9, mode 0600, WAL with synchronous NORMAL). The host thread calls the facade; Initialize, the deletions
// and QueryQuilloNum run there on the host's own connection. Everything else (saves, queries, searches,
// imports, exports) is a task on the manager's one worker thread, which has a connection of its own and runs
// the tasks in queue order: consecutive saves share a write transaction (a few hundred of them, or about 50 ms
// of work), each in its own savepoint, and a read or export runs once the saves queued before it are committed.
// The WAL's checkpoints run on a small thread of their own, so that no task waits behind one.
// Results reach the caller's callback on the host thread through the host-thread queue, exactly once.
//
// The host's deletions and the worker's write transactions take turns at writing instead of racing for SQLite's
// write lock (where back-to-back worker batches could starve a deletion past the busy time-out): a host write
// waits for the worker's current transaction to end, and the worker begins no new one while a host write waits.
//
// Without a file path (no data folder) the history lives in memory for the session; host and worker then share
// one connection and take the same turns for every task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/entity/Participant.h"
#include "zqlib/sys/db/zqDb.h"

namespace zqbiz {

class CHistoryManager;

// Kind masks the history operations use besides the kinds of Message.h.
enum : int32_t {
    HistoryMaskAll = 0x7FFFFFFF,
    HistoryKindGroupMessage = 0xF000,
    HistoryParticipantGroup = 8,
    HistoryStatusDeleted = 3,
};

// One page of history messages as a query or search hands it to its callback.
struct QueryMessageResult {
    std::vector<CMessagePtr> Messages;
    int32_t PageIndex = 0;  // the page actually returned; -1 when the read failed
    int32_t PageCount = 1;  // max(1, ceil(count / page size))
    int32_t PageSize = 0;
};

// A participant of a message read back from the history: its address text, name, kind and stored number.
class CHistoryParticipant : public CParticipant {
  public:
    CHistoryParticipant(const std::wstring& uri, const std::wstring& name, EParticipantType type,
                        const std::wstring& quilloNum);
    const std::wstring& GetQuilloNum() const { return m_quilloNum; }

  private:
    std::wstring m_quilloNum;
};

// Completions of the asynchronous operations (host thread, exactly once).
using HistoryQueryCallback = std::function<void(QueryMessageResult&)>;
using HistoryGroupInfoCallback = std::function<void(std::map<std::wstring, std::wstring>&)>;
using HistoryCodeCallback = std::function<void(int)>;

class CHistoryManagerImpl : public biz_manager_impl_base<CHistoryManager> {
  public:
    using zqDb = zqsys::zqsqlite3::zqDb;

    struct _Participant {
        std::wstring Uri;
        std::wstring Name;
        std::wstring QuilloNum;
        int32_t Type = 0;
    };
    using ParticipantPtr = std::shared_ptr<_Participant>;

    struct _Message {
        std::wstring ID;
        std::wstring Body;
        std::wstring Extend;
        int32_t MessageType = 0;
        int32_t Status = 0;
        int64_t Time = 0;  // microseconds since 1601-01-01 UTC
        ParticipantPtr Sender;
        std::vector<ParticipantPtr> Receivers;
    };
    using MessagePtr = std::shared_ptr<_Message>;

    // What a worker task is: a save joins the open write batch; any other task runs after the batch is
    // committed. At teardown saves and imports are still written (for a few seconds); the others are abandoned.
    enum class TaskKind { Save, Import, Read };
    struct Task {
        TaskKind kind = TaskKind::Read;
        std::function<void(zqDb&)> run;  // worker thread; catches its own failures
        std::function<void()> abandon;   // completes the task with its failure result instead
        MessagePtr save;                 // a save's message, written by DoSaveMessage in place of run
        // In memory the worker holds its write turn around each task (host and worker share the connection); a
        // task that takes its own turns around each use of the connection lets host writes in between.
        bool ownTurns = false;
    };

    CHistoryManagerImpl() = default;
    ~CHistoryManagerImpl() override;

    // ---- the database (host thread) ----
    bool Initialize();
    bool HasInitialize() const { return db.has_value(); }
    void ListTables();
    bool InitializeDatabase();
    void CloseDatabase();

    // ---- the worker ----
    void PostTask(Task task);
    // Stops the worker: queued saves and imports are written (for at most the grace time), the other queued
    // tasks complete with their failure results; then joins it. Called by the destructor; the manager takes no
    // tasks afterwards.
    void StopWorker();

    // ---- saving ----
    static ParticipantPtr MakeParticipant(const CParticipantPtr& participant);
    static MessagePtr MakeMessage(const CMessage& message);
    // Host thread: MakeParticipant's record, the one made for an earlier save while the participant's fields are
    // still the same (the saves of a conversation then copy no participant).
    ParticipantPtr SavedParticipant(const CParticipantPtr& participant);
    bool SaveMessage(const CMessagePtr& message);
    // Worker thread: writes one message in its own savepoint of the open transaction.
    void DoSaveMessage(zqDb& connection, const MessagePtr& message);
    // Stores or refreshes one Player row.
    void SavePlayer(zqDb& connection, const ParticipantPtr& participant);

    // ---- queries and searches (worker tasks; pageSize at least 1) ----
    void QueryContactHistoryMessage(const CParticipantPtr& contact, int pageIndex, int pageSize,
                                    const HistoryQueryCallback& callback);
    void QueryMessagesByType(int32_t mask, int pageIndex, int pageSize, const HistoryQueryCallback& callback);
    void QueryGroupHistoryMessage(const std::wstring& groupUri, int pageIndex, int pageSize,
                                  const HistoryQueryCallback& callback);
    void QuerySelfSmsHistoryMessage(int pageIndex, int pageSize, const HistoryQueryCallback& callback);
    void SearchContactsHistoryMessage(const std::vector<CParticipantPtr>& contacts, const std::wstring& keyword,
                                      int pageIndex, int pageSize, const HistoryQueryCallback& callback);
    void SearchMessagesByType(int32_t mask, const std::wstring& keyword, int pageIndex, int pageSize,
                              const HistoryQueryCallback& callback);
    void SearchGroupHistoryMessage(const std::wstring& groupUri, const std::wstring& keyword, int pageIndex,
                                   int pageSize, const HistoryQueryCallback& callback);
    void SearchSelfSmsHistoryMessage(const std::wstring& keyword, int pageIndex, int pageSize,
                                     const HistoryQueryCallback& callback);
    void QueryHistoryGroupInfo(const HistoryGroupInfoCallback& callback);
    // Host thread: the participant's number as an address object (from the history's Player row when needed).
    COvtUriPtr QueryQuilloNum(const CParticipantPtr& participant);

    // ---- deletions (host thread, synchronous; false on failure) ----
    bool DeleteContactsHistoryMessage(const std::vector<CParticipantPtr>& participants);
    bool DeleteHistoryMessage(const std::wstring& id);
    bool ClearHistoryMessage(int32_t type);
    bool DeleteGroupHistoryMessage(const std::wstring& groupUri);
    bool DeleteSelfSmsHistoryMessage();
    // A deletion only notes its messages' ids in HistoryPendingDeletion (in its own transaction, so the call
    // returns once that is durable); a worker task then removes them in chunks of one write transaction each, all
    // of them before the worker's next task, so every task queued after the deletion sees it complete and every
    // task queued before sees the history as it was. Host writes take their turn between chunks. Initialize posts
    // the same task when a closed session left pending ids; at teardown they stay for the next one.
    void PostPendingDeletions();
    // Messages one chunk of the pending deletions removes at first; the worker then sizes its chunks to about
    // deletionChunkMs of work each.
    int deletionChunk = 200;
    int deletionChunkMs = 40;
    // Whether teardown began (any thread).
    bool WorkerStopping();
    // Test hook (worker thread, inside each chunk's write turn, before the chunk's transaction).
    std::function<void()> deletionChunkHook;

    // ---- import and export (worker tasks) ----
    void ImportHistoryMessages(const std::vector<CMessagePtr>& messages, const HistoryCodeCallback& callback);
    void ImportHistoryFromFdb(const std::wstring& path, const HistoryCodeCallback& callback);
    void ExportHistoryToFdb(const std::wstring& targetPath, const HistoryCodeCallback& callback);
    void ExportHistoryToTextFiles(const std::vector<CParticipantPtr>& participants, const std::wstring& targetFolder,
                                  const HistoryCodeCallback& callback);

    // The signed-in user's URI text from the user entity (host thread).
    std::wstring CurrentUserUri() const;
    // The signed-in user's id held by the login manager.
    std::wstring CurrentUserId() const;

    // Host-thread connection, its tables and the signed-in user's URI.
    std::optional<zqDb> db;
    std::map<std::wstring, std::wstring> tableNames;
    std::wstring ownUri;
    // The open file's path (":memory:" without one); empty while closed. Written on the host thread before
    // the worker's first task, read by the worker under mutex.
    std::wstring dbPath;

    // Time a queued save may still wait to be written once teardown began.
    int teardownGraceMs = 5000;
    // Limits of one write batch.
    int batchMaxTasks = 500;
    int batchMaxMs = 50;

    // Whether queries and searches may read the search index once it is built (tests compare with the scan).
    std::atomic<bool> useSearchIndex{true};
    // Bodies the search index takes per chunk while it is built for an older file.
    int searchIndexChunk = 1000;
    // Indexes the bodies of an older file in chunks, one worker task each.
    void PostSearchIndexBuild();
    // Removed bodies' documents the worker takes out of the search index per write transaction.
    int searchCleanupChunk = 500;
    // Takes the removed bodies' documents out of the search index in chunks, one worker task each (after a
    // deletion, and on opening a file where some were left).
    void PostSearchIndexCleanup();
    // The most pages a merge step of the search index writes in one full-text table (0: no merges); the worker
    // merges whenever its queue is empty and writes since the last merges may have left segments to merge
    // (searchMergeDue, worker thread only), one table per step (a write transaction), each step sized by the
    // pace of that table's last one to about 20 ms of work, since a task that comes meanwhile waits for it.
    std::atomic<int> searchMergePages{1000};
    bool searchMergeDue = true;
    void MergeSearchIndexWhileIdle();
    // The WAL's checkpoints: the connections commit without them; once its queue has been empty a while after its
    // commits left 1000 pages or more in the WAL (walCheckpointDue, worker thread only) the worker asks for a passive
    // one on a thread and connection of their own, so that no task waits behind it; a commit that left more than
    // walCheckpointPages is followed at once by one on the worker that empties the WAL (see HistoryWal.h).
    std::atomic<int> walCheckpointPages{16384};
    bool walCheckpointDue = false;
    // Any thread but the checkpointer's: a passive checkpoint soon; asked while one runs, another after it.
    void RequestCheckpoint();
    // The longest single step of the worker's idle work so far, in microseconds (read by the benchmark).
    std::atomic<int64_t> idleStepMaxUs{0};
    // Test hook (checkpointer thread, before each checkpoint).
    std::function<void()> checkpointHook;

    // A turn at writing, held until the object goes.
    class WriteTurn {
      public:
        WriteTurn() = default;
        WriteTurn(WriteTurn&& other) noexcept : owner(other.owner), host(other.host) { other.owner = nullptr; }
        WriteTurn& operator=(WriteTurn&&) = delete;
        ~WriteTurn();

      private:
        friend class CHistoryManagerImpl;
        WriteTurn(CHistoryManagerImpl* turnOwner, bool hostTurn) : owner(turnOwner), host(hostTurn) {}
        CHistoryManagerImpl* owner = nullptr;
        bool host = false;
    };
    // Host thread, around each write transaction (and, in memory, each use of the shared connection): waits
    // until the worker's current write transaction ended.
    WriteTurn HostWriteTurn();
    // Worker thread, around each write transaction (and, in memory, each task): waits while a host write waits
    // or runs. Nested turns of the worker are free.
    WriteTurn WorkerWriteTurn();
    // Whether a host write waits for its turn or runs (any thread).
    bool HostWriterPresent();

    // The connections besides the worker's own that a search splits a long keyword list over (0: none), and the
    // least span of document ids (16 apart) that is split (see THistorySearchReaders).
    std::atomic<int> searchReaderCount{3};
    std::atomic<int64_t> searchSplitMinSpan{16 * 100000};

    // Test hook (worker thread, inside the save's savepoint): a throw fails that save.
    std::function<void(const _Message&)> saveHook;

  private:
    void Run();
    // The worker's connection, opened on first use; null while no database is open.
    zqDb* WorkerConnection();
    // Runs one deletion's statements in a write transaction on the host's connection.
    bool RunDeletion(const std::function<void(zqDb&)>& body, bool logFailure);
    // Worker thread: removes the pending deletions chunk after chunk until none is left or teardown began.
    void FinishPendingDeletions(zqDb& connection);
    bool OpenAndList(const std::wstring& path);
    void PrepareConnection(zqDb& connection, bool writer);
    // Gives the worker's connection its checkpoints (see walCheckpointPages).
    void CheckpointWhenIdle(zqDb& connection);
    // The worker's work while its queue is empty: the search index's merges, then a checkpoint.
    void WorkWhileIdle();
    // The checkpointer thread's loop; StopCheckpointer ends it (after the worker stopped: nothing asks any more).
    void RunCheckpointer();
    void StopCheckpointer();

    std::mutex mutex;
    std::condition_variable wakeup;
    std::deque<Task> tasks;
    bool stopping = false;
    bool stopped = false;
    std::thread worker;

    std::optional<zqDb> workerDb;  // worker thread only
    // The search readers (worker thread only), opened when a search first splits a list; none in memory.
    static constexpr size_t kMaxSearchReaders = 3;
    std::optional<zqDb> searchReaders[kMaxSearchReaders];
    zqDb* SearchReader(size_t i);
    // Opens a connection of the worker's own on the file (worker thread); false, logged, when it cannot.
    bool OpenOwnConnection(std::optional<zqDb>& connection, bool writer);
    // The search index's merge steps (worker thread only): the tables still to merge in this round (a bit each),
    // the table whose turn is next, and each table's pages per step.
    unsigned mergeTablesDue = 0;
    int mergeTable = 0;
    int mergePages[3] = {};
    std::unordered_map<const CParticipant*, ParticipantPtr> savedParticipants;  // host thread only (SavedParticipant)
    bool inMemory = false;

    // The write turns: host writes waiting or running, and the worker's turns held (nested ones counted).
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    int hostWriters = 0;
    int workerTurns = 0;

    // The checkpointer thread, started on the first request.
    std::mutex checkpointMutex;
    std::condition_variable checkpointWakeup;
    bool checkpointWanted = false;
    bool checkpointStopping = false;
    std::thread checkpointer;
};

class CHistoryManager : public biz_manager_base<CHistoryManager, CHistoryManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;
    ~CHistoryManager() override;

    // Opens (creating or upgrading) the signed-in user's history; true when it is open at version 3. Called by
    // the sign-in once the user is known (virtual, so tests can record the call).
    virtual bool Initialize() { return m_impl->Initialize(); }

    // Queues the message for saving; false (nothing queued) when the history feature is off, the user keeps no
    // history, or the message has no id (virtual, so tests can record what the managers hand over).
    virtual bool SaveMessage(const CMessagePtr& message) { return m_impl->SaveMessage(message); }

    void QueryContactHistoryMessage(const CParticipantPtr& contact, int pageIndex, int pageSize,
                                    const HistoryQueryCallback& callback) {
        m_impl->QueryContactHistoryMessage(contact, pageIndex, pageSize, callback);
    }
    void QueryMessagesByType(int32_t mask, int pageIndex, int pageSize, const HistoryQueryCallback& callback) {
        m_impl->QueryMessagesByType(mask, pageIndex, pageSize, callback);
    }
    void QueryGroupHistoryMessage(const std::wstring& groupUri, int pageIndex, int pageSize,
                                  const HistoryQueryCallback& callback) {
        m_impl->QueryGroupHistoryMessage(groupUri, pageIndex, pageSize, callback);
    }
    void QuerySelfSmsHistoryMessage(int pageIndex, int pageSize, const HistoryQueryCallback& callback) {
        m_impl->QuerySelfSmsHistoryMessage(pageIndex, pageSize, callback);
    }
    void SearchContactsHistoryMessage(const std::vector<CParticipantPtr>& contacts, const std::wstring& keyword,
                                      int pageIndex, int pageSize, const HistoryQueryCallback& callback) {
        m_impl->SearchContactsHistoryMessage(contacts, keyword, pageIndex, pageSize, callback);
    }
    void SearchMessagesByType(int32_t mask, const std::wstring& keyword, int pageIndex, int pageSize,
                              const HistoryQueryCallback& callback) {
        m_impl->SearchMessagesByType(mask, keyword, pageIndex, pageSize, callback);
    }
    void SearchGroupHistoryMessage(const std::wstring& groupUri, const std::wstring& keyword, int pageIndex,
                                   int pageSize, const HistoryQueryCallback& callback) {
        m_impl->SearchGroupHistoryMessage(groupUri, keyword, pageIndex, pageSize, callback);
    }
    void SearchSelfSmsHistoryMessage(const std::wstring& keyword, int pageIndex, int pageSize,
                                     const HistoryQueryCallback& callback) {
        m_impl->SearchSelfSmsHistoryMessage(keyword, pageIndex, pageSize, callback);
    }
    void QueryHistoryGroupInfo(const HistoryGroupInfoCallback& callback) { m_impl->QueryHistoryGroupInfo(callback); }
    COvtUriPtr QueryQuilloNum(const CParticipantPtr& participant) { return m_impl->QueryQuilloNum(participant); }

    bool DeleteContactsHistoryMessage(const std::vector<CParticipantPtr>& participants) {
        return m_impl->DeleteContactsHistoryMessage(participants);
    }
    bool DeleteHistoryMessage(const std::wstring& id) { return m_impl->DeleteHistoryMessage(id); }
    bool ClearHistoryMessage(int32_t type) { return m_impl->ClearHistoryMessage(type); }
    bool DeleteGroupHistoryMessage(const std::wstring& groupUri) { return m_impl->DeleteGroupHistoryMessage(groupUri); }
    bool DeleteSelfSmsHistoryMessage() { return m_impl->DeleteSelfSmsHistoryMessage(); }

    void ImportHistoryMessages(const std::vector<CMessagePtr>& messages, const HistoryCodeCallback& callback) {
        m_impl->ImportHistoryMessages(messages, callback);
    }
    void ImportHistoryFromFdb(const std::wstring& path, const HistoryCodeCallback& callback) {
        m_impl->ImportHistoryFromFdb(path, callback);
    }
    void ExportHistoryToFdb(const std::wstring& targetPath, const HistoryCodeCallback& callback) {
        m_impl->ExportHistoryToFdb(targetPath, callback);
    }
    void ExportHistoryToTextFiles(const std::vector<CParticipantPtr>& participants, const std::wstring& targetFolder,
                                  const HistoryCodeCallback& callback) {
        m_impl->ExportHistoryToTextFiles(participants, targetFolder, callback);
    }
};

}  // namespace zqbiz
