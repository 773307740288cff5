// Records of windows, classes, per-thread queues and timers, shared by the window and message functions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Handles.h"
#include "Region.h"
#include "winuser.h"

namespace qwin32::detail {

struct WindowClass {
    std::wstring name;
    WNDCLASSEXW info = {};
    std::wstring menuName;
    ATOM atom = 0;
    std::vector<BYTE> extra;
};

struct ScrollBar {
    SCROLLINFO info = {sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    UINT disabledArrows = 0;  // ESB_DISABLE_ flags
    bool tracking = false;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {};    // in the parent's client coordinates (screen coordinates for top-level windows)
    RECT client = {};  // the client area in window coordinates, as WM_NCCALCSIZE answered
    RECT normal = {};  // the rectangle a minimized or maximized window is restored to
    HWND parent = nullptr;
    HWND owner = nullptr;
    bool messageOnly = false;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<BYTE> extra;
    std::map<std::wstring, HANDLE> props;
    DWORD threadId = 0;
    bool destroying = false;
    uint64_t order = 0;  // creation order, for enumeration
    int64_t z = 0;       // place among its siblings, lower is nearer the top
    // painting
    Region update;             // client coordinates
    bool frameInvalid = false;
    bool eraseInvalid = false;
    bool internalPaint = false;
    ScrollBar scroll[2];  // SB_HORZ, SB_VERT
    // the window region of SetWindowRgn, in window coordinates
    bool shaped = false;
    Region shape;
};

struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;  // GetTickCount64 time
    // A timer of the window system itself (hover, caret blink) runs this instead of posting WM_TIMER.
    std::function<void()> action;
};

struct Caret {
    HWND hwnd = nullptr;
    int width = 0;
    int height = 0;
    POINT pos = {};
    int hidden = 1;     // ShowCaret and HideCaret count; shown at 0
    bool on = false;    // blink phase
    bool painting = false;  // hidden while its window paints
    bool drawn = false;     // what the backend was last told
    POINT drawnPos = {};
};

struct KeyText {
    HWND hwnd;
    WPARAM vk;
    LPARAM lParam;
    std::wstring text;
};

struct MouseTrack {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hoverTime = 0;
    POINT hoverOrigin = {};
};

struct Queue {
    DWORD threadId = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    DWORD lastMessageTime = 0;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    Caret caret;
    MouseTrack track;
    bool paintPending = false;  // some window of the thread may need WM_PAINT
    std::deque<KeyText> keyText;  // text of posted key presses, for TranslateMessage
};

struct State {
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::multimap<std::wstring, std::shared_ptr<WindowClass>> classes;  // by UpperKey(name), one per instance
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    uint32_t nextWindow = 1;
    uint64_t nextOrder = 1;
    int64_t nextTop = -1;
    int64_t nextBottom = 1;
    ATOM nextAtom = 0xC000;
    UINT_PTR nextThreadTimer = 1;
    HWND desktop = nullptr;
    HWND foreground = nullptr;
    // Siblings in z-order by parent, rebuilt after any change of windows, parents or z-order.
    std::unordered_map<HWND, std::vector<std::shared_ptr<Window>>> zCache;
};

// Everything here is called with WaitMutex() held unless its name says otherwise.
State& S();
std::shared_ptr<Window> FindLocked(HWND hwnd);
std::shared_ptr<Window> Find(HWND hwnd);  // takes the lock
// The record without a reference of its own, for use while the lock stays held.
Window* PeekLocked(HWND hwnd);
std::shared_ptr<Queue> QueueOfLocked(DWORD tid, bool create);
std::shared_ptr<Queue> MyQueueLocked();
void Wake(DWORD tid);
bool PostTo(DWORD tid, const MSG& msg);  // takes the lock
// Every call of a window procedure goes through here (no lock held).
LRESULT InvokeProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void Changed(HWND hwnd);  // tells the backend; no lock held
// The LONG_PTR at a byte offset of a window's or class's extra bytes, replaced by *value when given; fails with
// ERROR_INVALID_PARAMETER when it does not fit.
LONG_PTR ExtraSlot(std::vector<BYTE>& extra, int index, const LONG_PTR* value);
// The screen position of the client origin of hwnd (null: the screen itself).
POINT ClientOriginLocked(HWND hwnd);
// The window rectangle in screen coordinates.
RECT ScreenRectLocked(const Window& w);
bool IsVisibleLocked(const Window& w);
// Siblings (children of parent, or the top-level windows when parent is null), top first.
// The list is the cache's: valid until the next change of windows, parents or z-order.
const std::vector<std::shared_ptr<Window>>& ZOrderLocked(HWND parent);
void ZChangedLocked();
// The windows at a screen point that may take input, the one to ask first at the front; and the one that takes
// it after asking them for WM_NCHITTEST (no lock held).
std::vector<HWND> WindowsAtLocked(POINT screen, bool skipDisabled, size_t limit = SIZE_MAX);
HWND WindowAt(POINT screen, int* hit);

// Runs the window system's own loops (moving, sizing, scroll-bar tracking): handle gets every message of the
// thread's queue (answer true when it took the message, else it is dispatched) and idle runs when the queue is
// empty, answering how long to wait at most. The loop ends when handle or idle set done, or owner is gone; a
// WM_QUIT seen inside is posted again after it. No lock held.
void RunModalLoop(HWND owner, bool* done, const std::function<bool(const MSG&)>& handle,
                  const std::function<DWORD()>& idle);

// Default processing of the families kept in their own files (no lock held); each answers true when it took
// the message.
bool DefNonClient(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool DefInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool DefPaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Non-client geometry: the client rectangle (window coordinates) the default WM_NCCALCSIZE gives a window of
// that style and size.
RECT DefaultClientRect(DWORD style, DWORD exStyle, int width, int height, bool vscroll, bool hscroll);
// Asks the window for its client area (WM_NCCALCSIZE) and stores it. No lock held.
void RecalcClient(HWND hwnd, WINDOWPOS* pos);
// The next WM_PAINT for the thread's queue, if any window needs one.
bool NextPaintLocked(const std::shared_ptr<Queue>& queue, HWND filter, MSG* msg);
// Adds to the update region what of rect or region (client coordinates; null: the client area) can be seen.
void InvalidateLocked(Window& w, const RECT* rect, bool erase, bool frame, bool children);
void InvalidateRegionLocked(Window& w, const Region* region, bool erase, bool frame, bool children);
void ValidateRegionLocked(Window& w, const Region* region, bool erase, bool frame, bool children);
// Region handles through the GDI library's table (no lock held): false when the handle is not a region.
bool ReadRegion(HRGN handle, Region* region);
bool WriteRegion(HRGN handle, const Region& region);
int RegionKind(const Region& region);  // NULLREGION, SIMPLEREGION or COMPLEXREGION
// The window's rectangle on the screen, cut to its window region; and whether a point (window coordinates) lies
// in that region (always, for a window without one).
Region ScreenShapeLocked(const Window& w);
inline bool InShape(const Window& w, POINT windowPoint) { return !w.shaped || w.shape.Contains(windowPoint); }
// Clean-up when a window goes away: focus, capture, caret, tracking.
void ForgetWindowLocked(Queue& queue, HWND hwnd);
void CaretPaintLocked(Queue& queue, bool painting);
// Tells the backend what the caret calls under the lock changed; call with no lock held.
void FlushCaret();
void DropCaretLocked(Queue& queue);
// Scroll-bar rectangles in window coordinates (empty when the bar is not shown).
RECT ScrollBarRectLocked(const Window& w, int bar);
int ScrollHitLocked(const Window& w, int bar, POINT windowPoint);
void TrackScrollBar(HWND hwnd, int bar, POINT screen);
// Timers of the window system itself on a window's queue: action runs when due, every elapse milliseconds.
void SetSystemTimerLocked(HWND hwnd, UINT_PTR id, UINT elapse, std::function<void()> action);
void KillSystemTimerLocked(HWND hwnd, UINT_PTR id);
constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT_PTR kCaretTimer = 2;

}  // namespace qwin32::detail
