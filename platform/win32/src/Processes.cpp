// Processes start with posix_spawn from an argument vector (the command line is split with the Windows rules,
// never handed to a shell). A child's handle becomes signalled when it ends; other processes opened by id are
// watched by polling.
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Handles.h"
#include "BuiltIn.h"
#include "Text.h"
#include "shellapi.h"
#include "winbase.h"

// Emulates the Win32 calls for processes, command lines, loaded modules and opening a document on
// top of POSIX calls and the dynamic loader. Spawn is the common path for CreateProcessW,
// CreateProcessA and ShellExecuteW: it records the child by pid and leaves a detached thread in
// Reap, which publishes the exit code and wakes waiters. Exit state lives in a Process shared by
// handles and is read and changed under WaitMutex(), while the pid table and the opener's name
// have mutexes of their own. QuoteArgument and CommandLineToArgvW are counterparts, since a line
// built by one is split by the other.
extern char** environ;

namespace qwin32::detail {
namespace {

// The exit state behind a process handle. A child is finished by Reap; for another process the
// state changes only when IsSignaled probes it, so the answer is as fresh as the last probe.
class Process : public KernelObject {
public:
    explicit Process(pid_t pid, bool child) : pid(pid), child(child) {}
    bool IsSignaled(DWORD) override {
        // Signal 0 delivers nothing and only tests whether the pid exists. Only ESRCH counts as
        // ended: EPERM means that the process is there but belongs to someone else. The real exit
        // status of a non-child cannot be collected, so it reads as 0 unless TerminateProcess
        // recorded a code in this same object.
        if (!finished && !child && ::kill(pid, 0) != 0 && errno == ESRCH) {
            finished = true;
            exitCode = terminatedWith.value_or(0);
        }
        return finished;
    }
    bool NeedsPolling() const override { return !child; }

    const pid_t pid;
    const bool child;
    bool finished = false;  // guarded by WaitMutex()
    DWORD exitCode = STILL_ACTIVE;
    // The code given to TerminateProcess. It takes precedence over the status the system reports,
    // because a process killed by a signal has no exit code of its own to carry it.
    std::optional<DWORD> terminatedWith;
};

// The first thread of a process: signalled together with it.
class ProcessThread : public KernelObject {
public:
    explicit ProcessThread(std::shared_ptr<Process> p) : process(std::move(p)) {}
    bool IsSignaled(DWORD tid) override { return process->IsSignaled(tid); }
    bool NeedsPolling() const override { return process->NeedsPolling(); }
    std::shared_ptr<Process> process;
};

// Lets OpenProcess find the object of a child that is already tracked. The pointers are weak, so
// the table keeps no Process alive, and an entry may outlast its object: lock() then gives null.
struct Children {
    std::mutex mutex;
    std::unordered_map<pid_t, std::weak_ptr<Process>> byPid;
};

Children& TheChildren() {
    // Allocated once and never destroyed, so it stays usable for threads still running while the
    // program exits.
    static auto* children = new Children;
    return *children;
}

// Runs on a thread of its own for each child and blocks until that child ends. Its shared pointer
// keeps the Process alive even if the caller has closed the handles. A child killed by signal 9
// without a recorded code reports 128 + 9 = 137.
void Reap(std::shared_ptr<Process> process) {
    int status = 0;
    while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code and the finished flag change under one lock, so a waiter that sees the process
    // finished also sees its final code. NotifyWaitersLocked is called with the lock still held.
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (process->terminatedWith) process->exitCode = *process->terminatedWith;
    else if (WIFEXITED(status)) process->exitCode = static_cast<DWORD>(WEXITSTATUS(status));  // 0 to 255: exit(-1) reads as 255
    else process->exitCode = static_cast<DWORD>(128 + WTERMSIG(status));
    process->finished = true;
    NotifyWaitersLocked();
}

BOOL Spawn(const std::wstring& application, const std::wstring& commandLine, const std::wstring& directory,
           LPPROCESS_INFORMATION info) {
    int argc = 0;
    // An empty line is not split, because CommandLineToArgvW would answer one empty argument for
    // it. With no arguments at all, the program's own name becomes argv[0] below.
    LPWSTR* argvW = commandLine.empty() ? nullptr : CommandLineToArgvW(commandLine.c_str(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(WideToUtf8(argvW[i]));
    if (argvW) LocalFree(argvW);
    std::string program = application.empty() ? (args.empty() ? std::string() : args[0]) : ToPath(application);
    if (args.empty()) args.push_back(program);
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the path to execute gets forward slashes; argv[0] was stored before this and keeps the
    // caller's spelling.
    for (char& c : program)
        if (c == '\\') c = '/';
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must neither change nor go away before
    // the spawn call returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string dir = ToPath(directory);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    // A bare name such as "xdg-open" is looked up in PATH; a name with a slash is used as a path.
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, so rc is what gets
        // translated. Anything but a missing file or a denied one is reported as a bad executable.
        SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == EACCES ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    auto process = std::make_shared<Process>(pid, true);
    {
        // Registered before the reaper starts. Until waitpid collects the child its pid cannot be
        // reused, so at this moment the entry surely belongs to this child.
        std::lock_guard<std::mutex> lock(TheChildren().mutex);
        TheChildren().byPid[pid] = process;
    }
    std::thread(Reap, process).detach();
    // Both handles belong to the caller, who must close each. They share one Process, so they
    // become signalled together. The pid also serves as thread id, as it does on Linux for a
    // process's first thread.
    if (info) {
        info->hProcess = AddHandle(process);
        info->hThread = AddHandle(std::make_shared<ProcessThread>(process));
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged as an argument after the
// program name. An empty argument becomes "" since it would otherwise vanish between the blanks.
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only ahead of a quote: there they are doubled and one more
        // escapes the quote, so one backslash and a quote become three backslashes and a quote.
        // Ahead of other characters they stay as they are.
        if (c == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Trailing backslashes now stand before the closing quote, so they are doubled to keep it from
    // being read as escaped.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

// The unnamed parameters have no effect: security attributes, handle inheritance, creation flags,
// environment block and startup information are ignored, and the child gets this process's
// environment.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR currentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
    return Spawn(WideArg(applicationName), WideArg(commandLine), WideArg(currentDirectory), info);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
    return Spawn(AnsiArg(applicationName), AnsiArg(commandLine), AnsiArg(currentDirectory), info);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    const pid_t pid = static_cast<pid_t>(processId);
    {
        std::lock_guard<std::mutex> lock(TheChildren().mutex);
        auto it = TheChildren().byPid.find(pid);
        // Reusing the tracked object lets the new handle see the child's real exit code, which a
        // fresh polled object could not learn.
        if (it != TheChildren().byPid.end())
            if (auto process = it->second.lock()) return AddHandle(process);
    }
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AddHandle(std::make_shared<Process>(pid, false));
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    std::shared_ptr<Process> process = LookupHandleAs<Process>(handle);
    // The pseudo handle for this process ends the program here, so the code below deals only with
    // looked-up handles.
    if (handle == GetCurrentProcess()) ExitProcess(exitCode);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (process->finished) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Recorded before the signal is sent, since Reap may run as soon as the child dies and
        // would otherwise publish 137. Success means only that the signal was sent; the end itself
        // shows on the handle.
        process->terminatedWith = exitCode;
    }
    if (::kill(process->pid, SIGKILL) != 0) {
        SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = LookupHandleAs<Process>(handle);
    if (!process || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Called for its side effect: it probes a process that is not a child, so that a caller who
    // never waits still learns that it ended.
    process->IsSignaled(0);
    *exitCode = process->finished ? process->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD GetProcessId(HANDLE handle) {
    if (handle == GetCurrentProcess()) return GetCurrentProcessId();
    auto process = LookupHandleAs<Process>(handle);
    return process ? static_cast<DWORD>(process->pid) : 0;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

// std::exit runs the exit handlers and static destructors first. The parent sees only the low
// eight bits, so 256 arrives as 0.
void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }

LPWSTR GetCommandLineW() {
    // Built on the first call and kept for the life of the program, so the pointer stays valid.
    // All callers share this one buffer. The kernel separates the arguments with NUL bytes; each
    // is quoted again, so app and "a b" give: app "a b".
    static std::wstring line = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string arg;
        std::wstring out;
        while (std::getline(in, arg, '\0')) {
            if (!out.empty()) out += L' ';
            out += QuoteArgument(Utf8ToWide(arg));
        }
        return out;
    }();
    return line.data();
}

// Splits in two stages, as the program name follows simpler rules than the arguments. The result
// is a single block that the caller releases with one LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> args;
    const std::wstring line = commandLine ? commandLine : L"";
    size_t i = 0;
    // The program name: up to the first blank, or quoted; backslashes are literal.
    {
        // The first entry is stored even when empty, so an empty line or one that begins with a
        // blank gives an empty program name.
        std::wstring first;
        if (i < line.size() && line[i] == L'"') {
            ++i;
            while (i < line.size() && line[i] != L'"') first += line[i++];
            if (i < line.size()) ++i;
        } else {
            while (i < line.size() && line[i] != L' ' && line[i] != L'\t') first += line[i++];
        }
        args.push_back(first);
    }
    for (;;) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
        if (i >= line.size()) break;
        std::wstring arg;
        bool quoted = false;
        while (i < line.size()) {
            const wchar_t c = line[i];
            if (c == L'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++n;
                    ++i;
                }
                // Before a quote each pair of backslashes gives one. An odd one left over makes
                // the quote literal: three and a quote give one backslash and a quote. After an
                // even number the quote stays unread, and the next turn treats it as opening or
                // closing.
                if (i < line.size() && line[i] == L'"') {
                    arg.append(n / 2, L'\\');
                    if (n % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(n, L'\\');
                }
            } else if (c == L'"') {
                // Inside quotes a doubled quote stands for one literal quote and the quoting goes
                // on, so "a""b" gives a"b.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && (c == L' ' || c == L'\t')) {
                break;
            } else {
                arg += c;
                ++i;
            }
        }
        args.push_back(arg);
    }
    // One block: the pointer array followed by the texts.
    size_t chars = 0;
    for (auto& a : args) chars += a.size() + 1;
    // One extra pointer holds the final null. For "ab" and "c" with 8-byte pointers and 4-byte
    // characters this is 3 * 8 + 5 * 4 = 44 bytes. The pointers come first, which keeps them
    // aligned.
    const size_t bytes = (args.size() + 1) * sizeof(LPWSTR) + chars * sizeof(wchar_t);
    auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* text = reinterpret_cast<wchar_t*>(block + args.size() + 1);
    for (size_t k = 0; k < args.size(); ++k) {
        block[k] = text;
        std::wmemcpy(text, args[k].c_str(), args[k].size() + 1);
        text += args[k].size() + 1;
    }
    block[args.size()] = nullptr;
    *count = static_cast<int>(args.size());
    return block;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

// ---- modules

namespace {
// Answers an empty string on failure, which both GetModuleFileName functions turn into
// ERROR_MOD_NOT_FOUND.
std::wstring ModulePath(HMODULE module) {
    if (!module || module == GetModuleHandleW(nullptr)) {
        char path[4096];
        // readlink adds no terminator, so the string is built from the returned length.
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? Utf8ToWide(std::string(path, static_cast<size_t>(n))) : std::wstring();
    }
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return Utf8ToWide(map->l_name);
}
}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    const std::wstring path = ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path of exactly size characters does not fit either, because of the terminator: with 10
    // and 10, nine characters are copied and 10 is returned.
    if (path.size() >= size) {
        // Truncated and terminated, as on Windows.
        std::wmemcpy(buffer, path.c_str(), size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    const std::string path = WideToAnsi(ModulePath(module));
    if (path.empty() || !buffer || size == 0) {
        SetLastError(path.empty() ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Sizes here count bytes of the converted text, so the cut may fall at another place than in
    // the wide version.
    if (path.size() >= size) {
        std::memcpy(buffer, path.c_str(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) {
        // Opened once, so repeated calls add no references and give the same handle, which
        // ModulePath compares against.
        static void* self = dlopen(nullptr, RTLD_NOW);
        return static_cast<HMODULE>(self);
    }
    // RTLD_NOLOAD finds a library only if it is already loaded, so asking never loads one.
    void* handle = dlopen(ToPath(moduleName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // GetModuleHandle does not add a reference
    return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Built-in modules come first, so a name they claim never reaches the file system.
    if (HMODULE builtIn = LoadBuiltInModule(path)) return builtIn;
    void* handle = dlopen(ToPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryA(LPCSTR path) {
    const std::wstring wide = AnsiArg(path);
    // Null is passed on as null, so that LoadLibraryW reports it as an invalid parameter and not
    // as an empty name.
    return path ? LoadLibraryW(wide.c_str()) : LoadLibraryW(nullptr);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Win32 passes an ordinal as a pointer value below 0x10000. It is refused before anything
    // reads it as text, as dlsym looks up names only.
    if (!module || !name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (IsBuiltInModule(module)) {
        FARPROC proc = BuiltInProcAddress(module, name);
        if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
        return proc;
    }
    void* symbol = dlsym(module, name);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) { return module && (IsBuiltInModule(module) || dlclose(module) == 0); }

namespace {

std::mutex& OpenerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared string, so callers must hold OpenerMutex() while they use it.
std::wstring& Opener() {
    static std::wstring program = L"xdg-open";
    return program;
}

}  // namespace

void qwin32::SetShellOpener(const std::wstring& program) {
    std::lock_guard<std::mutex> lock(OpenerMutex());
    Opener() = program;
}

// Returns a copy made under the lock, so a later SetShellOpener cannot change it while a caller
// uses it.
std::wstring qwin32::ShellOpener() {
    std::lock_guard<std::mutex> lock(OpenerMutex());
    return Opener();
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
    // The result is a number in the guise of a handle: above 32 means success, hence the 33 at the
    // end, and the SE_ERR values lie below that.
    auto answer = [](INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); };
    const std::wstring operation = WideArg(verb);
    if ((!operation.empty() && operation != L"open") || !WideArg(parameters).empty()) return answer(SE_ERR_NOASSOC);
    const std::wstring path = WideArg(file);
    struct stat info {};
    if (path.empty() || ::stat(ToPath(path).c_str(), &info) != 0) return answer(SE_ERR_FNF);
    const std::wstring program = qwin32::ShellOpener();
    // The path is one argument: quoted for the splitting CreateProcessW does.
    std::wstring commandLine = QuoteArgument(program) + L" " + QuoteArgument(path);
    PROCESS_INFORMATION process{};
    if (!Spawn(program, commandLine, WideArg(directory), &process)) return answer(SE_ERR_ACCESSDENIED);
    // Closing the handles does not end the opener; its reaper thread still holds the Process and
    // collects it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return answer(33);
}
