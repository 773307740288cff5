/*
 * Starts a separate program that crashes in a chosen way, so the test process survives, then
 * checks the exit status, the report file and the log that the child leaves behind. Run builds the
 * child's environment, waits for its ready line, may send it SIGSEGV, reaps it and only then reads
 * the reports. ExpectCommonParts holds the checks shared by the crash tests, and each test adds
 * those particular to its signal. The child writes below the test's own folder, so its reports and
 * logs don't mix with the user's data.
 */
#include "QuilloPAx/Main/util/CrashReport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/QuilloPAx/Main/util/UtilTestFolder.h"

extern char** environ;

namespace {

// With several report files, report and reportText hold the last one read, so they are conclusive
// only when reports is 1, which ExpectCommonParts checks.
struct ChildRun {
    int status = 0;
    uintptr_t faultFunction = 0;
    Util::CrashReport report;
    std::string reportText;
    size_t reports = 0;
};

class CrashReportTest : public quillo::test::UtilTestFolder {
protected:
    // Runs the crash child with its own data folder and the sanitizers' signal handling off.
    ChildRun Run(const std::string& mode, bool killWithSegv = false) {
        ChildRun run;
        std::vector<std::string> env;
        // Both variables are appended again below; an inherited copy left in front could win a
        // lookup that stops at the first match.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0) continue;
            env.push_back(entry);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        // A later sanitizer option overrides an earlier one, so these follow the inherited
        // options. Otherwise the sanitizer could take the signals itself.
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                      ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0");
        // These pointers refer into env's strings, so env must not change from here until the
        // spawn.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QUILLO_CRASH_CHILD, folder = (dir / "reports").string();
        std::vector<char*> argv = {program.data(), folder.data(), const_cast<char*>(mode.c_str()), nullptr};
        int out[2];
        EXPECT_EQ(0, ::pipe(out));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe. The parent must close its own write end
        // after the spawn, or a child that dies before its ready line would never produce
        // end-of-file and the read loop would hang.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()));
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        struct pollfd p {out[0], POLLIN, 0};
        // The child may start slowly on a busy machine: the line ends the wait, or the child's end does.
        while (::poll(&p, 1, -1) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        EXPECT_EQ(0u, line.rfind("ready 0x", 0)) << line;
        // Skips the six characters of "ready " and lets strtoull take the 0x prefix: "ready
        // 0x4010" gives 0x4010. A shorter line leaves the address at 0.
        if (line.size() > 6) run.faultFunction = std::strtoull(line.c_str() + 6, nullptr, 16);
        // Sent only after the ready line was read or the pipe ended, so a slow start can't put the
        // signal ahead of it.
        if (killWithSegv) ::kill(pid, SIGSEGV);
        ::waitpid(pid, &run.status, 0);
        if (std::filesystem::exists(dir / "reports")) {
            for (const auto& entry : std::filesystem::directory_iterator(dir / "reports")) {
                ++run.reports;
                EXPECT_EQ(".dmp", entry.path().extension());
                // 32 characters and the four of ".dmp".
                EXPECT_EQ(36u, entry.path().filename().string().size());
                EXPECT_TRUE(Util::ReadCrashReport(entry.path(), &run.report));
                std::ifstream in(entry.path(), std::ios::binary);
                run.reportText.assign(std::istreambuf_iterator<char>(in), {});
                EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                          std::filesystem::status(entry.path()).permissions());
            }
        }
        return run;
    }

    // The child's log, as UTF-8.
    std::string ChildLog() {
        std::string all;
        const auto folder = dir / "data" / "EQuillo" / "QuilloPAx" / "AxLog";
        if (!std::filesystem::exists(folder)) return all;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            std::wstring wide;
            // Joins two bytes, low one first: D1 53 becomes 0x53D1. The unsigned casts keep a byte
            // such as D1 from being sign-extended; an odd last byte is ignored.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
            }
            all += Util::WideToUtf8(wide);
        }
        return all;
    }

    static void ExpectCommonParts(const ChildRun& run) {
        EXPECT_EQ(1u, run.reports);
        EXPECT_TRUE(run.report.complete);
        EXPECT_EQ("QuilloPAx crash report 1\n", run.reportText.substr(0, 25));
        EXPECT_EQ(32u, run.report.fields.at("id").size());
        bool one = false, two = false;
        for (const std::string& task : run.report.tasks) {
            one = one || task.find(" worker-one") != std::string::npos;
            two = two || task.find(" worker-two") != std::string::npos;
        }
        EXPECT_TRUE(one && two) << run.reportText;
        bool executable = false;
        for (const std::string& module : run.report.modules) {
            if (module.find("quillo_crash_child build-id ") != std::string::npos) {
                // A module line ending in " -" carries no build id and fails the check.
                executable = module.substr(module.size() - 2) != " -";
            }
        }
        EXPECT_TRUE(executable) << run.reportText;
        EXPECT_FALSE(run.report.frames.empty());
        EXPECT_EQ(std::string::npos, run.reportText.find("QUILLO-SECRET-MARKER"));
    }
};

TEST_F(CrashReportTest, AFaultInAKnownFunctionIsReportedAndStillKillsTheProcess) {
    const ChildRun run = Run("segv");
    // WTERMSIG means something only for a child killed by a signal, hence the assert first.
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(run.status));
    ExpectCommonParts(run);
    EXPECT_EQ("11 SIGSEGV", run.report.fields.at("signal"));
    EXPECT_EQ("0x10", run.report.fields.at("address"));
    EXPECT_EQ("0", run.report.fields.at("sender"));
    // The reported instruction must lie in the function's first 64 bytes: for 0x4000, from 0x4000
    // to 0x403F.
    const uintptr_t ip = std::strtoull(run.report.fields.at("ip").c_str(), nullptr, 16);
    EXPECT_GE(ip, run.faultFunction);
    EXPECT_LT(ip, run.faultFunction + 64);
    const std::string log = ChildLog();
    EXPECT_NE(std::string::npos, log.find("\xE5\x8F\x91\xE7\x94\x9F\xE5\xBC\x82\xE5\xB8\xB8"));  // 发生异常
    // The two arguments are the report folder and the mode; the program name isn't counted.
    EXPECT_NE(std::string::npos, log.find("quillo_crash_child (2 arguments)"));
    EXPECT_EQ(std::string::npos, log.find("QUILLO-SECRET-MARKER"));
}

TEST_F(CrashReportTest, ASignalSentByAnotherProcessNamesTheSender) {
    const ChildRun run = Run("wait", true);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(run.status));
    ExpectCommonParts(run);
    EXPECT_EQ("0", run.report.fields.at("code"));  // SI_USER
    // kill() was called by this process, so its own pid is the expected sender.
    EXPECT_EQ(std::to_string(::getpid()), run.report.fields.at("sender"));
}

TEST_F(CrashReportTest, AnUncaughtExceptionAbortsWithTheTerminateRecord) {
    const ChildRun run = Run("throw");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(SIGABRT, WTERMSIG(run.status));
    ExpectCommonParts(run);
    EXPECT_EQ("6 SIGABRT", run.report.fields.at("signal"));
    // The type appears in mangled form: St is std, and 13 is the length of runtime_error.
    EXPECT_EQ("terminate uncaught exception of type St13runtime_error", run.report.fields.at("assertion"));
}

TEST_F(CrashReportTest, AnAbortIsReportedWithoutAnAssertion) {
    const ChildRun run = Run("abort");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(SIGABRT, WTERMSIG(run.status));
    ExpectCommonParts(run);
    // Uses count because at() would throw for the absent field.
    EXPECT_EQ(0u, run.report.fields.count("assertion"));
}

}  // namespace
