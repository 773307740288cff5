// creategroup_page: the two-step window in which the user creates a group. Step 1 shows the group service
// agreement (group_protocol.txt of the install folder's theme, code page 936); step 2 the form: name,
// category and sub-category, introduction, portrait, the join-policy radios 16 to 18 and the searchable check
// box. The create-group dialog fills the category lists and reads the form back; the page never calls the
// core. UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"
#include "SharedControls.h"

class creategroup_page final : public ns_quillo_ui::ievent_callback, public ui_page {
  public:
    using entry = std::pair<std::wstring, std::wstring>;  // file path, display name

    // The agreement file is read only up to this size; a larger one shows no text (logged).
    static constexpr uintmax_t kMaxAgreementBytes = 1 << 20;

    creategroup_page();
    ~creategroup_page();
    creategroup_page(const creategroup_page&) = delete;
    creategroup_page& operator=(const creategroup_page&) = delete;

    // dialog: also hears the form's events (none: only the page); customFolder: the custom portraits' folder.
    // 0, or -1 when the window cannot be made.
    int create(const std::wstring& themeFolder, const std::wstring& layout,
               ns_quillo_ui::ievent_callback* dialog, const std::wstring& customFolder);
    // A page made with new that the dialog hands over: it deletes itself when its window is gone.
    void delete_with_window() { m_deleteWithWindow = true; }
    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

    void show_agreement();
    void show_form();
    // False (with the balloon "群名称不能为空！" at the name) when the name is only blanks and tabs.
    bool check_name();
    void choose_portrait();
    void close();

    std::wstring get_name() const;
    std::wstring get_description() const;
    std::wstring get_category1_text() const;
    std::wstring get_category2_text() const;
    bool is_check_ticked() const;
    bool is_option16_ticked() const;
    bool is_option17_ticked() const;
    bool is_option18_ticked() const;
    void set_check(bool ticked);
    void set_option16(bool ticked);
    std::wstring get_portrait_path() const { return m_portraitPath; }
    const std::vector<entry>& custom_portraits() const { return m_custom; }
    // The category lists; null while no window is open.
    combo_box* category1_box() const { return m_category1.get(); }
    combo_box* category2_box() const { return m_category2.get(); }
    void fill_category1(const std::vector<std::wstring>& items, int index);
    void fill_category2(const std::vector<std::wstring>& items, int index);
    // Called with the category combo box's text whenever it changes.
    void set_category_handler(std::function<void(const std::wstring&)> handler) {
        m_onCategory = std::move(handler);
    }
    HWND last_balloon() const { return m_balloon; }

    // The agreement as the page shows it: the file's text in code page 936, empty when missing or too large.
    static std::wstring ReadAgreement(const std::wstring& path);

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

  private:
    static void fill(combo_box* box, const std::vector<std::wstring>& items, int index);
    void forget_window();

    std::wstring m_themeFolder;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::ievent_callback* m_dialog = nullptr;
    // Made with the window and gone before it, since they reach its controls.
    std::unique_ptr<combo_box> m_category1;
    std::unique_ptr<combo_box> m_category2;
    std::function<void(const std::wstring&)> m_onCategory;
    std::wstring m_portraitPath;
    HBITMAP m_portraitBitmap = nullptr;
    std::wstring m_customFolder;
    std::vector<entry> m_custom;
    HWND m_balloon = nullptr;
    bool m_deleteWithWindow = false;
    group_pages::window_watch m_watch;
};
