// person_page: the control's main panel, one QuilloUI window filling the container's window. It shows one view at
// a time (login, logging in, the contact list, or the view for users outside the operator's service); the contact
// list is a drawer of contacts and groups with a search box above it. The login controller switches its views
// through the main-panel module; the contact and group trees fill its three trees through ContactPanel and
// ClusterPanel; contacts dragged onto a contact group are moved or copied there. One panel lives from start-up to
// the module's unload. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <quilloui.h>

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/UI/PersonPainters.h"
#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"

class IQuilloMain;
class CPersonMainDropTarget;

class person_page : public ns_quillo_ui::ievent_callback,
                    public UiModules::IMainPanelModule,
                    public IContactPanel,
                    public IClusterPanel {
public:
    // What the panel calls of the shell: the main object (Login, OnMenuEvent), the logon's cancellation and the
    // container's common event. Tests replace them.
    struct host {
        IQuilloMain* main = nullptr;
        std::function<void()> cancel_logon;
        std::function<void(unsigned long kind, const wchar_t* text)> common_event;
    };

    // Layout ids the page looks up (and tests click).
    enum : int {
        kBody = 2, kSearch = 3, kDrawer = 4, kContactTree = 7, kCreateGroup = 9, kSearchGroup = 10,
        kGroupPlaceholder = 11, kLoginPanel = 19, kLoginButton = 20, kLoggingInPanel = 22, kLoggingInPicture = 26,
        kCancelLogin = 27, kNotKrvnPanel = 31, kHelpLink = 35, kCommonEventLink = 38, kContactItem = 39,
    };

    person_page();
    ~person_page();
    person_page(const person_page&) = delete;
    person_page& operator=(const person_page&) = delete;

    void set_host(host shell) { m_host = std::move(shell); }

    // Builds the page from install folder's theme inside the container; false when the window or the drop target
    // cannot be made.
    bool create(const std::wstring& install_folder, HWND container);
    void show_login_panel();
    void show_logging_in_panel();
    void show_contacts_panel();
    void show_not_krvn_panel();
    // Cancels the logon under way, then shows the login view.
    void cancel_login();

    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::itree* get_contact_tree() const;
    ns_quillo_ui::itree* get_search_tree() const;
    ns_quillo_ui::itree* get_group_tree() const;
    ns_quillo_ui::idrawer* get_drawer() const;
    ns_quillo_ui::icontrol* get_search_edit() const { return m_search->get_edit(); }
    ns_quillo_ui::icontrol* get_no_result_panel() const { return m_no_result_panel; }
    CPersonMainDropTarget* get_drop_target() const { return m_drop_target; }
    // Shows a portrait on a group row, making the row's picture on first use.
    void set_group_portrait(HTREEITEM row, HBITMAP bitmap);

    void set_search_handler(std::function<bool(const std::wstring&)> handler) { m_search_handler = std::move(handler); }
    void set_open_handler(std::function<void(HTREEITEM)> handler) { m_open_handler = std::move(handler); }
    void on_search_box_event(unsigned message, WPARAM first, const std::wstring& text);
    void on_search_clear_button(unsigned message);

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    // The drop side: the effect over a client point of the page window, and a dropped drag's data.
    DWORD drag_effect(POINT client, DWORD keys) const;
    void drop_row(const void* bytes, size_t size, POINT client, bool copy);

    // The main-panel module.
    bool Create(const std::wstring& text, const std::wstring& installFolder, HWND parent) override;
    void ShowLoginPanel() override { show_login_panel(); }
    void ShowLoggingInPanel() override { show_logging_in_panel(); }
    void ShowMainPanel() override { show_contacts_panel(); }
    void ShowNotKrvnPanel() override { show_not_krvn_panel(); }
    void CancelLogon() override { cancel_login(); }

    // ContactPanel and ClusterPanel.
    ns_quillo_ui::itree* GetContactTree() override { return get_contact_tree(); }
    ns_quillo_ui::itree* GetSearchTree() override { return get_search_tree(); }
    void SetSearchHandler(std::function<bool(const std::wstring&)> handler) override {
        set_search_handler(std::move(handler));
    }
    void SetOpenHandler(std::function<void(HTREEITEM)> handler) override { set_open_handler(std::move(handler)); }
    void SetContactCounts(int online, int total) override;
    void RelayoutDrawer() override;
    void ClearSearchText() override;
    ns_quillo_ui::itree* GetGroupTree() override { return get_group_tree(); }
    void SetGroupPortrait(HTREEITEM node, HBITMAP portrait) override { set_group_portrait(node, portrait); }
    void SetGroupCount(int count) override;

private:
    // Hears the portrait pictures of group rows.
    class pic_msg_handler final : public ns_quillo_ui::ievent_callback {
    public:
        explicit pic_msg_handler(person_page* page) : m_page(page) {}
        ~pic_msg_handler() = default;
        void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                      ns_quillo_ui::icontrol* control) override;

    private:
        person_page* m_page;
    };

    ns_quillo_ui::icontrol* find(ns_quillo_ui::icontrol* in, int id) const;
    void listen(ns_quillo_ui::icontrol* control);
    void build_body();
    void build_search();
    void build_drawer();
    void build_not_krvn();
    void build_logging_in();
    void build_login();
    void build_search_results();
    void build_contact_tree();
    void build_contact_items();
    void build_groups();
    void style_tree(ns_quillo_ui::icontrol* tree, bool groups);
    void repaint();
    void show(ns_quillo_ui::icontrol* control, bool visible);
    POINT cursor_in_page() const;
    void on_group_tooltip(HTREEITEM node, wchar_t* buffer, int& result);
    void open_help();
    // The window is gone (the container went first): nothing of it is reached again.
    void forget_window();

    ns_quillo_ui::ifactory* m_factory;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_body = nullptr;
    ns_quillo_ui::icontrol* m_search_combo = nullptr;
    std::unique_ptr<search_box> m_search;
    ns_quillo_ui::icontrol* m_drawer = nullptr;
    ns_quillo_ui::icontrol* m_contact_tree = nullptr;
    ns_quillo_ui::icontrol* m_search_tree = nullptr;
    ns_quillo_ui::icontrol* m_no_result_panel = nullptr;
    ns_quillo_ui::icontrol* m_no_result_text = nullptr;
    ns_quillo_ui::icontrol* m_login_button = nullptr;
    ns_quillo_ui::icontrol* m_login_panel = nullptr;
    ns_quillo_ui::icontrol* m_logging_in_panel = nullptr;
    ns_quillo_ui::icontrol* m_logging_in_picture = nullptr;
    ns_quillo_ui::icontrol* m_cancel_login_button = nullptr;
    ns_quillo_ui::icontrol* m_not_krvn_panel = nullptr;
    ns_quillo_ui::icontrol* m_help_link = nullptr;
    ns_quillo_ui::icontrol* m_common_event_link = nullptr;
    ns_quillo_ui::icontrol* m_group_placeholder = nullptr;
    ns_quillo_ui::icontrol* m_groups_section = nullptr;
    ns_quillo_ui::icontrol* m_group_tree = nullptr;
    ns_quillo_ui::icontrol* m_group_links[5] = {};
    ns_quillo_ui::icontrol* m_contact_section_items[4] = {};
    std::wstring m_install_folder;
    std::function<bool(const std::wstring&)> m_search_handler;
    std::function<void(HTREEITEM)> m_open_handler;
    pic_msg_handler m_picture_handler;
    int m_root_icon = -1;
    CPersonMainDropTarget* m_drop_target = nullptr;
    std::wstring m_search_text;
    host m_host;
    person_background_painter m_background_painter;
    person_header_painter m_contacts_header{false};
    person_header_painter m_groups_header{true};
    person_tree_painter m_row_painter{false};
    person_tree_painter m_group_row_painter{true};
    window_end_sink m_window_end{this};
};

// The panel the module registers, made on first use.
person_page& MainPanelPage();
