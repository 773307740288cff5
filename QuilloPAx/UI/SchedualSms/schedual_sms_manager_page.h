// schedual_sms_manager_page: the window that lists the user's scheduled SMS: a list with a check box in every row
// (receivers, send time, content), the summary "共 n 条定时短信 p/q 页", the new, list buttons and the page links.
// The scheduled SMS list logic fills it and hears its controls (bind_manager_event); the page object outlives its
// window, and show builds a new one only when none is open. UI thread only.
#pragma once

#include <array>
#include <string>

#include "QuilloPAx/UI/PickerTreeLook.h"

class schedual_sms_manager_page : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::ipainter {
public:
    schedual_sms_manager_page();
    virtual ~schedual_sms_manager_page();
    schedual_sms_manager_page(const schedual_sms_manager_page&) = delete;
    schedual_sms_manager_page& operator=(const schedual_sms_manager_page&) = delete;

    // Brings an open window to the front, else builds and shows one; false when the layout cannot be built.
    bool show(const std::wstring& layout_path);
    void bind_manager_event(ns_quillo_ui::ievent_callback* manager_event);
    void set_total(const std::wstring& text);
    void set_page_text(const std::wstring& text);
    // Appends a row with its check box; its index, or -1 without a list.
    int add_row(const std::wstring& receivers, const std::wstring& send_time, const std::wstring& content);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* control_213 = nullptr;
    ns_quillo_ui::icontrol* control_211 = nullptr;
    ns_quillo_ui::icontrol* list = nullptr;
    ns_quillo_ui::icontrol* control_207 = nullptr;
    ns_quillo_ui::icontrol* control_212 = nullptr;
    ns_quillo_ui::icontrol* control_206 = nullptr;
    ns_quillo_ui::icontrol* new_button = nullptr;
    ns_quillo_ui::icontrol* summary = nullptr;
    ns_quillo_ui::icontrol* control_214 = nullptr;
    ns_quillo_ui::icontrol* control_208 = nullptr;
    ns_quillo_ui::icontrol* background = nullptr;
    bool is_open = false;
    std::wstring total_text;
    std::wstring page_text;

private:
    // The eleven controls in the order of their ids 213, 211, 209, 207, 212, 206, 205, 210, 214, 208, 204.
    std::array<ns_quillo_ui::icontrol**, 11> slots() {
        return {&control_213, &control_211, &list,       &control_207, &control_212, &control_206,
                &new_button,  &summary,     &control_214, &control_208, &background};
    }
    void forget_window();

    HFONT font_ = nullptr;
    window_end_sink end_sink_{this};
};
