/*
 * Runs the weather card, a layered movie window, and the settings panel and order window opened
 * from it. CreateCard loads the movie for the stored mode; the card's message handlers are bound
 * when that movie reports "loadCompleted". Changing the mode takes some of them off and loads the
 * other movie, whose own "loadCompleted" binds them again. The panel and the order window are
 * closed by messages posted to the card, so the card's window serves all three. Stop saves the
 * card's place, destroys whatever is open and puts the drag setting back.
 */
#include "CMyWeather.h"

#include <qwin32ansi.h>
#include <wingdi.h>

#include <filesystem>

namespace {

using addins::ReadProfileInt;
using addins::WriteProfileString;

// Messages the card's window posts itself, so that windows go on a later turn than the command that closes them.
constexpr UINT kDestroyPanel = WM_USER + 1;
constexpr UINT kDestroyOrderWindow = WM_USER + 2;
constexpr UINT kUnloadSelf = WM_USER + 3;

// Both card movies use this size; LoadCardMovie sets it again at each change of mode.
constexpr int kCardWidth = 620;
constexpr int kCardHeight = 540;
// In the big card the buttons below this line belong to the movie: presses there neither drag nor toggle.
constexpr int kBigCardButtonsTop = 330;
// In client coordinates of the 300-pixel panel; the next one is for the 400-pixel order window. A
// press inside them must not start a drag, or the movie's close button would not get its click.
constexpr RECT kPanelCloseBox{273, 7, 289, 20};
constexpr RECT kOrderCloseBox{373, 7, 389, 20};
constexpr int kDragStripHeight = 28;

// True after the settings movie changed the province or the city and until its next showMode write.
bool g_placeModified = false;

// The primary monitor's area without the taskbar; all zero if the call fails.
RECT WorkArea() {
    RECT area{0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The casts to short keep the sign: a low word of 0xFFFF is -1, not 65535.
POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// Changes the z-order alone: the flags make the zero place and size ignored and keep the focus
// where it is.
void SetTopmost(HWND window, bool topmost) {
    SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

// A press in the window's top strip, outside its close box, drags the window (the movie gets the press too); the
// drag-full-windows setting is put back when the window moves or the drag ends.
void BindDragStrip(FlashEvent& events, HWND window, const RECT& closeBox, addins::DragWithContents* drag) {
    // The handler keeps the drag pointer, so the drag object must outlive the window's events;
    // here it is a member of the controller.
    events.AddMessageHandler(WM_LBUTTONDOWN, [window, closeBox, drag](HWND, UINT, WPARAM, LPARAM lParam, BOOL&) -> LRESULT {
        const POINT point = PointOf(lParam);
        if (point.y < kDragStripHeight && !PtInRect(&closeBox, point)) {
            // Must come before the SendMessage, which runs the system's move loop and returns when
            // the drag is over.
            drag->Begin();
            SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return 0;
    });
    auto restore = [drag](HWND, UINT message, WPARAM, LPARAM, BOOL&) -> LRESULT {
        // GetKeyState is negative while the button is down. The capture also changes hands during
        // a drag, so a change with the button still down is not taken for its end.
        if (message == WM_MOVE || GetKeyState(VK_LBUTTON) >= 0) drag->Restore();
        return 0;
    };
    events.AddMessageHandler(WM_MOVE, restore);
    events.AddMessageHandler(WM_CAPTURECHANGED, restore);
}

// Layer 0 is the main movie, so loading there replaces the one that was playing. Without a control
// nothing happens.
void Load(IShockwaveFlash* control, const std::string& path) {
    if (!control) return;
    CComBSTR url(addins::WideOfAnsi(path).c_str());
    control->LoadMovie(0, url);
}

}  // namespace

CMyWeather::CMyWeather() : AddinController(Settings::Shared) {}

CMyWeather::~CMyWeather() {
    // Does little after an earlier Stop: the window pointers are null by then and just the three
    // Restore calls run again.
    CMyWeather::Stop();
    // The hooks name this controller: no player made later may reach it.
    SetFlashAddinHooks({});
}

// Gives the full path of a movie in the module's folder, in ANSI, the form that Load widens again.
std::string CMyWeather::Movie(const char* name) const {
    return addins::Ansi((std::filesystem::path(addins::WideOfAnsi(moduleFolder)) / name).wstring());
}

bool CMyWeather::CreateCard() {
    const RECT area = WorkArea();
    // Without a stored place the card's middle falls at 0.618 of the area's width: for 1920 that
    // is 1186 - 310 = 876.
    const int left = ReadProfileInt(configPath, "display", "x", static_cast<int>(area.right * 0.618 - 310));
    const int top = ReadProfileInt(configPath, "display", "y", -150);
    auto* card = new TransFlashWnd;
    if (!card->CreatePopup(left, top, left + kCardWidth, top + kCardHeight)) {
        delete card;
        ShowError("create flashh window failed.");
        return false;
    }
    // Set once the window exists, so Stop can't meet a card without one.
    card_ = card;
    SetWindowTextW(card_->m_hWnd, L"天气预报");
    // The card toggles its size on a double-click.
    SetClassLongA(card_->m_hWnd, GCL_STYLE, static_cast<LONG>(GetClassLongA(card_->m_hWnd, GCL_STYLE) | CS_DBLCLKS));
    // The handlers are set before the movie is loaded, so that its "loadCompleted" finds them in
    // place.
    card_->flashEvent.fsCommandHandler = [this](const std::string& command, const std::string& args) {
        CardCommand(command, args);
    };
    card_->flashEvent.flashCallHandler = [this](const std::string& name, const std::vector<std::string>& args) {
        CardCall(name, args);
    };
    SetTopmost(card_->m_hWnd, ReadProfileInt(configPath, "Setting", "position", 0) != 0);
    // Any number but 0 becomes "1", because the rest of the class compares the mode as "0" or "1".
    showMode_ = ReadProfileInt(configPath, "Setting", "showMode", 0) != 0 ? "1" : "0";
    Load(card_->GetControl(), Movie(showMode_ == "1" ? "WeatherBig.swf" : "Weather.swf"));
    return true;
}

void CMyWeather::Stop() {
    if (card_) {
        RECT rect{};
        // The place has to be read while the window still exists.
        GetWindowRect(card_->m_hWnd, &rect);
        WriteProfileString(configPath, "display", "x", std::to_string(rect.left));
        WriteProfileString(configPath, "display", "y", std::to_string(rect.top));
        TransFlashWnd* card = card_;
        // The member is cleared before the window is destroyed, so that handlers run by the
        // destruction see null and leave the card alone. The two windows below go the same way.
        card_ = nullptr;
        card->Destroy();
        delete card;
    }
    if (panel_) {
        TransFlashWnd* panel = panel_;
        panel_ = nullptr;
        panel->Destroy();
        delete panel;
    }
    if (orderWindow_) {
        OpacityFlashWnd* order = orderWindow_;
        orderWindow_ = nullptr;
        order->Close();
        delete order;
    }
    // A drag that never reached WM_MOVE must not leave the system setting switched on.
    dragCard_.Restore();
    dragPanel_.Restore();
    dragOrder_.Restore();
}

// Carries out what the card's movie asks for. Commands that come once Stop has cleared card_ are
// ignored, and so are unknown ones.
void CMyWeather::CardCommand(const std::string& command, const std::string& args) {
    if (!card_) return;
    // Comes after each load, so also after a change of mode: the new movie knows neither the
    // screen nor its place and has to be told both.
    if (command == "loadCompleted") {
        const RECT area = WorkArea();
        card_->flashEvent.CallFunction("setAppWidhtAndHeight", std::vector<int>{area.right, area.bottom}, false);
        RECT rect{};
        GetWindowRect(card_->m_hWnd, &rect);
        card_->flashEvent.CallFunction("resetWindowPosition", std::vector<int>{rect.left, rect.top}, false);
        BindCardHandlers();
        ShowSendButton(card_->flashEvent);
    } else if (command == "quit") {
        // Posted, because the unload can delete this controller and its card while the movie's
        // command is still being handled.
        card_->PostToWindow(kUnloadSelf, 0, 0);
    } else if (command == "openSettingWindow") {
        OpenSettingWindow();
    } else if (command == "openOrderMsgWindow") {
        OpenOrderMsgWindow();
    } else if (command == "sms") {
        SendToClient(args);
    } else if (command == "canMove") {
        // "0" takes away dragging, the double-click and the right click; any other argument brings
        // them back.
        if (args == "0")
            RemoveCardInput(false);
        else
            BindCardInput();
    }
}

void CMyWeather::CardCall(const std::string& name, const std::vector<std::string>&) {
    // A Flash call takes its return value while it is being handled, so the answer is set here and
    // not later.
    if (name == "getidstring" && card_) card_->flashEvent.SetReturnValue(GetSso(), true);
}

void CMyWeather::ShowSendButton(FlashEvent& movie) {
    CComPtr<IQuilloAppViews> views;
    // Without the host's views the movie isn't called at all and keeps the button as it was.
    if (!app || FAILED(app->GetViews(&views)) || !views) return;
    // Starts as false, so the button is hidden if the host doesn't fill it in.
    VARIANT_BOOL shown = VARIANT_FALSE;
    CComBSTR user(userId.c_str());
    views->GetSendButtonState(user, &shown);
    movie.CallFunction("setSndMsgBtn", std::string(shown ? "1" : "0"), true);
}

// The text arrives in ANSI and is widened for the BSTR. Without the host's conversation service
// nothing is sent.
void CMyWeather::SendToClient(const std::string& text) {
    CComPtr<IQuilloConversations> conversations;
    if (!app || FAILED(app->GetService(&conversations)) || !conversations) return;
    CComBSTR user(userId.c_str());
    CComBSTR body(addins::WideOfAnsi(text).c_str());
    conversations->OpenConversation(user, body, 1, 1, 1, nullptr);
}

// Needs a card and runs at each "loadCompleted". The handlers refer to this controller, so they
// must not outlive it.
void CMyWeather::BindCardHandlers() {
    FlashEvent& events = card_->flashEvent;
    BindCardInput();
    events.AddMessageHandler(WM_ACTIVATE, [this](HWND, UINT, WPARAM wParam, LPARAM, BOOL&) -> LRESULT {
        // The low word is the activation state; the high word tells whether the window is
        // minimised and has to be left out. The movie's menu closes when the card loses the
        // activation.
        if (LOWORD(wParam) == WA_INACTIVE && card_) card_->flashEvent.CallFunction("hiddenRightMenu", std::vector<std::string>{}, true);
        return 0;
    });
    events.AddMessageHandler(WM_MOVE, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        dragCard_.Restore();
        return 0;
    });
    events.AddMessageHandler(WM_WINDOWPOSCHANGED, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL&) -> LRESULT {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Tells the movie the window's new place after each change, as "loadCompleted" did for the
        // first one.
        if (pos && card_) card_->flashEvent.CallFunction("resetWindowPosition", std::vector<int>{pos->x, pos->y}, false);
        return 0;
    });
    events.AddMessageHandler(WM_WINDOWPOSCHANGING, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL&) -> LRESULT {
        // After a drag of the card, nothing moves it until the next press on it.
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam); pos && moveLocked_) pos->flags |= SWP_NOMOVE;
        return 0;
    });
    events.AddMessageHandler(WM_CAPTURECHANGED, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        // The drag is over when the capture changes with the button up. moveLocked_ then holds the
        // card in place until the press handler clears it.
        if (GetKeyState(VK_LBUTTON) >= 0 && dragStarted_) {
            moveLocked_ = true;
            dragStarted_ = false;
        }
        // A drag that ends without moving gets no WM_MOVE.
        if (GetKeyState(VK_LBUTTON) >= 0) dragCard_.Restore();
        return 0;
    });
    events.AddMessageHandler(kDestroyPanel, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        // A second "quit" may have posted the message again; it finds null and does nothing.
        if (TransFlashWnd* panel = panel_) {
            panel_ = nullptr;
            // Put back here too, since a panel that is being destroyed may get no further move or
            // capture message to do it.
            dragPanel_.Restore();
            panel->Destroy();
            delete panel;
        }
        return 0;
    });
    events.AddMessageHandler(kDestroyOrderWindow, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        if (OpacityFlashWnd* order = orderWindow_) {
            orderWindow_ = nullptr;
            dragOrder_.Restore();
            order->Close();
            delete order;
        }
        return 0;
    });
    events.AddMessageHandler(kUnloadSelf, [this](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = TRUE;
        RequestUnload();  // the host may delete this controller within the call: nothing of it is touched after
        return 0;
    });
}

void CMyWeather::BindCardInput() {
    FlashEvent& events = card_->flashEvent;
    events.AddMessageHandler(WM_LBUTTONDOWN, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL& handled) -> LRESULT {
        // In the big card a press at y = 330 or below returns without being handled and so goes on
        // to the movie.
        if (!card_ || (showMode_ == "1" && PointOf(lParam).y >= kBigCardButtonsTop)) return 0;
        dragStarted_ = true;
        // Cleared before the move loop below: each step of the drag asks WM_WINDOWPOSCHANGING,
        // which would refuse to move a locked card.
        moveLocked_ = false;
        card_->flashEvent.CallFunction("hiddenRightMenu", std::vector<std::string>{}, true);
        dragCard_.Begin();
        // Pretends a press on a caption, so that the system moves the window; it returns when the
        // drag is over.
        SendMessageA(card_->m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        // The movie doesn't get this press, unlike one in the drag strip of the other windows.
        handled = TRUE;
        return 0;
    });
    events.AddMessageHandler(WM_LBUTTONDBLCLK, [this](HWND, UINT, WPARAM, LPARAM lParam, BOOL&) -> LRESULT {
        if (!card_ || (showMode_ == "1" && PointOf(lParam).y >= kBigCardButtonsTop)) return 0;
        // Taken off before the other movie loads, so that activation and moves don't call into a
        // movie that isn't ready.
        RemoveCardInput(true);
        const std::string mode = showMode_ == "1" ? "0" : "1";
        showMode_ = mode;
        LoadCardMovie(mode);
        WriteProfileString(configPath, "Setting", "showMode", mode);
        return 0;
    });
    events.AddMessageHandler(WM_RBUTTONDOWN, [this](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        if (card_) card_->flashEvent.CallFunction("showRightMenu", std::vector<std::string>{}, true);
        return 0;
    });
}

// True goes with a change of movie, false with "canMove". The double-click handler, which itself
// calls this with true, stays in that case and so isn't removed while it runs. The handlers of the
// posted messages stay in both cases, so the other windows can still be closed.
void CMyWeather::RemoveCardInput(bool all) {
    FlashEvent& events = card_->flashEvent;
    events.RemoveMessageHandler(WM_RBUTTONDOWN);
    events.RemoveMessageHandler(WM_LBUTTONDOWN);
    if (all) {
        events.RemoveMessageHandler(WM_ACTIVATE);
        events.RemoveMessageHandler(WM_WINDOWPOSCHANGED);
    } else {
        events.RemoveMessageHandler(WM_LBUTTONDBLCLK);
    }
}

void CMyWeather::LoadCardMovie(const std::string& mode) {
    IShockwaveFlash* control = card_->GetControl();
    // The old movie is stopped first, so that it doesn't play on while the new one loads.
    if (control) control->Stop();
    SetWindowPos(card_->m_hWnd, nullptr, 0, 0, kCardWidth, kCardHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Load(control, Movie(mode == "1" ? "WeatherBig.swf" : "Weather.swf"));
}

void CMyWeather::OpenSettingWindow() {
    // One panel at a time: asking again just brings the open one to the front.
    if (panel_) {
        panel_->BringToTop();
        return;
    }
    const RECT area = WorkArea();
    // Centred for its size of 300 by 210: an area of 1920 by 1040 gives 810 and 415.
    const int left = (area.right - 300) / 2;
    const int top = (area.bottom - 210) / 2;
    auto* panel = new TransFlashWnd;
    if (!panel->CreatePopup(left, top, left + 300, top + 210)) {
        delete panel;
        ShowError("create flashh window failed.");
        return;
    }
    // Set before the movie is loaded, because PanelCall ignores calls while panel_ is null and the
    // movie may read its values at once.
    panel_ = panel;
    SetWindowTextW(panel_->m_hWnd, L"设置");
    panel_->flashEvent.fsCommandHandler = [this](const std::string& command, const std::string&) {
        // Posted to the card, not carried out here: deleting the panel would destroy this handler
        // while it runs.
        if ((command == "writeQuit" || command == "quit") && card_) card_->PostToWindow(kDestroyPanel, 0, 0);
    };
    panel_->flashEvent.flashCallHandler = [this](const std::string& name, const std::vector<std::string>& args) {
        PanelCall(name, args);
    };
    Load(panel_->GetControl(), Movie("settingPanel.swf"));
    BindDragStrip(panel_->flashEvent, panel_->m_hWnd, kPanelCloseBox, &dragPanel_);
}

// Answers the settings movie. "read" gives a number, 0 for a missing key; "write" takes four keys
// and ignores the others.
void CMyWeather::PanelCall(const std::string& name, const std::vector<std::string>& args) {
    if (!panel_) return;
    if (name == "getidstring") {
        panel_->flashEvent.SetReturnValue(GetSso(), true);
    } else if (name == "read" && !args.empty()) {
        panel_->flashEvent.SetReturnValue(ReadProfileInt(configPath, "Setting", args[0], 0), false);
    } else if (name == "write" && args.size() >= 2) {
        const std::string& key = args[0];
        const std::string& value = args[1];
        if (key == "province" || key == "city") {
            // Refers to the member that belongs to the key, so that the comparison and the update
            // use the same one.
            std::string& held = key == "province" ? province_ : city_;
            if (value != held) {
                held = value;
                WriteProfileString(configPath, "Setting", key, value);
                g_placeModified = true;
            }
        } else if (key == "showMode") {
            // An unchanged mode means the card's movie stays, so it is told about a changed place;
            // a changed mode loads a movie afresh instead. The movie must therefore write the
            // place before the mode.
            if (value == showMode_) {
                if (g_placeModified && card_)
                    card_->flashEvent.CallFunction("placeChanged", std::vector<std::string>{}, true);
            } else if ((value == "0" || value == "1") && card_) {
                // Any other mode would leave the card stopped without its handlers: it is ignored.
                showMode_ = value;
                WriteProfileString(configPath, "Setting", "showMode", value);
                RemoveCardInput(true);
                LoadCardMovie(value);
            }
            // Cleared after any showMode write, so that one change of place is announced at most
            // once.
            g_placeModified = false;
        } else if (key == "position") {
            if (value != position_) {
                position_ = value;
                WriteProfileString(configPath, "Setting", "position", value);
                // Applied at once to the open card; CreateCard applies the stored value at the
                // next start.
                if ((value == "0" || value == "1") && card_) SetTopmost(card_->m_hWnd, value == "1");
            }
        }
    }
}

void CMyWeather::OpenOrderMsgWindow() {
    // As with the panel, there is one order window at a time.
    if (orderWindow_) {
        BringWindowToTop(orderWindow_->m_hWnd);
        return;
    }
    const RECT area = WorkArea();
    const int left = (area.right - 400) / 2;
    const int top = (area.bottom - 230) / 2;
    auto* order = new OpacityFlashWnd;
    if (!order->CreatePopup(left, top, left + 400, top + 230)) {
        delete order;
        ShowError("create flashh window failed.");
        return;
    }
    orderWindow_ = order;
    // Cuts 3 pixels off each corner of the 400 by 230 window; the points run clockwise from the
    // left edge.
    const POINT corners[] = {{0, 3}, {3, 0}, {397, 0}, {400, 3}, {400, 227}, {397, 230}, {3, 230}, {0, 227}};
    // After a successful call the system owns the region, so it must not be deleted here.
    SetWindowRgn(orderWindow_->m_hWnd, CreatePolygonRgn(corners, 8, WINDING), TRUE);
    // This window type takes the handlers directly, where the card and the panel have them in
    // flashEvent.
    orderWindow_->fsCommandHandler = [this](const std::string& command, const std::string&) {
        if (command == "quit" && card_) card_->PostToWindow(kDestroyOrderWindow, 0, 0);
    };
    orderWindow_->flashCallHandler = [this](const std::string& name, const std::vector<std::string>&) {
        if (name == "getidstring" && orderWindow_) orderWindow_->SetReturnValue(GetSso(), true);
    };
    // Loaded after the handlers are set, so that a "getidstring" call from the starting movie gets
    // its answer.
    Load(orderWindow_->GetControl(), Movie("orderMsg.swf"));
    BindDragStrip(*orderWindow_, orderWindow_->m_hWnd, kOrderCloseBox, &dragOrder_);
}
