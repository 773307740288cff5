// The add-contact window (see addfriend_page.h).
#include "addfriend_page.h"

#include "ContactPageParts.h"

using group_pages::Container;
using group_pages::SetSelected;
using group_pages::SetTextColours;
using ns_quillo_ui::icontrol;

namespace {

constexpr unsigned kActiveLook = ns_quillo_ui::kStateActive;

}  // namespace

// After an explicit close this calls end a second time, so end must bear being repeated.
addfriend_page::~addfriend_page() {
    close();
}

std::wstring addfriend_page::text(int id) const {
    return contact_pages::TextOf(control(id));
}

// Without the control this does nothing, as do the other setters here, so a layout may lack a
// control.
void addfriend_page::set_text(int id, const std::wstring& value) {
    if (icontrol* c = control(id)) c->set_text(value.c_str(), 1);
}

// Has to succeed before the page is shown or filled: it builds the window, skins the controls and
// attaches the group list to its control.
bool addfriend_page::create(const std::wstring& theme_path, const std::wstring& layout_path) {
    (void)theme_path;  // the factory's resources already hold the theme folder the client started with
    if (!build(layout_path, nullptr, this)) return false;
    const HWND hwnd = m_window->get_hwnd();
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    // The contact part starts hidden; show_portrait, show_contact_controls and show_notice_line
    // bring its controls out later.
    for (int id : {kPortrait, kInfoLink, kNotice, kPortraitFrame})
        if (icontrol* c = control(id)) c->show(false);

    SetTextColours(control(kMobileLink), L"static_color101");
    group_pages::SkinThreePartButton(control(kNewGroup));
    group_pages::SkinRadio(control(kMobileRadio));
    group_pages::SkinRadio(control(kNumberRadio));
    for (int id : {kOk, kCancel})
        if (icontrol* c = control(id)) c->set_text_color(L"button_text_color1");
    m_groups.create(control(kGroup), this, true, 12);
    // Starts with the mobile edit active; the matching radio is set by select_mode.
    activate_edit(kMobileEdit, kNumberEdit);
    if (icontrol* c = control(kMobileEdit)) c->set_limit(11);
    if (icontrol* c = control(kNumberEdit)) c->set_limit(9);
    if (icontrol* c = control(kMyName)) c->set_limit(10);
    if (icontrol* c = control(kLocalName)) c->set_limit(64);
    if (icontrol* c = control(kGroup)) c->set_state(ns_quillo_ui::kStateReadOnly);
    return true;
}

// Keeps the two edits exclusive: one gets the active look and accepts input, while the other
// becomes read-only and disabled.
void addfriend_page::activate_edit(int active, int other) {
    if (icontrol* c = control(active)) {
        c->set_state(kActiveLook, ns_quillo_ui::kStateReadOnly);
        c->enable(true);
    }
    if (icontrol* c = control(other)) {
        c->set_state(ns_quillo_ui::kStateReadOnly, kActiveLook);
        c->enable(false);
    }
}

// Mode 1 is by mobile number and 2 by the other number; any other value changes nothing. The
// set_mode callback is not called from here but from on_event, so a mode set by the program is not
// reported back.
void addfriend_page::select_mode(int mode) {
    if (mode != 1 && mode != 2) return;
    const bool mobile = mode == 1;
    SetSelected(control(kMobileRadio), mobile);
    SetSelected(control(kNumberRadio), !mobile);
    show_mobile_link(mobile);
    activate_edit(mobile ? kMobileEdit : kNumberEdit, mobile ? kNumberEdit : kMobileEdit);
    // Each edit keeps its own text, so the remembered number has to follow the edit that is now
    // active.
    m_numberText = text(mobile ? kMobileEdit : kNumberEdit);
}

bool addfriend_page::mobile_mode_selected() {
    return group_pages::IsSelected(control(kMobileRadio));
}

// Replaces the whole list, so index is a position in names; -1 selects nothing.
void addfriend_page::set_groups(const std::vector<std::wstring>& names, int index) {
    m_groups.clear(false);
    for (const std::wstring& name : names) m_groups.add_item(name);
    if (index != -1) m_groups.set_cur_sel(index);
}

// Sets text and colour only; show_notice_line decides whether the notice is seen.
void addfriend_page::show_notice(const std::wstring& value) {
    icontrol* notice = control(kNotice);
    if (notice == nullptr) return;
    notice->set_text(value.c_str(), 1);
    SetTextColours(notice, L"static_notice_color1");
}

void addfriend_page::show_notice_line(bool visible) {
    if (icontrol* c = control(kNotice)) c->show(visible);
}

void addfriend_page::show_mobile_link(bool visible) {
    if (icontrol* c = control(kMobileLink)) c->show(visible);
}

void addfriend_page::show_portrait(const std::shared_ptr<CImage>& image) {
    if (icontrol* frame = control(kPortraitFrame)) {
        frame->show(true);
        frame->redraw();
    }
    if (icontrol* portrait = control(kPortrait)) {
        portrait->show(true);
        contact_pages::SetPicture(portrait, image, ns_quillo_ui::kImageFitCentred);
    }
    if (icontrol* link = control(kInfoLink)) {
        link->show(true);
        SetTextColours(link, L"static_color101");
        link->redraw();
    }
}

// Hiding takes all four controls, but showing leaves the frame as it is, because show_portrait is
// what brings it out.
void addfriend_page::show_contact_controls(bool visible) {
    // The frame goes with the portrait it surrounds.
    for (int id : {kPortrait, kNotice, kInfoLink, kPortraitFrame}) {
        icontrol* c = control(id);
        if (c == nullptr || (visible && id == kPortraitFrame)) continue;
        c->show(visible);
        c->redraw();
    }
}

// Takes the mode from the radios, so select_mode should run first. The window is centred before it
// is shown, and the focus is set last, once the window is up.
void addfriend_page::show_for_mode() {
    if (m_window == nullptr) return;
    const bool mobile = mobile_mode_selected();
    const int active = mobile ? kMobileEdit : kNumberEdit;
    activate_edit(active, mobile ? kNumberEdit : kMobileEdit);
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    if (icontrol* c = control(active)) c->set_focus();
}

void addfriend_page::close() {
    end(this);
}

void addfriend_page::balloon(int id, const wchar_t* hint) {
    contact_pages::ShowHint(m_window, control(id), hint);
}

void addfriend_page::on_event(unsigned message, WPARAM wparam, LPARAM, int& result, icontrol* c) {
    using namespace ns_quillo_ui;
    // Must stay first: events it handles end here, and below this line c is used without a null
    // check.
    if (window_event(c, message, m_events.gone)) return;
    const int id = c->get_id();
    // The owner may leave callbacks unset, and an empty std::function would throw when called.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (message) {
        case kEventCommand:
            if (id == kMobileRadio || id == kNumberRadio) {
                const int mode = id == kMobileRadio ? 1 : 2;
                select_mode(mode);
                if (m_events.set_mode) m_events.set_mode(mode);
            } else if (id == kMobileLink) {
                SetTextColours(c, L"static_color101");
                balloon(kMobileLink, L"通过对方手机号添加好友，将会向对方公开您\n的手机号和姓名。");
            } else if (id == kNewGroup) {
                call(m_events.open_add_group);
            } else if (id == kOk) {
                call(m_events.ok);
            } else if (id == kCancel) {
                call(m_events.cancel);
            } else if (id == kInfoLink) {
                SetTextColours(c, L"static_color101");
                call(m_events.open_contact_info);
            }
            break;
        case kEventTextChanged:
            if (id == kMobileEdit || id == kNumberEdit) {
                // Stored before the callback runs, so that the handler already finds the new
                // number.
                m_numberText = c->get_text();
                call(id == kMobileEdit ? m_events.mobile_changed : m_events.service_changed);
            }
            break;
        case kEventChar:
            // A result of 1 refuses the character. The state of the Ctrl key goes along because
            // control combinations arrive as characters too.
            if ((id == kMobileEdit || id == kNumberEdit) &&
                !contact_pages::NumberCharAllowed(wparam, (GetKeyState(VK_CONTROL) & 0x8000) != 0))
                result = 1;
            break;
        case kEventLinkClick:
            // The visited colour lasts until the link's command event sets static_color101 again.
            if (id == kMobileLink || id == kInfoLink) SetTextColours(c, L"static_visited_color1");
            break;
        case kEventFocusGained:
            if (id == kMyName) {
                // The length hint appears only on the first focus, while the active look is set
                // each time.
                if (!m_nameTipShown) {
                    balloon(kMyName, L"限5个中文字符或10个英文字符。");
                    m_nameTipShown = true;
                }
                c->set_state(kActiveLook);
                c->redraw();
            }
            break;
        case kEventPictureClick:
            if (id == kPortrait) call(m_events.open_contact_info);
            break;
        default:
            break;
    }
}
