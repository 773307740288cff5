// subscription_page: the window of one contact request. It shows the requester's name (emoticons included),
// the greeting around it and the portrait, and lets the user accept (local name, group, a new group), refuse
// (optionally blocking the requester) or ignore. The request dialog fills and reads it through
// ISubscriptionPage and hears its controls, each with the requester id, through the handlers given at
// construction. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "ContactPageParts.h"

#include "EmotionDraw.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "SharedControls.h"

struct subscription_events {
    std::function<void(int32_t requester)> accept, ignore, gone, open_add_group, open_requester_info;
};

class subscription_page final : public ISubscriptionPage,
                                public ns_quillo_ui::ievent_callback,
                                public contact_pages::page_window,
                                public ns_quillo_ui::ipainter {
  public:
    static constexpr int kPortrait = 3, kNameAnchor = 4, kInfoLink = 5, kSeparator = 8, kAccept = 9,
                         kRefuse = 10, kBlock = 11, kLocalName = 13, kGroup = 16, kNewGroup = 17, kOk = 18,
                         kIgnore = 19, kNameHost = 28, kLine1 = 29, kLine2 = 30;
    // The name box before it is measured, and the greeting's characters before the name.
    static constexpr int kNameWidth = 100, kNameStart = 5, kLineChars = 10;

    explicit subscription_page(subscription_events events) : m_events(std::move(events)) {}
    ~subscription_page() override;
    subscription_page(const subscription_page&) = delete;
    subscription_page& operator=(const subscription_page&) = delete;

    bool create(const std::wstring& theme_path, const std::wstring& layout_path) override;
    HWND get_hwnd() override { return hwnd(); }
    void set_request(int32_t requester, bool typeFlag) override;
    void set_introduce(const std::wstring& greeting, const std::wstring& name) override;
    void set_title(const std::wstring& text) override;
    void set_portrait(const std::shared_ptr<CImage>& image) override;
    void set_groups(const std::vector<std::wstring>& names, int index) override;
    void show() override;
    void bring_to_top() override { raise(); }
    int choice() override;
    std::wstring local_name() override;
    int group_index() override { return m_groups.get_cur_sel(); }
    bool block_selected() override;
    void close() override;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // The caption, the separator line and the portrait's border.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

    HWND name_edit() const { return m_nameEdit.m_hWnd; }

  private:
    void set_layout(bool accept);

    subscription_events m_events;
    combo_box m_groups;
    CZqRichEdit m_nameEdit;
    emotion_drawer m_captionDrawer;
    int32_t m_requestKey = -1;
    bool m_requestFlag = false;
};
