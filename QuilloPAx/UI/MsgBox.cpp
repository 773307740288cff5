// Themed message boxes (see MsgBox.h).
#include "MsgBox.h"

#include <algorithm>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/SignalSlot.h"
#include "SharedTexts.h"
#include "StaticTables.h"

namespace {

using ns_quillo_ui::icontrol;

constexpr unsigned kImageFlags = ns_quillo_ui::kImageOwnSizeCentred;
const wchar_t kButtonTextColour[] = L"button_text_color1";

// Holds the one refresh handler that every checkbox_dlg shares. The local static is built on the
// first call, and the handler stays empty until set_refresh_handler fills it.
std::function<void()>& RefreshHandler() {
    static std::function<void()> handler;
    return handler;
}

std::wstring InstallFile(const std::wstring& relative) { return Util::ResolveInstallPath(relative); }

// The lines of a text cut at line feeds; empty pieces are dropped.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    // Line feeds separate lines and carriage returns stay in the piece. For "a\n\nb" the cuts are
    // 0 to 1 ("a"), 2 to 2 (empty, dropped) and 3 to 4 ("b"); start then becomes 5, past the size
    // of 4, and the loop ends. An empty text gives an empty vector, so callers must check before
    // they use front().
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Skips a control that the layout lacks or that has no event source, so callers can pass the
// result of find_child unchecked.
void AddCallback(icontrol* control, ns_quillo_ui::ievent_callback* callback) {
    if (control && control->get_event_source()) control->get_event_source()->add_callback(callback);
}

}  // namespace

// ---- msgbox_dlg

msgbox_dlg::msgbox_dlg(const std::wstring& theme, const std::wstring& layout)
    : m_factory(get_factory(nullptr)), m_themePath(theme), m_layoutPath(layout) {}

// Here the window's callback is removed before the destruction, unlike in close(): the end event
// must not call into an object that is already being destroyed, nor make it ask the controller for
// its own removal.
msgbox_dlg::~msgbox_dlg() {
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        window->get_event_source()->remove_callback(this);
        forget_window();
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

// The window's own callback stays: its end (130) still reaches the box, which then leaves the controller's list.
void msgbox_dlg::forget_window() {
    for (icontrol* button : {m_button1, m_button2})
        if (button && button->get_event_source()) button->get_event_source()->remove_callback(this);
    // A null m_window marks the box as finished. A later click is then ignored by on_event, and
    // show(), close() and the destructor do not destroy the window a second time. Callers
    // therefore copy the pointer before they call this and destroy the window through the copy.
    m_window = nullptr;
    m_container = m_text = m_icon = m_button1 = m_button2 = nullptr;
}

// Builds the window from the layout, sizes it to the text, places icon, text and buttons, and then
// either runs a modal loop or leaves the window up. A modal call returns 1 for the first button
// and 2 for the second or for close(). This holds for MB_YESNO too, so callers must not compare
// with IDYES or IDNO. A modeless call returns at once, before there is an answer. Without a
// factory or window the result is m_result as it stood.
int msgbox_dlg::show(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type, bool modeless) {
    m_textValue = text;
    m_caption = caption;
    m_modeless = modeless;
    if (m_factory == nullptr) return m_result;
    m_window = m_factory->get_builder()->create_window(m_layoutPath.c_str(), nullptr, owner);
    if (m_window == nullptr) return m_result;
    m_window->get_event_source()->add_callback(this);
    icontrol* root = m_window->get_root();
    m_container = root ? (root->get_name() == "container" ? root : root->find("container")) : nullptr;
    if (m_container == nullptr) m_container = root;
    m_text = m_container->find_child(4);
    m_icon = m_container->find_child(5);
    m_button1 = m_container->find_child(2);
    m_button2 = m_container->find_child(3);
    AddCallback(m_button1, this);
    AddCallback(m_button2, this);
    HWND hwnd = m_window->get_hwnd();
    SetWindowTextW(hwnd, m_caption.c_str());
    if (icontrol* title = m_container->find("caption")) title->set_text(m_caption.c_str());
    for (icontrol* button : {m_button1, m_button2})
        if (button) button->set_text_color(kButtonTextColour);

    // A client rectangle starts at 0,0, so the sizes set below give both the new window size and
    // the coordinates in which the buttons are placed. The window moves to that corner for now;
    // center() puts it in its final place once the size is settled.
    GetClientRect(hwnd, &m_windowRect);
    const std::vector<std::wstring> lines = SplitLines(text);
    SIZE extent{0, 0};
    if (!lines.empty()) {
        // The longest line by characters, the first of equal ones.
        const std::wstring* longest = &lines.front();
        for (const auto& line : lines)
            if (line.size() > longest->size()) longest = &line;
        HDC dc = GetWindowDC(hwnd);
        GetTextExtentPoint32W(dc, longest->c_str(), static_cast<int>(longest->size()), &extent);
        ReleaseDC(hwnd, dc);
    }
    const int count = static_cast<int>(lines.size());
    m_textRect.right = m_textRect.left + extent.cx;
    m_textRect.bottom = m_textRect.top + count * extent.cy + 10;
    m_width = extent.cx + 100;
    m_height = count * extent.cy + 160;
    m_height = std::min(std::max(m_height, 196), 500);
    bool wide = false;
    m_width = std::max(m_width, 285);
    // Only a width above 400 counts as wide: a longest line of 300 gives exactly 400 and keeps its
    // measured rectangle, while one of 350 gives 450, is cut to 400 and has its text wrapped
    // below.
    if (m_width > 400) {
        m_width = 400;
        wide = true;
    }
    m_windowRect.right = m_windowRect.left + m_width;
    m_windowRect.bottom = m_windowRect.top + m_height;
    MoveWindow(hwnd, m_windowRect.left, m_windowRect.top, m_width, m_height, TRUE);
    SetWindowTextW(hwnd, m_caption.c_str());

    // The type packs two choices, the icon in the second hex digit and the button set in the
    // lowest one. MB_ICONINFORMATION | MB_YESNO is 0x44, which splits into icon 0x40 and buttons
    // 4. With none of the four icons the icon control is hidden and the text stays where it was.
    const UINT icon = type & 0xF0;
    if (icon == MB_ICONERROR || icon == MB_ICONQUESTION || icon == MB_ICONWARNING || icon == MB_ICONINFORMATION) {
        m_iconRect = RECT{30, 55, 90, 115};
        if (m_icon) {
            m_icon->set_image(icon == MB_ICONQUESTION ? kMsgBoxNoticeImage : kMsgBoxWarningImage, kImageFlags);
            m_icon->move(m_iconRect);
            m_icon->show(true);
        }
        // The text moves right of the icon and keeps its width: the icon ends at 90, so the text
        // starts at 100, and a text 220 wide ends at 320.
        const int width = m_textRect.right - m_textRect.left;
        m_textRect.left = m_iconRect.right + 10;
        m_textRect.right = m_textRect.left + width;
    } else if (m_icon) {
        m_icon->show(false);
    }

    // Buttons are 66 wide and 22 high and sit 18 above the bottom edge. In a window of 285 by 196,
    // mid is 142: a single button spans 109 to 175, a pair spans 66 to 132 and 152 to 218, all
    // from 156 to 178 down.
    const int mid = (m_windowRect.left + m_windowRect.right) / 2;
    const int bottom = m_windowRect.bottom;
    switch (type & 0x0F) {
    case MB_OK:
        if (m_button1) m_button1->move(RECT{mid - 33, bottom - 40, mid + 33, bottom - 18});
        if (m_button2) m_button2->show(false);
        break;
    case MB_OKCANCEL:
    case MB_YESNO:
        if (m_button1) {
            m_button1->move(RECT{mid - 76, bottom - 40, mid - 10, bottom - 18});
            if ((type & 0x0F) == MB_YESNO) m_button1->set_text(kTextYes);
            m_button1->redraw();
        }
        if (m_button2) {
            m_button2->move(RECT{mid + 10, bottom - 40, mid + 76, bottom - 18});
            if ((type & 0x0F) == MB_YESNO) m_button2->set_text(kTextNo);
            m_button2->redraw();
        }
        break;
    // Other button sets leave both buttons as the layout defines them.
    default:
        break;
    }

    if (m_text) {
        if (wide) {
            // Replaces the measured rectangle, which would run past the cut window. With an icon
            // the text spans 100 to 350 of the 400. The bottom leaves the same margin below the
            // text as there is above it, and the multi-line style lets the text wrap.
            m_textRect.right = m_textRect.left + 250;
            m_textRect.bottom = m_height - m_textRect.top;
            m_text->set_style(m_text->get_style() | ns_quillo_ui::kEditMultiLine);
        }
        m_text->move(m_textRect);
        m_text->set_text(text.c_str());
        m_text->redraw();
    }
    m_container->set_default_control(m_button1);
    m_window->center();

    if (!m_modeless) {
        m_window->run_modal();
        // After a click, close() or the window's own end, m_window is already null. It is still
        // set only if the loop ended some other way, and then the window must be destroyed here.
        if (m_window) {
            ns_quillo_ui::iwindow* window = m_window;
            forget_window();
            m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
        }
    }
    return m_result;
}

// Ends the box from outside, as CloseAllMsgBox does, and counts as the second button. The window's
// callback is still registered, so its end also takes the box off the controller's list.
void msgbox_dlg::close() {
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        forget_window();
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
    m_result = 2;
}

// Events without a control come from the window itself. On its end the box leaves the controller's
// list; the controller releases it on a later turn, so the object outlives this call.
void msgbox_dlg::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            forget_window();
            Util::CZqMsgBoxController::Instance().RemoveMsgBox(this);
        }
        return;
    }
    // A click reaches the button's callbacks and then the window's: only the first one answers.
    if (message != ns_quillo_ui::kEventCommand || m_window == nullptr) return;
    if (control != m_button1 && control != m_button2) return;
    // The answer is stored before the window is destroyed, because show() returns m_result once
    // its loop is over.
    m_result = control == m_button1 ? 1 : 2;
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// ---- checkbox_dlg

checkbox_dlg::checkbox_dlg() : m_factory(get_factory(nullptr)) {}

checkbox_dlg::~checkbox_dlg() { close_window(); }

// Replaces the handler for all boxes, open ones included. An empty function turns the refresh
// control into one that does nothing.
void checkbox_dlg::set_refresh_handler(std::function<void()> handler) { RefreshHandler() = std::move(handler); }

// May be called repeatedly: the handlers, run_modal and the destructor all use it, and only the
// first call finds a window. The callback is removed first, so the destruction sends no end event
// back here.
void checkbox_dlg::close_window() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    window->get_event_source()->remove_callback(this);
    m_window = nullptr;
    m_container = nullptr;
    std::fill(std::begin(m_controls), std::end(m_controls), nullptr);
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// Must succeed before the texts, the picture or run_modal have any effect. It refuses a second
// window while one is up.
bool checkbox_dlg::create(HWND owner) {
    if (m_factory == nullptr || m_window) return false;
    m_window = m_factory->get_builder()->create_window(InstallFile(L"Theme/config/checkbox.xml").c_str(), nullptr,
                                                        owner);
    if (m_window == nullptr) return false;
    m_window->get_event_source()->add_callback(this);
    m_container = m_window->get_root();
    // Positions in m_controls differ from the layout's ids, and the rest of the class uses
    // positions: 1 is the prompt (id 3), 2 the picture (id 5), 3 refresh (id 6), 4 the tip (id 7),
    // 5 the edit (id 4), 6 confirm (id 8) and 7 cancel (id 9). Reordering this table means
    // changing every index below.
    static const int kIds[8] = {2, 3, 5, 6, 7, 4, 8, 9};
    for (int i = 0; i < 8; ++i) m_controls[i] = m_container->find_child(kIds[i]);
    // The window's callbacks hear the events of controls 8, 9, 6 and 4 too (and its end); a second registration
    // on the controls would hand the box each of them twice.
    for (int i : {6, 7})
        if (m_controls[i]) m_controls[i]->set_text_color(kButtonTextColour);
    m_container->set_default_control(m_controls[6]);
    return true;
}

void checkbox_dlg::set_prompt(const std::wstring& text) {
    if (m_controls[1]) {
        m_controls[1]->set_text(text.c_str());
        m_controls[1]->redraw();
    }
}

void checkbox_dlg::set_tip(const std::wstring& text) {
    if (m_controls[4]) {
        m_controls[4]->set_text(text.c_str());
        m_controls[4]->redraw();
    }
}

void checkbox_dlg::set_picture(HBITMAP bitmap) {
    if (m_controls[2]) {
        m_controls[2]->set_bitmap(bitmap, kImageFlags);
        m_controls[2]->redraw();
    }
}

// Returns 1 when confirmed and 2 when cancelled. If the window ends without either, m_result keeps
// its earlier value.
int checkbox_dlg::run_modal() {
    if (m_window == nullptr) return m_result;
    m_window->center();
    m_window->run_modal();
    close_window();
    return m_result;
}

void checkbox_dlg::on_event(unsigned message, WPARAM wparam, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            m_window = nullptr;
            m_container = nullptr;
            std::fill(std::begin(m_controls), std::end(m_controls), nullptr);
        }
        return;
    }
    if (m_window == nullptr) return;
    icontrol* edit = m_controls[5];
    // Return in the edit confirms just like the confirm button. A control the layout lacks is null
    // here and cannot match, since control is not null at this point.
    if ((control == edit && message == ns_quillo_ui::kEventKey && wparam == VK_RETURN) ||
        (control == m_controls[6] && message == ns_quillo_ui::kEventCommand)) {
        // The text is copied out now because the edit goes with the window; callers can read it
        // only from m_text afterwards.
        if (edit) m_text = edit->get_text();
        m_result = 1;
        close_window();
    } else if (control == m_controls[7] && message == ns_quillo_ui::kEventCommand) {
        m_result = 2;
        close_window();
    } else if (control == m_controls[3] && message == ns_quillo_ui::kEventCommand) {
        // The dialog stays open and its result is untouched.
        if (RefreshHandler()) RefreshHandler()();
    }
}

// ---- delcontact_msgbox_page_page

delcontact_msgbox_page_page::delcontact_msgbox_page_page() : m_factory(get_factory(nullptr)) {}

delcontact_msgbox_page_page::~delcontact_msgbox_page_page() { close(); }

// Shows the box and blocks until it is answered: 1 for control 5, 2 for control 6 or for the end
// of the window.
int delcontact_msgbox_page_page::run(const std::wstring& layout) {
    if (m_factory == nullptr) return m_result;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return m_result;
    m_window->get_event_source()->add_callback(this);
    icontrol* root = m_window->get_root();
    m_ok = root->find_child(5);
    m_picture = root->find_child(2);
    m_control3 = root->find_child(3);
    m_cancel = root->find_child(6);
    m_control4 = root->find_child(4);
    AddCallback(m_ok, this);
    AddCallback(m_cancel, this);
    for (icontrol* button : {m_ok, m_cancel})
        if (button) button->set_text_color(kButtonTextColour);
    if (m_picture) m_picture->set_image(kMsgBoxWarningImage, kImageFlags);
    root->set_default_control(m_ok);
    m_window->center();
    m_window->run_modal();
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        m_window = nullptr;
        // With the callback gone, the end of the window no longer reaches on_event, so the box
        // does not leave the controller's list by itself; ShowDelContactMsgBox removes it.
        window->get_event_source()->remove_callback(this);
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
    return m_result;
}

// Counts as a cancel. m_window is cleared before anything else, so an event that arrives during
// the teardown finds the box finished.
void delcontact_msgbox_page_page::close() {
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        m_window = nullptr;
        window->get_event_source()->remove_callback(this);
        for (icontrol* button : {m_ok, m_cancel})
            if (button && button->get_event_source()) button->get_event_source()->remove_callback(this);
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
    m_result = 2;
}

void delcontact_msgbox_page_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            // A window that ends while the box still holds it was not answered, and that counts as
            // a cancel.
            if (m_window) m_result = 2;
            m_window = nullptr;
            Util::CZqMsgBoxController::Instance().RemoveMsgBox(this);
        }
        return;
    }
    // Both the button and the window report a click to this object, so the null check keeps an
    // answer from being handled twice.
    if (message != ns_quillo_ui::kEventCommand || m_window == nullptr) return;
    if (control == m_ok) {
        m_result = 1;
        ns_quillo_ui::iwindow* window = m_window;
        m_window = nullptr;
        window->get_event_source()->remove_callback(this);
        m_ok->get_event_source()->remove_callback(this);
        if (m_cancel) m_cancel->get_event_source()->remove_callback(this);
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    } else if (control == m_cancel) {
        close();
    }
}

// ---- the controller

namespace Util {

CZqMsgBoxController::~CZqMsgBoxController() = default;

void CZqMsgBoxController::ReleaseLater(std::shared_ptr<msgbox_dlg_interface> box) {
    // The box may be inside its own callback now: it goes on a later turn of the loop.
    m_released.push_back(std::move(box));
    // One timer serves all boxes queued before it fires. If it cannot be started the flag stays
    // false, the boxes wait in m_released, and the next call tries again.
    if (!m_releaseScheduled)
        m_releaseScheduled = StartOneShotTimer(0, [this] {
            // Cleared before the boxes go, so that a later release starts a new timer.
            m_releaseScheduled = false;
            m_released.clear();
        }) != 0;
}

// Can be called twice for one box, as happens when its window's end has already removed it: the
// second call finds nothing and returns. The pointer is only compared, never followed.
void CZqMsgBoxController::RemoveMsgBox(msgbox_dlg_interface* box) {
    const auto found = std::find_if(m_boxes.begin(), m_boxes.end(),
                                    [box](const std::shared_ptr<msgbox_dlg_interface>& b) { return b.get() == box; });
    if (found == m_boxes.end()) return;
    // Ownership is moved out before the erase, so the list entry's end does not destroy a box
    // whose callback may be running.
    std::shared_ptr<msgbox_dlg_interface> kept = std::move(*found);
    m_boxes.erase(found);
    ReleaseLater(std::move(kept));
}

// Blocks until the box is answered. The box is listed before it is shown so that CloseAllMsgBox
// can reach it during the modal loop, and the local pointer keeps it alive until its result is
// read. An empty caption becomes the product name.
int CZqMsgBoxController::ShowMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    auto box = std::make_shared<msgbox_dlg>(ResolveInstallPath(L"theme/default/resource.xml"),
                                            ResolveInstallPath(L"theme/config/msgbox.xml"));
    m_boxes.push_back(box);
    const int result = box->show(owner, text, caption.empty() ? std::wstring(kTextProductName) : caption, type, false);
    // A box whose window never came up is not in the way of the others.
    if (box->get_window() == nullptr) RemoveMsgBox(box.get());
    return result;
}

// Returns as soon as the window is up; the user's answer is not reported to the caller. From here
// on the controller's list keeps the box alive until its window ends.
HWND CZqMsgBoxController::ShowMsgBoxModeless(HWND owner, const std::wstring& text, const std::wstring& caption,
                                             bool flash, bool minimized, UINT type) {
    auto box = std::make_shared<msgbox_dlg>(ResolveInstallPath(L"theme/default/resource.xml"),
                                            ResolveInstallPath(L"theme/config/msgbox.xml"));
    m_boxes.push_back(box);
    box->show(owner, text, caption.empty() ? std::wstring(kTextProductName) : caption, type, true);
    ns_quillo_ui::iwindow* window = box->get_window();
    if (window == nullptr) {
        RemoveMsgBox(box.get());
        return nullptr;
    }
    HWND hwnd = window->get_hwnd();
    if (minimized) {
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
    } else {
        window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    }
    // Keyboard focus goes to the main window, not to the new box.
    SetFocus(GetVisibleMainWindow());
    // Showing the window and moving the focus run message handlers that may end the box, so the
    // window is looked up again here, and the handle is checked before it is returned.
    if (flash && box->get_window()) box->get_window()->flash(2, 2, 500);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

int CZqMsgBoxController::ShowDelContactMsgBox() {
    auto box = std::make_shared<delcontact_msgbox_page_page>();
    m_boxes.push_back(box);
    const int result = box->run(ResolveInstallPath(L"theme/config/delcontact_msgbox_page.xml"));
    // Needed because the answer paths of this box drop the window's callback before they destroy
    // it. If the window ended by itself the box is already off the list and this does nothing.
    RemoveMsgBox(box.get());
    return result;
}

void CZqMsgBoxController::CloseAllMsgBox() {
    // The copy keeps every box alive while the boxes leave the list as their windows end.
    const auto boxes = m_boxes;
    // Each close() answers with 2, so a modal caller still waiting on its box gets that result.
    for (const auto& box : boxes) box->close();
}

}  // namespace Util

void ShowWarningMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption) {
    Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, caption, MB_ICONWARNING | MB_OK);
}

void ShowErrorMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption) {
    Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, caption, MB_ICONERROR | MB_OK);
}

// Returns 1 for yes and 2 for no; test for 1 rather than for a nonzero value.
int ShowQuestionMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, caption, MB_ICONINFORMATION | MB_YESNO);
}

// Does not wait for the user. The result is null when the window could not be created or is
// already gone again.
HWND ShowNoticeMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, bool flash, bool minimized,
                      UINT style) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBoxModeless(owner, text, caption, flash, minimized, style);
}

// The style may combine one icon with MB_OK, MB_OKCANCEL or MB_YESNO; the answer is 1 or 2 in each
// case.
int ShowStyledMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, caption, style);
}
