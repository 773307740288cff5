// schedual_sms_set_send_op_page: step 4 of the scheduled SMS wizard: the chosen send time (written by the
// scheduled SMS logic) and what follows a successful send: 0 write another, 1 show the list, 2 close the wizard.
// UI thread only.
#pragma once

#include <string>

#include <quilloui.h>

class schedual_sms_set_send_op_page : public ns_quillo_ui::ievent_callback {
public:
    schedual_sms_set_send_op_page() = default;
    virtual ~schedual_sms_set_send_op_page() = default;
    schedual_sms_set_send_op_page(const schedual_sms_set_send_op_page&) = delete;
    schedual_sms_set_send_op_page& operator=(const schedual_sms_set_send_op_page&) = delete;

    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect);
    // 0 (id 6), 1 (id 7), 2 (id 8), -1 when none is selected.
    int choice();
    void select_option(int id);
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* time_label = nullptr;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;
    ns_quillo_ui::icontrol* after_close_radio = nullptr;
    ns_quillo_ui::icontrol* after_list_radio = nullptr;
    ns_quillo_ui::icontrol* after_again_radio = nullptr;
};
