// Low-level keyboard and mouse hooks over an input source that tests (or a desktop backend) drive.
#include <qsens.h>
#include <qwin32.h>

#include <algorithm>
#include <mutex>

namespace {

struct Hook {
  HHOOK handle;
  int type;
  HOOKPROC proc;
};

struct Hooks {
  std::mutex mutex;
  uintptr_t nextHandle = 0x48000;  // handles are never reused
  std::vector<Hook> chain;         // newest first
  int failHook = 0;
  int failUnhook = 0;
  bool observing = false;  // the input observer is installed
};

Hooks& TheHooks() {
  static Hooks* hooks = new Hooks;
  return *hooks;
}

// The first hook of `type` after `after` in the chain (after == null: the newest).
HOOKPROC NextProc(int type, HHOOK after, HHOOK* handle) {
  auto& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  auto it = hooks.chain.begin();
  if (after) {
    it = std::find_if(hooks.chain.begin(), hooks.chain.end(), [&](const Hook& h) { return h.handle == after; });
    if (it == hooks.chain.end()) return nullptr;
    ++it;
  }
  for (; it != hooks.chain.end(); ++it) {
    if (it->type == type) {
      *handle = it->handle;
      return it->proc;
    }
  }
  return nullptr;
}

int TypeOf(HHOOK hhk) {
  auto& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  for (const Hook& h : hooks.chain) {
    if (h.handle == hhk) return h.type;
  }
  return 0;
}

LRESULT Inject(int type, WPARAM message, LPARAM data) {
  HHOOK handle = nullptr;
  // The hook procedure runs without our lock held: it may install or remove hooks.
  if (HOOKPROC proc = NextProc(type, nullptr, &handle)) return proc(HC_ACTION, message, data);
  return 0;
}

// Input given to the window system passes the hooks first; a hook answering nonzero drops it.
bool ObserveInput(const qwin32::InputEvent& e) {
  const DWORD time = GetTickCount();
  if (e.kind == qwin32::InputEvent::Kind::Key) {
    const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0 || (e.virtualKey == VK_MENU && e.down);
    KBDLLHOOKSTRUCT k{e.virtualKey, e.scanCode, (e.extended ? 0x01u : 0u) | (alt ? 0x20u : 0u) | (e.down ? 0u : 0x80u),
                      time, 0};
    const WPARAM message = alt ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
    return Inject(WH_KEYBOARD_LL, message, reinterpret_cast<LPARAM>(&k)) != 0;
  }
  if (e.kind == qwin32::InputEvent::Kind::Text) return false;
  MSLLHOOKSTRUCT m{e.point, 0, 0, time, 0};
  if (e.kind == qwin32::InputEvent::Kind::Wheel) {
    m.mouseData = static_cast<DWORD>(e.wheelDelta) << 16;
    return Inject(WH_MOUSE_LL, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&m)) != 0;
  }
  // The buttons held before this event, as the window system last took them (a dropped event changes nothing
  // there either), so that a hook installed while a button is down sees its release, not a press.
  BYTE keys[256];
  GetKeyboardState(keys);
  const UINT buttons = ((keys[VK_LBUTTON] & 0x80) ? MK_LBUTTON : 0) | ((keys[VK_RBUTTON] & 0x80) ? MK_RBUTTON : 0) |
                       ((keys[VK_MBUTTON] & 0x80) ? MK_MBUTTON : 0);
  const UINT changed = (buttons ^ e.buttons) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
  WPARAM message = WM_MOUSEMOVE;
  if (changed & MK_LBUTTON) message = (e.buttons & MK_LBUTTON) ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  else if (changed & MK_RBUTTON) message = (e.buttons & MK_RBUTTON) ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  else if (changed & MK_MBUTTON) message = (e.buttons & MK_MBUTTON) ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  return Inject(WH_MOUSE_LL, message, reinterpret_cast<LPARAM>(&m)) != 0;
}

HHOOK Install(int idHook, HOOKPROC proc, DWORD threadId) {
  if ((idHook != WH_KEYBOARD_LL && idHook != WH_MOUSE_LL) || !proc || threadId != 0) return nullptr;
  auto& hooks = TheHooks();
  HHOOK handle;
  bool first;
  {
    std::lock_guard lock(hooks.mutex);
    if (hooks.failHook > 0) {
      --hooks.failHook;
      return nullptr;
    }
    first = !hooks.observing;
    hooks.observing = true;
    handle = reinterpret_cast<HHOOK>(hooks.nextHandle += 4);
    hooks.chain.insert(hooks.chain.begin(), Hook{handle, idHook, proc});
  }
  // The window system's input passes the hooks from the first one on.
  if (first) qwin32::SetInputObserver(ObserveInput);
  return handle;
}

}  // namespace

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  return Install(idHook, lpfn, dwThreadId);
}

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  return Install(idHook, lpfn, dwThreadId);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  if (hooks.failUnhook > 0) {
    --hooks.failUnhook;
    return FALSE;
  }
  auto it = std::find_if(hooks.chain.begin(), hooks.chain.end(), [&](const Hook& h) { return h.handle == hhk; });
  if (it == hooks.chain.end()) return FALSE;
  hooks.chain.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  int type = TypeOf(hhk);
  if (!type) return 0;
  HHOOK next = nullptr;
  HOOKPROC proc = NextProc(type, hhk, &next);
  return proc ? proc(nCode, wParam, lParam) : 0;
}

namespace qsens {

void FailNextHook(int count) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().failHook = count;
}

void FailNextUnhook(int count) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().failUnhook = count;
}

void InjectKeyboard(WPARAM message, const KBDLLHOOKSTRUCT& data) {
  KBDLLHOOKSTRUCT copy = data;
  Inject(WH_KEYBOARD_LL, message, reinterpret_cast<LPARAM>(&copy));
}

void InjectMouse(WPARAM message, const MSLLHOOKSTRUCT& data) {
  MSLLHOOKSTRUCT copy = data;
  Inject(WH_MOUSE_LL, message, reinterpret_cast<LPARAM>(&copy));
}

int HookCount(int idHook) {
  auto& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  return static_cast<int>(std::count_if(hooks.chain.begin(), hooks.chain.end(),
                                        [&](const Hook& h) { return h.type == idHook; }));
}

}  // namespace qsens
