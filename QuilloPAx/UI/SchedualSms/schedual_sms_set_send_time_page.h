// schedual_sms_set_send_time_page: step 3 of the scheduled SMS wizard: the send date (a native date picker), the
// hour and minute boxes and the label with the range of send times the service takes. Its defaults are the next
// multiple of five minutes plus half an hour, with that moment's date. The wizard's rule and the scheduled SMS
// logic read the three fields. UI thread only.
#pragma once

#include <string>

#include "SendTimeRule.h"
#include "spin_edit.h"

class schedual_sms_set_send_time_page : public ns_quillo_ui::ievent_callback {
public:
    schedual_sms_set_send_time_page() = default;
    virtual ~schedual_sms_set_send_time_page();
    schedual_sms_set_send_time_page(const schedual_sms_set_send_time_page&) = delete;
    schedual_sms_set_send_time_page& operator=(const schedual_sms_set_send_time_page&) = delete;

    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect);
    // Ranges, range label and the default date and time, from the host clock's now.
    void init_time();
    // The range label for now.
    void set_range_label();
    // The chosen date and time (seconds 0); an hour or minute that is not a number of its range gives -1.
    SchedualSmsTime::Fields chosen_time();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override {}

    HWND date_picker = nullptr;
    spin_edit minute_box;
    spin_edit hour_box;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;
    ns_quillo_ui::icontrol* range_label = nullptr;
    ns_quillo_ui::icontrol* date_host = nullptr;

private:
    HFONT font_ = nullptr;
};

// Makes a date picker child of parent at the rectangle in the SMS windows' font (owned by the caller, deleted after
// the picker) and hosts it in host; null when the window cannot be made.
HWND CreateSmsDatePicker(HWND parent, ns_quillo_ui::icontrol* host, const RECT& rect, HFONT font);
// Sets the picker's date to the fields' date.
void SetPickerDate(HWND picker, const SchedualSmsTime::Fields& date);
// The picker's date in the fields (time 0); false when it has none.
bool GetPickerDate(HWND picker, SchedualSmsTime::Fields* date);
