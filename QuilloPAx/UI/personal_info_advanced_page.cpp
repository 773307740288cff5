// The advanced tab of the personal information window (see personal_info_advanced_page.h).
#include "personal_info_advanced_page.h"

#include <utility>

#include "GroupPageParts.h"

using ns_quillo_ui::icontrol;

// Builds the advanced tab as a panel inside the frame's container, then lets three setters write a
// contact's data into it by control id. create fails when the frame has no container or the layout
// yields no panel. Until it succeeds control() returns null for every id, so it has to run before
// the setters.
bool personal_info_advanced_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& layout_path,
                                         const RECT& rect) {
    icontrol* container = group_pages::Container(frame);
    if (container == nullptr) return false;
    m_panel = get_factory(nullptr)->get_builder()->create_panel(layout_path.c_str(), container);
    if (m_panel == nullptr) return false;
    m_panel->move(rect);
    // Blood type, month and day sit in combo boxes, so they are locked by disabling the control.
    const std::pair<combo_box*, int> combos[] = {{&m_blood, kBlood}, {&m_month, kMonth}, {&m_day, kDay}};
    for (const auto& [box, id] : combos) {
        box->create(control(id), nullptr, true, 12);
        if (icontrol* c = control(id)) c->enable(false);
    }
    // The combo box ids are absent here because the loop above has already disabled them.
    for (int id : {kYear, kCompany, kWorkEmail, kAge, kZodiac, kJob, kStar, kMobile})
        group_pages::SetReadOnly(control(id), true);
    for (int id : {31, 32, 33}) group_pages::SetTextColours(control(id), L"static_setting_des_color2");
    return true;
}

void personal_info_advanced_page::set_birth(const std::wstring& year, const std::wstring& month,
                                            const std::wstring& day, const std::wstring& age,
                                            const std::wstring& bloodType, const std::wstring& zodiac,
                                            const std::wstring& starSign) {
    // The table holds pointers to the caller's strings, valid only during this call. Month, day
    // and blood type go through the same SetLine as the plain edits: month "5" is written to
    // control 9.
    const std::pair<int, const std::wstring*> texts[] = {
        {kYear, &year},       {kMonth, &month},   {kDay, &day},      {kAge, &age},
        {kBlood, &bloodType}, {kZodiac, &zodiac}, {kStar, &starSign}};
    for (const auto& [id, text] : texts) group_pages::SetLine(control(id), *text);
}

void personal_info_advanced_page::set_contact(const std::wstring& mobile, const std::wstring& workEmail) {
    group_pages::SetLine(control(kMobile), mobile);
    group_pages::SetLine(control(kWorkEmail), workEmail);
}

void personal_info_advanced_page::set_work(const std::wstring& company, const std::wstring& website,
                                           const std::wstring& jobTitle) {
    group_pages::SetLine(control(kCompany), company);
    group_pages::SetLine(control(kWebsite), website);
    group_pages::SetLine(control(kJob), jobTitle);
}
