// Input for a loop of the window system that waits for it (a menu or a modal dialog): each step moves the fake clock
// on and is sent as the desktop gives it (or as Qt key events through the Qt backend), without pumping, so that the
// loop itself takes the messages.
#pragma once

#include <string>

#include <qwin32.h>
#include <windows.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/QtInputScript.h"

namespace quillo::test {

class LoopInput {
public:
    explicit LoopInput(FakeTicks& ticks) : ticks_(ticks), qt_(ticks) { qt_.pumpKeys = false; }

    void Mouse(POINT p, UINT buttons) {
        ticks_.Advance(20);
        qwin32::InputEvent e;
        e.point = p;
        e.buttons = buttons;
        qwin32::SendInput(e);
    }
    // A press and release of the key; the press types text.
    void Key(UINT vk, const std::wstring& text = L"") {
        KeyDown(vk, text);
        KeyUp(vk);
    }
    void KeyDown(UINT vk, const std::wstring& text = L"") { SendKey(vk, true, text); }
    void KeyUp(UINT vk) { SendKey(vk, false, L""); }
    // A chord as QtInputScript names it ("Down", "b", "Alt+G", "Shift+Tab"), sent as Qt key events to the Qt window
    // showing the focus window.
    void Keys(const std::string& chord) { qt_.Keys(chord); }

private:
    void SendKey(UINT vk, bool down, const std::wstring& text) {
        ticks_.Advance(20);
        qwin32::InputEvent e;
        e.kind = qwin32::InputEvent::Kind::Key;
        e.virtualKey = vk;
        e.down = down;
        e.text = text;
        qwin32::SendInput(e);
    }

    FakeTicks& ticks_;
    QtInputScript qt_;
};

}  // namespace quillo::test
