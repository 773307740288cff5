// The group search wizard: group_search_main_page, a 500 x 396 window with a back, a next/join and a close
// button, hosts two panels at (5, 29, 495, 347): group_search_search_page (step 1, the criteria: keyword or
// group number, category and sub-category) and group_search_display_page (step 2, the result list). The
// search dialog drives it and reads the criteria back; the pages never call the core. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"
#include "SharedControls.h"

class group_search_join_page;

// Step 1: the search criteria.
class group_search_search_page : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    group_search_search_page() = default;
    ~group_search_search_page();
    group_search_search_page(const group_search_search_page&) = delete;
    group_search_search_page& operator=(const group_search_search_page&) = delete;

    // Builds the panel from the layout inside the container at the rectangle; 0, or -1 when it cannot be
    // built.
    int create(ns_quillo_ui::icontrol* container, const std::wstring& layout, const RECT& rect);
    ns_quillo_ui::icontrol* get_frame() override { return m_panel; }
    ns_quillo_ui::icontrol* control(int id) const;

    // Keyword mode (1) or group-number mode (2), with the controls each shows.
    void set_keyword_mode();
    void set_number_mode();
    int get_mode() const;
    // The number edit's text when it shows, else the keyword's.
    std::wstring get_search_text() const;
    combo_box& category_box() { return m_category; }
    combo_box& sub_category_box() { return m_subCategory; }
    // Called with the category combo box's text whenever it changes.
    void set_text_changed(std::function<void(const std::wstring&)> callback) {
        m_textChanged = std::move(callback);
    }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    ns_quillo_ui::icontrol* m_panel = nullptr;
    combo_box m_category;
    combo_box m_subCategory;
    std::function<void(const std::wstring&)> m_textChanged;
};

// Step 2: the result list, its status line and two action controls.
class group_search_display_page : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    group_search_display_page() = default;
    ~group_search_display_page();
    group_search_display_page(const group_search_display_page&) = delete;
    group_search_display_page& operator=(const group_search_display_page&) = delete;

    int create(ns_quillo_ui::icontrol* container, const std::wstring& layout, const RECT& rect);
    ns_quillo_ui::icontrol* get_frame() override { return m_panel; }
    ns_quillo_ui::icontrol* control(int id) const;

    // Inserts a row at the position (-1 or past the end: appended) with its value and the column texts in
    // order; 0, or -1 when a text cannot be set. The first row is then selected.
    int add_row(const std::vector<std::wstring>& texts, int position, INT_PTR value);
    void remove_all_rows();
    // The selected row's value, 0 without a selection.
    INT_PTR get_selected_value() const;
    void enable_button(bool enabled);
    void set_status(const std::wstring& text);
    void show_second_control(bool visible);
    // Control 5's command; a double click or Enter in the list or the link of control 6.
    void set_button_callback(std::function<void()> callback) { m_buttonCallback = std::move(callback); }
    void set_list_callback(std::function<void()> callback) { m_listCallback = std::move(callback); }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    // The result columns: title and width.
    static const std::pair<const wchar_t*, int> kColumns[5];

  private:
    ns_quillo_ui::icontrol* m_panel = nullptr;
    std::function<void()> m_buttonCallback;
    std::function<void()> m_listCallback;
};

class group_search_main_page : public ns_quillo_ui::ievent_callback,
                               public ns_quillo_ui::imsg_holder,
                               public ui_page {
  public:
    static constexpr RECT kPanelRect{5, 29, 495, 347};
    static constexpr RECT kBalloonRect{270, 160, 370, 210};

    group_search_main_page() = default;
    ~group_search_main_page();
    group_search_main_page(const group_search_main_page&) = delete;
    group_search_main_page& operator=(const group_search_main_page&) = delete;

    // themeFolder: the folder the panels' layouts are under ("config/group_search/..."); layout: the
    // wizard's. dialog: also hears the buttons' events (none: only the page). 0, or -1 when the window cannot
    // be made.
    int create(const std::wstring& themeFolder, const std::wstring& layout,
               ns_quillo_ui::ievent_callback* dialog);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

    // Shows step 1 or 2 (making its panel when needed); -1 for another step.
    int show_step(int step);
    // Next: false (refused, with a balloon) for an empty or badly sized group number in number mode.
    bool next();
    void back();
    int get_step() const { return m_step; }
    int get_previous_step() const { return m_previousStep; }

    // The criteria; valid is false without a search panel (and for the categories, outside keyword mode).
    int get_search_mode() const;
    std::wstring get_search_text(bool* valid = nullptr) const;
    std::wstring get_category_text(bool* valid = nullptr) const;
    std::wstring get_sub_category_text(bool* valid = nullptr) const;
    void fill_categories(const std::vector<std::wstring>& names, int select);
    void fill_sub_categories(const std::vector<std::wstring>& names, int select);
    void set_text_changed(std::function<void(const std::wstring&)> callback);
    void enable_next(bool enabled);

    group_search_search_page* search_page() { return m_search.get(); }
    group_search_display_page* display_page() { return m_display.get(); }
    // A join page the wizard closes with its window.
    void add_join_page(std::unique_ptr<group_search_join_page> page);
    size_t join_page_count() const { return m_joinPages.size(); }
    // The last input balloon (null when none was shown).
    HWND last_balloon() const { return m_balloon; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

  private:
    static void fill(combo_box& box, const std::vector<std::wstring>& names, int select);
    void close_join_pages();
    void forget_window();

    std::wstring m_themeFolder;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_dialog = nullptr;
    int m_step = 1;
    int m_previousStep = 1;
    std::unique_ptr<group_search_search_page> m_search;
    std::unique_ptr<group_search_display_page> m_display;
    std::vector<std::unique_ptr<group_search_join_page>> m_joinPages;
    HWND m_balloon = nullptr;
    group_pages::window_watch m_watch;
};
