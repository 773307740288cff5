// The client's themed message boxes, built by QuilloUI from layouts under the install folder's theme: msgbox_dlg
// (text, caption, icon and one or two buttons, sized to the text), the picture-code box checkbox_dlg, the fixed
// delete-contact box, and Util::CZqMsgBoxController, through which the pages open boxes and which keeps the open
// ones. Answers follow the system message box: 1 for the first button (OK or Yes), 2 for anything else. UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "QuilloPAx/Main/util/Singleton.h"

class IZqInterfaceBase {
public:
    virtual ~IZqInterfaceBase() = default;
};

class msgbox_dlg_interface : public IZqInterfaceBase {
public:
    ~msgbox_dlg_interface() override = default;
    // Destroys the box's window when it has one and answers 2.
    virtual void close() = 0;
};

class msgbox_dlg : public ns_quillo_ui::ievent_callback, public msgbox_dlg_interface {
public:
    // theme: the theme's resource file; layout: the box's layout file.
    msgbox_dlg(const std::wstring& theme, const std::wstring& layout);
    ~msgbox_dlg() override;
    msgbox_dlg(const msgbox_dlg&) = delete;
    msgbox_dlg& operator=(const msgbox_dlg&) = delete;

    // Builds and lays the box out; a modal box runs until answered and returns the answer, a modeless one returns 2
    // at once and stays (its window is get_window()).
    int show(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type, bool modeless);
    void close() override;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    int result() const { return m_result; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    // Where show placed things (window client coordinates).
    RECT window_rect() const { return m_windowRect; }
    RECT text_rect() const { return m_textRect; }
    RECT icon_rect() const { return m_iconRect; }

private:
    void forget_window();

    ns_quillo_ui::icontrol* m_text = nullptr;
    ns_quillo_ui::icontrol* m_icon = nullptr;
    ns_quillo_ui::icontrol* m_button1 = nullptr;
    ns_quillo_ui::icontrol* m_button2 = nullptr;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_container = nullptr;
    std::wstring m_themePath;
    std::wstring m_layoutPath;
    int m_result = 2;
    std::wstring m_caption;
    std::wstring m_textValue;
    RECT m_windowRect{};
    RECT m_iconRect{};
    RECT m_textRect{20, 70, 180, 170};
    int m_width = 0;
    int m_height = 0;
    bool m_modeless = false;
};

// The picture verification code box: a prompt, the picture, a refresh button, a tip and an edit.
class checkbox_dlg : public ns_quillo_ui::ievent_callback {
public:
    checkbox_dlg();
    virtual ~checkbox_dlg();
    checkbox_dlg(const checkbox_dlg&) = delete;
    checkbox_dlg& operator=(const checkbox_dlg&) = delete;

    bool create(HWND owner);
    void set_prompt(const std::wstring& text);
    void set_tip(const std::wstring& text);
    void set_picture(HBITMAP bitmap);
    // Runs until answered: 1 with the entered text (get_text), 2 otherwise; without a window the result at once.
    int run_modal();
    std::wstring get_text() const { return m_text; }
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

    // What the refresh button asks for (a new picture from the verification-code service); none: nothing.
    static void set_refresh_handler(std::function<void()> handler);

private:
    void close_window();

    std::wstring m_text;
    int m_result = 2;
    ns_quillo_ui::icontrol* m_controls[8] = {};  // ids 2, 3, 5, 6, 7, 4, 8, 9
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_container = nullptr;
};

// The fixed confirmation before a contact is deleted.
class delcontact_msgbox_page_page : public ns_quillo_ui::ievent_callback, public msgbox_dlg_interface {
public:
    delcontact_msgbox_page_page();
    ~delcontact_msgbox_page_page() override;
    delcontact_msgbox_page_page(const delcontact_msgbox_page_page&) = delete;
    delcontact_msgbox_page_page& operator=(const delcontact_msgbox_page_page&) = delete;

    // Builds the box from the layout and runs it modally: 1 for OK, 2 otherwise.
    int run(const std::wstring& layout);
    void close() override;
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    int result() const { return m_result; }

private:
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_ok = nullptr;
    ns_quillo_ui::icontrol* m_picture = nullptr;
    ns_quillo_ui::icontrol* m_control3 = nullptr;
    ns_quillo_ui::icontrol* m_cancel = nullptr;
    ns_quillo_ui::icontrol* m_control4 = nullptr;
    int m_result = 2;
};

namespace Util {

class CZqMsgBoxController : public Singleton<CZqMsgBoxController> {
public:
    ~CZqMsgBoxController() override;

    // A modal box over the owner; an empty caption shows "Quillo企业版". 1 for the first button, 2 otherwise.
    int ShowMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
    // A box that stays open until answered or closed; its window, or null when it is gone already.
    HWND ShowMsgBoxModeless(HWND owner, const std::wstring& text, const std::wstring& caption, bool flash,
                            bool minimized, UINT type);
    // The delete-contact confirmation: 1 for OK, 2 otherwise.
    int ShowDelContactMsgBox();
    // Drops the box from the list; it is freed on a later turn of the message loop, never inside its own callback.
    void RemoveMsgBox(msgbox_dlg_interface* box);
    // Closes every open box (each answers 2).
    void CloseAllMsgBox();
    size_t GetOpenCount() const { return m_boxes.size(); }

private:
    friend class Singleton<CZqMsgBoxController>;
    CZqMsgBoxController() = default;
    void ReleaseLater(std::shared_ptr<msgbox_dlg_interface> box);

    std::vector<std::shared_ptr<msgbox_dlg_interface>> m_boxes;
    std::vector<std::shared_ptr<msgbox_dlg_interface>> m_released;
    bool m_releaseScheduled = false;
};

}  // namespace Util

// A modal themed box with the warning icon (0x30) or the error icon (0x10) and one OK button.
void ShowWarningMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption);
void ShowErrorMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption);
// A modal themed box with the information icon and two buttons (0x44): 1 for the first button, 2 for the second
// or when the box is closed.
int ShowQuestionMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption);
// A box that stays open while the user goes on working, with the flash and minimise flags and the style as given;
// its window, valid until the user closes it.
HWND ShowNoticeMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, bool flash, bool minimized,
                      UINT style);
// The themed box with the style given (0x40 information), modal over the owner; its answer as ShowMsgBox's.
int ShowStyledMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);
