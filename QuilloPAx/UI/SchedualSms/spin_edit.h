// spin_edit: an hour or minute box of the SMS windows: a read-only edit that shows a number and the spin buttons
// beside it (the layout's spin control with the edit's id + 1000), which step the number inside its range. UI
// thread only; the page keeps it as long as its window.
#pragma once

#include <quilloui.h>

class spin_edit : public ns_quillo_ui::ievent_callback {
public:
    spin_edit() = default;
    ~spin_edit() = default;
    spin_edit(const spin_edit&) = delete;
    spin_edit& operator=(const spin_edit&) = delete;

    // Binds the edit (id) and its buttons (id + 1000) found under container; makes the edit read-only.
    ns_quillo_ui::icontrol* bind(ns_quillo_ui::icontrol* container, int id);
    void set_range(int low, int high, int step);
    void set_value(int value);
    // Adds a callback to the edit and its buttons.
    void add_callback(ns_quillo_ui::ievent_callback* callback);
    ns_quillo_ui::icontrol* edit() const { return edit_; }
    ns_quillo_ui::icontrol* buttons() const { return buttons_; }
    void show(bool visible);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    ns_quillo_ui::icontrol* edit_ = nullptr;
    ns_quillo_ui::icontrol* buttons_ = nullptr;
    int low_ = 0, high_ = 0, step_ = 1;
};
