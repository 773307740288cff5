// Exports (worker tasks): a consistent copy of the database, or one text file per conversation partner.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/FileUtil.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace fs = std::filesystem;
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqdb_error;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

namespace {

constexpr size_t kMessagesPerFile = 1000;
constexpr size_t kMaxBaseBytes = 180;  // leaves room for the suffix within a file name's 255 bytes

void PostCode(const HistoryCodeCallback& callback, int code) {
    PostToHost([callback, code] { callback(code); });
}

// Writes bytes to a new file of the user's only (replacing one of that name); false on failure.
bool WriteUserFile(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

// A display name made into one safe file-name part: no separators, control characters or "..", bounded length.
std::wstring SafeFileBase(const std::wstring& text) {
    std::wstring safe;
    for (wchar_t c : text) {
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        safe += (control || c == L'/' || c == L'\\') ? L'_' : c;
    }
    for (size_t at = safe.find(L".."); at != std::wstring::npos; at = safe.find(L"..", at)) safe.replace(at, 2, L"__");
    if (!safe.empty() && safe[0] == L'.') safe[0] = L'_';
    while (zqsys::WideToUtf8(safe).size() > kMaxBaseBytes) safe.pop_back();
    return safe;
}

}  // namespace

void CHistoryManagerImpl::ExportHistoryToFdb(const std::wstring& targetPath, const HistoryCodeCallback& callback) {
    Task task;
    task.kind = TaskKind::Read;
    task.abandon = [callback] { PostCode(callback, 1); };
    task.run = [targetPath, callback](zqDb& connection) {
        zqsys::LogBizInfo2(L"History.Export", L"Begin");
        // An empty path names no file: nothing is created (not even the temporary copy in the working folder).
        if (targetPath.empty()) {
            zqsys::LogBizError3(L"History.Export", L"Open target file", L"Failed");
            PostCode(callback, 3);
            return;
        }
        const fs::path target = zqsys::WideToPath(targetPath);
        // The copy is made by SQLite from a consistent snapshot into a new file beside the target (the user's
        // only), then renamed over it, so the target is never a torn copy.
        fs::path temporary = target;
        temporary += ".part-" + std::to_string(::getpid());
        std::error_code ec;
        fs::remove(temporary, ec);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            zqsys::LogBizError3(L"History.Export", L"Open target file", L"Failed");
            PostCode(callback, 3);
            return;
        }
        ::close(fd);
        try {
            connection.ExecuteNonQuery(L"VACUUM INTO ?", zqDbBinder::Bind(zqsys::Utf8ToWide(temporary.string())));
            // The copy leaves without the search index, whose triggers need this client's SQL functions: any
            // program can read and change it, and a history opened on it indexes it again.
            zqDb copy(zqsys::Utf8ToWide(temporary.string()));
            DropHistorySearchIndex(copy);
            // Deletions asked after this export are not carried out in its copy.
            copy.ExecuteNonQuery(L"DROP TABLE IF EXISTS HistoryPendingDeletion");
            copy.ExecuteNonQuery(L"VACUUM");
        } catch (const zqdb_error& e) {
            fs::remove(temporary, ec);
            if (e.GetSqlitePrimaryCode() == SQLITE_CANTOPEN) {
                zqsys::LogBizError3(L"History.Export", L"Open target file", L"Failed");
                PostCode(callback, 3);
            } else {
                zqsys::LogBizError3(L"History.Export", L"Read history file", L"Failed");
                PostCode(callback, 2);
            }
            return;
        }
        fs::rename(temporary, target, ec);
        if (ec) {
            fs::remove(temporary, ec);
            zqsys::LogBizError3(L"History.Export", L"Open target file", L"Failed");
            PostCode(callback, 3);
            return;
        }
        PostCode(callback, 0);
    };
    PostTask(std::move(task));
}

void CHistoryManagerImpl::ExportHistoryToTextFiles(const std::vector<CParticipantPtr>& participants,
                                                   const std::wstring& targetFolder,
                                                   const HistoryCodeCallback& callback) {
    ownUri = CurrentUserUri();
    std::vector<ParticipantPtr> records;
    for (const CParticipantPtr& participant : participants) {
        if (participant) records.push_back(MakeParticipant(participant));
    }
    const std::wstring self = ownUri;
    Task task;
    task.kind = TaskKind::Read;
    task.abandon = [callback] { PostCode(callback, 1); };
    task.run = [records, targetFolder, self, callback](zqDb& connection) {
        std::error_code ec;
        const fs::path target = zqsys::WideToPath(targetFolder);
        if (targetFolder.empty() || (!fs::is_directory(target, ec) && !fs::create_directories(target, ec))) {
            PostCode(callback, 4);
            return;
        }
        // The export folder is named after the local time; an export in the same second gets a folder of its own.
        const _ZqDateTime now = zqsys::GetLocalTime();
        wchar_t stamp[32];
        std::swprintf(stamp, 32, L"%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
        fs::path folder = target / zqsys::WideToPath(stamp);
        for (int n = 2; fs::exists(folder, ec) && n < 1000; ++n) {
            folder = target / zqsys::WideToPath(std::wstring(stamp) + L"-" + std::to_wstring(n));
        }
        if (!fs::create_directory(folder, ec)) {
            PostCode(callback, 5);
            return;
        }
        try {
            int versions = 0;
            connection.QueryIntCached(L"SELECT COUNT(*) FROM [Version]", zqDbBinder(), versions);
        } catch (const zqsys::zq_exception&) {
            zqsys::LogBizError3(L"History.Export", L"Read history file", L"Failed");
            PostCode(callback, 2);
            return;
        }
        std::set<std::wstring> used;
        for (const ParticipantPtr& participant : records) {
            std::wstring where;
            zqDbBinder binder;
            if (participant->Uri == self) {
                where = std::wstring(L"M.ReceiverUri = ? AND B.SenderUri = ? AND ") + kHistoryKindWithin;
                binder = zqDbBinder::Bind(participant->Uri, participant->Uri, int(HistoryMaskAll));
            } else if (participant->Type == HistoryParticipantGroup) {
                where = std::wstring(L"M.ReceiverUri = ? AND ") + kHistoryKindWithin + L" AND P1.Type = ? AND M.Status <> 3";
                binder = zqDbBinder::Bind(participant->Uri, int(HistoryMaskAll), int(HistoryParticipantGroup));
            } else {
                where = std::wstring(L"(M.ReceiverUri = ? OR B.SenderUri = ?) AND ") + kHistoryKindWithin +
                        L" AND P1.Type <> ?";
                binder = zqDbBinder::Bind(participant->Uri, participant->Uri, int(HistoryMaskAll),
                                          int(HistoryParticipantGroup));
            }
            std::vector<std::string> lines;
            try {
                for (const THistoryHit& hit : SelectHistoryHits(connection, where, binder)) {
                    zqDbReader r = connection.ExecuteQuery(
                        L"SELECT SenderName, Time, Body FROM MessageBody WHERE rowid = ?",
                        zqDbBinder::Bind(static_cast<int>(hit.body)));
                    if (r == zqDbReader()) continue;
                    lines.push_back(zqsys::WideToUtf8(r.GetString(0) + L"\t(" + r.GetString(1) + L") 说:  " +
                                                      r.GetString(2) + L"\r\n"));
                }
            } catch (const zqsys::zq_exception&) {
                lines.clear();
                zqsys::LogBizError3(L"History.Message", L"Load", L"Load Messages 5");
            }
            std::wstring base;
            if (participant->Uri == self) {
                base = L"给自己发短信记录";
            } else if (participant->Type == 0) {
                base = participant->Name + L"(" + participant->Uri + L")";
            }
            base = SafeFileBase(base);
            if (base.empty()) base = SafeFileBase(participant->Uri);
            if (base.empty()) base = L"_";
            // Two partners with the same name each get their own files.
            std::wstring unique = base;
            for (int n = 2; used.count(unique) != 0; ++n) unique = base + L"_" + std::to_wstring(n);
            used.insert(unique);
            const size_t files = std::max<size_t>(1, (lines.size() + kMessagesPerFile - 1) / kMessagesPerFile);
            for (size_t k = 0; k < files; ++k) {
                wchar_t suffix[16] = L"";
                if (k > 0) std::swprintf(suffix, 16, L"%03d", static_cast<int>(k));
                std::string bytes;
                for (size_t i = k * kMessagesPerFile; i < std::min(lines.size(), (k + 1) * kMessagesPerFile); ++i) {
                    bytes += lines[i];
                }
                WriteUserFile(folder / zqsys::WideToPath(unique + suffix + L".txt"), bytes);
            }
        }
        PostCode(callback, 0);
    };
    PostTask(std::move(task));
}

}  // namespace zqbiz
