// Settings of QuilloPAx's host services that used to be fixed in the code, each with its default. Read and
// changed on the UI thread (tests change them before use).
#pragma once

#include <string>

namespace Util {

struct HostSettings {
    // How many runs' log files (Ax_<stamp>_N.html) the log folder keeps, the current run included.
    int logRunsKept = 10;
    // The program that opens a web address; it gets the address as its only argument.
    std::wstring browserOpener = L"xdg-open";
    // The folder under the base data folder where crash reports are written.
    std::wstring crashFolderName = L"CrashReports";
    // The help pages the settings window opens from the level icons and from the experience bar.
    std::wstring levelHelpUrl = L"https://www.example.com/help/level.html";
    std::wstring scoreHelpUrl = L"https://www.example.com/help/score.html";
};

HostSettings& GetHostSettings();

}  // namespace Util
