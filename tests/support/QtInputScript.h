// Drives windows shown by the Qt backend the way a desktop does: the same steps as InputScript (clicks, double
// clicks, keys by name, committed text, wheel notches), sent as Qt events to the Qt window that shows the window
// under the pointer (keys and text to the one showing the focus window). Every step moves the fake clock on and
// pumps the calling thread's messages. Header-only.
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <qwin32ui.h>
#include <windows.h>

#include "FakeTicks.h"
#include "InputScript.h"

namespace quillo::test {

class QtInputScript {
public:
    explicit QtInputScript(FakeTicks& ticks) : ticks_(ticks) {}

    ULONGLONG stepTime = 20;
    // Whether keys pump the calling thread's messages after each event; a loop that waits for the input itself (a
    // menu's, a modal dialog's) takes them unpumped.
    bool pumpKeys = true;

    // Buttons are named as InputScript names them (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON).
    void MoveTo(int x, int y) { Mouse(QEvent::MouseMove, x, y, Qt::NoButton); }
    void Press(int x, int y, UINT button = MK_LBUTTON) { Mouse(QEvent::MouseButtonPress, x, y, QtButton(button)); }
    void Release(int x, int y, UINT button = MK_LBUTTON) { Mouse(QEvent::MouseButtonRelease, x, y, QtButton(button)); }
    void Click(int x, int y, UINT button = MK_LBUTTON) {
        Press(x, y, button);
        Release(x, y, button);
    }
    // As a desktop reports it: press, release, double click, release.
    void DoubleClick(int x, int y) {
        Click(x, y);
        Mouse(QEvent::MouseButtonDblClick, x, y, Qt::LeftButton);
        Release(x, y);
    }
    // A press at from, moves in steps to to and a release there. The moves and the release come from Qt timers,
    // one after the other, so that a modal loop the press starts (a caption, border or scroll-bar drag) gets them
    // while it waits in the event loop, each aimed at where the Qt window is by then.
    void Drag(POINT from, POINT to, int steps = 2) {
        std::vector<std::pair<POINT, bool>> plan;  // point, release
        for (int i = 1; i <= steps; ++i)
            plan.push_back({POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, false});
        plan.push_back({to, true});
        auto next = std::make_shared<std::function<void(size_t)>>();
        *next = [this, plan, next](size_t i) {
            if (i >= plan.size()) return;
            const auto [p, release] = plan[i];
            Send(release ? QEvent::MouseButtonRelease : QEvent::MouseMove, p, release ? Qt::LeftButton : Qt::NoButton);
            QTimer::singleShot(0, [next, i] { (*next)(i + 1); });
        };
        QTimer::singleShot(0, [next] { (*next)(0); });
        Press(from.x, from.y);
        *next = nullptr;  // the chain ends with the loop
        InputScript::Pump();
    }
    // A drag that starts the OLE drag loop, fed through the window system's input entry: the press, a move past
    // the drag distance and the release at `to` are all queued before any is handled, so that the loop the move
    // starts takes the release and drops at `to`.
    void QueuedDrag(POINT from, POINT to) {
        for (auto [p, buttons] : {std::pair{from, UINT(MK_LBUTTON)}, {POINT{from.x + 30, from.y + 40}, UINT(MK_LBUTTON)},
                                  {to, UINT(0)}}) {
            ticks_.Advance(stepTime);
            qwin32::InputEvent e;
            e.point = p;
            e.buttons = buttons;
            qwin32::SendInput(e);
        }
        InputScript::Pump();
    }
    void Wheel(int notches) {
        ticks_.Advance(stepTime);
        QWidget* w = WidgetAt(cursor_);
        if (!w) return;
        const QPointF local = Local(w, cursor_);
        QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, notches * WHEEL_DELTA), buttons_, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        InputScript::Pump();
    }
    // "a", "Shift+A", "Enter", "Ctrl+V", "Alt+S": as QTest clicks a key with modifiers, they are pressed first
    // and released after the key.
    void Keys(const std::string& chord) {
        std::vector<std::string> parts;
        std::stringstream in(chord);
        for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
        const Qt::Key key = KeyOf(parts.back());
        parts.pop_back();
        Qt::KeyboardModifiers modifiers;
        for (const auto& m : parts)
            modifiers |= m == "Shift" ? Qt::ShiftModifier : m == "Ctrl" ? Qt::ControlModifier : Qt::AltModifier;
        ticks_.Advance(stepTime);
        if (QWidget* w = FocusWidget()) QTest::keyPress(w, key, modifiers);
        if (pumpKeys) InputScript::Pump();
        ticks_.Advance(stepTime);
        if (QWidget* w = FocusWidget()) QTest::keyRelease(w, key, modifiers);
        if (pumpKeys) InputScript::Pump();
    }
    void Commit(const std::wstring& text) {
        ticks_.Advance(stepTime);
        QWidget* w = FocusWidget();
        if (!w) return;
        QInputMethodEvent e;
        e.setCommitString(QString::fromStdWString(text));
        QApplication::sendEvent(w, &e);
        InputScript::Pump();
    }

    // The Qt widget that gets keys: the Qt window showing the focus window, or the hosted widget focused in it.
    static QWidget* FocusWidget() {
        QWidget* surface = GetFocus() ? qwin32::WindowWidget(GetFocus()) : nullptr;
        QWidget* hosted = surface ? surface->focusWidget() : nullptr;
        return hosted && hosted != surface ? hosted : surface;
    }

private:
    // The Qt window at the point, or a hosted widget there, as a desktop finds it.
    static QWidget* WidgetAt(POINT screen) { return QApplication::widgetAt(QPoint(screen.x, screen.y)); }
    static Qt::MouseButton QtButton(UINT button) {
        return button == MK_RBUTTON ? Qt::RightButton : button == MK_MBUTTON ? Qt::MiddleButton : Qt::LeftButton;
    }
    static QPointF Local(QWidget* w, POINT screen) { return QPointF(w->mapFromGlobal(QPoint(screen.x, screen.y))); }

    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button) {
        Send(type, POINT{x, y}, button);
        InputScript::Pump();
    }
    void Send(QEvent::Type type, POINT at, Qt::MouseButton button) {
        ticks_.Advance(stepTime);
        cursor_ = at;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons_ |= button;
        if (type == QEvent::MouseButtonRelease) buttons_ &= ~button;
        if (QWidget* w = WidgetAt(cursor_)) {
            const QPointF local = Local(w, cursor_);
            QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons_, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
    }

    static Qt::Key KeyOf(const std::string& name) {
        static const std::map<std::string, Qt::Key> kNamed = {
            {"Enter", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}, {"Space", Qt::Key_Space},
            {"Backspace", Qt::Key_Backspace}, {"F4", Qt::Key_F4}, {"Down", Qt::Key_Down}, {"Up", Qt::Key_Up},
            {"Delete", Qt::Key_Delete}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right},
        };
        if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
        return name.size() == 1 ? static_cast<Qt::Key>(QChar(name[0]).toUpper().unicode()) : Qt::Key_unknown;
    }

    FakeTicks& ticks_;
    POINT cursor_ = {};
    Qt::MouseButtons buttons_;
};

}  // namespace quillo::test
