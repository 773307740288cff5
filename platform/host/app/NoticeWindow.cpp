/*
 * Turns a notice document into a small pop-up window and runs that window until a click or a timer
 * closes it. ParseNotice fills a Notice from the text, and ShowNotice creates the window and files
 * a NoticeState for it in a map keyed by window handle. NoticeProc looks the state up there for
 * each message, to paint, to answer a click or to clean up. Both ways of closing go through
 * DestroyWindow, so WM_DESTROY is the one place that frees the state. The thread that calls
 * ShowNotice has to dispatch messages, or neither the timer nor a click arrives.
 */
#include "NoticeWindow.h"

#include <map>
#include <memory>

namespace quillo::host {
namespace {

constexpr wchar_t kNoticeClass[] = L"QuilloNoticeWindow";
constexpr UINT_PTR kCloseTimer = 1;
constexpr int kMargin = 8;
constexpr int kImageSide = 48;

// Holds the GDI handles without a destructor: erasing the map entry frees the strings and the
// action, but the picture and fonts have to be deleted first.
struct NoticeState {
    Notice notice;
    std::function<void(int, const std::wstring&)> action;
    HBITMAP picture = nullptr;
    HFONT titleFont = nullptr;
    HFONT textFont = nullptr;
};

std::map<HWND, std::unique_ptr<NoticeState>>& States() {
    static std::map<HWND, std::unique_ptr<NoticeState>> states;
    return states;
}

// Null while CreateWindowExW is still sending its first messages, since ShowNotice adds the entry
// afterwards, and again once WM_DESTROY has erased it.
NoticeState* StateOf(HWND window) {
    auto it = States().find(window);
    return it == States().end() ? nullptr : it->second.get();
}

// The text of <name>...</name> in the document, entities replaced; false when the element is missing.
bool ElementText(const std::wstring& document, const std::wstring& name, std::wstring* text) {
    // The tags are matched literally, so an element written with attributes or inner blanks counts
    // as missing. On a false return *text keeps its old value.
    const std::wstring open = L"<" + name + L">", close = L"</" + name + L">", empty = L"<" + name + L"/>";
    const size_t start = document.find(open);
    if (start == std::wstring::npos) {
        if (document.find(empty) == std::wstring::npos) return false;
        text->clear();
        return true;
    }
    const size_t end = document.find(close, start + open.size());
    if (end == std::wstring::npos) return false;
    const std::wstring raw = document.substr(start + open.size(), end - start - open.size());
    static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
        {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
    text->clear();
    // One pass, so replaced text is not read again: "&amp;lt;" gives "&" and then copies "lt;",
    // ending as "&lt;" and not "<". An ampersand that starts none of the five entities is kept as
    // it is.
    for (size_t i = 0; i < raw.size();) {
        bool replaced = false;
        if (raw[i] == L'&') {
            for (const auto& [entity, character] : kEntities) {
                const std::wstring e = entity;
                if (raw.compare(i, e.size(), e) == 0) {
                    text->push_back(character);
                    i += e.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) text->push_back(raw[i++]);
    }
    return true;
}

void Paint(HWND window, NoticeState& state) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT all{};
    GetClientRect(window, &all);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FrameRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, state.titleFont);
    RECT title{kMargin, kMargin, all.right - kMargin, kMargin + 16};
    DrawTextW(dc, state.notice.title.c_str(), -1, &title, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    int textLeft = kMargin;
    const int top = kMargin + 24;
    if (state.picture) {
        BITMAP info{};
        GetObjectW(state.picture, sizeof info, &info);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(source, state.picture);
        StretchBlt(dc, kMargin, top, kImageSide, kImageSide, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
        // With a picture the text starts at 8 + 48 + 8 = 64; without one it starts at 8.
        textLeft += kImageSide + kMargin;
    }
    SelectObject(dc, state.textFont);
    RECT text{textLeft, top, all.right - kMargin, all.bottom - kMargin};
    DrawTextW(dc, state.notice.info.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK);
    // The fonts must not stay selected in a device context, because DeleteObject fails on a
    // selected object.
    SelectObject(dc, old);
    EndPaint(window, &ps);
}

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NoticeState* state = StateOf(window);
    switch (message) {
    case WM_PAINT:
        if (state) {
            Paint(window, *state);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kCloseTimer) {
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (state) {
            // The window goes first: the action may run a modal loop of its own.
            const auto action = state->action;
            // Copies are needed because DestroyWindow runs WM_DESTROY before it returns, and that
            // frees *state.
            const Notice notice = state->notice;
            DestroyWindow(window);
            if (action) action(notice.type, notice.eventValue);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (state) {
            KillTimer(window, kCloseTimer);
            if (state->picture) DeleteObject(state->picture);
            DeleteObject(state->titleFont);
            DeleteObject(state->textFont);
            // Comes last, as it frees the state that the lines above still read.
            States().erase(window);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Only the marker and a numeric type are required; a missing optional element leaves its field as
// the caller passed it. On false, *notice is unchanged.
bool ParseNotice(const std::wstring& document, Notice* notice) {
    if (document.find(L"<LadderWindow") == std::wstring::npos) return false;
    std::wstring type;
    if (!ElementText(document, L"LadderWndType", &type)) return false;
    try {
        // stoi throws on text without a leading number or out of int's range, but accepts trailing
        // characters: "12x" gives 12.
        notice->type = std::stoi(type);
    } catch (...) {
        return false;
    }
    ElementText(document, L"Title", &notice->title);
    ElementText(document, L"Info", &notice->info);
    ElementText(document, L"ImagePath", &notice->imagePath);
    ElementText(document, L"EventVaule", &notice->eventValue);
    return true;
}

HWND ShowNotice(const Notice& notice, std::function<void(int type, const std::wstring& value)> action) {
    // Registered on the first call only; a failure is remembered too, so later calls also return
    // null.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = NoticeProc;
        wc.lpszClassName = kNoticeClass;
        wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // Sits in the corner of the work area: with right 1920 and bottom 1040, the 240 by 120 window
    // starts at 1680, 920.
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kNoticeClass, notice.title.c_str(), WS_POPUP,
                                  work.right - kNoticeWidth, work.bottom - kNoticeHeight, kNoticeWidth, kNoticeHeight,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!window) return nullptr;
    auto state = std::make_unique<NoticeState>();
    state->notice = notice;
    state->action = std::move(action);
    // A picture that fails to load stays null, and the notice is then painted as one without a
    // picture.
    if (!notice.imagePath.empty()) {
        state->picture = static_cast<HBITMAP>(
            LoadImageW(nullptr, notice.imagePath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }
    state->titleFont = CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    state->textFont = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    // The state has to be filed before UpdateWindow, which sends WM_PAINT at once; without an
    // entry nothing of the notice would be drawn.
    States()[window] = std::move(state);
    SetTimer(window, kCloseTimer, kNoticeShowMs, nullptr);
    // Shows the window without activating it, so the user's keyboard focus stays where it was.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return window;
}

}  // namespace quillo::host
