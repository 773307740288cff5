/*
 * Builds the send time page from a native date picker and two spin_edit boxes, and supplies the
 * picker helpers. create binds the boxes, then makes the font and the picker, and then calls
 * init_time, which writes ranges, label and defaults into them. chosen_time reads the controls
 * afresh at each call, so the page stores no time of its own.
 */
#include "schedual_sms_set_send_time_page.h"

#include <commctrl.h>

#include "QuilloPAx/UI/PickerTreeLook.h"

#include "schedual_sms_input_tip_page.h"

using ns_quillo_ui::icontrol;

HWND CreateSmsDatePicker(HWND parent, icontrol* host, const RECT& rect, HFONT font) {
    // Registers the date picker's window class, without which CreateWindowExW can fail; repeated
    // calls do no harm.
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_DATE_CLASSES};
    InitCommonControlsEx(&init);
    HWND picker = CreateWindowExW(0, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
    if (picker == nullptr) return nullptr;
    if (font) SendMessageW(picker, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (host) {
        host->host_window(picker);
        host->move(rect);
    }
    return picker;
}

void SetPickerDate(HWND picker, const SchedualSmsTime::Fields& date) {
    if (picker == nullptr) return;
    // The time of day stays 0 here, since hour and minute live in their own boxes.
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// Leaves *date untouched when it returns false, so the caller must supply its own fallback, as
// chosen_time does.
bool GetPickerDate(HWND picker, SchedualSmsTime::Fields* date) {
    SYSTEMTIME st{};
    if (picker == nullptr || SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID)
        return false;
    *date = SchedualSmsTime::Fields{st.wYear, st.wMonth, st.wDay, 0, 0, 0};
    return true;
}

schedual_sms_set_send_time_page::~schedual_sms_set_send_time_page() {
    // The picker goes before the font it draws with. IsWindow covers a frame that has already
    // destroyed its child windows.
    if (date_picker && IsWindow(date_picker)) DestroyWindow(date_picker);
    if (font_) DeleteObject(font_);
}

int schedual_sms_set_send_time_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& theme,
                                            const std::wstring& layout_path, const RECT& rect) {
    parent_frame = frame;
    theme_path = theme;
    factory = get_factory(nullptr);
    window = CreateEmbeddedPage(frame, layout_path);
    if (window == nullptr) return -1;
    minute_box.bind(window, 12);
    hour_box.bind(window, 11);
    minute_box.add_callback(this);
    hour_box.add_callback(this);
    range_label = window->find_child(8);
    date_host = window->find_child(9);
    if (date_host) date_host->get_event_source()->add_callback(this);
    font_ = CreateSmsPageFont();
    date_picker = CreateSmsDatePicker(frame->get_hwnd(), date_host, RECT{12, 44, 95, 62}, font_);
    init_time();
    window->move(rect);
    return 0;
}

void schedual_sms_set_send_time_page::set_range_label() {
    if (range_label)
        range_label->set_text(SchedualSmsTime::RangeLabel(SchedualSmsTime::LocalFields(Util::HostNow())).c_str(), 1);
}

void schedual_sms_set_send_time_page::init_time() {
    hour_box.set_range(0, 23, 1);
    minute_box.set_range(0, 55, 5);
    set_range_label();
    // The default's own date goes into the picker: past 23:30 it is tomorrow.
    const SchedualSmsTime::Fields fields = SchedualSmsTime::DefaultTime(Util::HostNow());
    hour_box.set_value(fields.hour);
    minute_box.set_value(fields.minute);
    SetPickerDate(date_picker, fields);
    if (parent_frame) parent_frame->redraw();
}

SchedualSmsTime::Fields schedual_sms_set_send_time_page::chosen_time() {
    SchedualSmsTime::Fields chosen;
    if (!GetPickerDate(date_picker, &chosen)) chosen = SchedualSmsTime::Fields{};
    // Hour and minute are read even when the picker gave no date. A box without an edit counts as
    // -1, and the minute is checked against 0 to 59, wider than the 0 to 55 its buttons reach.
    chosen.hour = hour_box.edit() ? SchedualSmsTime::ReadNumber(hour_box.edit()->get_text(), 0, 23) : -1;
    chosen.minute = minute_box.edit() ? SchedualSmsTime::ReadNumber(minute_box.edit()->get_text(), 0, 59) : -1;
    return chosen;
}
