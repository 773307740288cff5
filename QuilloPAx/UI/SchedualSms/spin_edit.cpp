/*
 * Steps a number shown in a read-only edit with a pair of buttons. The edit's text is the one
 * store of the value, so on_event parses it again at each step, and text that gives no number in
 * the range counts as the low end. bind has to come before set_value and add_callback, which skip
 * unbound controls.
 */
#include "spin_edit.h"

#include <string>

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "SendTimeRule.h"

using ns_quillo_ui::icontrol;

icontrol* spin_edit::bind(icontrol* container, int id) {
    if (container == nullptr) return nullptr;
    edit_ = container->find_child(id);
    buttons_ = container->find_child(id + 1000);
    SetEditReadOnly(edit_, true);
    if (buttons_) buttons_->get_event_source()->add_callback(this);
    return edit_;
}

void spin_edit::set_range(int low, int high, int step) {
    low_ = low;
    high_ = high;
    step_ = step > 0 ? step : 1;
}

void spin_edit::set_value(int value) {
    if (edit_) edit_->set_text(std::to_wstring(value).c_str(), 1);
}

void spin_edit::add_callback(ns_quillo_ui::ievent_callback* callback) {
    for (icontrol* c : {edit_, buttons_})
        if (c && callback) c->get_event_source()->add_callback(callback);
}

void spin_edit::show(bool visible) {
    for (icontrol* c : {edit_, buttons_})
        if (c) c->show(visible);
}

void spin_edit::on_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* control) {
    if (control != buttons_ || edit_ == nullptr) return;
    if (message != ns_quillo_ui::kEventCommand && message != ns_quillo_ui::kEventRepeat) return;
    int value = SchedualSmsTime::ReadNumber(edit_->get_text(), low_, high_);
    if (value < 0) value = low_;
    // Steps stay on the grid of the step from the low end, inside the range.
    const int next = lparam ? value + step_ - (value - low_) % step_ : value - ((value - low_) % step_ ? (value - low_) % step_ : step_);
    // With range 0 to 55 and step 5, 12 goes up to 15 or down to 10; from 55 the result 60 is
    // refused, so the box stops at its ends.
    if (next >= low_ && next <= high_) set_value(next);
}
