// A second process for the stand-in's tests:
//   win32_test_peer mutex NAME MS    holds the named mutex NAME for MS milliseconds
//   win32_test_peer window TITLE MS  shows a top-level window titled TITLE for MS milliseconds
//   win32_test_peer exit CODE        exits with CODE
//   win32_test_peer signal NAME MS   sets the named event NAME once it exists (waiting up to MS milliseconds)
//   win32_test_peer probe NAME MS    looks up the named mutexes NAME0, NAME1, ... in turn, each until it exists,
//                                    for MS milliseconds
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    if (command == "exit") return std::atoi(argv[2]);
    if (argc < 4) return 2;
    const DWORD ms = static_cast<DWORD>(std::atoi(argv[3]));
    const std::wstring name = Wide(argv[2]);
    if (command == "mutex") {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        if (!mutex) return 3;
        Sleep(ms);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    if (command == "signal") {
        for (DWORD waited = 0; waited < ms; waited += 10) {
            if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
                SetEvent(event);
                CloseHandle(event);
                return 0;
            }
            Sleep(10);
        }
        return 4;
    }
    if (command == "probe") {
        int next = 0;
        for (const DWORD end = GetTickCount() + ms; GetTickCount() < end;) {
            if (HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (name + std::to_wstring(next)).c_str())) {
                CloseHandle(mutex);
                ++next;
            }
        }
        return 0;
    }
    if (command == "window") {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PeerProc;
        wc.lpszClassName = L"Win32PeerWindow";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(0, L"Win32PeerWindow", name.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                    nullptr, nullptr, nullptr);
        if (!hwnd) return 3;
        SetTimer(hwnd, 1, ms, nullptr);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_TIMER) DestroyWindow(hwnd);
            else DispatchMessageW(&msg);
        }
        return 0;
    }
    return 2;
}
