// A window whose own procedure records every message it sees, for tests of code that subclasses windows and must
// pass messages on to the previous procedure. One recording window per thread at a time. Header-only.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace quillo::test {

class RecordingWindow {
public:
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    RecordingWindow() {
        Current() = this;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = L"QuilloRecordingWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, L"QuilloRecordingWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
    }
    ~RecordingWindow() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
        Current() = nullptr;
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND Handle() const { return m_window; }
    const std::vector<Seen>& Messages() const { return m_seen; }
    bool Saw(UINT message) const {
        for (const Seen& s : m_seen)
            if (s.message == message) return true;
        return false;
    }
    // Called when the recording procedure sees a message (after recording it).
    std::function<void(UINT)> onMessage;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (RecordingWindow* self = Current()) {
            self->m_seen.push_back({message, wParam, lParam});
            if (self->onMessage) self->onMessage(message);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

private:
    static RecordingWindow*& Current() {
        thread_local RecordingWindow* current = nullptr;
        return current;
    }

    HWND m_window = nullptr;
    std::vector<Seen> m_seen;
};

}  // namespace quillo::test
