#include "Factory.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Common.h"

namespace quilloui {
namespace {

std::atomic<DWORD> g_uiThread{0};
std::once_flag g_once;
Factory* g_factory = nullptr;

}  // namespace

Factory* TheFactory() {
    std::call_once(g_once, [] {
        g_uiThread = GetCurrentThreadId();
        g_factory = new Factory;  // never released: callers keep its address for the process's life
    });
    return g_factory;
}

bool OnUiThread(const char* operation) {
    const DWORD owner = g_uiThread.load();
    if (owner == 0 || owner == GetCurrentThreadId()) return true;
    Log(std::string("refused from another thread: ") + operation);
    return false;
}

ns_quillo_ui::icontrol* Factory::create_control(ns_quillo_ui::icontrol* parent, const char* kind, const char* name) {
    if (!OnUiThread("ifactory::create_control") || !parent || !kind) return nullptr;
    auto* container = static_cast<Control*>(parent);
    if (!container->window_->Alive()) return nullptr;
    const KindInfo* info = FindKind(kind);
    if (!info) {
        Log(std::string("create_control: unknown kind ") + kind);
        return nullptr;
    }
    ControlDesc desc;
    desc.kind = kind;
    desc.name = name ? name : "";
    return BuildControl(container->window_, container, desc);
}

Control* Factory::BuildControl(Window* window, Control* parent, const ControlDesc& desc) {
    auto control = std::make_unique<Control>(window, parent, FindKind(desc.kind), desc.name, desc.id);
    Control* made = parent ? parent->AddChild(std::move(control)) : nullptr;
    if (!parent) {
        window->root_ = std::move(control);
        made = window->root_.get();
    }
    made->Apply(desc);
    for (const auto& child : desc.children) BuildControl(window, made, child);
    made->PlaceHosted();
    return made;
}

void Factory::destroy_window(ns_quillo_ui::iwindow* window, int) {
    if (!OnUiThread("ifactory::destroy_window")) return;
    // The pointer may be stale: it is only compared until it is found among the live windows.
    for (const auto& w : windows_)
        if (static_cast<ns_quillo_ui::iwindow*>(w.get()) == window && w->Alive()) return w->RequestDestroy();
}

int Factory::get_window_count() {
    if (!OnUiThread("ifactory::get_window_count")) return 0;
    return static_cast<int>(std::count_if(windows_.begin(), windows_.end(), [](const auto& w) { return w->Alive(); }));
}

bool Factory::IsLive(const Window* window) const {
    return window && std::any_of(windows_.begin(), windows_.end(),
                                 [window](const auto& w) { return w.get() == window && w->Alive(); });
}

void Factory::Release(Window* window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    std::unique_ptr<Window> gone = std::move(*it);
    windows_.erase(it);
}

ns_quillo_ui::iwindow* Factory::create_window(const wchar_t* layout, HWND host, HWND owner) {
    if (!OnUiThread("ibuilder::create_window") || !layout) return nullptr;
    const std::string path = ResolvePath(resources_.get_folder(), layout);
    auto desc = ParseLayoutFile(path, resources_.get_folder());
    if (!desc) return nullptr;
    auto window = std::make_unique<Window>(this, layout);
    Window* w = window.get();
    windows_.push_back(std::move(window));
    if (!w->Build(*desc, host, owner)) {
        Log("create_window: cannot make the window of " + path);
        Release(w);
        return nullptr;
    }
    if (createHook) createHook(layout, w);
    return IsLive(w) ? w : nullptr;
}

ns_quillo_ui::icontrol* Factory::create_panel(const wchar_t* layout, ns_quillo_ui::icontrol* container) {
    if (!OnUiThread("ibuilder::create_panel") || !layout || !container) return nullptr;
    auto* parent = static_cast<Control*>(container);
    if (!parent->window_->Alive()) return nullptr;
    auto desc = ParseLayoutFile(ResolvePath(resources_.get_folder(), layout), resources_.get_folder());
    if (!desc) return nullptr;
    return BuildControl(parent->window_, parent, desc->root);
}

int Factory::pre_translate(MSG* message) {
    if (!message || !OnUiThread("ifactory::pre_translate")) return 0;
    if (message->message != WM_KEYDOWN) return 0;
    Window* w = Window::FromHwnd(message->hwnd);
    if (!w || !w->Alive()) return 0;
    Window::Entry entry(w);
    Control* focus = w->Focus();
    switch (message->wParam) {
    case VK_TAB:
        return w->MoveFocus(GetKeyState(VK_SHIFT) < 0) ? 1 : 0;
    case VK_RETURN: {
        if (focus && (focus->IsMultiLineEdit() || focus->get_kind() == ns_quillo_ui::kind_button)) return 0;
        Control* target = w->DefaultControl();
        if (!target || !target->is_enabled() || !target->ShownInWindow()) return 0;
        w->Dispatch(ns_quillo_ui::kEventCommand, static_cast<WPARAM>(target->get_id()), 0, target);
        return 1;
    }
    case VK_ESCAPE: {
        HWND hwnd = w->get_hwnd();
        if (!hwnd || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return 0;
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace quilloui

ns_quillo_ui::ifactory* get_factory(HINSTANCE) { return quilloui::TheFactory(); }

namespace qquilloui {

void SetCreateHook(WindowHook hook) { quilloui::TheFactory()->createHook = std::move(hook); }
void SetModalHook(WindowHook hook) { quilloui::TheFactory()->modalHook = std::move(hook); }
void SetEventObserver(EventObserver observer) { quilloui::TheFactory()->observer = std::move(observer); }

}  // namespace qquilloui
