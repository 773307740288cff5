// select_contacts_page: the modal dialog in which the user picks several contacts from a contact tree with check
// boxes, with a search box, a notice panel and the box of picked contacts. Its owner (the multi-contact selection
// frame) fills the tree and the box, hears the controls through the base's event signal and enables OK; run
// answers whether the user confirmed. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "RichEdit/ZqRichEdit.h"
#include "SharedControls.h"
#include "ui_wnd_base.h"

class select_contacts_page : public ui_wnd_base {
public:
    select_contacts_page();
    ~select_contacts_page() override;

    // Builds the dialog owned by owner_hwnd; 0, or -1 when the layout cannot be built.
    int create(const std::wstring& theme_path, const std::wstring& layout_path, HWND owner_hwnd);
    // Runs the dialog until OK, cancel or its close ends it; 1 after OK, else 0.
    int run();
    std::wstring& get_search_text(std::wstring& out);
    void handle_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                      ns_quillo_ui::icontrol* control) override;

    bool notice_enabled = true;
    ns_quillo_ui::icontrol* notice_panel = nullptr;
    CZqRichEdit receiver_box;
    std::wstring theme_path;
    ns_quillo_ui::ifactory* factory = nullptr;
    ns_quillo_ui::icontrol* search_edit_control = nullptr;
    ns_quillo_ui::icontrol* cancel_button = nullptr;
    ns_quillo_ui::icontrol* control_3 = nullptr;
    ns_quillo_ui::icontrol* control_7 = nullptr;
    ns_quillo_ui::icontrol* contact_tree = nullptr;
    ns_quillo_ui::icontrol* ok_button = nullptr;
    ns_quillo_ui::icontrol* control_6 = nullptr;
    // Made with the window and gone with it: it unhooks itself from controls that die with the window.
    std::optional<::search_box> search_box;
    ns_quillo_ui::icontrol* result_area = nullptr;
    bool confirmed = false;
    ns_quillo_ui::icontrol* notice_close = nullptr;
    ns_quillo_ui::icontrol* no_result_area = nullptr;

    static constexpr RECT kReceiverRect{9, 373, 310, 520};
};
