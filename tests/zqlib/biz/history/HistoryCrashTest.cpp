// A process killed with SIGKILL while it saves loses no committed message: the saving child reports what is
// committed, is killed at seeded moments, and the file it leaves holds every reported message and passes the
// integrity checks of SQLite and of the search index.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "zqlib/sys/db/zqDb.h"

extern char** environ;

namespace quillo::test {
namespace {

using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

// Twenty kills in four groups of five (each group a test of its own, so that each fits its time-out).
class HistoryCrash : public TempFolder, public ::testing::WithParamInterface<int> {};

// Reads the child's lines until it reported at least `until` committed saves (or it ended); returns the last
// count.
int ReadCommitted(int fd, int until, std::string& pending) {
    int last = 0;
    char buffer[4096];
    struct pollfd p {
        fd, POLLIN, 0
    };
    for (;;) {
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("committed ", 0) == 0) last = std::atoi(line.c_str() + 10);
        }
        if (until > 0 && last >= until) return last;
        if (::poll(&p, 1, until > 0 ? 60000 : 0) <= 0) return last;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return last;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

TEST_P(HistoryCrash, EveryReportedSaveSurvivesSigkill) {
    for (int run = GetParam() * 5; run < GetParam() * 5 + 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::mt19937 random(20261215 + static_cast<uint32_t>(run));
        const std::filesystem::path data = dir / ("run" + std::to_string(run));
        std::filesystem::create_directories(data);
        std::string program = QUILLO_HISTORY_SAVE_CHILD, folder = data.string();
        std::vector<char*> argv = {program.data(), folder.data(), nullptr};
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);

        // Killed after a seeded number of commits, a seeded moment later.
        std::string pending;
        const int until = 25 * static_cast<int>(1 + random() % 12);
        int committed = ReadCommitted(out[0], until, pending);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        committed = std::max(committed, ReadCommitted(out[0], 0, pending));
        ::close(out[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        ASSERT_GE(committed, until);

        std::filesystem::path file;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 11 && name.compare(name.size() - 11, 11, "History.dat") == 0)
                file = entry.path();
        }
        ASSERT_FALSE(file.empty());
        zqDb db(zqsys::Utf8ToWide(file.string()));
        EXPECT_EQ(db.ExecuteQuery(L"PRAGMA integrity_check").GetString(0), L"ok");
        for (const wchar_t* table : {L"HistorySearchText", L"HistorySearchGrams", L"HistorySearchScope"}) {
            EXPECT_NO_THROW(db.ExecuteNonQuery(std::wstring(L"INSERT INTO ") + table + L"(" + table +
                                               L") VALUES ('integrity-check')"));
        }
        int present = 0;
        db.ExecuteQuery(L"SELECT COUNT(*) FROM MessageBody WHERE CAST(substr(ID, 7) AS INTEGER) < ?",
                        zqDbBinder::Bind(committed))
            .GetInt(0, present);
        EXPECT_EQ(present, committed);
        int bodies = 0, documents = 0;
        db.ExecuteQuery(L"SELECT COUNT(*) FROM MessageBody").GetInt(0, bodies);
        db.ExecuteQuery(L"SELECT COUNT(*) FROM HistorySearchTerms").GetInt(0, documents);
        EXPECT_EQ(bodies, documents);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, HistoryCrash, ::testing::Range(0, 4));

}  // namespace
}  // namespace quillo::test
