// UI utilities (see UiUtil.h).
#include "UiUtil.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <quilloui.h>

namespace {

const wchar_t kBalloonPrevProp[] = L"QuilloBalloonPrevProc";
constexpr UINT_PTR kBalloonTimer = 1;
constexpr UINT kBalloonMilliseconds = 1000;

// Each tip keeps the procedure it replaced in a property of its own window.
LRESULT CALLBACK BalloonProc(HWND tip, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read up front, since WM_NCDESTROY removes the property and still needs the value.
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(tip, kBalloonPrevProp));
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            DestroyWindow(tip);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kBalloonTimer) {
            DestroyWindow(tip);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        // Setting a timer with the same id restarts it, so the tip goes 1000 ms after the last
        // mouse move over it. The move is not passed on to the tooltip's own procedure.
        SetTimer(tip, kBalloonTimer, kBalloonMilliseconds, nullptr);
        return 0;
    case WM_NCDESTROY:
        // Put the tip's own procedure back before it sees its last message.
        RemovePropW(tip, kBalloonPrevProp);
        if (previous) {
            SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            return CallWindowProcW(previous, tip, message, wParam, lParam);
        }
        return 0;
    default:
        break;
    }
    return previous ? CallWindowProcW(previous, tip, message, wParam, lParam) : DefWindowProcW(tip, message, wParam, lParam);
}

}  // namespace

// Gives 0 also for a null name or while the library has no factory or resources. As 0 is black
// too, callers cannot tell a missing colour from a black one.
COLORREF GetThemeColor(const char* name) {
    if (name == nullptr) return 0;
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    if (factory == nullptr || factory->get_resources() == nullptr) return 0;
    const std::wstring wide(name, name + std::strlen(name));
    bool notFound = true;
    const unsigned value = factory->get_resources()->get_value(notFound, L"person", wide.c_str(), L"color");
    return notFound ? 0 : static_cast<COLORREF>(value);
}

// Text made up wholly of the set becomes empty, and an empty set changes nothing. Trimming blanks
// from "  a b " finds first 2 and last 4 and so keeps 3 characters, "a b".
std::wstring TrimChars(const std::wstring& text, const std::wstring& set) {
    const size_t first = text.find_first_not_of(set);
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

// Builds a tracking tooltip, which appears only on TTM_TRACKACTIVATE and does not time out by
// itself; the timer handled in BalloonProc ends it. The tip destroys itself, and goes with its
// owner window, so the returned handle may become stale at any later message.
HWND ShowBalloonTip(const std::wstring& title, const std::wstring& text, HWND window, const RECT& rect, int icon) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_CLOSE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tip == nullptr) return nullptr;
    SendMessageW(tip, TTM_SETTITLEW, static_cast<WPARAM>(icon), reinterpret_cast<LPARAM>(title.c_str()));
    TOOLINFOW info{};
    // The short structure size is accepted by versions 5 and 6 of the common controls; version 5
    // refuses a larger one.
    info.cbSize = TTTOOLINFOW_V1_SIZE;
    info.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE;
    info.hwnd = window;
    info.uId = reinterpret_cast<UINT_PTR>(window);
    GetClientRect(window, &info.rect);
    info.lpszText = const_cast<LPWSTR>(text.c_str());
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BalloonProc)));
    // Until this property is set BalloonProc finds no previous procedure and falls back to
    // DefWindowProcW, so it must directly follow the subclassing.
    SetPropW(tip, kBalloonPrevProp, reinterpret_cast<HANDLE>(previous));
    // A rectangle with left 10, right 50 and bottom 40 gives the client point 30, 40;
    // TTM_TRACKPOSITION wants it in screen coordinates.
    POINT point{(rect.left + rect.right) / 2, rect.bottom};
    ClientToScreen(window, &point);
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(point.x, point.y));
    SetTimer(tip, kBalloonTimer, kBalloonMilliseconds, nullptr);
    return tip;
}

void DrawImageBar(Gdiplus::Image* image, HDC dc, const RECT& rect) {
    if (image == nullptr || image->GetWidth() == 0) return;
    const int width = static_cast<int>(image->GetWidth());
    const int height = static_cast<int>(image->GetHeight());
    const int barHeight = rect.bottom - rect.top;
    const int barWidth = rect.right - rect.left;
    if (barWidth <= 0) return;
    Gdiplus::Graphics graphics(dc);
    const int middle = width / 2 - 5;
    // The last piece may reach under the right cap, which is therefore drawn later: a bar 35 wide
    // gets pieces at 10 and 20, ending at 30, and the cap covers 25 to 35. As x stays below right
    // - 10, no piece passes the right edge.
    for (int x = rect.left + 10; x < rect.right - 10; x += 10)
        graphics.DrawImage(image, Gdiplus::Rect(x, rect.top, 10, barHeight), middle, 0, 10, height, Gdiplus::UnitPixel);
    // A bar narrower than both caps shares its width between them, so nothing lands outside it.
    const int left = std::min(10, barWidth / 2), right = std::min(10, barWidth - left);
    // A bar 15 wide gives the left cap 7 columns and the right one 8; a bar 1 wide has no left
    // cap.
    if (left > 0)
        graphics.DrawImage(image, Gdiplus::Rect(rect.left, rect.top, left, barHeight), 0, 0, left, height,
                           Gdiplus::UnitPixel);
    graphics.DrawImage(image, Gdiplus::Rect(rect.right - right, rect.top, right, barHeight), width - right, 0, right,
                       height, Gdiplus::UnitPixel);
}

HFONT CreateBoldFont(HFONT font) {
    LOGFONTW log{};
    if (font == nullptr || GetObjectW(font, sizeof(log), &log) == 0) return nullptr;
    log.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&log);
}

RECT ControlRect(ns_quillo_ui::icontrol* control) {
    RECT rect{};
    if (control) control->get_rect(rect);
    return rect;
}

POINT CursorPoint() {
    POINT point{0, 0};
    GetCursorPos(&point);
    return point;
}

// A text of 99 characters is kept whole and returns 99; from 100 on it is cut to 99 and returns
// -1. A null format also returns -1, with an empty buffer.
int FormatToBufferArgs(wchar_t (&buffer)[kFormatBufferChars], const wchar_t* format, const Util::logfmt::Arg* args,
                       size_t count) {
    buffer[0] = 0;
    if (format == nullptr) return -1;
    // One character more than fits tells a cut text from one that just fits.
    const std::wstring text = Util::logfmt::Format(format, args, count, kFormatBufferChars);
    const size_t kept = std::min(text.size(), kFormatBufferChars - 1);
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = 0;
    return text.size() > kept ? -1 : static_cast<int>(kept);
}

namespace Util {

// GDI+ may read from the stream for as long as the image lives, so the bytes are copied into a
// block the stream owns and the caller can free its own at once.
std::shared_ptr<Gdiplus::Image> LoadImageFromMemory(const void* bytes, size_t length) {
    // A movable block of zero bytes cannot be used as memory, so one byte is asked for and the
    // stream is cut back to empty below.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length == 0 ? 1 : length);
    if (block == nullptr) return nullptr;
    if (length > 0 && bytes != nullptr) {
        void* target = GlobalLock(block);
        if (target == nullptr) {
            GlobalFree(block);
            return nullptr;
        }
        std::memcpy(target, bytes, length);
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // TRUE makes the stream free the block on its last release; until this call succeeds, each
    // error path has to free it.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    if (length == 0 || bytes == nullptr) {
        ULARGE_INTEGER size{};
        stream->SetSize(size);
    }
    std::shared_ptr<Gdiplus::Image> image(new (std::nothrow) Gdiplus::Image(stream));
    stream->Release();
    return image;
}

std::wstring BrowseForFolder(HWND owner) {
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = name;
    info.lpszTitle = L"选择路径";
    info.ulFlags = BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == nullptr) return std::wstring();
    wchar_t path[MAX_PATH] = {};
    // Fails for a virtual folder without a file-system path, and the caller then gets the same
    // empty string as on cancel. The item list is freed either way.
    const BOOL ok = SHGetPathFromIDListW(list, path);
    CoTaskMemFree(list);
    return ok ? std::wstring(path) : std::wstring();
}

}  // namespace Util
