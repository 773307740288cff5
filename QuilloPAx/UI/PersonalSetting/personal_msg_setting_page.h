// The message tab of the personal settings window: the core's two history settings (saving the history, and
// showing the latest messages when a chat opens, which needs the first), applied at the click; the deletion of
// the whole history after a question; and the folder for received files, which only the window's save stores.
// UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <quilloui.h>

class personal_msg_setting_page : public ns_quillo_ui::ievent_callback {
public:
    // Runs a handler's modal loop; false when the settings window went meanwhile (the handler returns at once).
    using modal_runner = std::function<bool(const std::function<void()>& loop)>;

    personal_msg_setting_page() = default;
    // The tab's controls go with the settings window, which ends before the tab.
    ~personal_msg_setting_page() = default;
    personal_msg_setting_page(const personal_msg_setting_page&) = delete;
    personal_msg_setting_page& operator=(const personal_msg_setting_page&) = delete;

    // Builds the tab inside the parent window's container at the rectangle and reads the two settings; 0, or -1
    // when the layout or the container is missing.
    int create(ns_quillo_ui::iwindow* parent, const std::wstring& installFolder, const std::wstring& layout,
               const RECT& rect, modal_runner modal);
    void show(bool visible);
    ns_quillo_ui::icontrol* control(int id) const;

    // Saving on or off; off also unticks and disables showing the latest messages. A refused change puts the
    // box and the flag back. True when the core took it.
    bool toggle_save_history();
    bool toggle_show_latest();
    // Asks, then deletes every kind of history; the notice of the deletion follows only a done one and a
    // refusal shows "删除历史记录失败!". True when the history was deleted.
    bool clear_history();
    // The folder picker; a chosen folder goes into the edit with its end in view.
    void choose_folder();
    void set_folder(const std::wstring& folder);
    std::wstring folder() const;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    bool update(int mask, uint8_t value);

    ns_quillo_ui::iwindow* m_parent = nullptr;
    ns_quillo_ui::icontrol* m_page = nullptr;
    modal_runner m_modal;
    bool m_saveHistory = false;
    bool m_showLatest = false;
};
