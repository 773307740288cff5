// Drives the window system's input entry like a user: clicks, double clicks, drags, keys by name ("Ctrl+V",
// "Alt+S", "Enter"), typed and committed text, wheel notches. Every step moves the fake clock on and pumps the
// calling thread's messages; drag steps that a modal loop waits for go through the fake backend. Header-only.
#pragma once

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <qwin32.h>
#include <windows.h>

#include "FakeTicks.h"
#include "FakeUiBackend.h"

namespace quillo::test {

class InputScript {
public:
    InputScript(FakeTicks& ticks, FakeUiBackend* backend = nullptr) : ticks_(ticks), backend_(backend) {}

    // Milliseconds the clock moves on before each step (a double click uses less).
    ULONGLONG stepTime = 20;

    static void Pump() {
        MSG msg;
        for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == WM_QUIT) {  // left for the test to see
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void MoveTo(int x, int y) { Mouse(x, y, buttons_); }
    void Press(int x, int y, UINT button = MK_LBUTTON) { Mouse(x, y, buttons_ | button); }
    void Release(int x, int y, UINT button = MK_LBUTTON) { Mouse(x, y, buttons_ & ~button); }
    void Click(int x, int y, UINT button = MK_LBUTTON) {
        Press(x, y, button);
        Release(x, y, button);
    }
    void DoubleClick(int x, int y) {
        Click(x, y);
        Click(x, y);
    }
    // A press at from, moves in steps to to and a release there. With a backend, the moves and the release are
    // fed to the modal loop the press starts (a caption, border or scroll-bar drag), else they follow the press.
    void Drag(POINT from, POINT to, int steps = 2) {
        Send(from.x, from.y, buttons_ | MK_LBUTTON);
        for (int i = 1; i <= steps; ++i) {
            const POINT p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
            Step([=, this] { Send(p.x, p.y, buttons_); });
        }
        Step([=, this] { Send(to.x, to.y, buttons_ & ~static_cast<UINT>(MK_LBUTTON)); });
        Pump();
        while (backend_ && backend_->RunStep()) Pump();
    }
    // A press whose release the backend delivers after the steps already queued on it.
    void Hold(int x, int y) {
        Send(x, y, buttons_ | MK_LBUTTON);
        if (backend_) backend_->Then([=, this] { Send(x, y, buttons_ & ~static_cast<UINT>(MK_LBUTTON)); });
        Pump();
    }
    void Wheel(int notches) {
        ticks_.Advance(stepTime);
        qwin32::InputEvent e;
        e.kind = qwin32::InputEvent::Kind::Wheel;
        e.point = cursor_;
        e.wheelDelta = notches * WHEEL_DELTA;
        qwin32::SendInput(e);
        Pump();
    }
    // "a", "Shift+A", "Enter", "Ctrl+V", "Alt+S": modifiers pressed in order, the key pressed and released, the
    // modifiers released in reverse order.
    void Keys(const std::string& chord) {
        std::vector<std::string> parts;
        std::stringstream in(chord);
        for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
        const std::string key = parts.back();
        parts.pop_back();
        bool shift = false, ctrl = false;
        for (const auto& m : parts) {
            shift = shift || m == "Shift";
            ctrl = ctrl || m == "Ctrl";
            Key(m, true, L"");
        }
        Key(key, true, TextOf(key, shift, ctrl));
        Key(key, false, L"");
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) Key(*it, false, L"");
    }
    void Type(const std::string& text) {
        for (char c : text) Keys(std::isupper(static_cast<unsigned char>(c)) ? "Shift+" + std::string(1, c) : std::string(1, c));
    }
    void Commit(const std::wstring& text) {
        ticks_.Advance(stepTime);
        qwin32::InputEvent e;
        e.kind = qwin32::InputEvent::Kind::Text;
        e.text = text;
        qwin32::SendInput(e);
        Pump();
    }

private:
    struct KeyInfo {
        UINT vk;
        UINT scan;
        bool extended;
    };
    static KeyInfo Lookup(const std::string& name) {
        static const std::map<std::string, KeyInfo> kKeys = {
            {"Shift", {VK_SHIFT, 0x2A, false}}, {"Ctrl", {VK_CONTROL, 0x1D, false}}, {"Alt", {VK_MENU, 0x38, false}},
            {"Enter", {VK_RETURN, 0x1C, false}}, {"Escape", {VK_ESCAPE, 0x01, false}}, {"Tab", {VK_TAB, 0x0F, false}},
            {"Space", {VK_SPACE, 0x39, false}}, {"Backspace", {VK_BACK, 0x0E, false}}, {"F4", {VK_F4, 0x3E, false}},
            {"Down", {VK_DOWN, 0x50, true}}, {"Up", {VK_UP, 0x48, true}}, {"Delete", {VK_DELETE, 0x53, true}},
            {"Left", {VK_LEFT, 0x4B, true}}, {"Right", {VK_RIGHT, 0x4D, true}}, {"Home", {VK_HOME, 0x47, true}},
            {"End", {VK_END, 0x4F, true}}, {"PageUp", {VK_PRIOR, 0x49, true}}, {"PageDown", {VK_NEXT, 0x51, true}},
        };
        auto it = kKeys.find(name);
        if (it != kKeys.end()) return it->second;
        static const UINT kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        static const UINT kDigits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
        const char c = name.size() == 1 ? name[0] : 0;
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const int i = std::toupper(static_cast<unsigned char>(c)) - 'A';
            return KeyInfo{static_cast<UINT>('A' + i), kLetters[i], false};
        }
        if (std::isdigit(static_cast<unsigned char>(c))) return KeyInfo{static_cast<UINT>(c), kDigits[c - '0'], false};
        if (c == ' ') return KeyInfo{VK_SPACE, 0x39, false};
        return KeyInfo{0, 0, false};
    }
    static std::wstring TextOf(const std::string& key, bool shift, bool ctrl) {
        if (key == "Enter") return L"\r";
        if (key == "Tab") return L"\t";
        if (key == "Escape") return L"\x1b";
        if (key == "Backspace") return L"\b";
        if (key == "Space") return L" ";
        if (key.size() != 1) return L"";
        const char c = key[0];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            if (ctrl) return std::wstring(1, static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 1));
            return std::wstring(1, static_cast<wchar_t>(shift ? std::toupper(c) : std::tolower(c)));
        }
        return std::wstring(1, static_cast<wchar_t>(c));
    }

    void Key(const std::string& name, bool down, const std::wstring& text) {
        const KeyInfo k = Lookup(name);
        ticks_.Advance(stepTime);
        qwin32::InputEvent e;
        e.kind = qwin32::InputEvent::Kind::Key;
        e.virtualKey = k.vk;
        e.scanCode = k.scan;
        e.extended = k.extended;
        e.down = down;
        e.text = text;
        qwin32::SendInput(e);
        Pump();
    }

    void Send(int x, int y, UINT buttons) {
        ticks_.Advance(stepTime);
        buttons_ = buttons;
        cursor_ = POINT{x, y};
        qwin32::InputEvent e;
        e.point = cursor_;
        e.buttons = buttons;
        qwin32::SendInput(e);
    }
    void Mouse(int x, int y, UINT buttons) {
        Send(x, y, buttons);
        Pump();
    }
    // Queues a step for a modal loop to take, or runs it at once without a backend.
    void Step(std::function<void()> step) {
        if (backend_) backend_->Then(std::move(step));
        else step();
    }

    FakeTicks& ticks_;
    FakeUiBackend* backend_;
    UINT buttons_ = 0;
    POINT cursor_ = {};
};

}  // namespace quillo::test
