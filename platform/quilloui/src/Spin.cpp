/*
 * Steps a bounded value from two stacked buttons and paints them. A press records which half was
 * hit, steps at once and starts the window's repeat timer; Repeat then steps in the same direction
 * until the button is released. The calls into the window can run handlers that close it, so Alive
 * is checked before the window is used again.
 */
#include "Spin.h"

#include <QPainter>

#include <algorithm>

#include "Factory.h"

namespace quilloui {

using namespace ns_quillo_ui;

void Spin::StepValue(bool up, unsigned event) {
    const int before = value_;
    value_ = std::clamp(value_ + (up ? 1 : -1), low_, high_);
    if (value_ != before) {
        redraw();
        window_->NotifyValueChanged(id_);
    }
    // The event goes out even when the value was already at its limit: at high_ a press up changes
    // nothing and skips NotifyValueChanged, yet is still dispatched.
    if (window_->Alive()) window_->Dispatch(event, static_cast<WPARAM>(id_), up ? 1 : 0, this);
}

bool Spin::ItemMouse(UINT message, POINT p, WPARAM) {
    Window::Entry entry(window_);
    const RECT r = WindowRect();
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        pressed_ = p.y < (r.top + r.bottom) / 2 ? 1 : 0;
        redraw();
        StepValue(pressed_ == 1, kEventCommand);
        if (window_->Alive()) window_->StartRepeat();
        return true;
    case WM_LBUTTONUP:
        pressed_ = -1;
        redraw();
        return true;
    case WM_MOUSEMOVE: return true;
    default: return false;
    }
}

void Spin::Repeat() {
    if (pressed_ >= 0) StepValue(pressed_ == 1, kEventRepeat);
}

void Spin::PaintSelf(HDC, QPainter* painter, const RECT& r) {
    const QRect all = Qr(r);
    const QRect up(all.left(), all.top(), all.width(), all.height() / 2);
    // The lower half takes the odd pixel: a height of 21 gives 10 above and 11 below.
    const QRect down(all.left(), up.bottom() + 1, all.width(), all.height() - up.height());
    // The index matches the values of pressed_: 0 is the down button, 1 the up button.
    for (int i = 0; i < 2; ++i) {
        const QRect& half = i ? up : down;
        const bool pressed = pressed_ == i && window_->Pressed() == this;
        painter->fillRect(half, !is_enabled() ? QColor(0xF4, 0xF4, 0xF4) : pressed ? QColor(0xCC, 0xE4, 0xF7) : QColor(0xE8, 0xE8, 0xE8));
        painter->setPen(QColor(0xAD, 0xAD, 0xAD));
        painter->drawRect(half.adjusted(0, 0, -1, -1));
        painter->setPen(Qt::NoPen);
        painter->setBrush(is_enabled() ? QColor(0x40, 0x40, 0x40) : QColor(0xA0, 0xA0, 0xA0));
        const QPoint c = half.center();
        const QPoint upArrow[3] = {{c.x() - 3, c.y() + 2}, {c.x() + 4, c.y() + 2}, {c.x(), c.y() - 2}};
        const QPoint downArrow[3] = {{c.x() - 3, c.y() - 1}, {c.x() + 4, c.y() - 1}, {c.x(), c.y() + 3}};
        painter->drawPolygon(i ? upArrow : downArrow, 3);
        painter->setBrush(Qt::NoBrush);
    }
}

}  // namespace quilloui
