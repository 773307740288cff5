// Step 4 of the history export wizard: the folder the export is written under, made at first show in the
// documents folder and changed only through the folder picker.
#pragma once

#include <string>

#include "history_export_step_page.h"

class history_export_sel_folder_page : public history_export_step_page {
public:
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    std::wstring get_folder() const;
    // The documents folder followed by "equillo history".
    static std::wstring default_folder();
    // Runs the folder picker over the wizard, opening on the default folder; a choice fills the folder box.
    void browse();

    ns_quillo_ui::icontrol* browse_button = nullptr;
    ns_quillo_ui::icontrol* folder_edit = nullptr;

protected:
    void init() override;
};
