// A UI backend for tests of the window system: records what it is told, hands out dummy DCs, answers screens, and
// runs scripted steps when a modal loop of the window system waits for input. Header-only, so that only tests
// that link platform_win32 pull it in.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <qwin32.h>
#include <windows.h>

namespace quillo::test {

class FakeUiBackend : public qwin32::IUiBackend {
public:
    FakeUiBackend() { qwin32::SetUiBackend(this); }
    ~FakeUiBackend() override { qwin32::SetUiBackend(nullptr); }

    struct Paint {
        HWND window;
        std::vector<RECT> visible;
    };
    std::vector<Paint> paints;          // BeginPaintDC calls
    std::vector<HWND> frames;           // DrawNonClient calls
    std::vector<HWND> erased;           // EraseBackground calls
    std::vector<std::string> carets;    // "shown x,y" or "hidden x,y"
    std::vector<HCURSOR> cursors;
    std::vector<qwin32::Screen> screens;
    int idleWaits = 0;                  // WaitForInput calls that found no step to run

    // Steps run one per WaitForInput call, in order (a modal loop waiting for the mouse gets them).
    void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
    bool HasSteps() const { return !steps_.empty(); }
    bool RunStep() {
        if (steps_.empty()) return false;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return true;
    }

    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowChanged(HWND) override {}
    int MessageBox(HWND, const std::wstring&, const std::wstring&, UINT) override { return IDOK; }
    bool SystemMetric(int, int*) override { return false; }
    void Wake(DWORD) override {}
    std::vector<qwin32::Screen> Screens() override { return screens; }
    HDC BeginPaintDC(HWND window, const std::vector<RECT>& visible) override {
        paints.push_back(Paint{window, visible});
        return reinterpret_cast<HDC>(static_cast<uintptr_t>(0xDC000 + paints.size()));
    }
    void EndPaintDC(HWND, HDC) override {}
    void DrawNonClient(HWND window) override { frames.push_back(window); }
    void EraseBackground(HWND window, HDC, HBRUSH) override { erased.push_back(window); }
    void CaretChanged(HWND, const RECT& caret, bool shown) override {
        carets.push_back((shown ? "shown " : "hidden ") + std::to_string(caret.left) + "," + std::to_string(caret.top));
    }
    void CursorChanged(HCURSOR cursor) override { cursors.push_back(cursor); }
    void WaitForInput(DWORD, DWORD) override {
        if (RunStep()) return;
        // Nothing left to feed: end the loop rather than hang the test.
        ++idleWaits;
        ReleaseCapture();
    }

private:
    std::deque<std::function<void()>> steps_;
};

}  // namespace quillo::test
