// Imports (worker tasks): message records, or another history file read in chunks. Each record is written in its
// own savepoint; a failing record rolls back alone and the import then reports 2.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "zqlib/biz/history/HistoryImportSource.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/FileUtil.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;

namespace {

// Counts messages, not rows, and so bounds how many messages with their texts are in memory at
// once.
constexpr size_t kImportChunk = 200;

// Writes records into connection in write transactions of about batchMs each, every one in its own write turn;
// false when a record failed.
bool WriteImportChunk(CHistoryManagerImpl& impl, zqDb& connection,
                      const std::vector<CHistoryManagerImpl::MessagePtr>& records, THistoryImportPlayers& players,
                      int batchMs) {
    bool ok = true;
    size_t next = 0;
    while (next < records.size()) {
        // Declared first, so it is destroyed last: the transaction has ended before the turn is
        // given up. Both end with each round, which leaves a gap between batches.
        CHistoryManagerImpl::WriteTurn turn = impl.WorkerWriteTurn();
        auto transaction = connection.BeginTransaction(true);
        CHistoryIndexDeferral deferral(connection);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(batchMs);
        // The body runs before the clock is checked, so each transaction takes at least one record
        // and the loop advances even with a batchMs of 0. A slow record can overrun the limit.
        do {
            // The index moves on before the try, so a failing record is not tried again.
            const CHistoryManagerImpl::_Message& record = *records[next++];
            players.Begin();
            try {
                auto savepoint = connection.Savepoint(L"history_import");
                const bool added = SaveMessageRows(connection, record, &players);
                savepoint->Release();
                deferral.Saved(record.ID, added);
            } catch (const zqsys::zq_exception&) {
                // Unwinding has already destroyed the savepoint here. The players object outlives
                // the record and is used for the following ones, so it has to be told of the
                // failure too.
                players.Forget();
                ok = false;
                zqsys::LogBizError3(L"History.Message", L"Save", L"Save HistoryMessage Error");
            }
        } while (next < records.size() && std::chrono::steady_clock::now() < end);
        // Must come before the commit so that the deferred index work lands in the same
        // transaction as its rows. An exception here is not caught per record but ends the whole
        // import.
        deferral.Flush();
        transaction->Commit();
    }
    return ok;
}

void PostCode(const HistoryCodeCallback& callback, int code) {
    PostToHost([callback, code] { callback(code); });
}

}  // namespace

// Messages are converted before the task is queued, so the worker does not touch the caller's
// objects; null entries are dropped. The callback gets 0 when every record was written, else 2. An
// empty list opens no transaction and gives 0.
void CHistoryManagerImpl::ImportHistoryMessages(const std::vector<CMessagePtr>& messages,
                                                const HistoryCodeCallback& callback) {
    auto records = std::make_shared<std::vector<MessagePtr>>();
    for (const CMessagePtr& message : messages) {
        if (message) records->push_back(MakeMessage(*message));
    }
    Task task;
    task.kind = TaskKind::Import;
    task.abandon = [callback] { PostCode(callback, 2); };
    task.run = [this, records, callback](zqDb& connection) {
        int code = 0;
        try {
            THistoryImportPlayers players;
            if (!WriteImportChunk(*this, connection, *records, players, batchMaxMs)) code = 2;
        } catch (const zqsys::zq_exception&) {
            code = 2;
        }
        PostCode(callback, code);
    };
    PostTask(std::move(task));
}

void CHistoryManagerImpl::ImportHistoryFromFdb(const std::wstring& path, const HistoryCodeCallback& callback) {
    // A missing or unreadable file is refused here and never created.
    struct stat info {};
    const std::filesystem::path file = zqsys::WideToPath(path);
    // These checks run before a task is queued, and code 1 comes only from here; later failures
    // give 2. stat follows links, so a link to a regular file passes while a folder does not.
    if (path.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(file.c_str(), R_OK) != 0) {
        PostCode(callback, 1);
        return;
    }
    Task task;
    task.kind = TaskKind::Import;
    task.abandon = [callback] { PostCode(callback, 2); };
    task.run = [this, path, callback](zqDb& connection) {
        int code = 0;
        try {
            CHistoryImportSource source;
            if (!source.Open(path) || !source.CheckImportTables()) {
                PostCode(callback, 2);
                return;
            }
            source.ListRows();
            THistoryImportPlayers players;
            std::vector<MessagePtr> records;
            bool more = true;
            // The write follows the read even when more turns false, because the last read can
            // still deliver messages. With 450 messages the reads give 200, 200 and 50, and the
            // third returns false. Refused messages set code 2 without stopping the loop.
            while (more) {
                records.clear();
                int refused = 0;
                more = source.ReadMessages(kImportChunk, records, refused);
                if (refused > 0) code = 2;
                if (!WriteImportChunk(*this, connection, records, players, batchMaxMs)) code = 2;
            }
        } catch (const zqsys::zq_exception&) {
            // Batches committed before the exception stay in the history.
            code = 2;
        }
        PostCode(callback, code);
    };
    PostTask(std::move(task));
}

}  // namespace zqbiz
