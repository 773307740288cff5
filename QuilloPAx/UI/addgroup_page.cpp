// The add-group window (see addgroup_page.h).
#include "addgroup_page.h"

#include "ContactPageParts.h"
#include "GroupPageParts.h"
#include "QuilloPAx/Main/util/ZQLog.h"

using ns_quillo_ui::icontrol;

addgroup_page::~addgroup_page() {
    close();
}

std::wstring addgroup_page::name_text() {
    return contact_pages::TextOf(control(kName));
}

bool addgroup_page::create(HWND parent, const std::wstring&, const std::wstring& layout_path) {
    if (!build(layout_path, parent, this)) return false;
    for (int id : {kOk, kCancel})
        if (icontrol* c = control(id)) c->set_text_color(L"button_text_color1");
    if (icontrol* name = control(kName)) name->set_limit(64);
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    if (icontrol* ok = control(kOk)) ok->set_focus();
    // The page may be gone once the run ends: nothing of it is touched after.
    m_window->run_modal();
    return true;
}

void addgroup_page::close() {
    end(this);
}

void addgroup_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    // The window is cleared first: the dialog told next may release this page.
    if (window_event(c, message, [gone = m_events.gone] {
            ZQLOG_TRACE(L"addgroup_page::on_event --- WM_NCDESTROY ");
            if (gone) gone();
        }))
        return;
    if (message != ns_quillo_ui::kEventCommand) return;
    if (c->get_id() == kOk && m_events.ok) m_events.ok();
    if (c->get_id() == kCancel && m_events.cancel) m_events.cancel();
}
