// group_search_join_page: the window in which the user applies to join one group (portrait, name, number,
// category, member count, introduction, a join-policy note and, when the group asks for it, a verification
// message). The join dialog fills it and reads the message back; the page never calls the core. UI thread
// only.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

#include "GroupPageParts.h"

class group_search_join_page : public ns_quillo_ui::ievent_callback,
                               public ns_quillo_ui::imsg_holder,
                               public ui_page {
  public:
    // Without verification the window is this much lower and its buttons move up this much.
    static constexpr int kNoVerificationShrink = 104;
    static constexpr int kNoVerificationButtonsUp = 134;

    group_search_join_page() = default;
    ~group_search_join_page();
    group_search_join_page(const group_search_join_page&) = delete;
    group_search_join_page& operator=(const group_search_join_page&) = delete;

    // 0, or -1 when the window cannot be made. dialog: also hears the controls' events (none: only the page).
    int create(const std::wstring& path, const std::wstring& layout, ns_quillo_ui::ievent_callback* dialog,
               HWND parent, bool verify);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

    void set_note(const std::wstring& text) { set_line(3, text); }
    void set_name(const std::wstring& text) { set_line(7, text); }
    void set_number(const std::wstring& text) { set_line(9, text); }
    void set_category(const std::wstring& text) { set_line(11, text); }
    void set_member_count(const std::wstring& text) { set_line(13, text); }
    void set_introduction(const std::wstring& text) { set_line(15, text); }
    // The bitmap is copied.
    void set_portrait(HBITMAP bitmap);
    void set_caption(const std::wstring& text);
    std::wstring get_verification() const;
    bool verify() const { return m_verify; }
    bool closed_by_user() const { return m_closedByUser; }

    // Runs the window's modal loop until it closes; closes (destroys) the window.
    int run_modal();
    void close();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

  private:
    void set_line(int id, const std::wstring& text);
    void forget_window();

    std::wstring m_path;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_dialog = nullptr;
    bool m_verify = true;
    bool m_closedByUser = false;
    group_pages::window_watch m_watch;
};

// group_search_detail_info_page: one group's details in a window with a close button, shown modally by the
// group detail dialog.
class group_search_detail_info_page : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    group_search_detail_info_page() = default;
    ~group_search_detail_info_page();
    group_search_detail_info_page(const group_search_detail_info_page&) = delete;
    group_search_detail_info_page& operator=(const group_search_detail_info_page&) = delete;

    int create(HWND parent, const std::wstring& path, const std::wstring& layout);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

    // Text lines 3, 7, 9, 11 and 13 and the introduction (15).
    void set_line(int id, const std::wstring& text);
    void set_portrait(HBITMAP bitmap);
    void set_caption(const std::wstring& text);
    // Runs until the window closes, then destroys it.
    int show_modal();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    void destroy();

    std::wstring m_path;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    group_pages::window_watch m_watch;
};
