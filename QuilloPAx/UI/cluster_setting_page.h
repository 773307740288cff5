// The group settings window: cluster_setting_page, a frame with a drawer button, a tab control of three tabs
// and three panels at (132, 39, 452, 336): cluster_basic_setting_page (number, owner, name, portrait,
// bulletin, the user's group nickname), cluster_ext_setting_page (category, introduction, join verification,
// searchable) and cluster_sms_setting_page (the SMS and message choices). The settings dialog fills the
// panels and reads the values back on apply; the pages never call the core. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"
#include "SharedControls.h"

// A group category of the core: its name and its sub-categories (code, name).
struct cluster_category {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> children;
};

// A portrait the chooser lists: file path and display name.
using portrait_entry = std::pair<std::wstring, std::wstring>;

class cluster_setting_panel : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    cluster_setting_panel() = default;
    virtual ~cluster_setting_panel();
    cluster_setting_panel(const cluster_setting_panel&) = delete;
    cluster_setting_panel& operator=(const cluster_setting_panel&) = delete;

    // Builds the panel inside the frame window's container at the rectangle, binds and skins it; 0 or -1.
    int create(ns_quillo_ui::iwindow* frame, const std::wstring& themeFolder, const std::wstring& layout,
               const RECT& rect);
    ns_quillo_ui::icontrol* get_frame() override { return m_panel; }
    ns_quillo_ui::icontrol* control(int id) const;
    void show(bool visible);

  protected:
    virtual void set_up() = 0;
    virtual std::vector<int> bound_ids() const = 0;

    ns_quillo_ui::iwindow* m_frameWindow = nullptr;
    ns_quillo_ui::icontrol* m_panel = nullptr;
    std::wstring m_themeFolder;
    std::vector<int> m_bound;
};

class cluster_basic_setting_page : public cluster_setting_panel {
  public:
    void set_portrait_bitmap(HBITMAP bitmap);
    void set_portrait_path(const std::wstring& path) { m_currentPath = path; }
    // Texts, the user's role (1 owner, 2 administrator may edit) and the nickname lock.
    void set_values(const std::wstring& number, const std::wstring& owner, const std::wstring& name,
                    const std::wstring& bulletin, const std::wstring& nickname, const std::wstring& created,
                    int role, bool locked);
    std::wstring get_name() const;
    std::wstring get_portrait_path() const { return m_currentPath; }
    std::wstring get_chosen_path() const { return m_chosenPath; }
    void set_portrait_choices(const std::vector<portrait_entry>& system, const std::wstring& customFolder);
    const std::vector<portrait_entry>& custom_portraits() const { return m_custom; }
    // Runs the portrait chooser (control 211).
    void choose_portrait();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  protected:
    void set_up() override;
    std::vector<int> bound_ids() const override { return {207, 208, 209, 210, 211, 212, 214, 216}; }

  private:
    HBITMAP m_bitmap = nullptr;
    std::wstring m_currentPath;
    std::wstring m_chosenPath;
    std::vector<portrait_entry> m_system;
    std::vector<portrait_entry> m_custom;
    std::wstring m_customFolder;
};

class cluster_ext_setting_page : public cluster_setting_panel {
  public:
    void set_values(const std::wstring& category, const std::wstring& subCategory,
                    const std::wstring& introduction, bool searchable, int verification, int role);
    // Fills the category combo (and the sub-categories of the category its text names); the first list given
    // is kept for refills and the code lookup.
    void fill_categories(const std::vector<cluster_category>* categories);
    // The code of the sub-category the combo names, within the category the category combo names; empty when
    // none.
    std::wstring get_sub_category_code() const;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  protected:
    void set_up() override;
    std::vector<int> bound_ids() const override { return {305, 306, 307, 308, 309, 310, 311, 312, 313, 314}; }

  private:
    combo_box m_category;
    combo_box m_subCategory;
    std::unique_ptr<std::vector<cluster_category>> m_categories;
};

class cluster_sms_setting_page : public cluster_setting_panel {
  public:
    void set_values(int first, int second);
    int get_first() const;
    int get_second() const;

    void on_event(unsigned, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol*) override {}

  protected:
    void set_up() override;
    std::vector<int> bound_ids() const override { return {404, 405, 407, 408, 409}; }
};

class cluster_setting_page : public ns_quillo_ui::ievent_callback,
                             public ns_quillo_ui::imsg_holder,
                             public ui_page {
  public:
    static constexpr RECT kPanelRect{132, 39, 452, 336};

    cluster_setting_page() = default;
    ~cluster_setting_page();
    cluster_setting_page(const cluster_setting_page&) = delete;
    cluster_setting_page& operator=(const cluster_setting_page&) = delete;

    // 0, or -1 when the window or a panel cannot be made (later panels are then not made).
    int create(const std::wstring& themeFolder, const std::wstring& layout,
               ns_quillo_ui::ievent_callback* dialog);
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    void show(int command, int activate);
    void close();

    cluster_basic_setting_page* basic() { return m_basic.get(); }
    cluster_ext_setting_page* ext() { return m_ext.get(); }
    cluster_sms_setting_page* sms() { return m_sms.get(); }
    void set_portrait_choices(const std::vector<portrait_entry>& system, const std::wstring& customFolder);

    // Read back on apply.
    std::wstring get_name() const;
    std::wstring get_sub_category_code() const;
    std::wstring get_introduction() const;
    std::wstring get_bulletin() const;
    int get_verification() const;
    bool get_searchable() const;

    // The apply button's check: false (with a balloon) for an empty name; true disables the button.
    bool check_name();
    // Shows the panel of a tab (another index hides them all).
    void switch_panel(int index);
    HWND last_balloon() const { return m_balloon; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;

  private:
    void forget_window();

    std::wstring m_themeFolder;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_dialog = nullptr;
    std::unique_ptr<cluster_basic_setting_page> m_basic;
    std::unique_ptr<cluster_ext_setting_page> m_ext;
    std::unique_ptr<cluster_sms_setting_page> m_sms;
    HWND m_balloon = nullptr;
    group_pages::window_watch m_watch;
};
