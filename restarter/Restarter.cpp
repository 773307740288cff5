/*
 * Carries out one upgrade run: splits the argument into work folder and installer path, waits for
 * the client's mutex, runs the installer and starts the client again. The order matters, since the
 * installer should not run beside the client. Only a bad command line returns early; after a
 * refused or failed installer the client is still started, and the installer's result alone
 * decides between the other two exit codes. Each step logs its progress through SimpleLog.
 */
#include "restarter/Restarter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <qwin32.h>
#include <shellapi.h>

#include "restarter/PathUtil.h"
#include "restarter/ProcessCreator.h"
#include "restarter/SimpleLog.h"

namespace {

// Gives the POSIX calls a UTF-8 path with forward slashes. The first conversion call only measures
// the length; an empty or failed conversion gives an empty string.
std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Resolves links and ".." parts to an absolute path. It fails when the path does not exist, and
// then leaves *out untouched.
bool RealPath(const std::wstring& path, std::string* out) {
    char resolved[PATH_MAX];
    if (!::realpath(Utf8(path).c_str(), resolved)) return false;
    *out = resolved;
    return true;
}

// Waits for the client to quit; on a time-out, stops the process that holds its mutex.
void StopClient(const RestarterOptions& options) {
    HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, options.clientMutex.c_str());
    // A mutex that cannot be opened is taken to mean that no client is running, so there is
    // nothing to wait for.
    if (!mutex) return;
    SimpleLog::Instance().AppendText("Wait EQuillo Quit...").EndLine();
    // A mutex abandoned by a client that died also ends the wait early, so only a real time-out
    // leads to a kill.
    if (WaitForSingleObject(mutex, options.clientWaitMs) == WAIT_TIMEOUT) {
        SimpleLog::Instance().AppendText("Wait Timeout, Kill EQuillo.").EndLine();
        const DWORD holder = qwin32::MutexHolderProcessId(mutex);
        // Zero is treated as no known holder, and the restarter must not terminate itself.
        if (holder != 0 && holder != GetCurrentProcessId()) {
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, holder)) {
                TerminateProcess(process, static_cast<UINT>(-1));
                CloseHandle(process);
            }
        }
    }
    CloseHandle(mutex);
}

// Runs the installer silently; answers whether it ran and reported success.
bool RunInstaller(const std::wstring& workDir, const std::wstring& installer, const RestarterOptions& options) {
    if (!IsTrustedInstaller(workDir, installer)) {
        SimpleLog::Instance().AppendText("Error: Installer Refused: ").AppendWide(installer).EndLine();
        return false;
    }
    // The quotes keep a path with spaces together as the program name.
    const std::wstring command = L"\"" + installer + L"\"" + L"  /S";
    ProcessCreator creator;
    if (!creator.Create(command, L"")) {
        SimpleLog::Instance().AppendText("Create ProcessCreator Failed: ").AppendWide(command).EndLine();
        return false;
    }
    bool ok = true;
    if (WaitForSingleObject(creator.Info().hProcess, options.installerWaitMs) == WAIT_TIMEOUT) {
        TerminateProcess(creator.Info().hProcess, static_cast<UINT>(-1));
        // TerminateProcess returns before the process is gone, so this second, equally limited
        // wait lets it finish before the client is started. With the default of 30000 ms, both
        // waits together take at most about a minute.
        WaitForSingleObject(creator.Info().hProcess, options.installerWaitMs);
        SimpleLog::Instance().AppendText("Error: Installer Timeout").EndLine();
        ok = false;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(creator.Info().hProcess, &code);
        // Only exit code 0 counts as success; any other value keeps the installer file.
        if (code != 0) {
            SimpleLog::Instance().AppendText("Error: Installer Exit Code: ").AppendNumber(code).EndLine();
            ok = false;
        }
    }
    creator.Close();
    return ok;
}

// Deletes the installer; a locked one is first moved aside, retrying while it stays locked.
void DeleteInstaller(const std::wstring& installer, const RestarterOptions& options) {
    int result = DeleteFileW(installer.c_str()) ? 1 : 0;
    SimpleLog::Instance().AppendText("Delete File First: ").AppendNumber(result).EndLine();
    if (!result) {
        const std::wstring backup = BackupName(installer);
        // With the defaults, 50 attempts with pauses of 100 ms give up after about 5 seconds.
        for (int attempt = 0; attempt < options.moveAttempts; ++attempt) {
            if (MoveFileW(installer.c_str(), backup.c_str())) break;
            Sleep(options.moveRetryMs);
        }
        // The file may be under either name, depending on whether a move succeeded, so both are
        // tried and one deletion is enough.
        const bool first = DeleteFileW(installer.c_str()) != FALSE;
        const bool second = DeleteFileW(backup.c_str()) != FALSE;
        result = (first || second) ? 1 : 0;
    }
    SimpleLog::Instance().AppendText("Delete File: ").AppendNumber(result).EndLine();
}

}  // namespace

bool IsTrustedInstaller(const std::wstring& folder, const std::wstring& path) {
    std::string realFolder, realFile;
    if (!RealPath(folder, &realFolder) || !RealPath(path, &realFile)) return false;
    // The character after the folder prefix must be a slash, or a sibling would pass: with folder
    // "/a/b", the file "/a/bc/x" shares the prefix but has 'c' at index 4. The size test comes
    // first and keeps that index in range.
    if (realFile.size() <= realFolder.size() + 1 || realFile.compare(0, realFolder.size(), realFolder) != 0 ||
        (realFolder != "/" && realFile[realFolder.size()] != '/'))
        return false;
    struct stat st;
    // The name itself must not be a link; the file must be a regular one of this user that nobody else may change.
    if (::lstat(Utf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Mode 0644 passes, for example, while 0664 fails on its group write bit.
    return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int RunRestarter(const std::wstring& rawArgument, const std::wstring& commandLine, const RestarterOptions& options) {
    SimpleLog::Instance().AppendText("WinMain Arg: ").AppendWide(rawArgument).EndLine();

    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    // The count includes the program name, so fewer than two entries means that no argument was
    // given.
    if (!argv || count < 2) {
        if (argv) LocalFree(argv);
        return kRestarterBadCommandLine;
    }
    // Copied before LocalFree, which releases the strings along with the array.
    const std::wstring argument = argv[1];
    LocalFree(argv);

    SimpleLog::Instance().AppendText("CommandLine: ").AppendWide(argument).EndLine();
    // The first ';' splits, so the installer path may contain another one but the work folder may
    // not. "/w;/w/s.exe" splits at index 2 into "/w" and "/w/s.exe".
    const size_t split = argument.find(L';');
    if (split == std::wstring::npos) {
        SimpleLog::Instance().AppendText("Error: Command Line Doesn't Found ';' ").EndLine();
        return kRestarterBadCommandLine;
    }
    const std::wstring workDir = argument.substr(0, split);
    const std::wstring installer = argument.substr(split + 1);
    SimpleLog::Instance().AppendText("WorkDir: ").AppendWide(workDir).EndLine();
    SimpleLog::Instance().AppendText("FileName: ").AppendWide(installer).EndLine();

    StopClient(options);

    const bool installed = RunInstaller(workDir, installer, options);
    // A failed installer is kept, so that the failure can be looked into and the upgrade tried again.
    if (installed) DeleteInstaller(installer, options);

    const std::wstring client = JoinPath({workDir, options.clientFile});
    SimpleLog::Instance().AppendText("Open EQuillo: ").AppendWide(client).EndLine();
    ProcessCreator creator;
    if (!creator.Create(L"\"" + client + L"\"", workDir))
        SimpleLog::Instance().AppendText("Create ProcessCreator Failed: ").AppendWide(client).EndLine();
    return installed ? kRestarterDone : kRestarterInstallerFailed;
}
