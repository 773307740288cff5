// Records of windows, classes, per-thread queues and timers, shared by the window and message functions.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Handles.h"
#include "winuser.h"

namespace qwin32::detail {

struct WindowClass {
    std::wstring name;
    WNDCLASSEXW info = {};
    std::wstring menuName;
    ATOM atom = 0;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {};  // in the parent's client coordinates (screen coordinates for top-level windows)
    HWND parent = nullptr;
    HWND owner = nullptr;
    bool messageOnly = false;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<BYTE> extra;
    std::map<std::wstring, HANDLE> props;
    DWORD threadId = 0;
    bool destroying = false;
    uint64_t order = 0;  // creation order, for enumeration
};

struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;  // GetTickCount64 time
};

struct Queue {
    DWORD threadId = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    DWORD lastMessageTime = 0;
};

}  // namespace qwin32::detail
