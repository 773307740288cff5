// disclaimer_page: the administrator declaration window: the user's new role in a group, the group service
// agreement that administrators accept (read-only) and an OK button that closes it. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

#include "GroupPageParts.h"

class disclaimer_page : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    static constexpr int kDeclaration = 2, kDescription = 4, kAgreement = 5, kOk = 6;

    disclaimer_page() = default;
    virtual ~disclaimer_page();
    disclaimer_page(const disclaimer_page&) = delete;
    disclaimer_page& operator=(const disclaimer_page&) = delete;

    // Builds the window without a parent, not shown; the agreement comes from the install folder. 0, or -1.
    int Create(const std::wstring& themeFolder, const std::wstring& layout);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_text; }
    void destroy();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    std::wstring m_text;
    group_pages::window_watch m_watch;
};
