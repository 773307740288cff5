// The screen capture's toolbar (see screen_snap_page.h).
#include "screen_snap_page.h"

using ns_quillo_ui::icontrol;

namespace {
// Shared by create and destroy, so the buttons that are bound are also the ones unbound. The
// background is handled beside it.
constexpr int kButtons[] = {screen_snap_page::kCancelSelection, screen_snap_page::kSaveAs, screen_snap_page::kClose,
                            screen_snap_page::kFinish};
}  // namespace

screen_snap_page::screen_snap_page() : m_factory(get_factory(nullptr)) {}

screen_snap_page::~screen_snap_page() { destroy(); }

// If the toolbar already exists, the call succeeds and keeps the earlier parent and sink.
bool screen_snap_page::create(HWND parent, const std::wstring& layout, ns_quillo_ui::ievent_callback* sink) {
    if (m_window) return true;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), parent, nullptr);
    if (m_window == nullptr) return false;
    m_sink = sink;
    // The toolbar is a child window, so it can end with its parent. Clearing the pointer then
    // turns the other methods into no-ops.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    SetPropW(m_window->get_hwnd(), L"no_round", reinterpret_cast<HANDLE>(1));
    group_pages::Bind(control(kBackground), this);
    group_pages::Bind(control(kBackground), sink);
    for (int id : kButtons) {
        group_pages::Bind(control(id), this);
        group_pages::Bind(control(id), sink);
    }
    show(false);
    return true;
}

// Controls are unbound first, because control finds them through m_window. The watch is detached
// before the window is destroyed, as this end is already handled here.
void screen_snap_page::destroy() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    for (int id : kButtons) {
        group_pages::Unbind(control(id), this);
        group_pages::Unbind(control(id), m_sink);
    }
    group_pages::Unbind(control(kBackground), this);
    group_pages::Unbind(control(kBackground), m_sink);
    m_watch.detach(window);
    m_window = nullptr;
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

icontrol* screen_snap_page::control(int id) const {
    icontrol* root = m_window ? m_window->get_root() : nullptr;
    if (root == nullptr) return nullptr;
    // The root is compared first, so its own id is found too.
    return root->get_id() == id ? root : root->find_child(id);
}

HWND screen_snap_page::get_hwnd() const { return m_window ? m_window->get_hwnd() : nullptr; }

void screen_snap_page::show(bool visible) {
    // SW_SHOWNA leaves the activation where it is.
    if (HWND hwnd = get_hwnd()) ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool screen_snap_page::is_visible() const {
    HWND hwnd = get_hwnd();
    // Windows also reports false while a parent window is hidden.
    return hwnd && IsWindowVisible(hwnd);
}

void screen_snap_page::move_to(int x, int y) {
    // Each move also restores the fixed size of 100 by 25 and raises the toolbar above its
    // siblings.
    if (HWND hwnd = get_hwnd()) SetWindowPos(hwnd, HWND_TOP, x, y, kWidth, kHeight, SWP_NOACTIVATE);
}
