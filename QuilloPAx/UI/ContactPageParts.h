// What the add-contact, invitation, request and personal information windows share: the key filters of their
// edits, the "请注意" hint under a control, a portrait from an image, and ending a page's window without the
// page hearing it. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <quilloui.h>

#include <atlimage.h>

namespace contact_pages {

// The window a contact page builds from its layout and its controls by id inside "container".
class page_window {
  public:
    ns_quillo_ui::iwindow* get_window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

  protected:
    ~page_window() = default;
    // Builds the window (owner: a window it stays over) and registers the callback on it; false for a bad
    // layout.
    bool build(const std::wstring& layout, HWND owner, ns_quillo_ui::ievent_callback* callback);
    HWND hwnd() const { return m_window ? m_window->get_hwnd() : nullptr; }
    void raise();
    // True for an event of the window itself (no control). At its end the window becomes null, then gone is
    // called, which may release the page: the caller touches nothing of it after.
    bool window_event(ns_quillo_ui::icontrol* control, unsigned message, const std::function<void()>& gone);
    // Unregisters the callback and destroys the window.
    void end(ns_quillo_ui::ievent_callback* callback);

    ns_quillo_ui::iwindow* m_window = nullptr;
};

// A number edit takes digits, backspace and carriage return; with ctrlDown (copy and paste keys) anything.
bool NumberCharAllowed(WPARAM character, bool ctrlDown);
// The invitation's name takes at most 10 bytes in code page 936; at the limit only backspace passes.
bool InviteNameCharAllowed(const std::wstring& current, WPARAM character);
// The information balloon "请注意" under the control.
HWND ShowHint(ns_quillo_ui::iwindow* window, ns_quillo_ui::icontrol* control, const std::wstring& text);
// The image as the picture of the control (flags as QuilloUI's image flags), redrawn; null clears it.
void SetPicture(ns_quillo_ui::icontrol* picture, const std::shared_ptr<CImage>& image, unsigned flags);
// An edit's text; empty for a null control.
std::wstring TextOf(ns_quillo_ui::icontrol* control);

}  // namespace contact_pages
