// Step 2 of the history export wizard: all history, or a chosen part of it (the default).
#pragma once

#include "history_export_step_page.h"

class history_export_sel_partition_page : public history_export_step_page {
public:
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    bool is_visible() const { return window && window->is_visible(); }

    ns_quillo_ui::icontrol* all_radio = nullptr;
    ns_quillo_ui::icontrol* custom_radio = nullptr;
    // 1: all history, 2: chosen contacts, groups and kinds.
    int32_t choice = 2;

protected:
    void init() override;
};
