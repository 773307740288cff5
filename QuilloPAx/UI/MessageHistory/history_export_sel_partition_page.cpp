/*
 * Maps two radio buttons to choice, changing both together. The wizard reads choice to skip the
 * tree page in either direction and to decide whether its ticks are collected.
 */
#include "history_export_sel_partition_page.h"

using ns_quillo_ui::icontrol;

void history_export_sel_partition_page::init() {
    all_radio = bind(5);
    custom_radio = bind(3);
    choose(custom_radio, all_radio);
    choice = 2;
}

void history_export_sel_partition_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || message != ns_quillo_ui::kEventCommand) return;
    if (control == custom_radio) {
        choose(custom_radio, all_radio);
        choice = 2;
    } else if (control == all_radio) {
        choose(all_radio, custom_radio);
        choice = 1;
    }
}
