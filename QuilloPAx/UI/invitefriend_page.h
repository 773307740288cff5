// invitefriend_page: the window that invites a mobile number without an account: the number (read-only,
// digits only) and the user's own name as the invitee sees it (at most 10 bytes in code page 936). UI thread
// only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <quilloui.h>

#include "ContactPageParts.h"

#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

struct invitefriend_events {
    std::function<void(const std::wstring& number, const std::wstring& name)> ok;
    std::function<void()> cancel, gone;
};

class invitefriend_page final : public IInviteFriendPage,
                                public ns_quillo_ui::ievent_callback,
                                public contact_pages::page_window {
  public:
    static constexpr int kNumber = 4, kName = 5, kOk = 6, kCancel = 7;

    explicit invitefriend_page(invitefriend_events events) : m_events(std::move(events)) {}
    ~invitefriend_page() override;
    invitefriend_page(const invitefriend_page&) = delete;
    invitefriend_page& operator=(const invitefriend_page&) = delete;

    bool create(const std::wstring& theme_path, const std::wstring& layout_path) override;
    HWND get_hwnd() override { return hwnd(); }
    void set_mobile_number(const std::wstring& text) override;
    void set_my_name(const std::wstring& text) override;
    void close() override;
    void bring_to_top() override { raise(); }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    invitefriend_events m_events;
};
