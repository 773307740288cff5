// personal_info_page: the frame of a contact's personal information window: the basic and advanced tabs,
// their tab buttons, the caption, and Save (the local name to the service, the online notification to the
// user's profile) and Close. The contacts UI fills it through IPersonalInfoPage; Save and the window's end go
// to the handlers given at construction. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "ContactPageParts.h"
#include "EmotionDraw.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "personal_info_advanced_page.h"
#include "personal_info_basic_page.h"

struct personal_info_events {
    // Sends the contact's local name to the service.
    std::function<void(int32_t contact, const std::wstring& localName)> save_local_name;
    // The window ended (by any way): the contact's window object may go.
    std::function<void(int32_t contact)> gone;
};

class personal_info_page final : public IPersonalInfoPage,
                                 public ns_quillo_ui::ievent_callback,
                                 public ns_quillo_ui::ipainter,
                                 public contact_pages::page_window {
  public:
    static constexpr int kHeader = 2, kBasicTab = 4, kAdvancedTab = 5, kSave = 8, kClose = 9,
                         kFramePanel = 101;
    static constexpr int kWidth = 523, kHeight = 517;
    static constexpr RECT kTabRect{143, 39, 518, 457};

    explicit personal_info_page(personal_info_events events) : m_events(std::move(events)) {}
    ~personal_info_page() override;
    personal_info_page(const personal_info_page&) = delete;
    personal_info_page& operator=(const personal_info_page&) = delete;

    bool create(const std::wstring& theme_path, const std::wstring& layout_path) override;
    HWND get_hwnd() override { return hwnd(); }
    void set_contact_id(int32_t contactId) override { m_contactId = contactId; }
    void set_title(const std::wstring& text) override;
    void bring_to_top() override { raise(); }
    void destroy() override;
    void set_portrait(const std::shared_ptr<CImage>& image) override { m_basic.set_portrait(image); }
    void set_level_icons(const std::vector<HICON>& icons) override { m_basic.set_level_icons(icons); }
    void set_level_text(const std::wstring& text) override { m_basic.set_level_text(text); }
    void set_local_name(const std::wstring& text, int32_t relation) override {
        m_basic.set_local_name(text, relation);
    }
    void set_info(const std::wstring& mobile, const std::wstring& serviceNo, const std::wstring& nickname,
                  const std::wstring& name, const std::wstring& gender, const std::wstring& province,
                  const std::wstring& city, const std::wstring& mood, const std::wstring& groups,
                  const std::wstring& userId) override {
        m_basic.set_info(mobile, serviceNo, nickname, name, gender, province, city, mood, groups, userId);
    }
    void set_birth(const std::wstring& year, const std::wstring& month, const std::wstring& day,
                   const std::wstring& age, const std::wstring& bloodType, const std::wstring& zodiac,
                   const std::wstring& starSign) override {
        m_advanced.set_birth(year, month, day, age, bloodType, zodiac, starSign);
    }
    void set_contact(const std::wstring& mobile, const std::wstring& workEmail) override {
        m_advanced.set_contact(mobile, workEmail);
    }
    void set_work(const std::wstring& company, const std::wstring& website,
                  const std::wstring& jobTitle) override {
        m_advanced.set_work(company, website, jobTitle);
    }

    void show_basic_tab() { show_tab(true); }
    void show_advanced_tab() { show_tab(false); }
    void save();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // The caption bar and the header button's text.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

    personal_info_basic_page& basic() { return m_basic; }
    personal_info_advanced_page& advanced() { return m_advanced; }

  private:
    void show_tab(bool basic);

    personal_info_events m_events;
    // The frame's own controls, apart from the tabs' controls of the same ids.
    ns_quillo_ui::icontrol* m_controls[kFramePanel + 1] = {};
    int32_t m_contactId = 0;
    personal_info_basic_page m_basic;
    personal_info_advanced_page m_advanced;
    HFONT m_normalFont = nullptr;
    HFONT m_boldFont = nullptr;
    emotion_drawer m_captionDrawer;
    std::wstring m_headerText;
};
