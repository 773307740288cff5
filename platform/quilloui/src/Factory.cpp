/*
 * Creates and tracks the library's windows, builds control trees from parsed layouts, handles
 * dialog keys and matches drag data to tree nodes. One process-wide factory does this, and the
 * thread that first asks for it becomes the UI thread, which the guarded entry points check
 * through OnUiThread. Layout files and popups go through Window::Build, while panels and single
 * controls are added to an existing parent by BuildControl. The factory owns windows in windows_,
 * but refers to controls through serial numbers, so a late lookup of a forgotten control yields
 * null.
 */
#include "Factory.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <cstring>

#include <openssl/rand.h>

#include "Common.h"
#include "Drawer.h"
#include "Items.h"
#include "List.h"
#include "Tree.h"

namespace quilloui {
namespace {

std::atomic<DWORD> g_uiThread{0};
std::once_flag g_once;
Factory* g_factory = nullptr;

}  // namespace

Factory* TheFactory() {
    std::call_once(g_once, [] {
        // The thread id is stored before the constructor runs, so thread checks already hold while
        // the factory is being made.
        g_uiThread = GetCurrentThreadId();
        g_factory = new Factory;  // never released: callers keep its address for the process's life
    });
    return g_factory;
}

bool OnUiThread(const char* operation) {
    const DWORD owner = g_uiThread.load();
    // An owner of 0 means no factory exists yet, and then any thread passes.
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

// Builds a control and, recursively, its children. Without a parent the control becomes the
// window's root. It is attached before Apply and before its children are made, since each child
// needs its parent in place.
Control* Factory::BuildControl(Window* window, Control* parent, const ControlDesc& desc) {
    auto control = MakeControl(window, parent, FindKind(desc.kind), desc.name, desc.id);
    Control* made = parent ? parent->AddChild(std::move(control)) : nullptr;
    if (!parent) {
        window->root_ = std::move(control);
        made = window->root_.get();
    }
    made->Apply(desc);
    if (auto* list = dynamic_cast<List*>(made)) list->AddLayoutColumns(desc.columns);
    if (auto* drawer = dynamic_cast<Drawer*>(made)) {
        // A drawer's sections come in order; its child controls are their bodies, one each.
        for (size_t i = 0; i < desc.children.size(); ++i) {
            Control* body = BuildControl(window, made, desc.children[i]);
            if (i < desc.sections.size()) drawer->AdoptSection(body, desc.sections[i].text.c_str());
        }
        // Sections beyond the number of children get empty panels. With three sections and two
        // children, the first two adopt the children and the third goes through add_section.
        for (size_t i = desc.children.size(); i < desc.sections.size(); ++i)
            drawer->add_section(desc.sections[i].text.c_str());
        drawer->relayout();
        made->PlaceHosted();
        return made;
    }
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

// Compares addresses only and reads nothing through the argument, so a pointer to a destroyed
// window can be passed.
bool Factory::IsLive(const Window* window) const {
    return window && std::any_of(windows_.begin(), windows_.end(),
                                 [window](const auto& w) { return w.get() == window && w->Alive(); });
}

void Factory::Release(Window* window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    // The window is moved out and its entry erased first, so its destructor runs at the end of the
    // function, when windows_ no longer holds it.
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
    // The window joins the list before Build, so IsLive can find it while it is being built. A
    // failed build takes it out again through Release.
    windows_.push_back(std::move(window));
    if (!w->Build(*desc, host, owner)) {
        Log("create_window: cannot make the window of " + path);
        Release(w);
        return nullptr;
    }
    if (createHook) createHook(layout, w);
    // The hook may have destroyed the window, so w is looked up again before it is returned.
    return IsLive(w) ? w : nullptr;
}

// Only the root control of the layout is used, and it is added as a child of the container.
ns_quillo_ui::icontrol* Factory::create_panel(const wchar_t* layout, ns_quillo_ui::icontrol* container) {
    if (!OnUiThread("ibuilder::create_panel") || !layout || !container) return nullptr;
    auto* parent = static_cast<Control*>(container);
    if (!parent->window_->Alive()) return nullptr;
    auto desc = ParseLayoutFile(ResolvePath(resources_.get_folder(), layout), resources_.get_folder());
    if (!desc) return nullptr;
    return BuildControl(parent->window_, parent, desc->root);
}

// Returns 1 when the key has been dealt with and 0 when the caller should go on with normal
// translation. Only key-down messages for live windows are considered.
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
        // A multi-line edit needs Enter for a new line and a focused button handles it itself, so
        // the default control is not triggered.
        if (focus && (focus->IsMultiLineEdit() || focus->get_kind() == ns_quillo_ui::kind_button)) return 0;
        Control* target = w->DefaultControl();
        if (!target || !target->is_enabled() || !target->ShownInWindow()) return 0;
        w->Dispatch(ns_quillo_ui::kEventCommand, static_cast<WPARAM>(target->get_id()), 0, target);
        return 1;
    }
    case VK_ESCAPE: {
        HWND hwnd = w->get_hwnd();
        // In a popup, Escape hides it through its owner and closes no window.
        if (w->popupOwner_) {
            w->popupOwner_->HidePopup();
            return 1;
        }
        if (!hwnd || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return 0;
        // Posting lets this call finish before the close is handled. Child windows were turned
        // away above, so Escape does not close a window embedded in another.
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 1;
    }
    default:
        return 0;
    }
}

// Serials count up and are not reused, so an old one cannot name a newer control. The map holds
// plain pointers, so ForgetControl must be called before a control dies.
uint64_t Factory::RegisterControl(Control* control) {
    const uint64_t serial = nextSerial_++;
    controls_.emplace(serial, control);
    return serial;
}

void Factory::ForgetControl(uint64_t serial) { controls_.erase(serial); }

Control* Factory::FindControl(uint64_t serial) const {
    const auto it = controls_.find(serial);
    return it == controls_.end() ? nullptr : it->second;
}

Window* Factory::CreatePopup(Control* owner, int width, int height) {
    LayoutDesc desc;
    desc.width = width;
    desc.height = height;
    desc.root.kind = "panel";
    desc.root.name = "container";
    desc.root.anchor = 15;
    desc.root.rect = RECT{0, 0, width, height};
    auto window = std::make_unique<Window>(this, owner->window_->get_layout() + L"#popup");
    Window* w = window.get();
    windows_.push_back(std::move(window));
    // The popup is owned by the top-level window around the owner control, because Windows ties
    // ownership to top-level windows.
    HWND top = owner->window_->get_hwnd() ? GetAncestor(owner->window_->get_hwnd(), GA_ROOT) : nullptr;
    if (!w->Build(desc, nullptr, top)) {
        Release(w);
        return nullptr;
    }
    w->popupOwner_ = owner;
    w->background_ = RGB(255, 255, 255);
    return w;
}

void Factory::StartDrag(Control* tree, uintptr_t node) {
    // The token is random so that data from another drag source cannot name a drag by guessing a counter.
    uint64_t token = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&token), sizeof token) != 1) token = nextDrag_ * 0x9E3779B97F4A7C15ull;
    ++nextDrag_;
    // The tree is stored by serial, not by pointer, because it may be gone by the time of the
    // drop. Only the latest 16 drags are kept, so a seventeenth makes the first token
    // unresolvable.
    drags_.push_back(Drag{token, tree->Serial(), node});
    while (drags_.size() > 16) drags_.pop_front();
    std::string bytes(sizeof token, '\0');
    std::memcpy(bytes.data(), &token, sizeof token);
    if (dragStarter) dragStarter(ns_quillo_ui::kTreeDragFormat, bytes);
}

bool Factory::resolve_drag(const void* data, size_t size, ns_quillo_ui::icontrol** tree, HTREEITEM* node) {
    // The outputs are cleared before any check, so each failure leaves them null.
    if (tree) *tree = nullptr;
    if (node) *node = nullptr;
    uint64_t token = 0;
    if (!OnUiThread("ifactory::resolve_drag") || !data || size != sizeof token) return false;
    std::memcpy(&token, data, sizeof token);
    for (const Drag& drag : drags_) {
        if (drag.token != token) continue;
        // A forgotten serial gives null here, as does a control that is not a tree. The window
        // must also be live and the node must still have a handle. The entry stays in the list, so
        // the same data can be resolved repeatedly, as during hover and then on drop.
        auto* t = dynamic_cast<Tree*>(FindControl(drag.tree));
        if (!t || !IsLive(static_cast<Window*>(t->get_window()))) return false;
        const HTREEITEM handle = t->HandleOf(drag.node);
        if (!handle) return false;
        if (tree) *tree = t;
        if (node) *node = handle;
        return true;
    }
    return false;
}

}  // namespace quilloui

// The instance handle is ignored, and all callers share one factory.
ns_quillo_ui::ifactory* get_factory(HINSTANCE) { return quilloui::TheFactory(); }

namespace qquilloui {

// Each setter replaces the earlier hook. Calling one before get_factory creates the factory, which
// makes the calling thread the UI thread.
void SetCreateHook(WindowHook hook) { quilloui::TheFactory()->createHook = std::move(hook); }
void SetModalHook(WindowHook hook) { quilloui::TheFactory()->modalHook = std::move(hook); }
void SetEventObserver(EventObserver observer) { quilloui::TheFactory()->observer = std::move(observer); }
void SetDragStarter(DragStarter starter) { quilloui::TheFactory()->dragStarter = std::move(starter); }

}  // namespace qquilloui
