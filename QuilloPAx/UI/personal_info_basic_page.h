// personal_info_basic_page: the basic tab of a contact's personal information window: numbers, names, gender,
// region, groups, mood phrase, portrait and level, and the two things the user can change, the local name and
// whether the user hears when this contact comes online. Built as a panel inside the frame's container. UI
// thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "SharedControls.h"
#include "icon_strip.h"

#include <atlimage.h>

class personal_info_basic_page final : public ns_quillo_ui::ievent_callback {
  public:
    static constexpr int kMobile = 6, kNumber = 8, kName = 12, kGender = 14, kProvince = 16, kCity = 18,
                         kMoodHost = 20, kGroups = 22, kPortrait = 23, kLocalName = 25, kNotify = 26,
                         kNicknameHost = 40;
    // The local name cannot be edited for contacts of this kind.
    static constexpr int32_t kFixedNameKind = 3;

    personal_info_basic_page() = default;
    ~personal_info_basic_page();
    personal_info_basic_page(const personal_info_basic_page&) = delete;
    personal_info_basic_page& operator=(const personal_info_basic_page&) = delete;

    bool create(ns_quillo_ui::iwindow* frame, const std::wstring& layout_path, const RECT& rect);
    ns_quillo_ui::icontrol* window() const { return m_panel; }
    ns_quillo_ui::icontrol* control(int id) const;
    const icon_strip& levels() const { return m_levels; }

    void set_portrait(const std::shared_ptr<CImage>& image);
    void set_level_icons(const std::vector<HICON>& icons);
    void set_level_text(const std::wstring& text);
    void set_local_name(const std::wstring& text, int32_t kind);
    void set_info(const std::wstring& mobile, const std::wstring& number, const std::wstring& nickname,
                  const std::wstring& name, const std::wstring& gender, const std::wstring& province,
                  const std::wstring& city, const std::wstring& mood, const std::wstring& groups,
                  const std::wstring& userId);
    std::wstring local_name() const;
    // Stores the notification choice when the user changed it.
    void save_online_notify();
    bool notify_changed() const { return m_notifyChanged; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    ns_quillo_ui::iwindow* m_frame = nullptr;
    ns_quillo_ui::icontrol* m_panel = nullptr;
    icon_strip m_levels;
    combo_box m_gender;
    CZqRichEdit m_mood;
    CZqRichEdit m_nickname;
    std::wstring m_userId;
    bool m_notifyChanged = false;
};
