/*
 * Maps two radio buttons to format, which the wizard reads when it starts the export; the radios
 * and the number are changed together so that they agree.
 */
#include "history_export_sel_format_page.h"

using ns_quillo_ui::icontrol;

void history_export_sel_format_page::init() {
    text_radio = bind(5);
    xml_radio = bind(3);
    choose(xml_radio, text_radio);
    format = 0;
}

void history_export_sel_format_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || message != ns_quillo_ui::kEventCommand) return;
    if (control == xml_radio) {
        choose(xml_radio, text_radio);
        format = 0;
    } else if (control == text_radio) {
        choose(text_radio, xml_radio);
        format = 1;
    }
}
