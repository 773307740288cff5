// syswatch loaded by its file name, as its callers load it, and driven through the system event source.
#include <gtest/gtest.h>
#include <qsens.h>
#include <qwin32.h>
#include <windows.h>

#include <thread>
#include <utility>
#include <vector>

#include "syswatch/Fullscreen.h"
#include "syswatch/syswatch.h"
#include "tests/support/PrivateHome.h"

namespace {

using Subscribe = int (*)(int, SensEventCallback, void*);
using Unsubscribe = int (*)(int, SensEventCallback);

// The pointers are filled in by name at run time, so the tests reach the library without linking
// against it. A name the library does not export leaves its pointer null.
struct Exports {
  Subscribe subscribe = nullptr;
  Unsubscribe unsubscribe = nullptr;
  Subscribe inputSubscribe = nullptr;
  Unsubscribe inputUnsubscribe = nullptr;
  HRESULT (*registerServer)() = nullptr;
};

// F has to match the export's real signature, as nothing checks the cast. The step through void*
// keeps the compiler from objecting to a cast between unrelated function types.
template <class F>
F Take(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static local runs the lambda once, on the first call from whichever thread makes it. The
// private home is set up before LoadLibraryA, so the library's code already runs with it. The
// module is not freed here, which keeps the stored pointers valid for later tests.
const Exports& Syswatch() {
  static const Exports exports = [] {
    quillo::test::UsePrivateHome();
    HMODULE module = LoadLibraryA(SYSWATCH_LIBRARY);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return an Exports.
    EXPECT_NE(module, nullptr);
    Exports e;
    e.subscribe = Take<Subscribe>(module, "sens_simple_subscribe");
    e.unsubscribe = Take<Unsubscribe>(module, "sens_simple_unsubscribe");
    e.inputSubscribe = Take<Subscribe>(module, "sens_input_simple_subscribe");
    e.inputUnsubscribe = Take<Unsubscribe>(module, "sens_input_simple_unsubscribe");
    e.registerServer = Take<HRESULT (*)()>(module, "DllRegisterServer");
    return e;
  }();
  return exports;
}

// Event number and user pointer of each recorded call, in call order. SessionProc writes here too,
// with its window in place of the user pointer, so a test can compare the whole list at once.
std::vector<std::pair<int, void*>> g_calls;
// Tells which function ran, which g_calls cannot show.
std::vector<char> g_order;
std::function<void()> g_during;

void CALLBACK CallbackA(int event, void* user) {
  g_calls.emplace_back(event, user);
  g_order.push_back('A');
  // Runs after the recording above, so this call is in both lists even when the action
  // unsubscribes the callback.
  if (g_during) g_during();
}
void CALLBACK CallbackB(int event, void* user) {
  g_calls.emplace_back(event, user);
  g_order.push_back('B');
}

// Small numbers stand in for user pointers. They are compared and not dereferenced, and the cast
// to intptr_t widens the int to pointer size first.
void* Tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

// Registrations live in the loaded library and outlast a test object, so TearDown has to take out
// whatever a test, even one that stopped early, has left behind.
class SyswatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Syswatch().subscribe);
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already up on this thread. That case
    // needs its CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    g_calls.clear();
    g_order.clear();
    g_during = nullptr;
  }
  void TearDown() override {
    // The action captures locals of the finished test by reference, so it is dropped before
    // anything else can call it.
    g_during = nullptr;
    // Sweeps the event numbers 1 to 20 without knowing what the test registered. Unsubscribing a
    // pair that is not there returns 0 and changes nothing.
    for (int event = 1; event <= 20; ++event) {
      Syswatch().unsubscribe(event, CallbackA);
      Syswatch().unsubscribe(event, CallbackB);
    }
    // Kind 1 is the keyboard and kind 2 the mouse. Their registrations are separate from the
    // events above, although the numbers overlap.
    for (int kind = 1; kind <= 2; ++kind) {
      Syswatch().inputUnsubscribe(kind, CallbackA);
      Syswatch().inputUnsubscribe(kind, CallbackB);
    }
    // Comes last, so the unsubscribes above still run with COM up on this thread.
    CoUninitialize();
  }
  // Counts entries in the event source's store, not callbacks: two callbacks on one event still
  // give 1. The comparison adds 0 or 1 per entry.
  static int StoredCount(const wchar_t* name) {
    int n = 0;
    for (const auto& s : qsens::Subscriptions()) n += s.name == name;
    return n;
  }
};

// Must run before any test of this process has made the pump: the pump is process-wide and lives on.
TEST(SyswatchApartment, NoPumpWithoutCom) {
  // Starts at the success value, so the -1 below can only come from the call.
  int result = 0;
  // A new thread has not called CoInitialize, and that is what makes the subscribe fail. The join
  // makes sure result is written before it is read.
  std::thread([&] { result = Syswatch().subscribe(4, CallbackA, nullptr); }).join();
  EXPECT_EQ(result, -1);
}

TEST_F(SyswatchTest, RefusesBadArgumentsAndDuplicates) {
  const auto& sw = Syswatch();
  // The last four fields are the return values expected from the four exports. For number 21,
  // subscribe gives -1 but unsubscribe gives 0, while both input exports give -1. Number 3 lies
  // within the event range, so in that row it is the null callback that subscribe refuses.
  struct Case {
    int number;
    SensEventCallback callback;
    int subscribe, unsubscribe, inputSubscribe, inputUnsubscribe;
  } cases[] = {
      {0, CallbackA, -1, 0, -1, -1},
      {21, CallbackA, -1, 0, -1, -1},
      {99, CallbackA, -1, 0, -1, -1},
      {3, nullptr, -1, 0, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sw.subscribe(c.number, c.callback, nullptr), c.subscribe) << c.number;
    EXPECT_EQ(sw.unsubscribe(c.number, c.callback), c.unsubscribe) << c.number;
    EXPECT_EQ(sw.inputSubscribe(c.number, c.callback, nullptr), c.inputSubscribe) << c.number;
    EXPECT_EQ(sw.inputUnsubscribe(c.number, c.callback), c.inputUnsubscribe) << c.number;
  }
  EXPECT_EQ(sw.unsubscribe(5, CallbackA), 0);       // valid but never registered
  EXPECT_EQ(sw.inputUnsubscribe(2, CallbackA), 0);  // likewise

  ASSERT_EQ(sw.subscribe(6, CallbackA, Tag(1)), 0);
  EXPECT_EQ(sw.subscribe(6, CallbackA, Tag(2)), -1);  // once per event, whatever the user pointer
  qsens::Publish(qsens::SystemEvent::StartScreenSaver);
  // One entry with Tag(1) shows that the refused second try neither added a call nor replaced the
  // first user pointer.
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{6, Tag(1)}}));
}

TEST_F(SyswatchTest, FirstCallbackStoresTheSubscriptionAndTheLastRemovesIt) {
  const auto& sw = Syswatch();
  // B goes in before A, so when A has the lower address the call order checked below differs from
  // the order of registration.
  ASSERT_EQ(sw.subscribe(4, CallbackB, Tag(2)), 0);
  ASSERT_EQ(sw.subscribe(4, CallbackA, Tag(1)), 0);
  ASSERT_EQ(StoredCount(L"Subscribe DisplayLock"), 1);
  auto stored = qsens::Subscriptions();
  EXPECT_EQ(stored[0].id, L"{83156C36-4836-4ef9-9B99-0D89F2954F95}");
  EXPECT_EQ(stored[0].methodName, L"DisplayLock");
  EXPECT_EQ(stored[0].eventClassId, L"{D5978630-5B9F-11D1-8DD2-00AA004ABD5E}");

  // One stored subscription takes the event, and the library passes it on to both callbacks.
  EXPECT_EQ(qsens::Publish(qsens::SystemEvent::DisplayLock), 1);
  // Callbacks run in order of their addresses, which the linker decides, so the expected order is
  // worked out here. The addresses are compared as integers because < on unrelated function
  // pointers has no specified result.
  const bool aFirst = reinterpret_cast<uintptr_t>(&CallbackA) < reinterpret_cast<uintptr_t>(&CallbackB);
  EXPECT_EQ(g_order, aFirst ? std::vector<char>({'A', 'B'}) : std::vector<char>({'B', 'A'}));
  qsens::Publish(qsens::SystemEvent::DisplayUnlock);  // nobody listens
  EXPECT_EQ(g_calls.size(), 2u);

  ASSERT_EQ(sw.unsubscribe(4, CallbackA), 0);
  EXPECT_EQ(StoredCount(L"Subscribe DisplayLock"), 1);
  g_calls.clear();
  qsens::Publish(qsens::SystemEvent::DisplayLock);
  // With A gone, the shared subscription still serves B and its own user pointer.
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{4, Tag(2)}}));
  ASSERT_EQ(sw.unsubscribe(4, CallbackB), 0);
  EXPECT_EQ(StoredCount(L"Subscribe DisplayLock"), 0);
}

TEST_F(SyswatchTest, SessionLogonIsApartFromLogon) {
  const auto& sw = Syswatch();
  ASSERT_EQ(sw.subscribe(1, CallbackA, Tag(1)), 0);
  // The same function may be registered for several events, as a duplicate is judged per event.
  ASSERT_EQ(sw.subscribe(8, CallbackA, Tag(8)), 0);
  ASSERT_EQ(sw.subscribe(9, CallbackA, Tag(9)), 0);
  EXPECT_EQ(StoredCount(L"Subscribe Logon"), 1);
  EXPECT_EQ(StoredCount(L"Subscribe Logon2"), 1);
  // Logon2 is event 8, Logon 1 and Logoff2 9. They are published out of numeric order, so the
  // expected 8, 1, 9 follows the publishing.
  qsens::Publish(qsens::SystemEvent::Logon2);
  qsens::Publish(qsens::SystemEvent::Logon);
  qsens::Publish(qsens::SystemEvent::Logoff2);
  qsens::Publish(qsens::SystemEvent::Logoff);  // event 2 has no callback
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{8, Tag(8)}, {1, Tag(1)}, {9, Tag(9)}}));
}

TEST_F(SyswatchTest, FailedStoreOrRemoveLeavesTheTableAsItWas) {
  const auto& sw = Syswatch();
  // Affects one store: the same subscribe succeeds further down.
  qsens::FailNextStore();
  EXPECT_EQ(sw.subscribe(13, CallbackA, Tag(1)), -1);
  qsens::Publish(qsens::SystemEvent::ConnectionMade);
  EXPECT_TRUE(g_calls.empty());
  // Had the failed try left its entry in the table, this would be refused as a duplicate.
  ASSERT_EQ(sw.subscribe(13, CallbackA, Tag(1)), 0);  // the next try starts again

  qsens::FailNextRemove();
  // The callback stays registered when the stored subscription cannot be removed, so the caller
  // can simply try again, as done below.
  EXPECT_EQ(sw.unsubscribe(13, CallbackA), -1);
  qsens::Publish(qsens::SystemEvent::ConnectionMade);
  EXPECT_EQ(g_calls.size(), 1u);  // still registered
  EXPECT_EQ(sw.unsubscribe(13, CallbackA), 0);
  EXPECT_EQ(StoredCount(L"Subscribe ConnectionMade"), 0);
}

TEST_F(SyswatchTest, CallbacksMayUnsubscribeWhileCalled) {
  const auto& sw = Syswatch();
  ASSERT_EQ(sw.subscribe(18, CallbackA, Tag(1)), 0);
  ASSERT_EQ(sw.subscribe(18, CallbackB, Tag(2)), 0);
  const bool aFirst = reinterpret_cast<uintptr_t>(&CallbackA) < reinterpret_cast<uintptr_t>(&CallbackB);
  // A removes itself and B (and subscribes to another event) from inside its call.
  g_during = [&] {
    EXPECT_EQ(sw.unsubscribe(18, CallbackA), 0);
    // The last callback goes here, so the stored subscription is removed while its own event is
    // still being delivered.
    EXPECT_EQ(sw.unsubscribe(18, CallbackB), 0);
    EXPECT_EQ(sw.subscribe(20, CallbackB, Tag(20)), 0);
    g_during = nullptr;
  };
  // If A is first, it removes B before B's turn and the order is just A. If B is first, both run.
  qsens::Publish(qsens::SystemEvent::OnACPower);
  // B runs only if it came before A.
  EXPECT_EQ(g_order, aFirst ? std::vector<char>({'A'}) : std::vector<char>({'B', 'A'}));
  EXPECT_EQ(StoredCount(L"Subscribe OnACPower"), 0);
  g_calls.clear();
  qsens::Publish(qsens::SystemEvent::BatteryLow);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{20, Tag(20)}}));
}

// An older hook of someone else, which must still see every event.
int g_olderHookCalls = 0;
// Global because a hook procedure has no user argument through which to receive its handle.
HHOOK g_olderHook = nullptr;
LRESULT CALLBACK OlderHook(int code, WPARAM w, LPARAM l) {
  ++g_olderHookCalls;
  return CallNextHookEx(g_olderHook, code, w, l);
}

TEST_F(SyswatchTest, InputCallbacksRideOnLowLevelHooks) {
  const auto& sw = Syswatch();
  // Windows calls the newest hook first. Installed before the library's hook, this one sees a key
  // only if that hook passes it on.
  g_olderHook = SetWindowsHookExA(WH_KEYBOARD_LL, OlderHook, nullptr, 0);
  ASSERT_NE(g_olderHook, nullptr);
  g_olderHookCalls = 0;

  ASSERT_EQ(sw.inputSubscribe(1, CallbackA, Tag(1)), 0);
  ASSERT_EQ(sw.inputSubscribe(1, CallbackB, Tag(2)), 0);
  // Two and not three: both callbacks share one keyboard hook.
  EXPECT_EQ(qsens::HookCount(WH_KEYBOARD_LL), 2);  // ours and the older one
  ASSERT_EQ(sw.inputSubscribe(2, CallbackA, Tag(3)), 0);
  qsens::InjectKeyboard(WM_KEYDOWN, KBDLLHOOKSTRUCT{0x41, 0, 0, 0, 0});
  qsens::InjectKeyboard(WM_KEYUP, KBDLLHOOKSTRUCT{0x41, 0, 0, 0, 0});
  qsens::InjectMouse(WM_MOUSEMOVE, MSLLHOOKSTRUCT{{1, 2}, 0, 0, 0, 0});
  EXPECT_EQ(g_calls.size(), 5u);  // two per key event, one for the mouse
  EXPECT_EQ(g_calls.back(), std::make_pair(2, Tag(3)));
  EXPECT_EQ(g_olderHookCalls, 2);  // passed on, never swallowed

  ASSERT_EQ(sw.inputUnsubscribe(1, CallbackA), 0);
  ASSERT_EQ(sw.inputUnsubscribe(1, CallbackB), 0);
  // The library's hook went with its last callback, leaving the older one.
  EXPECT_EQ(qsens::HookCount(WH_KEYBOARD_LL), 1);

  // A failed unhook: the registration is gone, the hook stays and is reused by the next registration.
  qsens::FailNextUnhook();
  // Unlike a failed removal of a system event, this -1 comes with the callback already gone, as
  // the silent mouse move below shows.
  EXPECT_EQ(sw.inputUnsubscribe(2, CallbackA), -1);
  EXPECT_EQ(qsens::HookCount(WH_MOUSE_LL), 1);
  g_calls.clear();
  qsens::InjectMouse(WM_MOUSEMOVE, MSLLHOOKSTRUCT{{1, 2}, 0, 0, 0, 0});
  EXPECT_TRUE(g_calls.empty());
  ASSERT_EQ(sw.inputSubscribe(2, CallbackB, Tag(4)), 0);
  // Still one: a second hook would have made it 2 and could have doubled the call below.
  EXPECT_EQ(qsens::HookCount(WH_MOUSE_LL), 1);
  qsens::InjectMouse(WM_MOUSEMOVE, MSLLHOOKSTRUCT{{1, 2}, 0, 0, 0, 0});
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{2, Tag(4)}}));

  // The keyboard kind has no hook of the library left, so the subscribe has to install one and
  // meets the failure. The mouse kind would have reused its hook.
  qsens::FailNextHook();
  EXPECT_EQ(sw.inputSubscribe(1, CallbackA, nullptr), -1);
  UnhookWindowsHookEx(g_olderHook);
}

// The window system's input reaches the hooks from the first hook on; one installed while a button is held sees
// the moves and the release of that button, not a press.
std::vector<WPARAM> g_mouseMessages;
LRESULT CALLBACK MouseHook(int code, WPARAM w, LPARAM l) {
  g_mouseMessages.push_back(w);
  return CallNextHookEx(nullptr, code, w, l);
}

// An InputEvent gives the pointer position and the buttons held, and messages come from what
// changed since the last one. Going to (6,6) with the left button still held is a move, clearing
// buttons at the same point is a left release, and MK_RBUTTON is then a right press.
TEST(SensHooks, AHookInstalledWhileAButtonIsHeldSeesItsRelease) {
  qwin32::InputEvent e;
  e.point = POINT{5, 5};
  e.buttons = MK_LBUTTON;
  qwin32::SendInput(e);
  HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, MouseHook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  e.point = POINT{6, 6};
  qwin32::SendInput(e);
  e.buttons = 0;
  qwin32::SendInput(e);
  e.buttons = MK_RBUTTON;
  qwin32::SendInput(e);
  EXPECT_EQ(g_mouseMessages, (std::vector<WPARAM>{WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONDOWN}));
  // Lets go of the right button, so that no later test starts with it held.
  e.buttons = 0;
  qwin32::SendInput(e);
  UnhookWindowsHookEx(hook);
}

LRESULT CALLBACK SessionProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WTSSESSION_CHANGE) g_calls.emplace_back(static_cast<int>(wParam), hwnd);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(SyswatchTest, WindowSystemInputAndSessionEventsReachTheHooksAndWindows) {
  const auto& sw = Syswatch();
  ASSERT_EQ(sw.inputSubscribe(1, CallbackA, Tag(1)), 0);
  qwin32::InputEvent key;
  key.kind = qwin32::InputEvent::Kind::Key;
  key.virtualKey = 'A';
  key.scanCode = 0x1E;
  // Takes the window system's route instead of qsens::InjectKeyboard, and still ends in one call
  // of kind 1.
  qwin32::SendInput(key);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{1, Tag(1)}}));
  g_calls.clear();

  // The first member is cbSize, which RegisterClassExW checks; the remaining members become zero.
  WNDCLASSEXW wc = {sizeof wc};
  wc.lpfnWndProc = SessionProc;
  wc.lpszClassName = L"SyswatchSession";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, L"SyswatchSession", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HMODULE wts = LoadLibraryW(L"wtsapi32.dll");
  auto reg = reinterpret_cast<BOOL(WINAPI*)(HWND, DWORD)>(GetProcAddress(wts, "WTSRegisterSessionNotification"));
  ASSERT_NE(reg, nullptr);
  // Has to come before the publishing, since windows that have not registered are not told of
  // session changes.
  reg(w, NOTIFY_FOR_THIS_SESSION);
  qsens::Publish(qsens::SystemEvent::DisplayLock);
  qsens::Publish(qsens::SystemEvent::StartScreenSaver);
  // The session change waits in the queue, so SessionProc sees it when this loop dispatches it.
  // PeekMessageW returns at once on an empty queue, which ends the loop.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // The lock is the single entry: starting the screen saver is no session change, and the input
  // callback stays silent.
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{WTS_SESSION_LOCK, w}}));
  BOOL running = FALSE;
  SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_TRUE(running);
  // Ends the screen saver state begun above, so it does not carry over to later tests.
  qsens::Publish(qsens::SystemEvent::StopScreenSaver);
  DestroyWindow(w);
}

TEST_F(SyswatchTest, RegistersWithoutSafeForScriptingCategories) {
  ASSERT_EQ(Syswatch().registerServer(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"syswatch.SensPump.1", &clsid), S_OK);
  EXPECT_EQ(quillo::com::GuidToString(clsid), L"{E59FA7A1-FF17-40E6-9F10-9A8D9A0D7569}");
  ASSERT_EQ(CLSIDFromProgID(L"syswatch.SensPump", &clsid), S_OK);
  HKEY key = nullptr;
  // The open is expected to fail: without this key the class declares no categories at all.
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          L"CLSID\\{E59FA7A1-FF17-40E6-9F10-9A8D9A0D7569}\\Implemented Categories", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  // Registered, the pump is created through the registry and still works.
  ASSERT_EQ(Syswatch().subscribe(5, CallbackA, Tag(5)), 0);
  qsens::Publish(qsens::SystemEvent::DisplayUnlock);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, void*>>{{5, Tag(5)}}));
}

TEST(Fullscreen, RuleTable) {
  using syswatch::FullscreenFacts;
  const RECT work{0, 0, 1920, 1040};
  // Builds facts that give 1, so in a row expecting 0 the one changed fact is the cause.
  auto covering = [&] {
    FullscreenFacts f;
    f.foregroundExists = f.windowMonitorKnown = f.sameMonitor = f.monitorInfoRead = f.foregroundRectRead = true;
    f.workArea = work;
    f.foregroundStyle = WS_POPUP | WS_VISIBLE;
    f.foregroundRect = RECT{0, 0, 1920, 1080};
    return f;
  };
  // The rectangle may equal the work area or exceed it, but a right edge of 1919 against 1920 or a
  // top of 1 against 0 fails. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so WS_BORDER alone
  // is not a caption. A style of 0 gives 0 although it has no caption either.
  struct Case {
    const char* name;
    std::function<void(FullscreenFacts&)> change;
    int expected;
  } cases[] = {
      {"caption-less window over the work area", [](FullscreenFacts&) {}, 1},
      {"exactly the work area", [&](FullscreenFacts& f) { f.foregroundRect = work; }, 1},
      {"no foreground window", [](FullscreenFacts& f) { f.foregroundExists = false; }, 0},
      {"the window itself", [](FullscreenFacts& f) { f.foregroundIsWindow = true; }, 0},
      {"the desktop", [](FullscreenFacts& f) { f.foregroundIsDesktop = true; }, 0},
      {"another monitor", [](FullscreenFacts& f) { f.sameMonitor = false; }, 0},
      {"no monitor for the window", [](FullscreenFacts& f) { f.windowMonitorKnown = false; }, 0},
      {"monitor unreadable", [](FullscreenFacts& f) { f.monitorInfoRead = false; }, 0},
      {"maximised with caption", [](FullscreenFacts& f) { f.foregroundStyle = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE; }, 0},
      {"sizing border only", [](FullscreenFacts& f) { f.foregroundStyle = WS_POPUP | WS_THICKFRAME; }, 0},
      {"half a caption (border)", [](FullscreenFacts& f) { f.foregroundStyle = WS_POPUP | WS_BORDER; }, 1},
      {"no style", [](FullscreenFacts& f) { f.foregroundStyle = 0; }, 0},
      {"rectangle unreadable", [](FullscreenFacts& f) { f.foregroundRectRead = false; }, 0},
      {"one pixel short", [](FullscreenFacts& f) { f.foregroundRect.right = 1919; }, 0},
      {"starts inside", [](FullscreenFacts& f) { f.foregroundRect.top = 1; }, 0},
  };
  for (const auto& c : cases) {
    // Fresh facts for every row, so changes do not add up.
    FullscreenFacts f = covering();
    c.change(f);
    EXPECT_EQ(syswatch::fullscreen_rule(f), c.expected) << c.name;
  }
}

}  // namespace
