// Lifetime of window objects: OnFinalMessage once, after the outermost message of a window that destroys itself deep
// in its own handlers; objects deleted under their live windows (the super procedure answers, nothing reads freed
// memory); the HWND a handler gets when m_hWnd was cleared; stacked subclasses removed in either order; bound
// procedure values that fault when called directly and pass on to the super procedure once released.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <atlwin.h>
#include <qwin32.h>
#include <qwin32bind.h>

namespace {

std::vector<std::string> g_lines;

// A plain window class whose procedure records what reaches it and answers 5 to WM_USER.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        g_lines.push_back("plain");
        return 5;
    }
    if (message == WM_DESTROY) g_lines.push_back("plain WM_DESTROY");
    if (message == WM_NCDESTROY) g_lines.push_back("plain WM_NCDESTROY");
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakePlain(HWND parent = nullptr) {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PlainProc;
        wc.lpszClassName = L"QatlPlain";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"QatlPlain", L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 50, 50, parent, nullptr, nullptr,
                           nullptr);
}

// Destroys its window three SendMessage levels deep and deletes itself in OnFinalMessage.
class SelfDestroying : public CWindowImpl<SelfDestroying, CWindow, CNullTraits> {
public:
    BEGIN_MSG_MAP(SelfDestroying)
        MESSAGE_HANDLER(WM_USER, OnLevel)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    LRESULT OnLevel(UINT, WPARAM level, LPARAM, BOOL&) {
        g_lines.push_back("enter " + std::to_string(level));
        if (level < 3) SendMessage(WM_USER, level + 1);
        else DestroyWindow();
        // Still ours: the object lives until the outermost message returns.
        g_lines.push_back("leave " + std::to_string(level) + (m_hWnd ? " bound" : " unbound"));
        return static_cast<LRESULT>(level);
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
        g_lines.push_back("destroy");
        handled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND hwnd) override {
        g_lines.push_back(std::string("final ") + (::IsWindow(hwnd) ? "window alive" : "window gone"));
        delete this;
    }
};

TEST(Lifetime, OnFinalMessageRunsOnceAfterTheOutermostMessageOfASelfDestroyingWindow) {
    g_lines.clear();
    auto* object = new SelfDestroying;
    HWND hwnd = object->Create(HWND_MESSAGE);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 1, 0), 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_lines, std::vector<std::string>({"enter 1", "enter 2", "enter 3", "destroy", "leave 3 unbound",
                                                 "leave 2 unbound", "leave 1 unbound", "final window gone"}));
}

// Subclasses a window and records what it sees, passing everything on.
class Watcher : public CWindowImpl<Watcher> {
public:
    explicit Watcher(std::string name) : name_(std::move(name)) {}
    BEGIN_MSG_MAP(Watcher)
        MESSAGE_HANDLER(WM_USER, OnUser)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()
    LRESULT OnUser(UINT, WPARAM, LPARAM, BOOL& handled) {
        g_lines.push_back(name_);
        handled = FALSE;
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
        // The HWND this message is for, also when the owner cleared m_hWnd before destroying the window.
        const MSG* current = GetCurrentMessage();
        g_lines.push_back(name_ + " WM_DESTROY " + (current && ::IsWindow(current->hwnd) ? "live" : "none"));
        handled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND) override { ++finals; }
    int finals = 0;

private:
    std::string name_;
};

// A raw subclass as a skinned scroll bar or a menu manager installs one (one per window).
struct RawSubclass {
    static inline std::map<HWND, RawSubclass*> installed;
    std::string name;
    HWND hwnd = nullptr;
    WNDPROC previous = nullptr;

    void Install(HWND window) {
        hwnd = window;
        installed[window] = this;
        previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }
    void Remove() {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        installed.erase(hwnd);
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto it = installed.find(hwnd);
        if (it == installed.end()) return DefWindowProcW(hwnd, message, wParam, lParam);
        RawSubclass* self = it->second;
        if (message == WM_USER) g_lines.push_back(self->name);
        const WNDPROC previous = self->previous;
        if (message == WM_NCDESTROY) installed.erase(it);
        return CallWindowProcW(previous, hwnd, message, wParam, lParam);
    }
};

TEST(Lifetime, AnObjectDeletedUnderItsLiveWindowPutsTheSuperProcedureBack) {
    HWND hwnd = MakePlain();
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    auto* watcher = new Watcher("watcher");
    ASSERT_TRUE(watcher->SubclassWindow(hwnd));
    const auto bound = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    EXPECT_TRUE(qwin32::IsBoundProcedure(bound));
    EXPECT_EQ(watcher->GetWindowProc(), bound);
    g_lines.clear();
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 5);
    delete watcher;
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), original);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 5);
    // A caller that kept the bound value reaches the super procedure, never the deleted object.
    EXPECT_EQ(CallWindowProcW(bound, hwnd, WM_USER, 0, 0), 5);
    EXPECT_EQ(g_lines, std::vector<std::string>({"watcher", "plain", "plain", "plain"}));
    DestroyWindow(hwnd);
}

TEST(Lifetime, ChildObjectsThatDieBeforeTheirWindowsLeaveThemToTheirOwnProcedures) {
    // A bar and its buttons as members of a page that destroys its window after its members are gone.
    HWND page = MakePlain();
    HWND bar = MakePlain(page);
    HWND button = MakePlain(bar);
    RawSubclass skin{"skin"};
    {
        Watcher barObject("bar"), buttonObject("button");
        ASSERT_TRUE(barObject.SubclassWindow(bar));
        ASSERT_TRUE(buttonObject.SubclassWindow(button));
        skin.Install(bar);  // another procedure over the bar's: its handle is released to the super procedure
        g_lines.clear();
        SendMessageW(bar, WM_USER, 0, 0);
        EXPECT_EQ(g_lines, std::vector<std::string>({"skin", "bar", "plain"}));
    }
    g_lines.clear();
    DestroyWindow(page);
    EXPECT_EQ(g_lines, std::vector<std::string>({"plain WM_DESTROY", "plain WM_DESTROY", "plain WM_DESTROY",
                                                 "plain WM_NCDESTROY", "plain WM_NCDESTROY", "plain WM_NCDESTROY"}));
}

TEST(Lifetime, HandlersGetTheWindowTheyAreCalledForWhenTheOwnerClearedTheHandle) {
    HWND hwnd = MakePlain();
    Watcher watcher("w");
    ASSERT_TRUE(watcher.SubclassWindow(hwnd));
    // The owner forgets the handle first, then destroys the window.
    HWND kept = watcher.m_hWnd;
    watcher.m_hWnd = nullptr;
    g_lines.clear();
    DestroyWindow(kept);
    // The default processing of the last messages still ran: the super procedure saw them.
    EXPECT_EQ(g_lines, std::vector<std::string>({"w WM_DESTROY live", "plain WM_DESTROY", "plain WM_NCDESTROY"}));
    EXPECT_EQ(watcher.finals, 1);
}

TEST(Lifetime, StackedSubclassesPassEveryMessageInOrderAndComeOffInEitherOrder) {
    for (const bool atlFirst : {true, false}) {
        SCOPED_TRACE(atlFirst ? "the ATL object removed first" : "the raw subclass removed first");
        HWND hwnd = MakePlain();
        const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        Watcher editor("editor");
        ASSERT_TRUE(editor.SubclassWindow(hwnd));
        RawSubclass skin{"skin"};
        skin.Install(hwnd);
        Watcher menu("menu manager");
        ASSERT_TRUE(menu.SubclassWindow(hwnd));
        g_lines.clear();
        EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 5);
        EXPECT_EQ(g_lines, std::vector<std::string>({"menu manager", "skin", "editor", "plain"}));
        // The editor sits below the others: it may not take itself out.
        EXPECT_EQ(editor.UnsubclassWindow(), nullptr);
        EXPECT_EQ(menu.UnsubclassWindow(), hwnd);
        if (atlFirst) {
            // Forced out from under the skin, the editor's procedure passes calls on to the window's own.
            EXPECT_EQ(editor.UnsubclassWindow(TRUE), hwnd);
            g_lines.clear();
            SendMessageW(hwnd, WM_USER, 0, 0);
            EXPECT_EQ(g_lines, std::vector<std::string>({"skin", "plain"}));
            skin.Remove();
        } else {
            skin.Remove();
            g_lines.clear();
            SendMessageW(hwnd, WM_USER, 0, 0);
            EXPECT_EQ(g_lines, std::vector<std::string>({"editor", "plain"}));
            EXPECT_EQ(editor.UnsubclassWindow(), hwnd);
        }
        // Taken out last, the editor put the window's own procedure back; taken out first, its released value stays
        // in the chain and passes calls on.
        const auto now = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        if (atlFirst) {
            EXPECT_TRUE(qwin32::IsBoundProcedure(now));
        }
        else EXPECT_EQ(now, original);
        g_lines.clear();
        SendMessageW(hwnd, WM_USER, 0, 0);
        EXPECT_EQ(g_lines, std::vector<std::string>({"plain"}));
        EXPECT_EQ(editor.finals + menu.finals, 0);
        DestroyWindow(hwnd);
    }
}

TEST(Lifetime, ABoundProcedureFaultsWhenCalledDirectly) {
    static int calls = 0;
    auto call = [](void*, HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; };
    WNDPROC bound = qwin32::BindProcedure(call, nullptr, &PlainProc);
    ASSERT_TRUE(bound);
    EXPECT_TRUE(qwin32::IsBoundProcedure(bound));
    EXPECT_FALSE(qwin32::IsBoundProcedure(&PlainProc));
    EXPECT_NE(qwin32::BindProcedure(call, nullptr, nullptr), bound);  // never reused
    EXPECT_EQ(CallWindowProcW(bound, nullptr, WM_USER + 5, 0, 0), 1);
    qwin32::ReleaseProcedure(bound);
    g_lines.clear();
    EXPECT_EQ(CallWindowProcW(bound, nullptr, WM_USER, 0, 0), 5);
    EXPECT_EQ(calls, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(bound(nullptr, WM_USER, 0, 0), "");
}

}  // namespace

namespace {
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }
}  // namespace

// Two modules register a class of one name: each one's windows run its own procedure, and unloading one takes its
// class while the other's windows still answer.
TEST(Lifetime, EachModuleKeepsItsOwnClassOfOneNameUntilItUnloads) {
    HMODULE first = LoadLibraryA(ATL_CLASS_MODULE_1);
    HMODULE second = LoadLibraryA(ATL_CLASS_MODULE_2);
    ASSERT_TRUE(first && second);
    using Create = HWND (*)();
    auto createFirst = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(first, "CreateNumberWindow")));
    auto createSecond = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(second, "CreateNumberWindow")));
    ASSERT_TRUE(createFirst && createSecond);
    HWND a = createFirst();
    HWND b = createSecond();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(SendMessageW(a, WM_APP + 1, 0, 0), 1);
    EXPECT_EQ(SendMessageW(b, WM_APP + 1, 0, 0), 2);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetClassInfoExW(first, L"MyOleControl", &info));
    EXPECT_FALSE(GetClassInfoExW(nullptr, L"MyOleControl", &info));

    DestroyWindow(a);
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(Wide(ATL_CLASS_MODULE_1).c_str()), nullptr) << "the module stays loaded";
    EXPECT_FALSE(GetClassInfoExW(first, L"MyOleControl", &info));
    EXPECT_EQ(SendMessageW(b, WM_APP + 1, 0, 0), 2);
    HWND c = createSecond();
    ASSERT_TRUE(c);
    EXPECT_EQ(SendMessageW(c, WM_APP + 1, 0, 0), 2);
    DestroyWindow(b);
    DestroyWindow(c);
    EXPECT_TRUE(FreeLibrary(second));
}
