// Step 1 of the history export wizard: XML files with their stylesheet (the default) or text files.
#pragma once

#include "history_export_step_page.h"

class history_export_sel_format_page : public history_export_step_page {
public:
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    ns_quillo_ui::icontrol* text_radio = nullptr;
    ns_quillo_ui::icontrol* xml_radio = nullptr;
    // 0: XML files with the stylesheet, 1: text files.
    int32_t format = 0;

protected:
    void init() override;
};
