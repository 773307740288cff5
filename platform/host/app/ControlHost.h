// quillo_host's container mode: it creates a control by ProgID or {CLSID}, listens to its events, initialises it,
// hosts it in the main window, calls Initialize(0, ""), signs a user in when asked, shows the control's pop-up
// notices, and runs a script of steps from a timer (see SCRIPT.md). UI thread.
#pragma once

#include <string>

namespace quillo::host {

struct ControlHostOptions {
    std::wstring control;      // ProgID or {CLSID}
    std::wstring skinPath;     // GetSkinPath's answer; empty: none
    std::wstring loginId;      // empty: no sign-in
    std::string passwordFile;  // the password's file (0600, the user's); empty: the first line of standard input
    std::string eventsFile;    // every event as a line (UTF-8); empty: none
    std::string script;        // a script file, "-" for standard input; empty: none
    std::string shots;         // where "shot" writes its PNGs
    int timeLimitSeconds = 120;
};

// A secret (a password, a single-sign-on text): the first line of a file only the user may read or write, or of
// standard input when file is empty. False when there is none or the file is open to others.
bool ReadSecret(const std::string& file, std::wstring* secret);

// Exit codes of the container mode.
enum : int { kExitOk = 0, kExitUsage = 2, kExitStepFailed = 3, kExitTimeLimit = 4, kExitNoControl = 5 };

// Runs the container until its main window is closed or the script ends; the exit code.
int RunControlHost(const ControlHostOptions& options);

}  // namespace quillo::host
