// schedual_sms_main_page: the frame of the scheduled SMS wizard: four steps (receivers, text, send time, summary
// with what follows the send) shown by its five inner pages, the Next and Previous buttons, the step picture, the
// character counter and the send-time rule. The scheduled SMS logic owns it: it hears the buttons after the page
// (bind_wizard_event) and the frame's messages, reads send_requested after each Next and sends. The owner never
// deletes the page while in_modal() is true (the error dialog's loop runs inside a Next click); close() ends the
// dialog and the frame, and the page goes after the loop has returned. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "schedual_sms_input_page.h"
#include "schedual_sms_input_tip_page.h"
#include "schedual_sms_select_page.h"
#include "schedual_sms_set_send_op_page.h"
#include "schedual_sms_set_send_time_page.h"
#include "schedual_sms_time_err_dlg_page.h"

class schedual_sms_main_page : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::imsg_holder {
public:
    schedual_sms_main_page();
    virtual ~schedual_sms_main_page();
    schedual_sms_main_page(const schedual_sms_main_page&) = delete;
    schedual_sms_main_page& operator=(const schedual_sms_main_page&) = delete;

    // Builds and shows the frame on step 1 with its inner pages; -1 when a layout cannot be built.
    int create(const std::wstring& theme_path, const std::wstring& layout_path);
    // Adds the owner's callback to Next, Previous and the list button, after the page's own.
    void bind_wizard_event(ns_quillo_ui::ievent_callback* wizard_event);
    void show_step1();
    void show_step2();
    void show_step3();
    void show_step4();
    bool go_to_step(int current, int target);
    // False when the send time failed on step 4 (the error dialog ran) or the frame went meanwhile.
    bool on_next();
    void on_previous();
    // True when the chosen time is one the service takes; otherwise, with show_balloon, a balloon at the hour box.
    bool check_send_time(bool show_balloon);
    // Ends the error dialog (when it runs) and the frame; the page stays for its owner.
    void close();
    bool in_modal() const { return time_err_dlg != nullptr; }
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* frame = nullptr;
    ns_quillo_ui::icontrol* control_3 = nullptr;
    ns_quillo_ui::icontrol* close_button = nullptr;
    ns_quillo_ui::icontrol* next_button = nullptr;
    ns_quillo_ui::icontrol* previous_button = nullptr;
    ns_quillo_ui::icontrol* list_button = nullptr;
    ns_quillo_ui::icontrol* step_image = nullptr;
    std::unique_ptr<schedual_sms_select_page> select_page;
    std::unique_ptr<schedual_sms_input_page> input_page;
    std::unique_ptr<schedual_sms_input_tip_page> tip_page;
    std::unique_ptr<schedual_sms_set_send_time_page> time_page;
    std::unique_ptr<schedual_sms_set_send_op_page> op_page;
    schedual_sms_time_err_dlg_page* time_err_dlg = nullptr;
    bool send_requested = false;
    int step = 1;
    bool time_page_pending = true;

    // The last balloon the time rule showed: its tip window, title, text, target (frame client coordinates) and
    // icon.
    struct balloon {
        HWND tip = nullptr;
        std::wstring title, text;
        RECT target{};
        int icon = 0;
    } last_balloon;

private:
    void frame_gone();
    void detach();
    int counter_from_text();

    window_end_sink end_sink_{this};
};
