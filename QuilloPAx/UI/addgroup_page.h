// addgroup_page: the modal window that asks for the name of a new contact group. create returns once the
// window has closed; OK, Cancel and the window's end go to the handlers given at construction. UI thread
// only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <quilloui.h>

#include "ContactPageParts.h"

#include "QuilloPAx/biz/BuddyManage/ContactPages.h"

struct addgroup_events {
    std::function<void()> ok, cancel, gone;
};

class addgroup_page final : public IAddGroupPage,
                            public ns_quillo_ui::ievent_callback,
                            public contact_pages::page_window {
  public:
    static constexpr int kName = 3, kOk = 4, kCancel = 5;

    explicit addgroup_page(addgroup_events events) : m_events(std::move(events)) {}
    ~addgroup_page() override;
    addgroup_page(const addgroup_page&) = delete;
    addgroup_page& operator=(const addgroup_page&) = delete;

    bool create(HWND parent, const std::wstring& theme_path, const std::wstring& layout_path) override;
    HWND get_hwnd() override { return hwnd(); }
    std::wstring name_text() override;
    void close() override;
    void bring_to_top() override { raise(); }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    addgroup_events m_events;
};
