// Metrics with the classic values, system parameters kept inside the process, the monitors, the version the
// system answers, and class slots.
#include <algorithm>
#include <cstring>

#include "Text.h"
#include "Windows.h"
#include "qwin32.h"
#include "qwin32ansi.h"

namespace qwin32::detail {
namespace {

// Writers hold WaitMutex while they change this. Nothing here is saved, so each process starts
// again from the defaults below.
struct Settings {
    std::vector<qwin32::Screen> screens;  // set by a test
    uintptr_t monitorBase = 0x4D000000;   // handles of the current screens start here
    BOOL dragFullWindows = TRUE;
    UINT hoverWidth = 4, hoverHeight = 4, hoverTime = 400;
    UINT wheelLines = 3;
    UINT menuShowDelay = 400;
    bool screenSaverRunning = false;
};

Settings& Set() {
    static auto* settings = new Settings;
    return *settings;
}

// Inverse of MonitorIndex: the index is folded into the handle, so no table of handles is needed.
// Index 0 gives base + 16, index 1 gives base + 32.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(Set().monitorBase + 16 * (index + 1)); }

// Turns a handle back into an index, or -1 when it is not one of the current count screens. With
// the first base, 0x4D000020 is 32 above it, so the index is 32 / 16 - 1 = 1.
int MonitorIndex(HMONITOR monitor, size_t count) {
    const auto value = reinterpret_cast<uintptr_t>(monitor);
    // Rejecting the base itself keeps the subtraction of 1 below from wrapping round to a huge
    // index; the remainder test drops values between two steps.
    if (value <= Set().monitorBase || (value - Set().monitorBase) % 16) return -1;
    const size_t index = (value - Set().monitorBase) / 16 - 1;
    return index < count ? static_cast<int>(index) : -1;
}

int64_t Area(const RECT& r) { return EmptyRect(r) ? 0 : static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top); }

// Picks the screen with the largest overlap; failing that, the flags decide between the first
// screen, the nearest one and null. Screens() takes WaitMutex, so callers must not hold it.
HMONITOR FromRect(const RECT& r, DWORD flags) {
    const auto screens = qwin32::Screens();
    if (screens.empty()) return nullptr;
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const int64_t a = Area(Intersection(screens[i].bounds, r));
        // Strictly greater, so of two equal overlaps the lower index wins.
        if (a > bestArea) best = static_cast<int>(i), bestArea = a;
    }
    // An empty rectangle overlaps nothing by area, so its top left corner is looked up instead.
    if (best < 0 && EmptyRect(r))
        for (size_t i = 0; i < screens.size() && best < 0; ++i)
            if (Contains(screens[i].bounds, POINT{r.left, r.top})) best = static_cast<int>(i);
    if (best >= 0) return MonitorHandle(static_cast<size_t>(best));
    if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    int64_t nearest = INT64_MAX;
    for (size_t i = 0; i < screens.size(); ++i) {
        const RECT& s = screens[i].bounds;
        // Gap per axis, 0 where the ranges overlap. Right and bottom edges are exclusive, so
        // touching counts as a distance of 1: for a screen spanning 0 to 1024, a rectangle from
        // 1100 to 1200 has dx = 1100 - 1024 + 1 = 77.
        const int64_t dx = r.right <= s.left ? s.left - r.right + 1 : r.left >= s.right ? r.left - s.right + 1 : 0;
        const int64_t dy = r.bottom <= s.top ? s.top - r.bottom + 1 : r.top >= s.bottom ? r.top - s.bottom + 1 : 0;
        if (dx * dx + dy * dy < nearest) nearest = dx * dx + dy * dy, best = static_cast<int>(i);
    }
    return MonitorHandle(static_cast<size_t>(best));
}

// The caller names T, which fixes how many bytes are written to out, so it must match the type the
// action promises. A null out gives false, with no error code set.
template <typename T>
bool GetSetting(PVOID out, T value) {
    if (!out) return false;
    *static_cast<T*>(out) = value;
    return true;
}

}  // namespace
}  // namespace qwin32::detail

using namespace qwin32::detail;

namespace qwin32 {

// Passing an empty list hands the choice back to the backend or the machine in Screens().
void SetScreens(std::vector<Screen> screens) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    Set().screens = std::move(screens);
    // Moving the base makes handles from the previous list invalid: after the first call it is
    // 0x4D010000, so the old 0x4D000010 lies below it and MonitorIndex answers -1.
    Set().monitorBase += 0x10000;
}

// Sources in order of precedence: the list from SetScreens, the backend, the machine. The result
// is never empty, which lets callers use front() without a check; index 0 counts as the primary
// screen.
std::vector<Screen> Screens() {
    {
        // The lock ends with this block, so the backend and the machine are called without it.
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (!Set().screens.empty()) return Set().screens;
    }
    if (auto* backend = UiBackend()) {
        auto screens = backend->Screens();
        if (!screens.empty()) return screens;
    }
    // The machine's monitors, side by side; a machine without one still gets a screen to place windows on.
    const ScreenInfo info = Machine()->Screens();
    const int width = info.width > 0 ? info.width : 1024, height = info.height > 0 ? info.height : 768;
    std::vector<Screen> screens;
    // Two monitors of 1920 by 1080 become (0, 0, 1920, 1080) and (1920, 0, 3840, 1080). The work
    // area equals the bounds, as no task bar is taken off.
    for (int i = 0; i < std::max(1, info.monitors); ++i) {
        const RECT bounds{i * width, 0, (i + 1) * width, height};
        screens.push_back(Screen{bounds, bounds});
    }
    return screens;
}

void PublishScreenSaver(bool running) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    Set().screenSaverRunning = running;
}

}  // namespace qwin32

// The backend is asked first; if it declines, fixed values come next, then values worked out from
// the screens. Unknown indexes give 0.
int GetSystemMetrics(int index) {
    if (auto* backend = qwin32::UiBackend()) {
        int value = 0;
        if (backend->SystemMetric(index, &value)) return value;
    }
    // These sizes need no screen, so they return before the lock is taken. NonClient.cpp keeps its
    // own copies of the caption, scroll bar and frame sizes, so a change here has to be made there
    // too.
    switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_SWAPBUTTON: return 0;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    default: break;
    }
    bool chosen;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        chosen = !Set().screens.empty();
    }
    if (auto* backend = qwin32::UiBackend(); !chosen && backend) chosen = !backend->Screens().empty();
    if (!chosen) {
        // Without chosen screens the machine description answers as it is, no monitor included.
        const qwin32::ScreenInfo s = qwin32::Machine()->Screens();
        // A width of 0 is reported as 0 here, although Screens() would replace it by 1024. Indexes
        // without a case go on to the calculation below.
        switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXVIRTUALSCREEN: return s.width;
        case SM_CYSCREEN:
        case SM_CYFULLSCREEN:
        case SM_CYVIRTUALSCREEN: return s.height;
        case SM_CMONITORS: return s.monitors;
        default: break;
        }
    }
    const auto screens = qwin32::Screens();
    const RECT primary = screens.front().bounds, work = screens.front().work;
    // Union of all bounds, which may start left of or above 0: a primary of (0, 0, 1920, 1080) and
    // a second screen at (-1280, 0, 0, 1024) give left -1280 and a virtual width of 3200.
    RECT all = primary;
    for (const auto& s : screens) {
        all.left = std::min(all.left, s.bounds.left);
        all.top = std::min(all.top, s.bounds.top);
        all.right = std::max(all.right, s.bounds.right);
        all.bottom = std::max(all.bottom, s.bounds.bottom);
    }
    switch (index) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top - 19;
    // The extra 8 is a 4 pixel sizing frame on both sides, matching what DefaultMinMax works out
    // for WS_THICKFRAME.
    case SM_CXMAXIMIZED: return work.right - work.left + 8;
    case SM_CYMAXIMIZED: return work.bottom - work.top + 8;
    case SM_CXMAXTRACK: return all.right - all.left + 12;
    case SM_CYMAXTRACK: return all.bottom - all.top + 12;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return static_cast<int>(screens.size());
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
    // Handled before the lock, because Screens() takes the same non-recursive mutex.
    if (action == SPI_GETWORKAREA) {
        if (!pvParam) return FALSE;
        *static_cast<RECT*>(pvParam) = qwin32::Screens().front().work;
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    Settings& s = Set();
    switch (action) {
    case SPI_GETDRAGFULLWINDOWS: return GetSetting<BOOL>(pvParam, s.dragFullWindows);
    case SPI_SETDRAGFULLWINDOWS: s.dragFullWindows = uiParam ? TRUE : FALSE; return TRUE;
    case SPI_GETMOUSEHOVERWIDTH: return GetSetting<UINT>(pvParam, s.hoverWidth);
    case SPI_SETMOUSEHOVERWIDTH: s.hoverWidth = uiParam; return TRUE;
    case SPI_GETMOUSEHOVERHEIGHT: return GetSetting<UINT>(pvParam, s.hoverHeight);
    case SPI_SETMOUSEHOVERHEIGHT: s.hoverHeight = uiParam; return TRUE;
    case SPI_GETMOUSEHOVERTIME: return GetSetting<UINT>(pvParam, s.hoverTime);
    case SPI_SETMOUSEHOVERTIME: s.hoverTime = uiParam; return TRUE;
    case SPI_GETWHEELSCROLLLINES: return GetSetting<UINT>(pvParam, s.wheelLines);
    case SPI_SETWHEELSCROLLLINES: s.wheelLines = uiParam; return TRUE;
    case SPI_GETMENUSHOWDELAY: return GetSetting<DWORD>(pvParam, s.menuShowDelay);
    case SPI_SETMENUSHOWDELAY: s.menuShowDelay = uiParam; return TRUE;
    case SPI_GETSCREENSAVERRUNNING: return GetSetting<BOOL>(pvParam, s.screenSaverRunning ? TRUE : FALSE);
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) { return rect ? FromRect(*rect, flags) : nullptr; }

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // One pixel wide and high, so the point has an area that can overlap a screen.
    return FromRect(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{0, 0}, flags);
    // ShowWindow parks a minimized window at -32000, -32000, far from its real monitor, so the
    // restored rectangle decides.
    if (IsIconic(hwnd)) {
        std::lock_guard<std::mutex> lock(WaitMutex());
        if (auto w = FindLocked(hwnd)) r = w->normal;
    }
    return FromRect(r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) return FALSE;
    const auto screens = qwin32::Screens();
    int index;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        index = MonitorIndex(monitor, screens.size());
    }
    if (index < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = screens[static_cast<size_t>(index)].bounds;
    info->rcWork = screens[static_cast<size_t>(index)].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        const std::wstring name = L"\\\\.\\DISPLAY" + std::to_wstring(index + 1);
        CopyTruncated(name, reinterpret_cast<LPMONITORINFOEXW>(info)->szDevice, CCHDEVICENAME);
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
    if (!callback) return FALSE;
    const auto screens = qwin32::Screens();
    std::vector<HMONITOR> handles;
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        // All handles are made under one lock, so they share one base; the callback then runs
        // unlocked and may call GetMonitorInfoW.
        for (size_t i = 0; i < screens.size(); ++i) handles.push_back(MonitorHandle(i));
    }
    for (size_t i = 0; i < screens.size(); ++i) {
        // The callback gets only the part inside clip, in a copy it may change freely; screens
        // outside clip are skipped.
        RECT r = clip ? Intersection(screens[i].bounds, *clip) : screens[i].bounds;
        if (clip && EmptyRect(r)) continue;
        if (!callback(handles[i], dc, &r, data)) return FALSE;
    }
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 5.1 build 2600 with Service Pack 3 is Windows XP; the fixed answer does not depend on the
    // host system.
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    CopyTruncated(L"Service Pack 3", info->szCSDVersion, 128);
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
        ex->wServicePackMajor = 3;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

// ---- class slots

LONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    const Window* w = PeekLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& c = *w->windowClass;
    switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<LONG_PTR>(c.info.hbrBackground);
    case GCLP_HCURSOR: return reinterpret_cast<LONG_PTR>(c.info.hCursor);
    case GCLP_HICON: return reinterpret_cast<LONG_PTR>(c.info.hIcon);
    case GCLP_HICONSM: return reinterpret_cast<LONG_PTR>(c.info.hIconSm);
    case GCLP_HMODULE: return reinterpret_cast<LONG_PTR>(c.info.hInstance);
    case GCLP_WNDPROC: return reinterpret_cast<LONG_PTR>(c.info.lpfnWndProc);
    case GCLP_MENUNAME: return reinterpret_cast<LONG_PTR>(c.info.lpszMenuName);
    case GCL_STYLE: return static_cast<LONG_PTR>(c.info.style);
    case GCL_CBWNDEXTRA: return c.info.cbWndExtra;
    case GCL_CBCLSEXTRA: return c.info.cbClsExtra;
    case GCW_ATOM: return c.atom;
    default:
        // Null means no new value; SetClassLongPtrW passes one to the same helper.
        return ExtraSlot(c.extra, index, nullptr);
    }
}

// Returns the previous value. The change lands in the record windowClass points at, not in the
// window, so other windows holding that pointer see it.
LONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& c = *w->windowClass;
    auto swap = [&](auto& field) {
        const LONG_PTR old = (LONG_PTR)(field);
        field = (std::remove_reference_t<decltype(field)>)(value);
        return old;
    };
    switch (index) {
    case GCLP_HBRBACKGROUND: return swap(c.info.hbrBackground);
    case GCLP_HCURSOR: return swap(c.info.hCursor);
    case GCLP_HICON: return swap(c.info.hIcon);
    case GCLP_HICONSM: return swap(c.info.hIconSm);
    // A null procedure is ignored and the current one returned, so the class keeps the one it has.
    case GCLP_WNDPROC: return value ? swap(c.info.lpfnWndProc) : reinterpret_cast<LONG_PTR>(c.info.lpfnWndProc);
    case GCL_STYLE: return swap(c.info.style);
    default:
        return ExtraSlot(c.extra, index, &value);
    }
}

DWORD GetClassLongW(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrW(hwnd, index)); }
DWORD SetClassLongW(HWND hwnd, int index, LONG value) { return static_cast<DWORD>(SetClassLongPtrW(hwnd, index, value)); }

DWORD GetClassLongA(HWND hwnd, int index) { return GetClassLongW(hwnd, index); }
DWORD SetClassLongA(HWND hwnd, int index, LONG value) { return SetClassLongW(hwnd, index, value); }
