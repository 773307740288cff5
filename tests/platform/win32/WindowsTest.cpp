/*
 * Checks the window, message, timer, message box and window class calls by making them and
 * asserting their results. The first tests create windows through Make, whose class is registered
 * on first use and whose procedure LoggingProc writes into the Log that t_log points at, so a test
 * sets t_log before creating windows and clears it before its Log goes out of scope. Tests with a
 * message loop pump the queue of the thread that created the window. The class tests register
 * procedures that answer different numbers, so the number AnswerOf returns tells which
 * registration a lookup chose.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <qwin32.h>
#include <qwin32ansi.h>
#include <windows.h>

namespace {

struct Log {
    std::vector<std::pair<HWND, UINT>> messages;
    std::vector<WPARAM> userValues;
};
// Null turns recording off. A window's procedure runs on the thread that created it, so a Log is
// touched by one thread and needs no lock, even when messages come from another.
thread_local Log* t_log = nullptr;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (t_log) {
        if (message == WM_CREATE || message == WM_DESTROY || message == WM_NCDESTROY) t_log->messages.emplace_back(hwnd, message);
        if (message >= WM_USER && message < WM_APP) t_log->userValues.push_back(wParam);
    }
    // Answering with the running thread's id lets a sender on another thread prove where the
    // procedure ran.
    if (message == WM_APP) return static_cast<LRESULT>(GetCurrentThreadId());
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* TestClass() {
    // The static initializer registers once per process; a second registration under this name
    // would fail.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = LoggingProc;
        // Room for two pointer-sized slots, addressed by byte offset: 0 and sizeof(LONG_PTR).
        wc.cbWndExtra = 2 * sizeof(LONG_PTR);
        wc.lpszClassName = L"WindowsTestClass";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"WindowsTestClass";
}

// The style decides what parent means: with WS_CHILD it is the parent, with WS_POPUP it becomes
// the owner. No default style includes WS_VISIBLE, so the windows stay hidden.
HWND Make(HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW, const wchar_t* title = L"") {
    return CreateWindowExW(0, TestClass(), title, style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

// Holds the procedure that Subclass replaced; every message except WM_GETTEXTLENGTH is forwarded
// through it.
WNDPROC g_previous = nullptr;
LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXTLENGTH) return 99;
    return CallWindowProcW(g_previous, hwnd, message, wParam, lParam);
}

}  // namespace

TEST(Windows, RecordTextPropertiesAndSlots) {
    HWND w = Make(nullptr, WS_OVERLAPPEDWINDOW, L"标题");
    ASSERT_TRUE(IsWindow(w));
    // Eight units hold seven characters and the terminator, which is why the 14-character title
    // below comes back as "a longe" with length 7.
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(w, text, 8), 2);
    EXPECT_STREQ(text, L"标题");
    EXPECT_TRUE(SetWindowTextW(w, L"a longer title"));
    EXPECT_EQ(GetWindowTextW(w, text, 8), 7);  // truncated to the buffer
    EXPECT_STREQ(text, L"a longe");
    char ansi[16];
    SetWindowTextA(w, "\xD6\xD0\xCE\xC4");
    // The A call counts bytes, not characters: two double-byte characters give 4, while the W call
    // further down gives 2 for the same title.
    EXPECT_EQ(GetWindowTextA(w, ansi, 16), 4);
    EXPECT_STREQ(ansi, "\xD6\xD0\xCE\xC4");

    int value = 0;
    // Property names ignore case: the value is stored under Key, found as KEY and removed as key.
    // Removal hands back the stored pointer.
    EXPECT_TRUE(SetPropW(w, L"Key", &value));
    EXPECT_EQ(GetPropW(w, L"KEY"), &value);
    EXPECT_EQ(RemovePropW(w, L"key"), &value);
    EXPECT_EQ(GetPropW(w, L"Key"), nullptr);

    SetWindowLongPtrW(w, GWLP_USERDATA, 1234);
    // A non-negative index is a byte offset into the class's extra window bytes, while
    // GWLP_USERDATA is a negative index with its own storage, so neither write disturbs the other.
    SetWindowLongPtrW(w, sizeof(LONG_PTR), 5678);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    EXPECT_EQ(GetWindowLongPtrW(w, sizeof(LONG_PTR)), 5678);

    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    EXPECT_EQ(g_previous, LoggingProc);
    EXPECT_EQ(GetWindowTextLengthW(w), 99);  // answered by the subclass
    EXPECT_EQ(GetWindowTextW(w, text, 8), 2);  // passed on to the class procedure
    DestroyWindow(w);
}

TEST(Windows, ParentsOwnersAndDestructionOrder) {
    Log log;
    t_log = &log;
    HWND top = Make();
    HWND child = Make(top, WS_CHILD);
    HWND grandchild = Make(child, WS_CHILD);
    HWND owned = Make(top, WS_POPUP);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetAncestor(owned, GA_PARENT), nullptr);  // owned, not a child
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);

    // Drops the WM_CREATE entries so that the log holds only the teardown.
    log.messages.clear();
    EXPECT_TRUE(DestroyWindow(top));
    for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
    // WM_DESTROY reaches a window before the ones below it; WM_NCDESTROY after them.
    auto position = [&](HWND h, UINT m) {
        // The index of the first match serves as a time stamp: smaller means earlier.
        for (size_t i = 0; i < log.messages.size(); ++i)
            if (log.messages[i] == std::make_pair(h, m)) return static_cast<int>(i);
        return -1;
    };
    // Leaving the owned window aside, the order is WM_DESTROY for top, child, grandchild, then
    // WM_NCDESTROY for grandchild, child, top.
    EXPECT_LT(position(top, WM_DESTROY), position(child, WM_DESTROY));
    EXPECT_LT(position(child, WM_DESTROY), position(grandchild, WM_DESTROY));
    EXPECT_LT(position(grandchild, WM_NCDESTROY), position(child, WM_NCDESTROY));
    EXPECT_LT(position(child, WM_NCDESTROY), position(top, WM_NCDESTROY));
    // Only the arrival is required here; where the owned window falls among the others is left
    // open.
    EXPECT_GE(position(owned, WM_NCDESTROY), 0);
    // A new window never gets a destroyed window's handle.
    HWND next = Make();
    EXPECT_NE(next, top);
    DestroyWindow(next);
    t_log = nullptr;
}

TEST(Windows, MessagesPostedFromAnotherThreadArriveInOrder) {
    Log log;
    t_log = &log;
    HWND w = Make();
    constexpr int kCount = 200;
    std::thread poster([w] {
        for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessageW(w, WM_USER + 1, static_cast<WPARAM>(i), 0));
        // Posted last, so it is taken after all 200 values. DefWindowProcW answers WM_CLOSE by
        // destroying the window, which ends the loop below.
        PostMessageW(w, WM_CLOSE, 0, 0);
    });
    // The loop tests IsWindow first because, once the window is gone, GetMessageW would block on
    // an empty queue.
    MSG msg;
    while (IsWindow(w) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    poster.join();
    ASSERT_EQ(log.userValues.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(log.userValues[static_cast<size_t>(i)], static_cast<WPARAM>(i));
    t_log = nullptr;
}

TEST(Windows, SendMessageFromAnotherThreadRunsOnTheOwner) {
    HWND w = Make();
    LRESULT answer = 0;
    std::thread sender([&] {
        // Blocks until the owner has run the procedure, which happens while the owner waits inside
        // GetMessageW; without the loop below both threads would hang.
        answer = SendMessageW(w, WM_APP, 0, 0);
        PostMessageW(w, WM_CLOSE, 0, 0);
    });
    MSG msg;
    while (IsWindow(w) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // The join also makes the write to answer visible to this thread before it is read.
    sender.join();
    EXPECT_EQ(answer, static_cast<LRESULT>(GetCurrentThreadId()));
    EXPECT_EQ(SendMessageW(w, WM_APP, 0, 0), 0);  // destroyed
}

namespace {
std::vector<UINT_PTR> g_threadTimerFires;
void CALLBACK OnThreadTimer(HWND, UINT, UINT_PTR id, DWORD) { g_threadTimerFires.push_back(id); }
}  // namespace

TEST(Windows, ThreadAndWindowTimersFireOnTheMessageLoop) {
    HWND w = Make();
    ASSERT_EQ(SetTimer(w, 7, 15, nullptr), 7u);
    // Without a window the id passed in is ignored and a new one is returned, the only handle for
    // matching and killing this timer.
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, OnThreadTimer);
    ASSERT_NE(threadTimer, 0u);
    // Nothing is lost by clearing this late: the callback runs from DispatchMessageW, and no
    // message has been dispatched yet.
    g_threadTimerFires.clear();
    int windowTicks = 0;
    MSG msg;
    // Three ticks need roughly 45 ms; the limit turns a timer that fires too rarely into a failed
    // expectation.
    const ULONGLONG deadline = GetTickCount64() + 3000;
    while ((windowTicks < 3 || g_threadTimerFires.size() < 3) && GetTickCount64() < deadline &&
           GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The window timer has no callback, so it is counted here from the message; the thread
        // timer is counted by OnThreadTimer during dispatch.
        if (msg.message == WM_TIMER && msg.hwnd == w && msg.wParam == 7) ++windowTicks;
        DispatchMessageW(&msg);
    }
    EXPECT_GE(windowTicks, 3);
    ASSERT_GE(g_threadTimerFires.size(), 3u);
    EXPECT_EQ(g_threadTimerFires.front(), threadTimer);
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_FALSE(KillTimer(w, 7));
    // Longer than both periods, 15 and 10 ms, so a timer that survived KillTimer would be due by
    // now.
    Sleep(30);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(w);
}

TEST(Windows, QuitEndsTheLoopAndThreadMessagesHaveNoWindow) {
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 1, 2);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(msg.hwnd, nullptr);
    // GetMessageW returns 0 for WM_QUIT yet still fills msg, with the exit code in wParam.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    // The quit is delivered once, leaving the queue empty for later tests on this thread.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(Windows, MessageBoxWithoutUiAnswersTheDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    // MB_DEFBUTTONn picks the nth button in the box's order, the first if absent: the third of
    // Yes, No, Cancel gives IDCANCEL.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxW(nullptr, L"正文", L"标题", c.type), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[标题] 正文\n");
    }
    std::wstring seen;
    qwin32::SetMessageBoxHandler([&](HWND, const std::wstring& text, const std::wstring&, UINT) {
        seen = text;
        return IDNO;
    });
    // IDNO proves the handler answered, since MB_YESNO alone gives IDYES above. The text reaches
    // the handler already converted to wide characters.
    EXPECT_EQ(MessageBoxA(nullptr, "\xD6\xD0", "c", MB_YESNO), IDNO);
    EXPECT_EQ(seen, L"中");
    // The handler refers to the local seen, so it must be removed before the test returns.
    qwin32::SetMessageBoxHandler(nullptr);
}

namespace {

// The three answers are nonzero so that 0 can mean no window was created. Other messages must
// reach DefWindowProcW, or creation itself would be refused.
LRESULT CALLBACK AnswerOne(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_APP + 1 ? 1 : DefWindowProcW(hwnd, message, wParam, lParam);
}
LRESULT CALLBACK AnswerTwo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_APP + 1 ? 2 : DefWindowProcW(hwnd, message, wParam, lParam);
}
LRESULT CALLBACK AnswerThree(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_APP + 1 ? 3 : DefWindowProcW(hwnd, message, wParam, lParam);
}

ATOM RegisterIn(HINSTANCE instance, const wchar_t* name, WNDPROC proc, UINT style = 0) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

// What a window of this class name created for the instance answers, or 0 when none is created.
LRESULT AnswerOf(const wchar_t* name, HINSTANCE instance) {
    HWND w = CreateWindowExW(0, name, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (!w) return 0;
    const LRESULT answer = SendMessageW(w, WM_APP + 1, 0, 0);
    // A window left alive would make a later UnregisterClassW fail.
    DestroyWindow(w);
    return answer;
}

// Made-up module handles used purely as lookup keys, Instance(2) being 0x2000. Each test takes its
// own numbers, which keeps their classes apart.
HINSTANCE Instance(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n * 0x1000); }

}  // namespace

// Two modules may each register a class of one name, and each one's windows run its own procedure; a class
// without instance is found from any, a global class before it.
TEST(WindowClasses, KeyedByNameAndInstance) {
    const HINSTANCE a = Instance(1), b = Instance(2), c = Instance(3);
    const ATOM first = RegisterIn(a, L"SharedName", AnswerOne);
    // The different spelling is deliberate: looking up "SharedName" for b must find this class,
    // since class names ignore case.
    const ATOM second = RegisterIn(b, L"sharedname", AnswerTwo);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    SetLastError(0);
    EXPECT_EQ(RegisterIn(a, L"SharedName", AnswerThree), 0);  // the same instance twice
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    EXPECT_EQ(AnswerOf(L"SharedName", a), 1);
    EXPECT_EQ(AnswerOf(L"SharedName", b), 2);
    EXPECT_EQ(AnswerOf(L"SharedName", c), 0);        // neither module's class is seen from a third
    EXPECT_EQ(AnswerOf(L"SharedName", nullptr), 0);  // nor from the program
    // The atom belongs to b's class and selects it even though a is passed, where the name would
    // have given 1.
    EXPECT_EQ(AnswerOf(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(second)), a), 2);  // an atom names one

    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetClassInfoExW(b, L"SharedName", &info));
    EXPECT_EQ(info.lpfnWndProc, &AnswerTwo);
    EXPECT_FALSE(GetClassInfoExW(c, L"SharedName", &info));

    // Instance-less classes are found from every instance, after the instance's own and the global ones.
    ASSERT_NE(RegisterIn(nullptr, L"SharedName", AnswerThree), 0);
    // The same lookup gave 0 before the instance-less class existed; a still gets its own class.
    EXPECT_EQ(AnswerOf(L"SharedName", c), 3);
    EXPECT_EQ(AnswerOf(L"SharedName", nullptr), 3);
    EXPECT_EQ(AnswerOf(L"SharedName", a), 1);
    ASSERT_TRUE(GetClassInfoExW(nullptr, L"SharedName", &info));
    EXPECT_EQ(info.lpfnWndProc, &AnswerThree);
    ASSERT_NE(RegisterIn(c, L"GlobalName", AnswerOne, CS_GLOBALCLASS), 0);
    ASSERT_NE(RegisterIn(nullptr, L"GlobalName", AnswerThree), 0);
    // Instance a has no class of this name, so the global one from c wins over the instance-less
    // one, which would answer 3.
    EXPECT_EQ(AnswerOf(L"GlobalName", a), 1);

    // Unregistering takes the instance's own class only, and not while it has windows.
    HWND live = CreateWindowExW(0, L"SharedName", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, b, nullptr);
    ASSERT_TRUE(live);
    EXPECT_FALSE(UnregisterClassW(L"SharedName", b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // A lookup from c finds the instance-less class, but unregistering does not fall back to it.
    EXPECT_FALSE(UnregisterClassW(L"SharedName", c));
    EXPECT_TRUE(UnregisterClassW(L"SharedName", a));
    EXPECT_EQ(AnswerOf(L"SharedName", a), 3);
    // The open window keeps b's procedure while the classes around it change.
    EXPECT_EQ(SendMessageW(live, WM_APP + 1, 0, 0), 2);
    DestroyWindow(live);
    EXPECT_TRUE(UnregisterClassW(L"SharedName", b));
    EXPECT_EQ(AnswerOf(L"SharedName", b), 3);
    EXPECT_TRUE(UnregisterClassW(L"SharedName", nullptr));
    EXPECT_EQ(AnswerOf(L"SharedName", b), 0);
    EXPECT_TRUE(UnregisterClassW(L"GlobalName", c));
    EXPECT_TRUE(UnregisterClassW(L"GlobalName", nullptr));
}

TEST(WindowClasses, RegisterClassExAConvertsItsNames) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = AnswerTwo;
    wc.hInstance = Instance(4);
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // \xE0 escape.
    wc.lpszClassName = "\xC0\xE0" "Class";  // "类Class" in the ANSI code page
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(AnswerOf(L"类Class", Instance(4)), 2);
    EXPECT_TRUE(UnregisterClassA("\xC0\xE0" "Class", Instance(4)));
}

// The A forms change the class of every window of it, as the W forms do; a dead window answers 0.
TEST(WindowClasses, ClassStyleThroughTheAForms) {
    ASSERT_NE(RegisterIn(Instance(5), L"StyledClass", AnswerOne, CS_HREDRAW), 0);
    HWND first = CreateWindowExW(0, L"StyledClass", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, Instance(5), nullptr);
    HWND second = CreateWindowExW(0, L"StyledClass", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, Instance(5), nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(GetClassLongA(first, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW));
    // The call returns the style before the change; the new one is then read through the second
    // window, as it belongs to the class.
    EXPECT_EQ(SetClassLongA(first, GCL_STYLE, GetClassLongA(first, GCL_STYLE) | CS_DBLCLKS),
              static_cast<DWORD>(CS_HREDRAW));
    EXPECT_EQ(GetClassLongA(second, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(GetClassLongW(second, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_DBLCLKS));
    DestroyWindow(first);
    DestroyWindow(second);
    SetLastError(0);
    EXPECT_EQ(GetClassLongA(first, GCL_STYLE), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Succeeds only because both windows are already destroyed.
    EXPECT_TRUE(UnregisterClassW(L"StyledClass", Instance(5)));
}
