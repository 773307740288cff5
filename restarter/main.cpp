// The restarter's entry point: restarter "<work folder>;<installer path>"
#include <string>

#include <windows.h>

#include "restarter/Restarter.h"

int main(int argc, char** argv) {
    // The argument text as the system passed it, for the log.
    std::string raw;
    for (int i = 1; i < argc; ++i) raw += (i > 1 ? " " : "") + std::string(argv[i]);
    const int n = MultiByteToWideChar(CP_UTF8, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), n);
    return RunRestarter(wide, GetCommandLineW());
}
