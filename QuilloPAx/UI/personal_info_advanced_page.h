// personal_info_advanced_page: the advanced tab of a contact's personal information window: birthday, age,
// zodiac animal, star sign, blood type, contact and work data, all read-only. Built as a panel inside the
// frame's container. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

#include "SharedControls.h"

class personal_info_advanced_page final {
  public:
    static constexpr int kYear = 7, kMonth = 9, kDay = 11, kAge = 14, kBlood = 16, kZodiac = 18, kStar = 20,
                         kCompany = 22, kWebsite = 24, kJob = 26, kMobile = 28, kWorkEmail = 30;

    bool create(ns_quillo_ui::iwindow* frame, const std::wstring& layout_path, const RECT& rect);
    ns_quillo_ui::icontrol* window() const { return m_panel; }
    ns_quillo_ui::icontrol* control(int id) const { return m_panel ? m_panel->find_child(id) : nullptr; }

    void set_birth(const std::wstring& year, const std::wstring& month, const std::wstring& day,
                   const std::wstring& age, const std::wstring& bloodType, const std::wstring& zodiac,
                   const std::wstring& starSign);
    void set_contact(const std::wstring& mobile, const std::wstring& workEmail);
    void set_work(const std::wstring& company, const std::wstring& website, const std::wstring& jobTitle);

  private:
    ns_quillo_ui::icontrol* m_panel = nullptr;
    combo_box m_blood;
    combo_box m_month;
    combo_box m_day;
};
