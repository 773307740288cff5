// What only our Windows stand-in has: the folders it keeps its state in, the machine description behind the
// registry's hardware keys and GetAdaptersInfo, the tick source, the screens, the input entry, session events,
// built-in modules, the hooks a UI backend attaches to, and the debug-output sink. Product code does not need
// this header; the UI backend, platform/sens and tests do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windef.h"
#include "winbase.h"

namespace qwin32 {

// ---- folders
// The user's private runtime folder of the stand-in (0700): named objects and the window directory live here.
// $XDG_RUNTIME_DIR/quillo when that is set, else /tmp/quillo-<uid>.
std::string RuntimeFolder();
// The folder of the registry files: $XDG_CONFIG_HOME/quillo/registry (default ~/.config/quillo/registry).
std::string RegistryFolder();

// The process that owns a named mutex (or, when nobody owns it, one that holds a handle to it); 0 when there is
// none or the handle is not a mutex. Windows has no such call; the restarter needs it to stop exactly the process
// that holds the client's mutex.
DWORD MutexHolderProcessId(HANDLE mutex);

// ---- the machine
struct ProcessorInfo {
    DWORD mhz = 0;
    std::string vendor;  // vendor id, for example "GenuineIntel"
    std::string name;    // model name
};

struct AdapterAddress {
    std::string address;  // dotted IPv4
    std::string mask;
};

struct NetworkAdapter {
    std::string name;         // interface name, for example "eth0"
    std::string description;  // what the system says about it
    std::vector<BYTE> hardwareAddress;
    DWORD index = 0;
    UINT type = 0;  // MIB_IF_TYPE_* of iphlpapi.h
    std::vector<AdapterAddress> addresses;
    std::string gateway;
    bool dhcp = false;
};

struct ScreenInfo {
    int width = 0;
    int height = 0;
    int monitors = 0;
};

// The description of the machine that the registry's HKLM\HARDWARE keys, GetAdaptersInfo, GetSystemMetrics and
// GetSystemDefaultLCID answer from. The default one reads /proc, /sys, the interfaces and the locale.
class IMachine {
public:
    virtual ~IMachine() = default;
    virtual std::vector<ProcessorInfo> Processors() = 0;
    virtual std::vector<NetworkAdapter> Adapters() = 0;
    virtual ScreenInfo Screens() = 0;
    virtual LCID DefaultLocale() = 0;
};

std::shared_ptr<IMachine> DefaultMachine();
// Replaces the machine description (null restores the default). For tests.
void SetMachine(std::shared_ptr<IMachine> machine);
std::shared_ptr<IMachine> Machine();

// ---- clock
// The tick source behind GetTickCount(64), message times, timers and every input delay (double click, hover,
// caret blink, scroll auto-repeat). Null restores the monotonic clock. Whoever moves a manual source on calls
// TicksAdvanced, so that message waits look at their timers again.
using TickSource = std::function<ULONGLONG()>;
void SetTickSource(TickSource source);
void TicksAdvanced();

// ---- screens
struct Screen {
    RECT bounds = {};
    RECT work = {};  // the work area (the screen less the task bar)
};
// Sets the screens (the first is the primary one); an empty list goes back to asking the UI backend, else the
// machine description. Every call gives the monitors new handles.
void SetScreens(std::vector<Screen> screens);
std::vector<Screen> Screens();

// ---- input
// One piece of input for the window system, from the UI backend or a test. Mouse and wheel events carry a screen
// point; key events a virtual key, a scan code and the text the key types ("" for none); Text is committed
// input-method text. The window system makes the messages Windows makes from it and posts them to the queue of
// the window that gets them.
struct InputEvent {
    enum class Kind { Mouse, Wheel, Key, Text } kind = Kind::Mouse;
    POINT point = {};
    UINT buttons = 0;    // Mouse: MK_LBUTTON, MK_RBUTTON and MK_MBUTTON held after this event
    int wheelDelta = 0;  // Wheel: WHEEL_DELTA a notch, positive away from the user
    UINT virtualKey = 0;
    UINT scanCode = 0;
    bool extended = false;
    bool down = true;     // Key: pressed or released
    std::wstring text;    // Key: the characters the press types; Text: the committed text
};
void SendInput(const InputEvent& event);
// Sees every event before the window system does (the low-level hooks attach here); answering true drops it.
using InputObserver = std::function<bool(const InputEvent& event)>;
void SetInputObserver(InputObserver observer);

// Widens the 16-bit position of an SB_THUMBTRACK or SB_THUMBPOSITION message to the 32-bit value nearest
// current with the same low 16 bits, so that scrolling stays continuous beyond 65,535.
int WidenScrollPosition(WORD position, int current);

// ---- session events
// Published by platform/sens as it publishes the matching system event: lock and unlock reach the windows that
// registered for session notifications; the screen saver state answers SPI_GETSCREENSAVERRUNNING.
enum class SessionEvent { Lock, Unlock, ScreenSaverStarted, ScreenSaverStopped };
void PublishSessionEvent(SessionEvent event);

// ---- built-in modules
// LoadLibrary of a built-in module's file name (any case, any folder) answers a module handle whose
// GetProcAddress gives these entry points. wtsapi32.dll is built in.
void RegisterBuiltInModule(const std::wstring& fileName, std::vector<std::pair<std::string, FARPROC>> entries);

// ---- region handles
// Region handles (HRGN) are made and kept by the GDI library. The window system reads them (SetWindowRgn,
// InvalidateRgn, ValidateRgn, RedrawWindow) and fills them (GetUpdateRgn, GetWindowRgn) as lists of disjoint
// rectangles through this table, so that it needs no toolkit. The GDI library attaches its table when it makes its
// first region; until then no handle is a region. Never called with a lock of the window system held.
class IRegionTable {
public:
    virtual ~IRegionTable() = default;
    // The region's rectangles; false when the handle is not a region.
    virtual bool ReadRegion(HRGN region, std::vector<RECT>* rects) = 0;
    // Makes the region the union of the rectangles; false when the handle is not a region.
    virtual bool WriteRegion(HRGN region, const std::vector<RECT>& rects) = 0;
    // Deletes a region handed to the window system (SetWindowRgn's, which the system owns from then on).
    virtual void DeleteRegion(HRGN region) = 0;
};
// Attaches (or, with null, detaches) the table. It must outlive its attachment.
void SetRegionTable(IRegionTable* table);

// A window's region as SetWindowRgn set it (window coordinates); false when it has none. For the UI backend, which
// shapes what it shows: WindowChanged follows each change.
bool WindowRegion(HWND window, std::vector<RECT>* rects);

// ---- module resources
// Registers bytes as a resource of the module (null: the program) under a type and a name, each an integer id
// (MAKEINTRESOURCE) or a string; a later registration of the same type and name replaces the bytes for later
// lookups. A module registers its own resources when it starts. Bitmaps (RT_BITMAP) are packed DIBs as Windows
// keeps them, or whole image files.
void RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, std::vector<BYTE> bytes);

// ---- UI backend
// A UI backend shows windows and turns input into SendInput calls. It is told about windows and asked for message
// boxes, metrics, screens and window DCs; Wake is called from any thread when a message arrives for a thread's
// queue, so that a backend whose event loop is waiting can return to GetMessage (threadId 0: a kernel object
// changed state). WM_PAINT is only made while a backend is attached.
class IUiBackend {
public:
    virtual ~IUiBackend() = default;
    virtual void WindowCreated(HWND window) = 0;
    virtual void WindowDestroyed(HWND window) = 0;
    // Text, style, visibility, rectangle, z-order, parent or owner changed.
    virtual void WindowChanged(HWND window) = 0;
    virtual int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) = 0;
    // Answers false to let the stand-in answer the metric itself.
    virtual bool SystemMetric(int index, int* value) = 0;
    virtual void Wake(DWORD threadId) = 0;
    // The screens when no test set them (empty: the machine description).
    virtual std::vector<Screen> Screens() { return {}; }
    // A DC for painting the client area, clipped to visible (client coordinates), and its end.
    virtual HDC BeginPaintDC(HWND window, const std::vector<RECT>& visible) = 0;
    virtual void EndPaintDC(HWND window, HDC dc) = 0;
    // Default drawing: the frame (caption, borders, scroll bars) and the class brush's fill of the client area.
    virtual void DrawNonClient(HWND window) = 0;
    virtual void EraseBackground(HWND window, HDC dc, HBRUSH brush) = 0;
    // The caret (client coordinates of its window) is now shown or not.
    virtual void CaretChanged(HWND window, const RECT& caret, bool shown) = 0;
    virtual void CursorChanged(HCURSOR cursor) = 0;
    // A layered window answers whether its pixel at a client point is fully transparent.
    virtual bool IsTransparentAt(HWND window, POINT client) { return false; }
    // A modal loop of the window system (moving, sizing, scroll-bar tracking) found its queue empty: deliver
    // input or wait for it, at most `milliseconds` (INFINITE: until input comes).
    virtual void WaitForInput(DWORD threadId, DWORD milliseconds) = 0;
    // Whether the thread is the backend's UI thread: there GetMessage, PeekMessage, WaitMessage and
    // MsgWaitForMultipleObjects run the backend's events and wait through WaitForInput instead of sleeping.
    virtual bool IsUiThread(DWORD threadId) { return false; }
};

// What of a window can be seen (its visibility, its ancestors' client areas, clipping siblings and children): in
// client coordinates, or in window coordinates for the whole window. Empty for a hidden window or a bad handle.
std::vector<RECT> VisibleRects(HWND window, bool wholeWindow);

// Attaches (or, with null, detaches) the UI backend. It must outlive its attachment.
void SetUiBackend(IUiBackend* backend);
IUiBackend* UiBackend();

// Without a backend, MessageBox writes to standard error and answers the default button. Tests may route message
// boxes here instead (null restores the default).
using MessageBoxHandler = std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Answers TrackPopupMenu(Ex) instead of showing the menu: the id of the item chosen, 0 for a dismissed menu. Used
// without a UI backend and by tests of code that shows menus (null removes it).
using MenuTrackHandler = std::function<UINT(HMENU menu, UINT flags, POINT at, HWND owner)>;
void SetMenuTrackHandler(MenuTrackHandler handler);
MenuTrackHandler CurrentMenuTrackHandler();

// ---- dialog templates
// A dialog as a module keeps it: style, caption, font and size in dialog units, and its controls (class, text,
// id, style and rectangle in dialog units). CreateDialogParamW and DialogBoxParamW make dialogs from them.
struct DialogItemTemplate {
    std::wstring className;  // "BUTTON", "STATIC", or any registered class such as "SysListView32"
    std::wstring text;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};
struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring caption;
    std::wstring className;  // empty: the dialog class "#32770"
    std::wstring fontFace;   // used with DS_SETFONT
    int pointSize = 9;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<DialogItemTemplate> items;
};
// Registers the template under the module (null: the program) and a name (MAKEINTRESOURCEW(id) or a string); a
// later registration of the same name replaces it.
void RegisterDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate dialog);
bool FindDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate* dialog);

// OutputDebugString goes here when set (null drops it, as with no debugger attached).
void SetDebugOutput(std::function<void(const std::string& text)> sink);

}  // namespace qwin32
