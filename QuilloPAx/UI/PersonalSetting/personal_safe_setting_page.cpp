// The security tab (see personal_safe_setting_page.h).
#include "PersonalSetting/personal_safe_setting_page.h"

#include "GroupPageParts.h"
#include "PersonalSetting/SettingsTabPanel.h"

using ns_quillo_ui::icontrol;

namespace {
// Turns two stored numbers into ticks on a tab and turns the ticks back into numbers on request.
// create builds the controls; load then shows the values and remembers both the originals and what
// the controls report. read compares the controls with that memory, to tell an edit from a value
// the tab merely approximates.
enum : int {
    kNote204 = 204,
    kBuddyOne = 205,
    kBuddyTwo = 206,
    kBuddyZero = 207,
    kNote208 = 208,
    kContact = 209,
    kNote210 = 210,
};
constexpr wchar_t kDescriptionColour[] = L"static_setting_des_color2";
}  // namespace

int personal_safe_setting_page::create(ns_quillo_ui::iwindow* parent, const std::wstring& /*installFolder*/,
                                       const std::wstring& layout, const RECT& rect) {
    m_page = BuildTabPanel(parent, layout, rect);
    if (m_page == nullptr) return -1;
    for (int id : {kNote208, kNote210}) group_pages::SetTextColours(control(id), kDescriptionColour);
    for (int id : {kBuddyOne, kBuddyTwo, kBuddyZero}) group_pages::SkinRadio(control(id));
    group_pages::SkinCheckBox(control(kContact));
    return 0;
}

icontrol* personal_safe_setting_page::control(int id) const { return m_page ? m_page->find_child(id) : nullptr; }

void personal_safe_setting_page::show(bool visible) {
    if (m_page) m_page->show(visible);
}

void personal_safe_setting_page::load(int32_t buddy, int32_t contact) {
    m_storedBuddy = buddy;
    m_storedContact = contact;
    for (int id : {kBuddyOne, kBuddyZero, kBuddyTwo}) group_pages::SetSelected(control(id), false);
    group_pages::SetSelected(control(buddy == 0 ? kBuddyZero : buddy == 1 ? kBuddyOne : kBuddyTwo), true);
    group_pages::SetSelected(control(kContact), contact == 0);
    // The baseline is what the controls show, not what was passed in. Buddy 5 ticks 206, so 2 is
    // remembered here; an untouched read finds 2 again and returns 5, while a click on 205 returns
    // 1.
    m_loadedBuddy = shown_buddy();
    m_loadedContact = shown_contact();
}

void personal_safe_setting_page::read(int32_t& buddy, int32_t& contact) {
    const int nowBuddy = shown_buddy();
    const int nowContact = shown_contact();
    buddy = nowBuddy != m_loadedBuddy ? nowBuddy : m_storedBuddy;
    contact = nowContact != m_loadedContact ? nowContact : m_storedContact;
}

// 206 is not queried: 2 is also the answer when no radio is ticked.
int personal_safe_setting_page::shown_buddy() {
    if (group_pages::IsSelected(control(kBuddyOne))) return 1;
    if (group_pages::IsSelected(control(kBuddyZero))) return 0;
    return 2;
}

int personal_safe_setting_page::shown_contact() { return group_pages::IsSelected(control(kContact)) ? 0 : 1; }
