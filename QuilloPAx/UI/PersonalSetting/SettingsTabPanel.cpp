// The settings tabs' shared pieces (see SettingsTabPanel.h).
#include "PersonalSetting/SettingsTabPanel.h"

#include "GroupPageParts.h"

ns_quillo_ui::icontrol* BuildTabPanel(ns_quillo_ui::iwindow* parent, const std::wstring& layout, const RECT& rect) {
    ns_quillo_ui::icontrol* container = parent ? group_pages::Container(parent) : nullptr;
    // Null means there was no parent or container, or the builder made no panel; callers have to
    // check.
    if (container == nullptr) return nullptr;
    ns_quillo_ui::icontrol* page = get_factory(nullptr)->get_builder()->create_panel(layout.c_str(), container);
    if (page) page->move(rect, 0);
    return page;
}

void SetFieldQuietly(ns_quillo_ui::icontrol* field, const std::wstring& text, int& depth) {
    if (field == nullptr || field->get_text() == text) return;
    // The depth is above zero while set_text runs, so a change handler called within it can tell
    // this from typing; a counter also survives nested calls.
    ++depth;
    field->set_text(text.c_str(), 1);
    --depth;
}
