// group_sendmsg_page: the window that sends one SMS to several contacts, now or at a chosen time: contact tree with
// check boxes and search box, the chosen receivers, the message log, the text with its counter, the schedule
// check box with date, hour and minute, and the send button. The page builds and lays out the window and handles
// the schedule box, the counter and the notice's close button; the group SMS logic does the rest through its event
// object (bind_sm_event). The object stays with its owner after the window closed. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "spin_edit.h"

class group_sendmsg_page : public ns_quillo_ui::ievent_callback {
public:
    static constexpr RECT kReceiverRect{7, 416, 249, 535};
    static constexpr RECT kReceiverBelowNoticeRect{7, 438, 249, 535};

    group_sendmsg_page();
    virtual ~group_sendmsg_page();
    group_sendmsg_page(const group_sendmsg_page&) = delete;
    group_sendmsg_page& operator=(const group_sendmsg_page&) = delete;

    // Builds and shows the window; -1 when the layout cannot be built.
    int create(const std::wstring& theme_path, const std::wstring& layout_path);
    void bind_sm_event(ns_quillo_ui::ievent_callback* sm_event);
    bool init_contact_tree();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* control_6 = nullptr;
    ns_quillo_ui::icontrol* counter_label = nullptr;
    ns_quillo_ui::icontrol* label_14 = nullptr;
    ns_quillo_ui::icontrol* search_edit_control = nullptr;
    std::optional<::search_box> search_box;
    ns_quillo_ui::icontrol* label_12 = nullptr;
    ns_quillo_ui::icontrol* label_10 = nullptr;
    ns_quillo_ui::icontrol* text_edit = nullptr;
    ns_quillo_ui::icontrol* contact_tree = nullptr;
    spin_edit minute_box;
    ns_quillo_ui::icontrol* send_button = nullptr;
    spin_edit hour_box;
    ns_quillo_ui::icontrol* schedule_check = nullptr;
    ns_quillo_ui::icontrol* control_16 = nullptr;
    ns_quillo_ui::icontrol* control_4 = nullptr;
    ns_quillo_ui::icontrol* notice_panel = nullptr;
    ns_quillo_ui::icontrol* notice_close = nullptr;
    ns_quillo_ui::icontrol* label_25 = nullptr;
    ns_quillo_ui::icontrol* label_26 = nullptr;
    HWND date_picker = nullptr;
    ns_quillo_ui::icontrol* date_host = nullptr;
    ns_quillo_ui::icontrol* control_29 = nullptr;
    CZqRichEdit receiver_box;
    CZqRichEdit log_box;
    bool notice_enabled = true;

private:
    void window_gone();
    void show_schedule(bool visible);

    HFONT font_ = nullptr;
    window_end_sink end_sink_{this};
};
