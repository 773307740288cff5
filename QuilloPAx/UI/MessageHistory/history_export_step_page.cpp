/*
 * Builds a step page from its layout and gives the derived pages helpers to hook controls and
 * switch a pair of radio buttons.
 */
#include "history_export_step_page.h"

#include "QuilloPAx/UI/PickerTreeLook.h"

using ns_quillo_ui::icontrol;

history_export_step_page::~history_export_step_page() = default;

int history_export_step_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& theme,
                                      const std::wstring& layout_path, const RECT& rect) {
    parent_frame = frame;
    theme_path = theme;
    factory = get_factory(nullptr);
    window = CreateEmbeddedPage(frame, layout_path);
    // init() needs the built window, since bind() searches in it; on -1 it has not run.
    if (window == nullptr) return -1;
    init();
    window->move(rect);
    return 0;
}

icontrol* history_export_step_page::bind(int id) {
    icontrol* control = window ? window->find_child(id) : nullptr;
    if (control) control->get_event_source()->add_callback(this);
    return control;
}

// Either control may be null when the layout lacks it.
void history_export_step_page::choose(icontrol* selected, icontrol* other) {
    if (selected) selected->set_state(ns_quillo_ui::kStateSelected, 0);
    if (other) other->set_state(0, ns_quillo_ui::kStateSelected);
    for (icontrol* c : {selected, other})
        if (c) c->redraw();
}
