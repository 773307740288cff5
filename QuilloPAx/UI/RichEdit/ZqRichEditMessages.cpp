// How an editor answers window messages: the keys it turns into requests to its page (send, close, file actions),
// the context menus of its kinds and their commands, the notices of a changed input, scrolling that keeps a view at
// the end following new text, and the animation's timer.
#include <windows.h>

#include <algorithm>

#include "MenuManager.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "SkinScroll.h"
#include "ZqRichEdit.h"

namespace {

constexpr WPARAM kFileAction = 8208;
constexpr WPARAM kSendToPhone = 11027;
constexpr LONG kSendToPhoneChars = 180;

bool ControlHeld() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

void CZqRichEdit::NotifyParent(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent();
    if (parent != nullptr && ::IsWindow(parent)) ::SendMessageW(parent, message, wParam, lParam);
}

LRESULT CZqRichEdit::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    SkinScroll_Uninit(m_hWnd);
    // Clearing the text here frees the pictures; the page going away is not told that its input changed.
    m_destroying = true;
    ::SetWindowTextW(m_hWnd, L"");
    if (m_timerArmed) KillTimer(kAnimationTimer);
    m_timerArmed = false;
    handled = FALSE;
    return 0;
}

LRESULT CZqRichEdit::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (wParam == kAnimationTimer) AnimateObjects();
    return 0;
}

// Scrolling and showing change what is in view: the control moves first, then the animation plans again.
LRESULT CZqRichEdit::OnViewMoved(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    const LRESULT result = DefWindowProc(message, wParam, lParam);
    ScheduleAnimation();
    return result;
}

// The control lays its text out again first; a view that was at the end stays there.
LRESULT CZqRichEdit::OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    DefWindowProc(message, wParam, lParam);
    SyncScrollBar();
    if (!IsViewAtEnd()) {
        m_stickToEnd = false;
    } else {
        RECT corner{0, 0, 1, 1};
        InvalidateRect(&corner, TRUE);
        m_stickToEnd = true;
    }
    ScheduleAnimation();
    return 0;
}

// A window coming back from minimised paints again: a quiet animation looks at its pictures then.
LRESULT CZqRichEdit::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (!m_timerArmed) ScheduleAnimation();
    handled = FALSE;
    return 0;
}

LRESULT CZqRichEdit::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CZqRichEdit::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (GetExStyle() & WS_EX_TRANSPARENT) handled = FALSE;
    return 0;
}

LRESULT CZqRichEdit::OnSysChar(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    const LPARAM flags = HIWORD(lParam);
    switch (wParam) {
        case 'S':
        case 's': NotifyParent(kRequest, wParam, flags); break;
        case 'A':
        case 'a': NotifyParent(kRequest, kFileAction, 3); break;
        case 'C':
        case 'c': NotifyParent(kRequest, kFileAction, 1); break;
        case 'D':
        case 'd': NotifyParent(kRequest, kFileAction, 2); break;
        case 'T':
        case 't': NotifyParent(kRequest, kFileAction, 6); break;
        default: break;
    }
    return 0;  // every Alt key stops here
}

LRESULT CZqRichEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    if (m_kind != kEditInput && m_kind != kEditOutput) {
        handled = FALSE;
        return 0;
    }
    // Read at each key, so a changed setting counts at once: 2 sends with Ctrl+Enter, anything else with Enter.
    const int none = 0;
    const int hotKey = CConfigManager::GetCurUserConfig().GetInt(L"Conversation", L"SendMsgHotKey", &none);
    const bool control = ControlHeld();
    const LPARAM flags = HIWORD(lParam);
    if (control && wParam == 'D') SendMessage(WM_CLEAR, 0, 0);
    if (wParam == VK_RETURN) {
        const bool sends = control ? hotKey == 2 : hotKey != 2;
        if (!sends) {
            handled = FALSE;
            return 0;
        }
        m_swallowChar = true;
        NotifyParent(kRequest, 13, flags);
        return 0;
    }
    if (wParam == VK_ESCAPE) {
        m_swallowChar = true;
        NotifyParent(kRequest, 27, flags);
        return 0;
    }
    handled = FALSE;
    return 0;
}

// The character that a consumed Enter or Esc still brings is not typed: a sent input gains no line break.
LRESULT CZqRichEdit::OnChar(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    const bool swallow = m_swallowChar && (wParam == L'\r' || wParam == L'\n' || wParam == 0x1B);
    m_swallowChar = false;
    if (!swallow) handled = FALSE;
    return 0;
}

LRESULT CZqRichEdit::OnRightButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const wchar_t* file = m_kind == kEditInput    ? L"RichEditInput.xml"
                          : m_kind == kEditOutput ? L"RichEditOutput.xml"
                          : m_kind == kEditHistory ? L"HistoryManagerRichEditMenu.xml"
                                                   : nullptr;
    if (!m_menuEnabled || file == nullptr) return 0;
    CMenuManager& menus = CMenuManager::Instance();
    const std::wstring key = menus.LoadMenu(Util::GetMenuFolder(), file);
    if (key.empty()) return 0;
    menus.SetHandler(key, [this](const std::wstring& id) { OnMenuCommand(id); }, this);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(&at);
    const bool nothingSelected = GetSelectionType() == SEL_EMPTY;
    const bool empty = WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200) == 0;
    const bool readOnly = (GetStyle() & ES_READONLY) != 0;
    if (m_kind == kEditInput) {
        if (!CanUndo()) menus.EnableItem(L"ID_RICHEDIT_REDO", false);
        if (empty) menus.EnableItem(L"ID_RICHEDIT_SELECTALL", false);
        if (nothingSelected) menus.EnableItem(L"ID_RICHEDIT_COPY", false);
        if (nothingSelected || readOnly) menus.EnableItem(L"ID_RICHEDIT_CUT", false);
        if (!CanPaste(0) || readOnly) menus.EnableItem(L"ID_RICHEDIT_PASTE", false);
        if (nothingSelected) menus.EnableItem(L"ID_RICHEDIT_DELETE", false);
    } else if (m_kind == kEditOutput) {
        if (nothingSelected) menus.EnableItem(L"ID_RICHEDIT_COPY", false);
        if (empty) menus.EnableItem(L"ID_RICHEDIT_SELECTALL", false);
        if (nothingSelected) menus.DeleteItem(L"ID_RICHEDIT_SENDTOPHONE", false);
    } else if (nothingSelected) {
        menus.EnableItem(L"ID_COPY", false);
    }
    menus.TrackMenuEx(key, TPM_LEFTALIGN | TPM_TOPALIGN, m_hWnd, at.x, at.y);
    return 0;
}

void CZqRichEdit::OnMenuCommand(const std::wstring& id) {
    if (m_kind == kEditInput) {
        if (id == L"ID_RICHEDIT_REDO") SendMessage(EM_UNDO, 0, 0);
        else if (id == L"ID_RICHEDIT_CUT") SendMessage(WM_CUT, 0, 0);
        else if (id == L"ID_RICHEDIT_COPY") SendMessage(WM_COPY, 0, 0);
        else if (id == L"ID_RICHEDIT_PASTE") SendMessage(WM_PASTE, 0, 0);
        else if (id == L"ID_RICHEDIT_DELETE") SendMessage(WM_CLEAR, 0, 0);
        else if (id == L"ID_RICHEDIT_SELECTALL") SetSel(0, -1);
        else if (id == L"ID_RICHEDIT_FONT") ShowFontDialog();
    } else if (m_kind == kEditOutput) {
        if (id == L"ID_RICHEDIT_COPY") SendMessage(WM_COPY, 0, 0);
        else if (id == L"ID_RICHEDIT_SELECTALL") SetSel(0, -1);
        else if (id == L"ID_RICHEDIT_SENDTOPHONE") SendSelectionToPhone();
    } else if (m_kind == kEditHistory) {
        if (id == L"ID_COPY") SendMessage(WM_COPY, 0, 0);
    }
}

void CZqRichEdit::SendSelectionToPhone() {
    HWND parent = GetParent();
    if (parent == nullptr || !::IsWindow(parent)) return;
    CHARRANGE selection{};
    GetSel(selection);
    const std::wstring text =
        RangeText(selection.cpMin, std::min(selection.cpMax, selection.cpMin + kSendToPhoneChars));
    wchar_t buffer[kSendToPhoneChars + 4] = {};
    std::copy_n(text.c_str(), std::min<size_t>(text.size(), kSendToPhoneChars), buffer);
    ::SendMessageW(parent, kRequest, kSendToPhone, reinterpret_cast<LPARAM>(buffer));
}

LRESULT CZqRichEdit::OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    switch (HIWORD(wParam)) {
        case EN_CHANGE: {
            if (m_redrawPauses == 0) SyncScrollBar();  // else when the pause ends
            if (m_destroying) return 0;
            if (m_kind != kEditOutput) {
                CHARRANGE selection{};
                GetSel(selection);
                ConvertEmoticons(selection.cpMin, selection.cpMin + 1, false);
            }
            if (m_kind == kEditInput) NotifyParent(kInputChanged, 0, 0);
            if (m_kind == kEditShortText && IsWindowVisible()) {
                NotifyParent(kShortTextChanged, 0, 0);
                ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            }
            return 0;
        }
        case EN_UPDATE:
            SyncScrollBar();
            if (m_stickToEnd) {
                ScrollToEnd();
                m_stickToEnd = false;
            }
            ScheduleAnimation();
            return 0;
        default:
            handled = FALSE;
            return 0;
    }
}

LRESULT CZqRichEdit::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code) {
        case EN_LINK: return OnLinkNotify(*reinterpret_cast<const ENLINK*>(lParam));
        case EN_SELCHANGE: {
            if (m_kind == kEditTipCard) return 0;
            const auto& change = reinterpret_cast<const SELCHANGE*>(lParam)->chrg;
            const bool startMoved = change.cpMax == m_lastSelectionEnd && change.cpMin != m_lastSelectionStart;
            // While redrawing is paused the view follows the selection once, at the end.
            if (m_redrawPauses > 0) m_pausedScrollTarget = startMoved ? change.cpMin : change.cpMax;
            else ScrollCharIntoView(startMoved ? change.cpMin : change.cpMax);
            m_lastSelectionStart = change.cpMin;
            m_lastSelectionEnd = change.cpMax;
            return 0;
        }
        case EN_REQUESTRESIZE: {
            // The skinned bar learns the content's height as its range and the mean line height as its step.
            // Its position is brought up to date first: the control may have scrolled without telling it.
            SyncScrollBar();
            const RECT& wanted = reinterpret_cast<const REQRESIZE*>(lParam)->rc;
            const int height = wanted.bottom - wanted.top;
            const int lines = std::max(1, static_cast<int>(SendMessage(EM_GETLINECOUNT, 0, 0)));
            SkinScroll_SetScrollRange(m_hWnd, SB_VERT, height / lines, height, FALSE);
            m_stickToEnd = IsViewAtEnd();
            return 0;
        }
        default:
            // gifview's draw notification and the rest keep their default answer.
            handled = FALSE;
            return 0;
    }
}

void CZqRichEdit::SyncScrollBar() {
    RECT client{};
    GetClientRect(&client);
    // The skinned bar stores every field it is given: its range is read first so that it stays.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    SkinScroll_GetScrollInfo(m_hWnd, SB_VERT, &info);
    info.fMask = SIF_POS | SIF_PAGE;
    info.nPage = static_cast<UINT>(client.bottom - client.top);
    info.nPos = -PosFromChar(0).y;
    SkinScroll_SetScrollInfo(m_hWnd, SB_VERT, &info, FALSE);
}

// Scrolls just enough that the character's line is whole in view.
void CZqRichEdit::ScrollCharIntoView(LONG position) {
    const POINT p = PosFromChar(position);
    const POINT zero = PosFromChar(0);
    const LONG secondLine = static_cast<LONG>(SendMessage(EM_LINEINDEX, 1, 0));
    const int lineHeight = secondLine > 0 ? PosFromChar(secondLine).y - zero.y : 0;
    SyncScrollBar();
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!SkinScroll_GetScrollInfo(m_hWnd, SB_VERT, &info)) return;
    RECT client{};
    GetClientRect(&client);
    int target = info.nPos;
    if (p.y < 0) target += p.y;
    if (client.bottom < p.y + lineHeight) target += p.y + lineHeight - client.bottom;
    if (target == info.nPos) return;
    SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, target & 0xFFFF), 0);
}

void CZqRichEdit::ScrollToEnd() {
    SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    SyncScrollBar();
    if (m_kind != kEditOutput) return;
    m_stickToEnd = true;
}
