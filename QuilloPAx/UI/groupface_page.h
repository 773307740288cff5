// groupface_page: the modal portrait chooser of the create-group window, the group settings and the personal
// settings. It lists the system portraits its caller gives and the custom portraits found in a folder,
// previews the row clicked, adds a picture file of at most 200 KiB (a copy under a free name in the custom
// folder, reduced to 150 x 150) or deletes a custom portrait (its file only when it lies in the custom
// folder), and hands the chosen path back. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"

class groupface_page : public ns_quillo_ui::ievent_callback,
                       public ns_quillo_ui::itree_painter,
                       public ui_page {
  public:
    using entry = std::pair<std::wstring, std::wstring>;  // file path, display name

    static constexpr uintmax_t kMaxFileBytes = 204800;
    static constexpr int kPortraitSide = 150;

    groupface_page();
    ~groupface_page();
    groupface_page(const groupface_page&) = delete;
    groupface_page& operator=(const groupface_page&) = delete;

    // Before the run.
    void set_title(const std::wstring& title) { m_title = title; }
    void set_headings(const std::wstring& system, const std::wstring& custom);
    void add_system_portrait(const std::wstring& path, const std::wstring& name);
    void set_custom_folder(const std::wstring& folder) { m_customFolder = folder; }
    // The portrait shown at start: the path, or when it is empty the bitmap (copied when shown).
    void set_current(const std::wstring& path, HBITMAP bitmap);
    void set_custom_portraits(const std::vector<entry>& list) { m_custom = list; }

    // Builds the window (owned by the parent), runs its modal loop until it closes, then destroys it. 0, or
    // -1 when the window cannot be made.
    int run(HWND parent, const std::wstring& path, const std::wstring& layout);

    // After the run: the chosen path (empty after cancel) and the custom portraits.
    const std::wstring& get_selected_path() const { return m_selected; }
    const std::vector<entry>& get_custom_portraits() const { return m_custom; }

    ns_quillo_ui::icontrol* get_frame() override { return m_window ? m_window->get_root() : nullptr; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    // The rows' records as the list shows them: kind 0 heading, 1 portrait.
    struct row {
        int kind = 0;
        std::wstring heading;
        std::wstring path;
        std::wstring name;
        int image = -1;
        bool custom = false;  // a custom portrait (the delete button applies)
    };
    const row* row_of(HTREEITEM node) const;

    // The steps the buttons and the list run (public for the window's callers and tests).
    void click_row(HTREEITEM node);
    void add_custom();
    void delete_custom();
    void ok();
    void cancel();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    bool paint_row(HDC dc, const RECT& rect, int indent, unsigned state, HTREEITEM node,
                   ns_quillo_ui::itree* tree) override;
    bool paint_selection(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override {
        return false;
    }
    bool paint_text(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }

  private:
    void set_up();
    void fill_list();
    HTREEITEM add_row(std::unique_ptr<row> record);
    void show_preview(const std::wstring& path);
    void free_rows();
    void destroy();
    // The thumbnail of a file (32 x 32), by path; null when it is no picture.
    HBITMAP thumbnail(const std::wstring& path);

    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    std::wstring m_title;
    std::wstring m_systemHeading;
    std::wstring m_customHeading;
    std::vector<entry> m_system;
    std::vector<entry> m_custom;
    size_t m_systemCount = 0;
    std::wstring m_customFolder;
    std::wstring m_currentPath;
    HBITMAP m_currentBitmap = nullptr;
    std::wstring m_selected;
    std::vector<std::unique_ptr<row>> m_rows;
    std::vector<std::pair<std::wstring, HBITMAP>> m_thumbnails;
    HFONT m_headingFont = nullptr;
    group_pages::window_watch m_watch;
};
