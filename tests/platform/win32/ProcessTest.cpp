/*
 * Runs a peer program beside the test to check process control and the named mutexes, events and
 * windows that two processes share; command-line splitting, file operations and special folders
 * are checked in the test process alone. StartPeer builds the command line and returns the process
 * information, whose two handles go to ClosePeer once the peer has ended. As a peer starts in its
 * own time, tests poll with Eventually, wait on a handle or sleep briefly before relying on what
 * it does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <qwin32.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include "TempEnv.h"

namespace {

// Widens byte by byte without decoding, which is right for ASCII only; titles with Chinese text
// are therefore written as wide literals.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Starts the peer with the given arguments; answers its process information.
PROCESS_INFORMATION StartPeer(const std::wstring& args) {
    // The quotes keep a program path with spaces in one argument. The line is a local string
    // because CreateProcessW takes a writable buffer.
    std::wstring line = L"\"" + Wide(WIN32_TEST_PEER) + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    return pi;
}

// Closing the handles does not end the process, so a peer told to stay for long has to be
// terminated first.
void ClosePeer(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace

TEST(CommandLine, SplitsWithTheWindowsRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> args;
    };
    // Backslashes are special only before a quote. In the third case two of them and a quote give
    // one backslash and open a quoted part, so the argument runs on over the space to c\d e. In
    // the fourth, three and a quote give one backslash and a literal quote. An empty pair of
    // quotes still counts as an argument.
    const Case cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\x.exe\"  /S", {L"C:\\Program Files\\x.exe", L"/S"}},
        {L"p \"a b\" c\\\\\"d e\"", {L"p", L"a b", L"c\\d e"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        {L"p a\\b \"\"", {L"p", L"a\\b", L""}},
        {L"C:\\dir\\p.exe x", {L"C:\\dir\\p.exe", L"x"}},
    };
    for (const Case& c : cases) {
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(c.line, &count);
        ASSERT_NE(argv, nullptr);
        std::vector<std::wstring> got(argv, argv + count);
        EXPECT_EQ(got, c.args) << std::wstring(c.line).size();
        // The array and its strings are one allocation, freed once; got already holds copies.
        LocalFree(argv);
    }
}

TEST(Processes, ExitCodeWaitAndTerminate) {
    PROCESS_INFORMATION pi = StartPeer(L"exit 7");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    ClosePeer(pi);

    pi = StartPeer(L"mutex Processes.Hold 60000");
    // The short wait is meant to run out: it shows that the peer is still running, and the exit
    // code then reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30), WAIT_TIMEOUT);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // This handle carries only the right to terminate; the wait and the exit code go through the
    // handle from creation, which must see the same end.
    HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, pi.dwProcessId);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(TerminateProcess(opened, 9));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(opened);
    ClosePeer(pi);

    STARTUPINFOW si = {};
    std::wstring missing = L"/nonexistent/program";
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Processes, ModuleFileNameIsTheProgram) {
    WCHAR path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(std::wstring(path, n).ends_with(L"/platform_win32_tests"));
    WCHAR small[4];
    // A path that does not fit is cut to three characters and a terminator, and the answer is the
    // buffer size, 4, not the length copied.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[3], L'\0');
}

TEST(TwoProcesses, NamedMutexHeldByOneIsSeenByTheOther) {
    TempEnv env;
    const std::wstring name = L"__TwoProcesses.Mutex";
    PROCESS_INFORMATION pi = StartPeer(L"mutex " + name + L" 60000");
    HANDLE seen = nullptr;
    // The peer may not have created the mutex yet, so opening is retried; the lambda keeps the
    // handle of the attempt that succeeds.
    ASSERT_TRUE(Eventually([&] { return (seen = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())) != nullptr; }));
    HANDLE created = CreateMutexW(nullptr, FALSE, name.c_str());
    // Creating an existing name still gives a handle; only the last error tells that it was not
    // new, so it is read before another call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The mutex can exist before the peer is known to hold it, so the test waits for the holder's
    // id before expecting a timeout.
    ASSERT_TRUE(Eventually([&] { return qwin32::MutexHolderProcessId(seen) == pi.dwProcessId; }));
    EXPECT_EQ(WaitForSingleObject(seen, 50), WAIT_TIMEOUT);

    // When the holder dies, the mutex can be taken.
    TerminateProcess(pi.hProcess, 1);
    // The wait has to answer WAIT_OBJECT_0 even though the holder died without releasing, not
    // WAIT_ABANDONED.
    EXPECT_EQ(WaitForSingleObject(seen, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(seen));
    CloseHandle(created);
    CloseHandle(seen);
    ClosePeer(pi);
}

// A process that only looks a name up must never take a new mutex's initial ownership from its creator.
TEST(TwoProcesses, CreatorOwnsItsMutexWhileAnotherProcessLooksItUp) {
    TempEnv env;
    const std::wstring prefix = L"TwoProcesses.Probed";
    PROCESS_INFORMATION pi = StartPeer(L"probe " + prefix + L" 800");
    Sleep(100);  // the peer is probing by now
    std::vector<HANDLE> mutexes;
    int notOwned = 0;
    // Each round uses a new name, and the loop stops early when the peer ends, since creating
    // without a prober would test nothing.
    for (int i = 0; i < 1000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++i) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, (prefix + std::to_wstring(i)).c_str());
        ASSERT_NE(mutex, nullptr);
        // ReleaseMutex succeeds only for the owner, so it doubles as the ownership check. An
        // existing name counts as a failure too, because initial ownership is then not granted.
        if (GetLastError() == ERROR_ALREADY_EXISTS || !ReleaseMutex(mutex)) ++notOwned;
        mutexes.push_back(mutex);
    }
    EXPECT_EQ(notOwned, 0);
    // Guards against a peer that ended at once, which would let the test pass without any real
    // overlap.
    EXPECT_GT(mutexes.size(), 100u);
    for (HANDLE mutex : mutexes) CloseHandle(mutex);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    ClosePeer(pi);
}

TEST(TwoProcesses, NamedEventSetByOneWakesTheOther) {
    TempEnv env;
    const std::wstring name = L"TwoProcesses.Event";
    // The event is created before the peer starts, so the name is there whenever the peer signals.
    // It begins unsignalled and resets itself.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    PROCESS_INFORMATION pi = StartPeer(L"signal " + name + L" 5000");
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset: one wait took it
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(event);
    ClosePeer(pi);
}

TEST(TwoProcesses, FindWindowFindsAWindowOfAnotherProcessByTitle) {
    TempEnv env;
    const std::wstring title = L"Quillo企业版 peer";
    // The quotes keep the title, which contains a space, as one argument.
    PROCESS_INFORMATION pi = StartPeer(L"window \"" + title + L"\" 60000");
    HWND found = nullptr;
    ASSERT_TRUE(Eventually([&] { return (found = FindWindowW(nullptr, title.c_str())) != nullptr; }));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(found, &pid), 0u);
    EXPECT_EQ(pid, pi.dwProcessId);
    EXPECT_TRUE(IsWindow(found));
    WCHAR text[64];
    // The count leaves out the terminator: 14 characters here.
    EXPECT_EQ(GetWindowTextW(found, text, 64), static_cast<int>(title.size()));
    EXPECT_EQ(std::wstring(text), title);
    EXPECT_EQ(FindWindowW(L"Win32PeerWindow", nullptr), found);
    // When both class and title are given, both must match; the right title alone is not enough.
    EXPECT_EQ(FindWindowW(L"OtherClass", title.c_str()), nullptr);

    TerminateProcess(pi.hProcess, 1);
    // Termination may take effect after the call returns, so the test waits for the end before it
    // expects the window to be gone.
    WaitForSingleObject(pi.hProcess, 5000);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_EQ(FindWindowW(nullptr, title.c_str()), nullptr);
    ClosePeer(pi);
}

TEST(Files, OpenWithoutShareDeleteKeepsTheFileInPlace) {
    TempEnv env;
    const std::wstring path = Wide(env.Root() + "/locked.bin");
    const std::wstring moved = Wide(env.Root() + "/locked.bin.bak");
    // Sharing allows reading only, so deleting and renaming are refused until this handle is
    // closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str()));
    CloseHandle(file);
    EXPECT_TRUE(MoveFileW(path.c_str(), moved.c_str()));
    // TRUE forbids overwriting. The first copy succeeds because the move left the old name free;
    // the second finds the file there and fails.
    EXPECT_TRUE(CopyFileW(moved.c_str(), path.c_str(), TRUE));
    EXPECT_FALSE(CopyFileW(moved.c_str(), path.c_str(), TRUE));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Folders, SpecialFoldersFollowXdg) {
    TempEnv env;
    WCHAR path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::wstring(path), Wide(env.Root() + "/data"));
    const DWORD n = GetTempPathW(MAX_PATH, path);
    ASSERT_GT(n, 0u);
    // The returned length takes in the trailing slash but not the terminator.
    EXPECT_EQ(std::wstring(path, n), Wide(env.Root() + "/run/quillo/tmp/"));
    // The mask keeps only the permission bits, which must be exactly 0700: full access for the
    // owner and none for others.
    EXPECT_EQ(std::filesystem::status(env.Root() + "/run/quillo/tmp").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(Files, FindListsMatchingNamesInOrder) {
    TempEnv env;
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the search. They are made out of order to show that the listing is sorted.
    for (const char* name : {"b.log", "a.txt", "c.txt"}) std::ofstream(env.Root() + "/" + name) << "x";
    struct Case {
        const char* pattern;
        std::vector<std::wstring> names;
    };
    // The second pattern uses a backslash as separator, and *.* also matches run, a name without a
    // dot.
    const Case cases[] = {
        {"/*.txt", {L"a.txt", L"c.txt"}},
        {"\\*.*", {L"a.txt", L"b.log", L"c.txt", L"run"}},
        {"/?.log", {L"b.log"}},
    };
    for (const Case& c : cases) {
        const std::wstring pattern = Wide(env.Root() + c.pattern);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.pattern;
        std::vector<std::wstring> names;
        // FindFirstFileW has already filled in the first match, so the body runs before the next
        // one is fetched.
        do {
            if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..") names.push_back(data.cFileName);
        } while (FindNextFileW(find, &data));
        // Tells a finished listing from a failed one; it is read before FindClose can change the
        // error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        FindClose(find);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(Wide(env.Root() + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
