// multicontact_invitation_page: the window in which the user picks contacts to invite into a personal group: a
// search box, a contact tree with check boxes, the group line, a counter, a notice panel, the box of picked
// contacts and OK. Its owner (the group invitation logic) hears the controls after the page, fills the tree and
// the box, writes the lines and enables OK; it ends the window with destroy_window. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "PickerTreeLook.h"
#include "RichEdit/ZqRichEdit.h"
#include "SharedControls.h"

class multicontact_invitation_page : public ns_quillo_ui::ievent_callback {
public:
    multicontact_invitation_page();
    virtual ~multicontact_invitation_page();
    multicontact_invitation_page(const multicontact_invitation_page&) = delete;
    multicontact_invitation_page& operator=(const multicontact_invitation_page&) = delete;

    // Builds and shows the window; owner_callback (may be null) hears each control after the page. 0, or -1 when
    // the layout cannot be built.
    int create(const std::wstring& theme_path, const std::wstring& layout_path,
               ns_quillo_ui::ievent_callback* owner_callback);
    ns_quillo_ui::iwindow* get_frame() const { return window; }
    void set_group_text(const std::wstring& text);
    void set_counter_text(const std::wstring& text);
    // False (nothing changes) when there is no OK button.
    bool enable_ok(bool enable);
    std::wstring& get_search_text(std::wstring& out);
    // Ends the window: 1, or 0 when there is none (any more).
    int destroy_window();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* contact_tree = nullptr;
    CZqRichEdit receiver_box;
    ns_quillo_ui::icontrol* group_label_control = nullptr;
    bool notice_enabled = true;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* search_edit_control = nullptr;
    ns_quillo_ui::icontrol* control_11 = nullptr;
    ns_quillo_ui::icontrol* control_5 = nullptr;
    ns_quillo_ui::icontrol* counter_label = nullptr;
    ns_quillo_ui::icontrol* control_9 = nullptr;
    ns_quillo_ui::icontrol* ok_button = nullptr;
    ns_quillo_ui::icontrol* group_label = nullptr;
    // Made with the window and gone with it: it unhooks itself from controls that die with the window.
    std::optional<::search_box> search_box;
    ns_quillo_ui::icontrol* notice_panel = nullptr;
    ns_quillo_ui::icontrol* notice_close = nullptr;
    ns_quillo_ui::icontrol* control_29 = nullptr;

    static constexpr RECT kReceiverRect{10, 396, 310, 516};

private:
    window_end_sink end_sink_{this};
};
