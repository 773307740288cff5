// Opening, creating and upgrading the history file.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistorySchema.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/FileUtil.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace fs = std::filesystem;
using zqsys::zqsqlite3::zqdb_error;
using zqsys::zqsqlite3::zqDbReader;

namespace {

const wchar_t* const kMemoryPath = L":memory:";

// Makes the file (mode 0600) when missing and takes group and other access from an existing one, so that the
// history, its WAL and shared-memory files (which SQLite creates with the file's mode) stay the user's.
void PrepareFile(const fs::path& path) {
    EnsurePrivateFolder(path.parent_path());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// True for the failures that mean the file is no usable database (as opposed to busy, locked or I/O errors,
// after which the file is left alone).
bool IsDamagedFileError(const zqdb_error& e) {
    const int primary = e.GetSqlitePrimaryCode();
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Moves a damaged file (and its WAL and shared-memory files) aside as "<name>.bak", numbered when taken.
bool SetAside(const fs::path& path) {
    std::error_code ec;
    fs::path target = path;
    target += ".bak";
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) {
        target = path;
        target += ".bak" + std::to_string(n);
    }
    fs::rename(path, target, ec);
    if (ec) return false;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = path;
        from += suffix;
        fs::path to = target;
        to += suffix;
        if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    return true;
}

}  // namespace

CHistoryParticipant::CHistoryParticipant(const std::wstring& uri, const std::wstring& name, EParticipantType type,
                                         const std::wstring& quilloNum)
    : m_quilloNum(quilloNum) {
    m_uri = std::make_shared<COvtUri>(uri);
    m_displayName = name;
    m_participantType = type;
}

std::wstring CHistoryManagerImpl::CurrentUserId() const {
    return m_owner->GetAccountManager()->GetLoginManager().GetAccount().internalId;
}

std::wstring CHistoryManagerImpl::CurrentUserUri() const {
    const CUserPtr& user = m_owner->GetAccountManager()->GetUserManager().GetUser();
    return user ? user->Uri().GetText() : std::wstring();
}

void CHistoryManagerImpl::PrepareConnection(zqDb& connection, bool writer) {
    connection.SetBusyTimeout(kHistoryBusyTimeoutMs);
    RegisterHistoryFunctions(connection);
    if (!inMemory) {
        connection.ExecuteNonQuery(L"PRAGMA synchronous = NORMAL");
        // Neither connection copies the WAL into the file as it commits: inside a save batch that cost more than
        // the batch's writes, and after a large deletion (a host write) longer than the deletion itself. The
        // worker checkpoints when idle (CheckpointWhenIdle), after its next commit (a deletion always posts one).
        connection.ExecuteNonQuery(L"PRAGMA wal_autocheckpoint = 0");
        // A WAL that a checkpoint let start over is cut back to 4 MiB at its next commit instead of keeping its
        // largest size on the disk.
        connection.ExecuteNonQuery(L"PRAGMA journal_size_limit = 4194304");
        if (writer) CheckpointWhenIdle(connection);
    }
}

bool CHistoryManagerImpl::OpenAndList(const std::wstring& path) {
    db.emplace(path);
    ListTables();
    return true;
}

bool CHistoryManagerImpl::Initialize() {
    zqsys::LogBizInfo2(L"History.Initialize", L"Begin Initialize");
    if (CurrentUserId().empty()) {
        zqsys::LogBizError3(L"History.Initialize", L"Initialize", L"CHistoryManager::Initialize() Failed");
        return false;
    }
    if (db) return true;

    const fs::path file = GetUserDataFilePath(CurrentUserId(), UserFileHistory);
    const std::wstring path = file.empty() ? std::wstring(kMemoryPath) : zqsys::Utf8ToWide(file.string());
    inMemory = file.empty();
    try {
        if (!inMemory) PrepareFile(file);
        try {
            OpenAndList(path);
        } catch (const zqdb_error& e) {
            CloseDatabase();
            if (inMemory) throw;
            // A file that is no database (or a damaged one) is set aside and a fresh history starts; a busy,
            // locked or unreadable file is left untouched.
            if (IsDamagedFileError(e) && SetAside(file)) {
                zqsys::LogBizError3(L"History.Initialize", L"Damaged history set aside", e.ToString());
                PrepareFile(file);
            }
            OpenAndList(path);
        }
        if (!inMemory) {
            zqDbReader mode = db->ExecuteQuery(L"PRAGMA journal_mode = WAL");
            if (mode == zqDbReader() || mode.GetString(0) != L"wal") {
                throw zqdb_error(zqdb_error::kStatementFailed, L"WAL refused");
            }
        }
        PrepareConnection(*db, false);
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"History.Initialize", L"Connect to DB", L"Error");
        CloseDatabase();
        return false;
    }
    if (!InitializeDatabase()) {
        zqsys::LogBizError3(L"History.Initialize", L"Initialize", L"InitializeDatabase() Failed");
        CloseDatabase();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        dbPath = path;
    }
    try {
        // Deletions a closed session left unfinished are carried out before any other task.
        int pending = 0;
        db->QueryIntCached(L"SELECT EXISTS (SELECT 1 FROM HistoryPendingDeletion)", zqsys::zqsqlite3::zqDbBinder(),
                           pending);
        if (pending != 0) PostPendingDeletions();
    } catch (const zqsys::zq_exception&) {
    }
    // An older file's bodies are indexed in the background; searches scan until then.
    if (!HistorySearchIndexReady(*db)) PostSearchIndexBuild();
    try {
        // Removed documents a closed session left in the index are taken out now.
        int left = 0;
        db->QueryIntCached(L"SELECT EXISTS (SELECT 1 FROM HistorySearchRemoved)", zqsys::zqsqlite3::zqDbBinder(), left);
        if (left != 0) PostSearchIndexCleanup();
    } catch (const zqsys::zq_exception&) {
    }
    return true;
}

void CHistoryManagerImpl::ListTables() {
    tableNames.clear();
    for (zqDbReader r = db->ExecuteQuery(
             L"SELECT [Name] FROM [SQLITE_MASTER] WHERE ([type] = 'table') OR ([type] = 'view')");
         r != zqDbReader(); r.Next()) {
        const std::wstring name = r.GetString(0);
        tableNames[name] = name;
    }
}

bool CHistoryManagerImpl::InitializeDatabase() {
    if (!db) {
        zqsys::LogBizInfo2(L"DB.Initialize", L"HasInitialize() false");
        return false;
    }
    auto has = [this](const wchar_t* name) { return tableNames.count(name) != 0; };
    bool fresh = true;
    try {
        if (!has(L"Version")) {
            db->ExecuteNonQuery(kCreateVersion);
            try {
                db->ExecuteNonQuery(kInsertVersion);
            } catch (const zqdb_error&) {
                zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE TABLE Version");
            }
        }
        if (!has(L"Player")) {
            db->ExecuteNonQuery(kCreatePlayer);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE TABLE Player");
        } else {
            zqDbReader version = db->ExecuteQuery(L"SELECT [Version] FROM Version");
            if (version == zqDbReader()) {
                db->ExecuteNonQuery(kInsertVersion);
                try {
                    db->ExecuteNonQuery(L"ALTER TABLE Player ADD QuilloNum VARCHAR(256)");
                    zqsys::LogBizInfo2(L"DB.Initialize", L"增加Quillo号字段");
                } catch (const zqdb_error&) {
                    zqsys::LogBizError3(L"DB.Initialize", L"增加Quillo号字段", L"Error");
                }
            } else {
                fresh = false;
                int value = 0;
                version.GetInt(0, value);
                version = zqDbReader();
                if (value != 3) {
                    db->ExecuteNonQuery(L"UPDATE [Version] SET [Version] = 3");
                    try {
                        db->ExecuteNonQuery(L"ALTER TABLE [Player] ADD [QuilloNum] VARCHAR(256)");
                    } catch (const zqdb_error&) {
                        zqsys::LogBizError3(L"DB.Initialize", L"增加Quillo号字段", L"Error");
                    }
                }
            }
        }
        if (!has(L"MessageBody")) {
            db->ExecuteNonQuery(kCreateMessageBody);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE TABLE MessageBody");
            db->ExecuteNonQuery(kCreateMessageBodyIndex);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE INDEX Index_MessageBody");
        }
        if (!has(L"Message")) {
            db->ExecuteNonQuery(kCreateMessage);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE TABLE Message");
        }
        if (!has(L"vMessage")) {
            db->ExecuteNonQuery(kCreateVMessage);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE VIEW vMessage");
        } else if (!fresh) {
            db->ExecuteNonQuery(L"DROP VIEW vMessage");
            db->ExecuteNonQuery(kCreateVMessage);
        }
        if (!has(L"vPlayerRef")) {
            db->ExecuteNonQuery(kCreateVPlayerRef);
            zqsys::LogBizInfo2(L"DB.Initialize", L"CREATE VIEW vPlayerRef");
        }
        CreateHistoryIndexes(*db);
        db->ExecuteNonQuery(kCreatePendingDeletion);
    } catch (const zqsys::zq_exception&) {
        zqsys::LogBizError3(L"History.Initialize", L"Connect to DB", L"Error");
        return false;
    }
    return true;
}

void CHistoryManagerImpl::CloseDatabase() {
    db.reset();
    tableNames.clear();
}

}  // namespace zqbiz
