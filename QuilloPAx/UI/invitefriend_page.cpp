// The invitation window (see invitefriend_page.h).
#include "invitefriend_page.h"

#include "ContactPageParts.h"
#include "GroupPageParts.h"

using ns_quillo_ui::icontrol;

// Shows a mobile number and an editable name for an invitation and hands both to a callback.
// create() builds the window and must succeed before the setters fill its fields. on_event filters
// typed characters and reports the buttons through m_events; it does not close the window itself,
// which is left to close() or this destructor.
invitefriend_page::~invitefriend_page() {
    close();
}

bool invitefriend_page::create(const std::wstring&, const std::wstring& layout_path) {
    if (!build(layout_path, nullptr, this)) return false;
    for (int id : {kOk, kCancel})
        if (icontrol* c = control(id)) c->set_text_color(L"button_text_color1");
    group_pages::SetReadOnly(control(kNumber), true);
    if (icontrol* name = control(kName)) name->set_limit(10);
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    if (icontrol* ok = control(kOk)) ok->set_focus();
    return true;
}

void invitefriend_page::set_mobile_number(const std::wstring& text) {
    group_pages::SetLine(control(kNumber), text);
}

void invitefriend_page::set_my_name(const std::wstring& text) {
    group_pages::SetLine(control(kName), text);
}

void invitefriend_page::close() {
    end(this);
}

void invitefriend_page::on_event(unsigned message, WPARAM wparam, LPARAM, int& result, icontrol* c) {
    using namespace ns_quillo_ui;
    // Goes first: c is used only once this has returned false.
    if (window_event(c, message, m_events.gone)) return;
    const int id = c->get_id();
    if (message == kEventChar) {
        // A result of 1 marks a refused character; for an accepted one result is left as it came.
        if (id == kNumber && !contact_pages::NumberCharAllowed(wparam, false)) result = 1;
        if (id == kName && !contact_pages::InviteNameCharAllowed(c->get_text(), wparam)) result = 1;
        return;
    }
    if (message != kEventCommand) return;
    // Both texts are read at the click, so later edits to the name are included.
    if (id == kOk && m_events.ok)
        m_events.ok(contact_pages::TextOf(control(kNumber)), contact_pages::TextOf(control(kName)));
    if (id == kCancel && m_events.cancel) m_events.cancel();
}
