// The restarter's counterparts in tests:
//   restarter_fake client quit-on LOG | client hang
//                                                 holds the client's mutex, then quits once the restarter's log
//                                                 says it waits for that, or never does
//   restarter_fake window TITLE                   shows a window with that title and never quits
//   EQuillo.exe (a copy of this program)          records that it was started, in its current folder
//   any other name                                an installer: records its arguments next to itself and then
//                                                 does what QUILLO_FAKE_INSTALLER says ("exit:N" or "hang")
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <windows.h>

namespace {
std::wstring Wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string self = argv[0];
    const std::string base = self.substr(self.find_last_of('/') + 1);
    if (base == "EQuillo.exe") {
        std::ofstream("started.txt") << "started\n";
        return 0;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "client" && argc > 2) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, L"__QUILLOMUTEX");
        if (!mutex) return 3;
        if (std::string(argv[2]) == "quit-on" && argc > 3) {
            for (int i = 0; i < 1000; ++i) {
                std::ifstream log(argv[3]);
                const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                if (text.find("Wait EQuillo Quit...") != std::string::npos) break;
                Sleep(10);
            }
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            return 0;
        }
        for (;;) Sleep(1000);
    }
    if (command == "window" && argc > 2) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"FakeWindow";
        RegisterClassW(&wc);
        const std::wstring title = Wide(argv[2]);
        CreateWindowExW(0, L"FakeWindow", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                        nullptr);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return 0;
    }
    {
        std::ofstream ran(self + ".ran");
        for (int i = 1; i < argc; ++i) ran << argv[i] << "\n";
    }
    const char* mode = std::getenv("QUILLO_FAKE_INSTALLER");
    const std::string m = mode ? mode : "exit:0";
    if (m == "hang")
        for (;;) Sleep(1000);
    return m.rfind("exit:", 0) == 0 ? std::atoi(m.c_str() + 5) : 0;
}
