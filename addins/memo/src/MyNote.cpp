/*
 * Runs the sticky note: a note window, its right-click menu and a colour dialog, each showing its
 * own movie. The movies talk to the controller through commands and named calls, which read and
 * write the settings, open or close windows and send the note's text to a conversation. Closing
 * usually goes through a posted kCloseMessage, so the movie's call returns before its window is
 * destroyed. The note's own window handlers are bound only when its movie reports loadCompleted.
 * Stop saves the position, closes the windows and is also run by the destructor.
 */
#include "MyNote.h"

#include <filesystem>

#include "NoteScenes.h"
#include "NoteText.h"

namespace memo {

namespace {

constexpr UINT kCloseMessage = 1025;  // WM_USER + 1: the windows' "close" message
constexpr int kNoteWidth = 196;
constexpr int kNoteHeight = 200;
constexpr int kMenuWidth = 147;
constexpr int kMenuHeight = 160;
constexpr int kColorWidth = 260;
constexpr int kColorHeight = 200;
constexpr int kDragStrip = 10;      // the note's top rows drag it
constexpr int kColorTitle = 30;     // the colour dialog's title bar drags it
// PtInRect leaves out the right and bottom edges, so the box covers x 234 to 249 and y 8 to 19.
constexpr RECT kColorClose{234, 8, 250, 20};
constexpr UINT kTopFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;

// The rectangle starts as zeros, so a failed query gives an empty area and not random numbers.
RECT WorkArea() {
    RECT work{0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Asks for the length first and then converts into a string of that size; empty text returns early
// because the conversion call rejects a zero length.
std::wstring WideOfUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

HRESULT Load(IShockwaveFlash* control, const std::string& path) {
    if (!control) return E_FAIL;
    CComBSTR url(addins::WideOfAnsi(path).c_str());
    return control->LoadMovie(0, url);
}

}  // namespace

// The error hook holds this controller's address, so the destructor has to take it out again.
CMyNote::CMyNote() : AddinController(Settings::PerUser) {
    SetFlashAddinHooks({[this](const std::string& text) { ShowError(text); }, &RegisterMemoScenes});
}

// Stop comes first: the windows close while the hooks are still in place, and only then are the
// hooks cleared.
CMyNote::~CMyNote() {
    Stop();
    SetFlashAddinHooks({});
}

void CMyNote::ShowError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK); }

std::string CMyNote::MoviePath(const char* name) const {
    return addins::Ansi((std::filesystem::path(addins::WideOfAnsi(moduleFolder)) / name).wstring());
}

std::string CMyNote::ReadSetting(const std::string& key, const std::string& defaultValue) const {
    return addins::ReadProfileString(configPath, "setting", key, defaultValue);
}

void CMyNote::WriteSetting(const std::string& key, const std::string& value) const {
    addins::WriteProfileString(configPath, "setting", key, value);
}

bool CMyNote::CreateNote() {
    const RECT work = WorkArea();
    // The default centres the note at 61.8 percent of the width and half of the height; 98 and 100
    // are half its size. With a work area of 1920 by 1040 it opens at x 1088 and y 420.
    const int x = addins::ReadProfileInt(configPath, "position", "x", static_cast<int>(work.right * 0.618 - 98));
    const int y = addins::ReadProfileInt(configPath, "position", "y", work.bottom / 2 - 100);
    // The member is set before CreatePopup and must go back to null on failure, because Stop takes
    // a non-null note for a living window.
    note = new OpacityFlashWnd;
    if (!note->CreatePopup(x, y, x + kNoteWidth, y + kNoteHeight)) {
        delete note;
        note = nullptr;
        ShowError("create flashh window failed.");
        return false;
    }
    showMode = ReadSetting("showMode", "0");
    if (showMode == "1") SetWindowPos(note->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kTopFlags);
    Load(note->GetControl(), MoviePath("memo.swf"));
    note->fsCommandHandler = [this](const std::string& command, const std::string& arguments) {
        NoteCommand(command, arguments);
    };
    note->flashCallHandler = [this](const std::string& name, const std::vector<std::string>& arguments) {
        NoteCall(name, arguments);
    };
    return true;
}

// Commands from the note's movie. The posted quit has its effect through the handler from
// BindNoteHandlers, so that must have run first.
void CMyNote::NoteCommand(const std::string& command, const std::string& arguments) {
    if (command == "quit") {
        PostMessageA(note->m_hWnd, kCloseMessage, 0, 0);
    } else if (command == "loadCompleted") {
        BindNoteHandlers();
        CComPtr<IQuilloAppViews> views;
        if (app && SUCCEEDED(app->GetViews(&views)) && views) {
            VARIANT_BOOL shown = VARIANT_FALSE;
            CComBSTR user(userId.c_str());
            // The state is kept in sendButton because the menu's movie is told the same value when
            // it loads later. If the query fails, the earlier value stands.
            if (SUCCEEDED(views->GetSendButtonState(user, &shown))) sendButton = shown != VARIANT_FALSE;
            note->CallFunction("setSndMsgBtn", std::string(sendButton ? "1" : "0"), true);
        }
    } else if (command == "sms") {
        SendToConversation(arguments);
    }
}

// Does nothing when the host application or its conversation service is not there. Encoded text is
// decoded to UTF-8 and widened from that; other text is taken as ANSI.
void CMyNote::SendToConversation(const std::string& text) {
    CComPtr<IQuilloConversations> conversations;
    if (!app || FAILED(app->GetService(&conversations)) || !conversations) return;
    // The note sends its text encoded, which keeps what the ANSI code page cannot hold.
    const std::wstring wide = IsEncodedNoteText(text) ? WideOfUtf8(DecodeNoteText(text)) : addins::WideOfAnsi(text);
    CComBSTR user(userId.c_str());
    CComBSTR body(wide);
    conversations->OpenConversation(user, body, 1, 1, 1, nullptr);
}

// Calls for which the movie may expect an answer. Names not listed, and calls with too few
// arguments, set no return value and change nothing.
void CMyNote::NoteCall(const std::string& name, const std::vector<std::string>& arguments) {
    if (name == "getidstring") {
        note->SetReturnValue(GetSso(), true);
    } else if (name == "read" && !arguments.empty()) {
        const std::string& key = arguments[0];
        // The default depends on the key: bgColor has a value of its own, while a missing entry
        // for another key reads as 0.
        note->SetReturnValue(ReadSetting(key, key == "bgColor" ? "10079487" : "0"), true);
    } else if (name == "write" && arguments.size() >= 2) {
        WriteSetting(arguments[0], arguments[1]);
    }
}

void CMyNote::BindNoteHandlers() {
    note->AddWindowHandler(kCloseMessage, [this](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        // Set before RequestUnload, since handled belongs to the calling window procedure and the
        // captured controller may be gone afterwards.
        handled = TRUE;
        RequestUnload();  // may delete this controller: nothing of it is touched afterwards
        return 0;
    });
    // A drag ends with the capture even when the note did not move.
    note->AddWindowHandler(WM_CAPTURECHANGED, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        dragNote_.Restore();
        return 0;
    });
    note->AddMessageHandler(WM_LBUTTONDOWN, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        return Press(lParam, handled);
    });
    note->AddMessageHandler(WM_RBUTTONDOWN, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        handled = TRUE;
        return ContextMenu(lParam);
    });
    note->AddMessageHandler(WM_RBUTTONUP, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        if (menu) SetWindowPos(menu->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return 0;
    });
    note->AddMessageHandler(WM_MOUSEMOVE, [](HWND, UINT, WPARAM, LPARAM lParam, BOOL&) -> LRESULT {
        if (GET_Y_LPARAM(lParam) >= kDragStrip) return 0;
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        return 1;
    });
    // Both a move and the loss of capture end the drag, so Restore can run twice for one drag, and
    // Stop calls it even when no drag was started.
    note->AddMessageHandler(WM_MOVE, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        dragNote_.Restore();
        return 0;
    });
}

// A press on the note also closes an open menu. Rows 0 to 9 start a drag; from row 10 on handled
// stays FALSE and the press goes on to the movie.
LRESULT CMyNote::Press(LPARAM lParam, BOOL& handled) {
    DestroyMenu();
    if (GET_Y_LPARAM(lParam) >= kDragStrip) return 0;
    dragNote_.Begin();
    SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    handled = TRUE;
    // The move runs its own loop until the button is released.
    SendMessageA(note->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    return 0;
}

// The click is in client coordinates and is turned into screen coordinates before the comparison.
// Near an edge the menu opens on the other side of the pointer: with a work area 1920 wide, a
// click at x 1850 is beyond 1773, so the menu starts at 1703.
LRESULT CMyNote::ContextMenu(LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(note->m_hWnd, &at);
    const RECT work = WorkArea();
    if (at.x > work.right - kMenuWidth) at.x -= kMenuWidth;
    if (at.y > work.bottom - kMenuHeight) at.y -= kMenuHeight;
    // There is at most one menu; a second right click moves the open one.
    if (menu) {
        SetWindowPos(menu->m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return 0;
    }
    menu = new TransFlashWnd;
    if (!menu->CreatePopup(at.x, at.y, at.x + kMenuWidth, at.y + kMenuHeight)) {
        delete menu;
        menu = nullptr;
        return 0;
    }
    SetWindowTextA(menu->m_hWnd, "ContextMenu");
    SetWindowPos(menu->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kTopFlags);
    Load(menu->GetControl(), MoviePath("rightMenu.swf"));
    menu->flashEvent.fsCommandHandler = [this](const std::string& command, const std::string&) { MenuCommand(command); };
    menu->flashEvent.flashCallHandler = [this](const std::string& name, const std::vector<std::string>& arguments) {
        MenuCall(name, arguments);
    };
    // wParam is the window that receives the focus. The menu closes unless that is the note's host
    // window, and the close is posted because the focus change is still under way.
    menu->flashEvent.AddMessageHandler(WM_KILLFOCUS, [this](HWND, UINT, WPARAM wParam, LPARAM, BOOL&) -> LRESULT {
        if (note && menu && reinterpret_cast<HWND>(wParam) != note->m_hWnd)
            PostMessageA(menu->m_hWnd, kCloseMessage, 0, 0);
        return 0;
    });
    menu->flashEvent.AddMessageHandler(kCloseMessage, [this](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = TRUE;
        DestroyMenu();
        return 0;
    });
    return 0;
}

// The member is cleared before Destroy, so a handler that runs during the destruction, such as the
// one for WM_KILLFOCUS, finds no menu and posts nothing.
void CMyNote::DestroyMenu() {
    if (!menu) return;
    TransFlashWnd* gone = std::exchange(menu, nullptr);
    gone->Destroy();
    delete gone;  // from its own handler: deleted once that returns
}

// Commands from the menu's movie. Quit closes the note and not just the menu, and getMsgBody is
// passed on to the note's movie, which holds the text.
void CMyNote::MenuCommand(const std::string& command) {
    if (command == "quit") {
        if (note) PostMessageA(note->m_hWnd, kCloseMessage, 0, 0);
    } else if (command == "loadCompleted") {
        if (menu) menu->flashEvent.CallFunction("setSndMsgBtn", std::string(sendButton ? "1" : "0"), true);
    } else if (command == "getMsgBody") {
        if (note) note->CallFunction("getMessageInfo", std::vector<std::string>{}, true);
    } else if (command == "openSettingWindow") {
        OpenColorWindow();
    }
}

// Reads and writes share the settings with the note. A write also closes the menu, by a posted
// message because the call comes from the menu's own movie.
void CMyNote::MenuCall(const std::string& name, const std::vector<std::string>& arguments) {
    if (name == "read" && !arguments.empty()) {
        if (menu) menu->flashEvent.SetReturnValue(ReadSetting(arguments[0], "0"), true);
    } else if (name == "write" && arguments.size() >= 2) {
        WriteSetting(arguments[0], arguments[1]);
        // The new mode is applied at once: 0 takes the note out of the topmost windows, another
        // value puts it there.
        if (arguments[0] == "showMode") {
            showMode = arguments[1];
            if (note)
                SetWindowPos(note->m_hWnd, showMode == "0" ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, kTopFlags);
        }
        if (menu) PostMessageA(menu->m_hWnd, kCloseMessage, 0, 0);
    }
}

// Only one colour dialog exists at a time. A new one is centred: in a work area of 1920 by 1040
// its left edge is at 830 and its top at 420.
void CMyNote::OpenColorWindow() {
    if (colorWindow) {
        colorWindow->BringToTop();
        return;
    }
    const RECT work = WorkArea();
    const int left = (work.right - kColorWidth) / 2;
    const int top = (work.bottom - kColorHeight) / 2;
    colorWindow = new TransFlashWnd;
    if (!colorWindow->CreatePopup(left, top, left + kColorWidth, top + kColorHeight)) {
        delete colorWindow;
        colorWindow = nullptr;
        return;
    }
    SetWindowTextA(colorWindow->m_hWnd, "\xC9\xE8\xD6\xC3\xB1\xB3\xBE\xB0\xD1\xD5\xC9\xAB");  // 设置背景颜色
    Load(colorWindow->GetControl(), MoviePath("colorSetting.swf"));
    colorWindow->flashEvent.fsCommandHandler = [this](const std::string& command, const std::string&) {
        if (command == "quit" && colorWindow) PostMessageA(colorWindow->m_hWnd, kCloseMessage, 0, 0);
    };
    colorWindow->flashEvent.flashCallHandler = [this](const std::string& name,
                                                      const std::vector<std::string>& arguments) {
        ColorCall(name, arguments);
    };
    auto& handlers = colorWindow->flashEvent;
    handlers.AddMessageHandler(WM_LBUTTONDOWN, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL& handled) {
        return ColorPress(lParam, handled);
    });
    handlers.AddMessageHandler(kCloseMessage, [this](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = TRUE;
        DestroyColorWindow();
        return 0;
    });
    // One handler serves both messages, so the drag ends whether the dialog moved or only lost the
    // capture.
    auto restore = [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        dragColor_.Restore();
        return 0;
    };
    handlers.AddMessageHandler(WM_MOVE, restore);
    handlers.AddMessageHandler(WM_CAPTURECHANGED, restore);
}

// The choice is stored before the note is told, so it is kept even when there is no note to
// recolour. The dialog then closes through its own message queue.
void CMyNote::ColorCall(const std::string& name, const std::vector<std::string>& arguments) {
    if (name != "write" || arguments.size() < 2) return;
    WriteSetting(arguments[0], arguments[1]);
    if (note) note->CallFunction("changeBgColor", arguments[1], true);
    if (colorWindow) PostMessageA(colorWindow->m_hWnd, kCloseMessage, 0, 0);
}

// Drags by the title bar except on the close box: a press at 100, 10 moves the dialog, while 240,
// 10 lies in the box and goes to the movie, as does a press at row 30 or below.
LRESULT CMyNote::ColorPress(LPARAM lParam, BOOL& handled) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.y >= kColorTitle || PtInRect(&kColorClose, at)) return 0;
    dragColor_.Begin();
    handled = TRUE;
    SendMessageA(colorWindow->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    return 0;
}

// Works like DestroyMenu: the pointer is cleared first, because this is run from the dialog's own
// close handler.
void CMyNote::DestroyColorWindow() {
    if (!colorWindow) return;
    TransFlashWnd* gone = std::exchange(colorWindow, nullptr);
    gone->Destroy();
    delete gone;
}

// May run more than once: with the note gone, a second call leaves the saved position alone and
// the other steps find nothing to close.
void CMyNote::Stop() {
    if (note) {
        RECT at{0, 0, 0, 0};
        // The position is read while the window still exists; after Close there would be no
        // rectangle to save.
        GetWindowRect(note->m_hWnd, &at);
        addins::WriteProfileString(configPath, "position", "x", std::to_string(at.left));
        addins::WriteProfileString(configPath, "position", "y", std::to_string(at.top));
        // The movie saves the text as it stops, through the handlers still bound.
        note->Close();
        // The note pointer is cleared only after Close, because the handlers that save the text
        // use it while the movie stops.
        delete std::exchange(note, nullptr);
    }
    DestroyMenu();
    DestroyColorWindow();
    dragNote_.Restore();
    dragColor_.Restore();
    // Comes after the windows are destroyed, since Windows refuses to unregister a class that
    // still has windows. A class left behind would keep pointing at a window procedure in a module
    // that may be unloaded.
    UnregisterClassA("MyOleControl", _AtlBaseModule.GetModuleInstance());
}

}  // namespace memo
