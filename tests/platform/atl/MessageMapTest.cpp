// Message maps: which entry takes a message (entry order, bHandled FALSE going on down the map and then to the super
// procedure, ALT maps, chains to a base, a member and an ALT map, command and notify ids and codes, reflected forms
// and their defaults), each recorded as lines with the answer the sender gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <atlwin.h>
#include <richedit.h>

namespace {

// Messages are sent to a window whose handlers and superclassed procedure append a line to one
// shared vector, and the tests compare those lines and the returned LRESULT with a table. A
// message the map leaves alone continues to the recording procedure, which makes falling through
// visible too. The vector is cleared before each check, since the handlers only append. The
// recording class has to be registered and named in the mapped class's info before the first
// window is created. A separate test covers styles, the refusal of a second window and the shared
// window class.
std::vector<std::string> g_lines;

std::string Hex(UINT value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The class the mapped window superclasses: it records what reaches it and answers 77.
LRESULT CALLBACK RecordingSuper(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Lower messages, such as those of window creation, WM_COMMAND and WM_NOTIFY, go to the
    // default processing unrecorded. The reflected OCM_ messages lie above WM_USER, so one that
    // slipped past the map would leave a line and answer 77.
    if (message >= WM_USER) {
        g_lines.push_back("super " + Hex(message));
        return 77;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* RecordingClass() {
    // The static initialiser registers the class on the first call only; registering the same name
    // again would fail.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RecordingSuper;
        wc.lpszClassName = L"QatlRecordingSuper";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"QatlRecordingSuper";
}

// The first map is reached by a plain chain and the numbered one only by a chain that names it, so
// WM_USER + 11 passes through the first without being taken.
class ChainBase : public CMessageMap {
public:
    BEGIN_MSG_MAP(ChainBase)
        MESSAGE_HANDLER(WM_USER + 10, OnBase)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_USER + 11, OnBaseAlt)
    END_MSG_MAP()

    LRESULT OnBase(UINT, WPARAM, LPARAM, BOOL&) { return Note("base", 10); }
    LRESULT OnBaseAlt(UINT, WPARAM, LPARAM, BOOL&) { return Note("base alt 1", 11); }
    // Records and answers in one expression. It is static so that ChainMember, which does not
    // derive from this class, can use it as well.
    static LRESULT Note(const std::string& line, LRESULT result) {
        g_lines.push_back(line);
        return result;
    }
};

class ChainMember : public CMessageMap {
public:
    BEGIN_MSG_MAP(ChainMember)
        MESSAGE_HANDLER(WM_USER + 12, OnMember)
    END_MSG_MAP()
    LRESULT OnMember(UINT, WPARAM, LPARAM, BOOL&) { return ChainBase::Note("member", 12); }
};

// Entries are tried from top to bottom, so specific command and notify entries stand before the id
// entries and those before the code entries. The chains come next, and the default reflection
// handler is last because it would otherwise answer reflected messages before a chained map saw
// them.
class Mapped : public CWindowImpl<Mapped, CWindow, CNullTraits>, public ChainBase {
public:
    // The original class is null here; the test fills it in before the first Create.
    DECLARE_WND_SUPERCLASS(L"QatlMapped", nullptr)

    BEGIN_MSG_MAP(Mapped)
        MESSAGE_HANDLER(WM_USER + 1, OnFirst)
        MESSAGE_HANDLER(WM_USER + 2, OnPass)
        MESSAGE_HANDLER(WM_USER + 2, OnSecond)
        MESSAGE_HANDLER(WM_USER + 3, OnPass)
        MESSAGE_RANGE_HANDLER(WM_USER + 20, WM_USER + 29, OnRange)
        COMMAND_HANDLER(7, 1, OnCommand)
        COMMAND_ID_HANDLER(8, OnCommandId)
        COMMAND_CODE_HANDLER(5, OnCommandCode)
        NOTIFY_HANDLER(9, 100, OnNotify)
        NOTIFY_ID_HANDLER(10, OnNotifyId)
        NOTIFY_CODE_HANDLER(101, OnNotifyCode)
        REFLECTED_COMMAND_CODE_HANDLER(EN_CHANGE, OnReflectedCommand)
        REFLECTED_NOTIFY_CODE_HANDLER(EN_SELCHANGE, OnReflectedNotify)
        CHAIN_MSG_MAP(ChainBase)
        CHAIN_MSG_MAP_MEMBER(member)
        CHAIN_MSG_MAP_ALT(ChainBase, 1)
        DEFAULT_REFLECTION_HANDLER()
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_USER + 1, OnAlt)
    END_MSG_MAP()

    LRESULT OnFirst(UINT, WPARAM, LPARAM, BOOL&) { return Note("first", 1); }
    // The -1 must never reach the sender: with handled set to FALSE the search goes on, and a
    // later entry or the super procedure gives the answer.
    LRESULT OnPass(UINT message, WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return Note("pass " + Hex(message), -1);
    }
    // Runs straight after OnPass for the same message, so a flag left at FALSE by that handler
    // would show here.
    LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL& handled) {
        EXPECT_TRUE(handled);  // every handler starts with bHandled TRUE
        return Note("second", 2);
    }
    LRESULT OnRange(UINT message, WPARAM, LPARAM, BOOL&) { return Note("range " + Hex(message), 3); }
    LRESULT OnCommand(WORD code, WORD id, HWND, BOOL&) { return Command("command", code, id); }
    LRESULT OnCommandId(WORD code, WORD id, HWND, BOOL&) { return Command("command id", code, id); }
    LRESULT OnCommandCode(WORD code, WORD id, HWND, BOOL&) { return Command("command code", code, id); }
    LRESULT OnNotify(int id, LPNMHDR header, BOOL&) { return Notify("notify", id, header); }
    LRESULT OnNotifyId(int id, LPNMHDR header, BOOL&) { return Notify("notify id", id, header); }
    LRESULT OnNotifyCode(int id, LPNMHDR header, BOOL&) { return Notify("notify code", id, header); }
    LRESULT OnReflectedCommand(WORD code, WORD id, HWND, BOOL&) { return Command("reflected command", code, id); }
    LRESULT OnReflectedNotify(int id, LPNMHDR header, BOOL&) { return Notify("reflected notify", id, header); }
    LRESULT OnAlt(UINT, WPARAM, LPARAM, BOOL&) { return Note("alt 2", 20); }

    // Handlers receive the code before the id, but the line puts the id first: MAKEWPARAM(8, 3) is
    // recorded as "command id 8 3".
    static LRESULT Command(const std::string& name, WORD code, WORD id) {
        return Note(name + " " + std::to_string(id) + " " + std::to_string(code), 4);
    }
    static LRESULT Notify(const std::string& name, int id, LPNMHDR header) {
        return Note(name + " " + std::to_string(id) + " " + std::to_string(header->code), 5);
    }

    ChainMember member;
};

struct MapCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    int notifyId;  // >= 0: lParam is an NMHDR with this id and lParam as its code
    LPARAM lParam;
    std::vector<std::string> lines;
    LRESULT answer;
};

TEST(MessageMap, EntriesTakeMessagesInOrderAndFallThroughToTheSuperProcedure) {
    // The class info is shared by all Mapped objects and is used when the class is registered at
    // the first Create, so setting the name later would be too late.
    Mapped::GetWndClassInfo().m_lpszOrigName = RecordingClass();
    Mapped window;
    ASSERT_TRUE(window.Create(HWND_MESSAGE));
    // MAKEWPARAM(8, 5) matches both the id entry for 8 and the code entry for 5, and the earlier
    // one wins. Notify 9 with code 101 misses the exact entry for 9 and 100 and the id entry for
    // 10, then lands on the code entry. The EN_UPDATE case expects no line and 0, which proves
    // that the default reflection handler stopped it before the super procedure.
    const MapCase cases[] = {
        {"first entry", WM_USER + 1, 0, -1, 0, {"first"}, 1},
        {"bHandled FALSE goes on down the map", WM_USER + 2, 0, -1, 0, {"pass 0x0402", "second"}, 2},
        {"bHandled FALSE reaches the super procedure", WM_USER + 3, 0, -1, 0, {"pass 0x0403", "super 0x0403"}, 77},
        {"no entry", WM_USER + 4, 0, -1, 0, {"super 0x0404"}, 77},
        {"range", WM_USER + 25, 0, -1, 0, {"range 0x0419"}, 3},
        {"command id and code", WM_COMMAND, MAKEWPARAM(7, 1), -1, 0, {"command 7 1"}, 4},
        {"command id", WM_COMMAND, MAKEWPARAM(8, 3), -1, 0, {"command id 8 3"}, 4},
        {"command code", WM_COMMAND, MAKEWPARAM(6, 5), -1, 0, {"command code 6 5"}, 4},
        {"id entry before code entry", WM_COMMAND, MAKEWPARAM(8, 5), -1, 0, {"command id 8 5"}, 4},
        {"command nobody takes", WM_COMMAND, MAKEWPARAM(6, 6), -1, 0, {}, 0},
        {"notify id and code", WM_NOTIFY, 9, 9, 100, {"notify 9 100"}, 5},
        {"notify id", WM_NOTIFY, 10, 10, 100, {"notify id 10 100"}, 5},
        {"notify code", WM_NOTIFY, 9, 9, 101, {"notify code 9 101"}, 5},
        {"reflected command", OCM_COMMAND, MAKEWPARAM(3, EN_CHANGE), -1, 0, {"reflected command 3 768"}, 4},
        {"reflected command default", OCM_COMMAND, MAKEWPARAM(3, EN_UPDATE), -1, 0, {}, 0},
        {"reflected notify", OCM_NOTIFY, 3, 3, EN_SELCHANGE, {"reflected notify 3 1794"}, 5},
        {"chain to a base", WM_USER + 10, 0, -1, 0, {"base"}, 10},
        {"chain to a member", WM_USER + 12, 0, -1, 0, {"member"}, 12},
        {"chain to an ALT map", WM_USER + 11, 0, -1, 0, {"base alt 1"}, 11},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        // SendMessage returns only after the handlers have run, so a header on the stack lives
        // long enough. Cases with notifyId -1 do not pass it on.
        NMHDR header = {window, static_cast<UINT_PTR>(c.notifyId), static_cast<UINT>(c.lParam)};
        const LPARAM lParam = c.notifyId >= 0 ? reinterpret_cast<LPARAM>(&header) : c.lParam;
        EXPECT_EQ(window.SendMessage(c.message, c.wParam, lParam), c.answer);
        EXPECT_EQ(g_lines, c.lines);
    }
    // A posted message reaches the map through DispatchMessage.
    g_lines.clear();
    // The sender of a posted message gets no handler result, so only the recorded line can be
    // compared.
    ASSERT_TRUE(window.PostMessage(WM_USER + 1));
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(g_lines, std::vector<std::string>({"first"}));
    // An ALT map answers only when asked for by number.
    g_lines.clear();
    LRESULT result = 0;
    // Calling the map directly bypasses the window procedure, so an unmatched message gives FALSE
    // instead of a line from the super procedure. Map 2 has no chains, which is why WM_USER + 10
    // is refused although the main map would take it.
    EXPECT_TRUE(window.ProcessWindowMessage(window, WM_USER + 1, 0, 0, result, 2));
    EXPECT_EQ(result, 20);
    EXPECT_FALSE(window.ProcessWindowMessage(window, WM_USER + 10, 0, 0, result, 2));
    EXPECT_FALSE(window.ProcessWindowMessage(window, WM_USER + 1, 0, 0, result, 7));
    EXPECT_EQ(g_lines, std::vector<std::string>({"alt 2"}));
    window.DestroyWindow();
}

// Traits give the style when Create is given 0, and a second Create on an object with a window fails.
class Traited : public CWindowImpl<Traited, CWindow, CWinTraits<WS_POPUP | WS_DISABLED, WS_EX_TOOLWINDOW>> {
public:
    BEGIN_MSG_MAP(Traited)
    END_MSG_MAP()
};

TEST(MessageMap, CreateTakesTheTraitsStylesAndRefusesASecondWindow) {
    Traited window;
    RECT r = {10, 20, 110, 70};
    ASSERT_TRUE(window.Create(nullptr, r, L"traited"));
    // Comparing the masked value with both bits demands that both are set; a test for nonzero
    // would pass with one.
    EXPECT_EQ(window.GetStyle() & (WS_POPUP | WS_DISABLED), static_cast<DWORD>(WS_POPUP | WS_DISABLED));
    EXPECT_TRUE(window.GetExStyle() & WS_EX_TOOLWINDOW);
    CRect rect;
    window.GetWindowRect(rect);
    EXPECT_EQ(rect, CRect(10, 20, 110, 70));
    HWND first = window;
    // The refused call must also leave the object attached to its first window, which the next
    // check confirms.
    EXPECT_EQ(window.Create(nullptr, r, L"again"), nullptr);
    EXPECT_EQ(window.m_hWnd, first);
    Traited other;
    ASSERT_TRUE(other.Create(nullptr, r, L"explicit", WS_POPUP | WS_VISIBLE));
    // A nonzero style replaces the one from the traits instead of being combined with it, so
    // WS_DISABLED is absent.
    EXPECT_FALSE(other.GetStyle() & WS_DISABLED);
    // Both share one class, registered once.
    wchar_t a[64], b[64];
    GetClassNameW(window, a, 64);
    GetClassNameW(other, b, 64);
    EXPECT_STREQ(a, b);
    // Traited declares no class name, so one is generated with this prefix; rfind from position 0
    // can match only at the start.
    EXPECT_EQ(std::wstring(a).rfind(L"ATL:", 0), 0u);
    other.DestroyWindow();
    window.DestroyWindow();
}

}  // namespace
