// schedual_sms_time_err_dlg_page: the modal dialog the scheduled SMS wizard shows when the send time has become
// invalid on step 4. Its OK posts 1035 (set the time again) or 1036 (the other choice, for the scheduled SMS
// logic) to the wizard frame. UI thread only.
#pragma once

#include <string>

#include <quilloui.h>

class schedual_sms_time_err_dlg_page : public ns_quillo_ui::ievent_callback {
public:
    static constexpr UINT kResetTimeMessage = 1035;
    static constexpr UINT kOtherChoiceMessage = 1036;

    schedual_sms_time_err_dlg_page() = default;
    virtual ~schedual_sms_time_err_dlg_page();
    schedual_sms_time_err_dlg_page(const schedual_sms_time_err_dlg_page&) = delete;
    schedual_sms_time_err_dlg_page& operator=(const schedual_sms_time_err_dlg_page&) = delete;

    // Shows the dialog over the owner and returns when it has closed: 0, or -1 when it could not be built.
    int run(HWND owner_hwnd, const std::wstring& theme_path, const std::wstring& layout_path);
    // Ends the dialog without an answer (the wizard is going).
    void close();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* window = nullptr;
    HWND owner = nullptr;
    ns_quillo_ui::icontrol* reset_time_radio = nullptr;
    ns_quillo_ui::icontrol* other_radio = nullptr;
    ns_quillo_ui::icontrol* control_2 = nullptr;
    ns_quillo_ui::icontrol* control_6 = nullptr;
    ns_quillo_ui::icontrol* ok_button = nullptr;

private:
    class end_sink;
    end_sink* sink_ = nullptr;
};
