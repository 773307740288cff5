// Pieces the contact windows share (see ContactPageParts.h).
#include "ContactPageParts.h"

#include "GroupPageParts.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "UiUtil.h"

namespace contact_pages {
namespace {

constexpr WPARAM kBackspace = 8, kCarriageReturn = 13;
constexpr size_t kInviteNameBytes = 10;
constexpr unsigned kGbkCodePage = 936;

}  // namespace

// Ctrl combinations arrive as control characters, Ctrl+V as 22 for instance, which the digit test
// alone would refuse.
bool NumberCharAllowed(WPARAM character, bool ctrlDown) {
    return ctrlDown || (character >= L'0' && character <= L'9') || character == kBackspace ||
           character == kCarriageReturn;
}

bool InviteNameCharAllowed(const std::wstring& current, WPARAM character) {
    // Bytes of the text already present are counted, not characters: five Chinese characters of
    // two bytes each reach the limit.
    if (Util::WideToCodePage(kGbkCodePage, current).size() < kInviteNameBytes) return true;
    return character == kBackspace;
}

HWND ShowHint(ns_quillo_ui::iwindow* window, ns_quillo_ui::icontrol* control, const std::wstring& text) {
    if (window == nullptr || control == nullptr) return nullptr;
    return ShowBalloonTip(L"请注意", text, window->get_hwnd(), group_pages::WindowRect(control), 1);
}

void SetPicture(ns_quillo_ui::icontrol* picture, const std::shared_ptr<CImage>& image, unsigned flags) {
    if (picture == nullptr) return;
    // The cast does not detach the bitmap, so the CImage still owns the handle.
    picture->set_bitmap(image ? static_cast<HBITMAP>(*image) : nullptr, flags);
    picture->redraw();
}

ns_quillo_ui::icontrol* page_window::control(int id) const {
    ns_quillo_ui::icontrol* container = group_pages::Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

bool page_window::build(const std::wstring& layout, HWND owner, ns_quillo_ui::ievent_callback* callback) {
    m_window = get_factory(nullptr)->get_builder()->create_window(layout.c_str(), nullptr, owner);
    // On failure m_window stays null, which makes a later end or raise do nothing.
    if (m_window == nullptr) return false;
    m_window->get_event_source()->add_callback(callback);
    return true;
}

void page_window::raise() {
    if (m_window) BringWindowToTop(m_window->get_hwnd());
}

// Control events return false and are left to the caller; events of the window itself return true
// even when nothing is done for them.
bool page_window::window_event(ns_quillo_ui::icontrol* control, unsigned message,
                               const std::function<void()>& gone) {
    if (control != nullptr) return false;
    if (message != ns_quillo_ui::kEventWindowGone) return true;
    // Cleared before the handler runs, so an end called from inside it returns at once instead of
    // destroying the window again.
    m_window = nullptr;
    // A copy runs: the page and its handlers may go inside the call.
    const std::function<void()> call = gone;
    if (call) call();
    return true;
}

void page_window::end(ns_quillo_ui::ievent_callback* callback) {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* ending = m_window;
    // The member is cleared and the callback removed before the destruction, so the page neither
    // hears the window's end nor reaches the dying window through m_window.
    m_window = nullptr;
    ending->get_event_source()->remove_callback(callback);
    get_factory(nullptr)->destroy_window(ending, ns_quillo_ui::kDestroyNow);
}

std::wstring TextOf(ns_quillo_ui::icontrol* control) {
    return control ? control->get_text() : std::wstring();
}

}  // namespace contact_pages
