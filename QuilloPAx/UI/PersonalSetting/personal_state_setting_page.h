// The state tab of the personal settings window: up to five custom presence states (a name for online, busy or
// away) edited in a small dialog, the automatic reply (on or off, five texts and the one in use) and automatic
// presence (away with the screen saver or after idle minutes, busy with a full-screen program, messages to SMS).
// Nothing is sent before the window saves. UI thread.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <quilloui.h>

#include "QuilloPAx/biz/Settings/SettingsWindow.h"
#include "SharedControls.h"

class personal_state_setting_page;

// The dialog that adds or edits one custom state; kind 0 online, 1 busy, 2 away.
class personal_state_dlg : public ns_quillo_ui::ievent_callback {
public:
    personal_state_dlg() = default;
    ~personal_state_dlg();
    personal_state_dlg(const personal_state_dlg&) = delete;
    personal_state_dlg& operator=(const personal_state_dlg&) = delete;

    // Builds the window over the owner with the kind and name set before; false when the layout is missing.
    bool create(HWND owner, const std::wstring& installFolder);
    // Runs the dialog until it closes; true when the user confirmed a valid state.
    bool run();
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    ns_quillo_ui::iwindow* window() const { return m_window; }

    int kind = 0;
    std::wstring name;
    const personal_state_setting_page* owner = nullptr;

private:
    ns_quillo_ui::icontrol* control(int id) const;
    bool ok();

    ns_quillo_ui::iwindow* m_window = nullptr;
    std::wstring m_initialName;
    int m_result = 2;
    HWND m_balloon = nullptr;
};

class personal_state_setting_page : public ns_quillo_ui::ievent_callback {
public:
    // Runs a handler's modal loop; false when the settings window went meanwhile (the handler returns at once).
    using modal_runner = std::function<bool(const std::function<void()>& loop)>;
    static constexpr int kMaxRows = 5;

    personal_state_setting_page() = default;
    personal_state_setting_page(const personal_state_setting_page&) = delete;
    personal_state_setting_page& operator=(const personal_state_setting_page&) = delete;

    // Builds the tab inside the parent window's container at the rectangle; 0, or -1 without layout or container.
    int create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder, const std::wstring& layout,
               const RECT& rect, modal_runner modal);
    void show(bool visible);
    ns_quillo_ui::icontrol* control(int id) const;

    int row_count() const;
    int add_row(int kind, const std::wstring& name, bool select);
    bool update_row(int row, int kind, const std::wstring& name);
    CustomPresenceItem get_row(int row) const;
    bool name_is_free(const std::wstring& name) const;
    std::vector<std::wstring> row_names() const;
    bool changed() const { return m_changed; }

    // The list from the store; a list the user changed since it was last filled stays.
    void fill_states(const std::vector<CustomPresenceItem>& items);
    std::vector<CustomPresenceItem> read_states() const;
    void load_away_settings(const _ZqAwayStatusConfig& config);
    AwayStatusSettings read_away_settings() const;
    bool auto_reply_on() const;
    // The reply shown in the edit.
    std::wstring shown_reply() const;

    void add_state();
    void edit_state();
    void delete_state();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    // The dialog over the tab; false when it was not confirmed or the window went meanwhile.
    bool run_dialog(int& kind, std::wstring& name, bool& gone);
    void update_buttons();
    void mark_changed();
    void set_auto_reply(bool on);
    void set_idle(bool on);
    void select_reply(int index);
    int current_reply_index() const;
    void set_field(int id, const std::wstring& text);

    ns_quillo_ui::iwindow* m_parent = nullptr;
    ns_quillo_ui::icontrol* m_page = nullptr;
    std::wstring m_installFolder;
    modal_runner m_modal;
    combo_box m_replyNumber;
    std::vector<int> m_kinds;  // the rows' kinds
    std::array<std::wstring, 5> m_replies;
    bool m_changed = false;
    int m_setting = 0;  // depth of the tab's own field updates
};
