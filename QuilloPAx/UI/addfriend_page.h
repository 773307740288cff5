// addfriend_page: the add-contact window. The user picks adding by mobile or by service number, types the
// number (digits only), a local name, a group and the name the other person sees; the window shows whose
// number it is. The dialog logic fills and reads it through IAddFriendPage and hears its controls through the
// handlers given at construction. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "ContactPageParts.h"

#include "GroupPageParts.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "SharedControls.h"

struct addfriend_events {
    std::function<void()> ok, cancel, gone, open_add_group, open_contact_info, mobile_changed,
        service_changed;
    // 1 mobile, 2 service number.
    std::function<void(int)> set_mode;
};

class addfriend_page final : public IAddFriendPage,
                             public ns_quillo_ui::ievent_callback,
                             public contact_pages::page_window {
  public:
    static constexpr int kMobileRadio = 2, kMobileEdit = 3, kMobileLink = 4, kNumberRadio = 5,
                         kNumberEdit = 6, kLocalName = 8, kGroup = 10, kNewGroup = 11, kOk = 12, kCancel = 13,
                         kMyName = 18, kPortrait = 19, kInfoLink = 20, kNotice = 22, kPortraitFrame = 25;

    explicit addfriend_page(addfriend_events events) : m_events(std::move(events)) {}
    ~addfriend_page() override;
    addfriend_page(const addfriend_page&) = delete;
    addfriend_page& operator=(const addfriend_page&) = delete;

    bool create(const std::wstring& theme_path, const std::wstring& layout_path) override;
    HWND get_hwnd() override { return hwnd(); }
    void select_mode(int mode) override;
    bool mobile_mode_selected() override;
    std::wstring number_text() override { return m_numberText; }
    std::wstring mobile_number() override { return text(kMobileEdit); }
    void set_mobile_number(const std::wstring& value) override { set_text(kMobileEdit, value); }
    std::wstring service_number() override { return text(kNumberEdit); }
    void set_service_number(const std::wstring& value) override { set_text(kNumberEdit, value); }
    std::wstring my_name() override { return text(kMyName); }
    void set_my_name(const std::wstring& value) override { set_text(kMyName, value); }
    std::wstring local_name() override { return text(kLocalName); }
    void set_local_name(const std::wstring& value) override { set_text(kLocalName, value); }
    void set_groups(const std::vector<std::wstring>& names, int index) override;
    int group_index() override { return m_groups.get_cur_sel(); }
    void show_notice(const std::wstring& value) override;
    void show_notice_line(bool visible) override;
    void show_mobile_link(bool visible) override;
    void show_portrait(const std::shared_ptr<CImage>& image) override;
    void show_contact_controls(bool visible) override;
    void show_for_mode() override;
    void bring_to_top() override { raise(); }
    void close() override;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    std::wstring text(int id) const;
    void set_text(int id, const std::wstring& value);
    void activate_edit(int active, int other);
    void balloon(int id, const wchar_t* text);

    addfriend_events m_events;
    combo_box m_groups;
    std::wstring m_numberText;
    bool m_nameTipShown = false;
};
