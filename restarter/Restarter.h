// The restarter's work, called by its entry point: wait for the client to quit (or stop the process that holds
// its mutex), run the installer silently when it is safe to run, remove it, and start the client again.
#pragma once

#include <string>

#include <windows.h>

struct RestarterOptions {
    // Name of the client's single-instance mutex.
    std::wstring clientMutex = L"__QUILLOMUTEX";
    // The client's program file in the work folder.
    std::wstring clientFile = L"EQuillo.exe";
    // How long the client gets to quit before it is stopped.
    DWORD clientWaitMs = 5000;
    // How long the installer may run before it is stopped.
    DWORD installerWaitMs = 30000;
    // Attempts to move a locked installer aside, and the pause between them.
    int moveAttempts = 50;
    DWORD moveRetryMs = 100;
};

// Exit codes of the restarter.
enum RestarterExit : int {
    kRestarterDone = 0,
    // The installer was refused, could not start, ran too long or reported a failure; it is kept.
    kRestarterInstallerFailed = 1,
    kRestarterBadCommandLine = -1,
};

// rawArgument: the argument text as the system passed it (for the log); commandLine: the whole command line,
// split with CommandLineToArgvW.
int RunRestarter(const std::wstring& rawArgument, const std::wstring& commandLine,
                 const RestarterOptions& options = RestarterOptions());

// Whether path names a regular file inside folder, owned by this user and writable by nobody else.
bool IsTrustedInstaller(const std::wstring& folder, const std::wstring& path);
