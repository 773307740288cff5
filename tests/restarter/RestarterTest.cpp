/*
 * Runs RunRestarter, and the built restarter program itself, inside a temporary folder and checks
 * return codes, log lines and the files left behind. One fake executable is copied under two names
 * and plays client or installer according to the name it runs under; tests can also start it as a
 * waiting client or a window. A fixture test calls Run, reads the log back through Messages and
 * compares it with the sequence Expected builds. The log file is shared by all runs of a test, so
 * a test with several runs removes it in between.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "restarter/PathUtil.h"
#include "restarter/Restarter.h"
#include "restarter/SimpleLog.h"
#include "tests/platform/win32/TempEnv.h"
#include "tests/support/TextShape.h"

namespace fs = std::filesystem;

namespace {

// The first call only measures. The length is passed explicitly, so n counts no terminator and the
// result holds just the text; empty or failing input gives n = 0 and an empty string.
std::wstring W(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// A file that cannot be opened reads as empty, so callers may poll a log that does not exist yet.
// Binary mode keeps line feeds as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the program path is quoted, so args splits at blanks: "client hang" arrives as two
// arguments. The caller owns both returned handles and gives them to Finish.
PROCESS_INFORMATION Start(const std::string& args) {
    std::wstring line = W(std::string("\"") + RESTARTER_FAKE + "\" " + args);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, which is why it gets the string's own buffer
    // and not a constant.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    return pi;
}

// Waits up to waitMs for the process, ends it if it still runs, and answers its exit code.
DWORD Finish(PROCESS_INFORMATION& pi, DWORD waitMs = 0) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 0);
    // Ending a process is asynchronous; without this second wait the exit code could still read
    // STILL_ACTIVE.
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

class Restarter : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work);
        // Both files are the same program; its base name makes EQuillo.exe write started.txt and
        // setup.exe act as the installer.
        for (const std::string& name : {std::string("EQuillo.exe"), std::string("setup.exe")}) {
            fs::copy_file(RESTARTER_FAKE, work + "/" + name);
            ::chmod((work + "/" + name).c_str(), 0755);
        }
        SimpleLog::Get().SetLogFilePath(log);
        SimpleLog::Get().SetCopyToStdout(false);
        // Short enough for the hanging-client test to reach the time-out quickly; the test whose
        // client quits by itself raises it.
        options.clientWaitMs = 300;
        options.installerWaitMs = 10000;
        options.moveRetryMs = 20;
    }

    int Run(const std::string& argument) {
        return RunRestarter(W(argument), W("restarter \"" + argument + "\""), options);
    }

    // The logged messages, each line's prefix (time stamp and process id) checked and removed.
    std::vector<std::string> Messages() {
        static const std::string_view prefix = "[####-##-## ##:##:## ###] [######] ";
        std::vector<std::string> messages;
        std::istringstream in(ReadFile(log));
        std::string line;
        while (std::getline(in, line)) {
            // The prefix has 35 characters, so the message of a well-shaped line starts at index
            // 35.
            const bool shaped = quillo::test::MatchesShape(std::string_view(line).substr(0, prefix.size()), prefix);
            EXPECT_TRUE(shaped) << line;
            // A misshapen line becomes an empty entry: later messages keep their index, and substr
            // is not called on a line shorter than the prefix.
            messages.push_back(shaped ? line.substr(prefix.size()) : std::string());
        }
        return messages;
    }

    // Builds the lines of a run that gets past the installer check: four opening lines, the wait
    // line when a client holds the mutex, the caller's middle part, and the restart of the client.
    std::vector<std::string> Expected(const std::vector<std::string>& middle, bool clientRunning = true) {
        std::vector<std::string> lines = {"WinMain Arg: " + argument, "CommandLine: " + argument, "WorkDir: " + work,
                                          "FileName: " + installer};
        if (clientRunning) lines.push_back("Wait EQuillo Quit...");
        lines.insert(lines.end(), middle.begin(), middle.end());
        lines.push_back("Open EQuillo: " + work + "/EQuillo.exe");
        return lines;
    }

    // Polls because the started client is a separate process and may write its file after
    // RunRestarter has returned.
    bool ClientStarted() { return Eventually([&] { return fs::exists(work + "/started.txt"); }); }

    // Has to stay first: members are initialised in declaration order, and the paths below are
    // built from its root.
    TempEnv env;
    std::string work = env.Root() + "/work";
    std::string installer = work + "/setup.exe";
    std::string argument = work + ";" + installer;
    std::string log = env.Root() + "/upgrade.log";
    RestarterOptions options;
};

}  // namespace

// An empty argument stops after the first log line; one without ';' gets as far as the command
// line and the error. Both return -1.
TEST_F(Restarter, RefusesCommandLinesWithoutTheTwoParts) {
    EXPECT_EQ(RunRestarter(L"", L"restarter", options), -1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"WinMain Arg: "});
    fs::remove(log);
    EXPECT_EQ(Run(work), -1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"WinMain Arg: " + work, "CommandLine: " + work,
                                                   "Error: Command Line Doesn't Found ';' "}));
}

TEST_F(Restarter, ClientQuitsInstallerRunsAndTheClientStartsAgain) {
    PROCESS_INFORMATION client = Start("client quit-on " + log);
    // The client must hold its mutex before the run, or the restarter would find none and skip the
    // wait. The probe closes its handle so that the test does not keep the mutex alive itself.
    ASSERT_TRUE(Eventually([] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"__QUILLOMUTEX");
        if (m) CloseHandle(m);
        return m != nullptr;
    }));
    options.clientWaitMs = 10000;
    EXPECT_EQ(Run(argument), 0);
    EXPECT_EQ(Finish(client, 10000), 0u);  // quit on its own
    EXPECT_EQ(Messages(), Expected({"Delete File First: 1", "Delete File: 1"}));
    // The fake installer writes one argument per line, so this shows that it got "/S" and nothing
    // else.
    EXPECT_EQ(ReadFile(installer + ".ran"), "/S\n");
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_TRUE(ClientStarted());
}

TEST_F(Restarter, HangingClientIsStoppedThroughItsMutexNotThroughAWindowTitle) {
    PROCESS_INFORMATION decoy = Start("window Quillo企业版");
    PROCESS_INFORMATION client = Start("client hang");
    ASSERT_TRUE(Eventually([] { return FindWindowW(nullptr, L"Quillo企业版") != nullptr; }));
    ASSERT_TRUE(Eventually([] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"__QUILLOMUTEX");
        if (m) CloseHandle(m);
        return m != nullptr;
    }));
    EXPECT_EQ(Run(argument), 0);
    EXPECT_EQ(Messages(), Expected({"Wait Timeout, Kill EQuillo.", "Delete File First: 1", "Delete File: 1"}));
    EXPECT_EQ(WaitForSingleObject(client.hProcess, 5000), WAIT_OBJECT_0);
    // -1 comes from the restarter's kill; Finish would have ended the process with 0.
    EXPECT_EQ(Finish(client), static_cast<DWORD>(-1));
    EXPECT_EQ(WaitForSingleObject(decoy.hProcess, 0), WAIT_TIMEOUT);  // the other window's process lives on
    Finish(decoy);
}

// Whether the installer fails with a code or hangs, the run returns 1, keeps the installer file
// and still starts the client. The mode reaches the installer through the inherited environment.
TEST_F(Restarter, FailingInstallerIsReportedAndKept) {
    struct Case {
        const char* mode;
        std::string error;
    };
    const Case cases[] = {{"exit:3", "Error: Installer Exit Code: 3"}, {"hang", "Error: Installer Timeout"}};
    for (const Case& c : cases) {
        fs::remove(log);
        ::setenv("QUILLO_FAKE_INSTALLER", c.mode, 1);
        // The hanging case waits only 500 ms, while the exiting one gets 10 s so that a slow start
        // is not taken for a time-out.
        options.installerWaitMs = std::string(c.mode) == "hang" ? 500 : 10000;
        EXPECT_EQ(Run(argument), 1) << c.mode;
        EXPECT_EQ(Messages(), Expected({c.error}, false)) << c.mode;
        EXPECT_TRUE(fs::exists(installer));
        EXPECT_TRUE(ClientStarted());
    }
    ::unsetenv("QUILLO_FAKE_INSTALLER");
}

TEST_F(Restarter, UntrustedInstallerIsNotRun) {
    const std::string outside = env.Root() + "/setup.exe";
    fs::copy_file(installer, outside);
    const std::string writable = work + "/writable.exe";
    fs::copy_file(installer, writable);
    ::chmod(writable.c_str(), 0777);
    const std::string link = work + "/link.exe";
    fs::create_symlink(outside, link);
    // The refused paths are a file outside the work folder, one writable by everybody, a link
    // leading outside, a missing file, and a path that leaves the folder through "..".
    for (const std::string& path : {outside, writable, link, work + "/missing.exe", work + "/../setup.exe"}) {
        fs::remove(log);
        const std::string arg = work + ";" + path;
        EXPECT_EQ(Run(arg), 1) << path;
        const std::vector<std::string> messages = Messages();
        // Index 4 follows the four opening lines; the assertion guards the access.
        ASSERT_GE(messages.size(), 5u);
        EXPECT_EQ(messages[4], "Error: Installer Refused: " + path);
        EXPECT_FALSE(fs::exists(path + ".ran")) << path;
    }
    // The ordinary copy passes the same check, so the refusals above come from the paths and not
    // from the folder.
    EXPECT_TRUE(IsTrustedInstaller(W(work), W(installer)));
}

TEST_F(Restarter, LockedInstallerIsMovedAsideOnceTheLockGoes) {
    // Sharing reading but not deletion lets the installer run while its deletion fails.
    HANDLE locked = CreateFileW(W(installer).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    // The lock outlives the first deletion attempt, as a slowly exiting installer's would.
    std::thread release([&] {
        Eventually([&] { return ReadFile(log).find("Delete File First: 0") != std::string::npos; });
        // Holds the lock for longer than two moveRetryMs of 20, so that a retry has to do the
        // work.
        Sleep(50);
        CloseHandle(locked);
    });
    EXPECT_EQ(Run(argument), 0);
    // Joined before the checks, since destroying a joinable thread ends the program.
    release.join();
    EXPECT_EQ(Messages(), Expected({"Delete File First: 0", "Delete File: 1"}, false));
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_FALSE(fs::exists(installer + ".bak"));
}

TEST_F(Restarter, LogLinesAreUtcAndReachTheFileAtTheirLineFeed) {
    SYSTEMTIME before;
    GetSystemTime(&before);
    SimpleLog::Instance().AppendText("short").EndLine();
    SimpleLog::Instance().AppendWide(L"中文").AppendNumber(42).EndLine();
    const std::string text = ReadFile(log);
    char hour[8];
    // For hour 7 this gives " 07:", the blank being the one between date and time.
    std::snprintf(hour, sizeof hour, " %02d:", before.wHour);
    EXPECT_EQ(text.substr(0, 1), "[");
    EXPECT_NE(text.find(hour), std::string::npos);
    EXPECT_NE(text.find("short\n"), std::string::npos);
    // Two bytes for each of the two characters. The literal is split because "\xC4" would
    // otherwise take the digits 42 into its escape.
    EXPECT_NE(text.find("\xD6\xD0\xCE\xC4" "42\n"), std::string::npos);  // the ANSI code page
}

TEST(RestarterPaths, JoinTrimsSeparators) {
    EXPECT_EQ(JoinPath({L"/opt/quillo/", L"\\upgrade.log"}), L"/opt/quillo/upgrade.log");
    // Empty parts vanish and a trailing separator of either kind is dropped, while the first part
    // keeps its leading '/' as the line above shows.
    EXPECT_EQ(JoinPath({L"a", L"", L"b\\", L"c"}), L"a/b/c");
    EXPECT_EQ(BackupName(L"/x/setup.exe"), L"/x/setup.exe.bak");
    EXPECT_EQ(TrimSeparators(L"\\/a/\\"), L"a");
}

TEST(RestarterProgram, ExitCodesAndTheLogNextToTheProgram) {
    TempEnv env;
    const std::string program = env.Root() + "/restarter";
    fs::copy_file(RESTARTER_PROGRAM, program);
    ::chmod(program.c_str(), 0755);
    struct Case {
        std::wstring args;
        DWORD exitCode;
    };
    // The arguments are appended straight after the closing quote, hence the leading blanks. 255
    // is the low byte of the -1 that RunRestarter returns for these inputs.
    const Case cases[] = {{L"", 255}, {L" nosemicolon", 255}, {L" \"" + W(env.Root()) + L";" + W(env.Root()) + L"/none.exe\"", 1}};
    for (const Case& c : cases) {
        std::wstring line = L"\"" + W(program) + L"\"" + c.args;
        STARTUPINFOW si = {};
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(Finish(pi, 10000), c.exitCode);
    }
    // Read once after the three runs, so each must have added to the log beside the program copy,
    // not replaced it.
    const std::string logged = ReadFile(env.Root() + "/upgrade.log");
    EXPECT_NE(logged.find("] WinMain Arg: \n"), std::string::npos);
    EXPECT_NE(logged.find("Error: Command Line Doesn't Found ';' \n"), std::string::npos);
    EXPECT_NE(logged.find("Error: Installer Refused: "), std::string::npos);
}
