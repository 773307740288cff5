// The personal settings window: a frame with a drawer header over a vertical list of the tabs, the tab area, and
// OK, Cancel and Apply. Apply enabled marks unsaved changes: any value change in the window enables it, a save
// that succeeds disables it, and OK with Apply disabled closes without saving. The Settings store owns the
// object, fills it and saves from it; a handler's modal loop keeps the object alive until it returns, however
// the window ended meanwhile. UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "GroupPageParts.h"
#include "PersonalSetting/personal_basic_setting_page.h"
#include "PersonalSetting/personal_msg_setting_page.h"
#include "PersonalSetting/personal_safe_setting_page.h"
#include "PersonalSetting/personal_state_setting_page.h"
#include "QuilloPAx/biz/Settings/SettingsWindow.h"

class personal_setting_page final : public settings_window,
                                    public ns_quillo_ui::ievent_callback,
                                    public ns_quillo_ui::imsg_holder,
                                    public ns_quillo_ui::ipainter {
public:
    enum : int { kHeader = 4, kOk = 5, kCancel = 6, kApply = 7, kTabList = 608, kFramePanel = 1112 };
    static constexpr RECT kTabRect{143, 39, 563, 518};
    static constexpr int kTabCount = 4, kTabRowHeight = 28;

    personal_setting_page() = default;
    ~personal_setting_page() override;
    personal_setting_page(const personal_setting_page&) = delete;
    personal_setting_page& operator=(const personal_setting_page&) = delete;

    // settings_window
    int create(int page, const std::wstring& portraitFolder) override;
    void show() override;
    void bring_to_front() override;
    void destroy_window() override;
    bool deletes_itself() override;
    bool apply_disabled() const override;
    void set_apply_disabled(bool disabled) override;
    void set_filled(bool filled) override { m_filled = filled; }
    void load_basic_tab(const boost::property_tree::wptree& tree) override;
    void load_basic_displays(const boost::property_tree::wptree& tree) override;
    boost::property_tree::wptree read_basic_tab() override;
    void load_permissions(const _ZqGlobalPermission& permissions) override;
    _ZqGlobalPermission read_permissions(const _ZqGlobalPermission& stored) override;
    void set_portrait(const std::shared_ptr<CImage>& image) override;
    std::wstring new_portrait_path() override;
    void set_file_folder(const std::wstring& folder) override { m_messageTab.set_folder(folder); }
    std::wstring file_folder() override { return m_messageTab.folder(); }
    void fill_states(const std::vector<CustomPresenceItem>& items) override;
    std::vector<CustomPresenceItem> read_states() override;
    bool states_changed() const override;
    void load_away_settings(const _ZqAwayStatusConfig& config) override;
    AwayStatusSettings read_away_settings() override;

    // Shows the tab of that number and hides the others (another number hides all four).
    void show_tab(int tab);
    // The checks OK and Apply share; false (with its tip or box shown) keeps the window open with its input.
    bool validate();
    bool on_apply();
    bool on_ok();
    // Runs a handler's modal loop; false when the window ended meanwhile: the handler then returns at once, and
    // the object goes when the outermost loop has returned.
    bool run_modal(const std::function<void()>& loop);

    ns_quillo_ui::iwindow* window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    personal_basic_setting_page& basic_tab() { return m_basicTab; }
    personal_safe_setting_page& security_tab() { return m_securityTab; }
    // The last balloon of a refused input; null when none showed.
    HWND last_balloon() const { return m_balloon; }
    personal_msg_setting_page& message_tab() { return m_messageTab; }
    personal_state_setting_page& state_tab() { return m_stateTab; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    // The tab list's texts, the selected one in the heavy weight.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

private:
    void window_gone();
    // A balloon "输入错误" under a control of the basic tab; false.
    bool refuse(int id, const wchar_t* text);
    // The store's save; false when it failed or the window ended meanwhile.
    bool save();

    std::wstring m_installFolder;
    ns_quillo_ui::iwindow* m_window = nullptr;
    // The frame's own controls, looked up before the tabs join the container.
    ns_quillo_ui::icontrol* m_controls[kFramePanel + 1] = {};
    group_pages::window_watch m_watch;
    personal_basic_setting_page m_basicTab;
    personal_safe_setting_page m_securityTab;
    personal_msg_setting_page m_messageTab;
    personal_state_setting_page m_stateTab;
    bool m_filled = false;
    // The birthday visibility as loaded: the stored value stays unless the user changed the shown one.
    int32_t m_storedVisibility = 0;
    int32_t m_loadedVisibility = -1;
    HWND m_balloon = nullptr;
    int m_modalDepth = 0;
    // The store let go of the object while a modal loop ran: the loop's end deletes it.
    bool m_orphaned = false;
};
