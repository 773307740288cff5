// schedual_sms_input_page: step 2 of the scheduled SMS wizard and the summary of steps 3 and 4: the chosen
// receivers' names (written by the scheduled SMS logic) and the SMS text, at most 180 characters. Every change of
// the text is posted to the frame as message 1124. UI thread only.
#pragma once

#include <string>

#include <quilloui.h>

class schedual_sms_input_page : public ns_quillo_ui::ievent_callback {
public:
    static constexpr UINT kTextChangedMessage = 1124;
    static constexpr int kMaxCharacters = 180;

    schedual_sms_input_page() = default;
    virtual ~schedual_sms_input_page() = default;
    schedual_sms_input_page(const schedual_sms_input_page&) = delete;
    schedual_sms_input_page& operator=(const schedual_sms_input_page&) = delete;

    // Builds the page inside the frame's "container" at rect; -1 when the layout cannot be built.
    int create(ns_quillo_ui::iwindow* parent_frame, const std::wstring& theme_path, const std::wstring& layout_path,
               const RECT& rect);
    // Binds the receivers box (4), its label (6) and the text box (7) and styles the two boxes.
    void BindControls();
    void ApplyStyles();
    ns_quillo_ui::icontrol* get_frame() const { return window; }
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* text_edit = nullptr;
    ns_quillo_ui::icontrol* receivers_edit = nullptr;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* parent_frame = nullptr;
    ns_quillo_ui::icontrol* window = nullptr;
    ns_quillo_ui::icontrol* receivers_label = nullptr;
};
