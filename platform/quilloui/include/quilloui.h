// QuilloUI: the UI library the client's pages are built with. A page asks the factory's builder for a window made
// from a layout XML file, finds its controls by id under the root control "container", and hears from the window
// only through two callbacks: ievent_callback (control events and the window's end) and imsg_holder (window
// messages). Everything runs on the thread that first called get_factory (the UI thread); calls of the factory,
// builder and resources from other threads are refused and logged. Toolkit-free: no Qt here.
#pragma once

#include <windows.h>

#include <string>

namespace ns_quillo_ui {

// ---- events (ievent_callback::on_event's message)
constexpr unsigned kEventWindowGone = WM_NCDESTROY;  // 130, null control: the window is gone, nothing follows
constexpr unsigned kEventCommand = WM_COMMAND;       // 273: click of button, check box, radio, link (wparam the id)
constexpr unsigned kEventPress = WM_LBUTTONDOWN;     // 513: left button pressed on a static or picture
constexpr unsigned kEventTabChanged = 78;            // tab changed; wparam and lparam the new index
constexpr unsigned kEventPicturePress = 3073;
constexpr unsigned kEventPictureClick = 3075;
constexpr unsigned kEventPictureMove = 3078;
constexpr unsigned kEventPictureRightButton = 3080;
constexpr unsigned kEventProgressClick = 3173;       // wparam the position clicked (range units)
constexpr unsigned kEventLinkClick = 3273;           // wparam the link's index, lparam its text (const wchar_t*)
constexpr unsigned kEventTextChanged = 3473;         // lparam the new text (const wchar_t*)
constexpr unsigned kEventFocusLost = 3474;
constexpr unsigned kEventKey = 3475;                 // wparam the virtual key
constexpr unsigned kEventChar = 3477;                // wparam the character; result 1 rejects it
constexpr unsigned kEventFocus = 3478;               // focus gained, then kEventFocusGained
constexpr unsigned kEventFocusGained = 3479;
constexpr unsigned kEventSplitterMoved = 3773;       // wparam the new position
constexpr unsigned kEventRepeat = 4073;              // a held button repeats (400 ms, then every 100 ms)
constexpr unsigned kEventSelectionChanged = 4173;    // combo box selection; wparam the index (ours)

// ---- window messages QuilloUI sends to the holders of a window
// Sent at once to the top-level window's holders when an edit, check box, radio or combo box value changes, by
// the user or the program; wparam the control id.
constexpr UINT kMsgValueChanged = 3873;

// ---- kinds (icontrol::get_kind)
enum control_kind : int {
    kind_unknown = 0,
    kind_static = 1,
    kind_picture = 2,
    kind_button = 3,
    kind_check = 4,
    kind_radio = 5,
    kind_edit = 6,
    kind_combobox = 7,
    kind_link = 8,       // one link
    kind_link_set = 9,   // several links in a line (<item> children)
    kind_progress = 10,
    kind_control_set = 11,
    kind_tab = 12,
    kind_splitter = 13,
    kind_winctl = 14,
    kind_frame = 15,
    kind_panel = 16,
};

// ---- state bits
constexpr unsigned kStateSelected = 1;      // selected or ticked look
constexpr unsigned kStateActive = 2;        // active look
constexpr unsigned kStateReadOnly = 8;      // edit: read-only (the edit flag 8)
constexpr unsigned kStateNotSelected = 16;
constexpr unsigned kStateDisabled = 32;

// ---- image flags (set_image)
constexpr unsigned kImageStretch = 0x1;         // stretched over the rectangle
constexpr unsigned kImageKeepAspect = 0x4;      // with kImageStretch: scaled to fit, aspect kept, centred
constexpr unsigned kImageOwnSizeCentred = 0xC000;  // own size, centred (a set bit of these wins over stretching)
constexpr unsigned kImageFitCentred = kImageOwnSizeCentred | kImageStretch | kImageKeepAspect;  // 0xC005
constexpr unsigned kImageStretchedFill = kImageOwnSizeCentred | kImageStretch;                  // 0xC001

// ---- edit flags (set_style; the layout's style attribute)
constexpr unsigned kEditReadOnly = kStateReadOnly;  // also a style bit, as layouts give it
constexpr unsigned kEditMultiLine = 0x4;
constexpr unsigned kEditPassword = 0x20;

// ---- anchors (ties to the parent's edges)
constexpr unsigned kAnchorLeft = 1;
constexpr unsigned kAnchorTop = 2;
constexpr unsigned kAnchorRight = 4;
constexpr unsigned kAnchorBottom = 8;

// ---- splitter (set_splitter): bar thickness, fixed side, the two minimum sizes, orientation
constexpr int kSplitterBarWidth = 5;
constexpr int kSplitterFreeSides = 0;
constexpr int kSplitterMinBefore = 80;
constexpr int kSplitterMinAfter = 150;
constexpr int kSplitterHorizontal = 1;  // the bar lies across; it moves up and down

// ---- combo box styles (layout attribute style)
constexpr unsigned kComboEdit = 0;    // typed text with a list
constexpr unsigned kComboButton = 1;  // a button that drops the list
constexpr unsigned kComboPopup = 2;   // a read-only choice

// ---- destroy_window's second argument, show's activation and flash's flags
constexpr int kDestroyNow = 1;
constexpr int kShowActivate = 1;
constexpr int kShowNoActivate = 0;
constexpr unsigned kFlashTray = FLASHW_TRAY;  // 2

class icontrol;
class iwindow;

// Implemented by the client: hears a window's control events and its end.
class ievent_callback {
public:
    // A null control means a message of the window itself; 130 then means the window is gone. All callbacks of an
    // event share result, which the sender reads after the last one.
    virtual void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, icontrol* control) = 0;

protected:
    ~ievent_callback() = default;
};

// Implemented by the client: sees the window's messages before QuilloUI does. Setting handled returns the
// result to the sender and ends the message there.
class imsg_holder {
public:
    virtual LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) = 0;

protected:
    ~imsg_holder() = default;
};

// Implemented by the client: draws on a control (or a window's caption) after QuilloUI drew its background and
// image and before its text, on the window's surface.
class ipainter {
public:
    virtual void on_paint(HDC dc, const RECT& rect, icontrol* control) = 0;

protected:
    ~ipainter() = default;
};

// The callbacks of a control or of a window.
class ievent_source {
public:
    virtual void add_callback(ievent_callback* callback) = 0;
    virtual void remove_callback(ievent_callback* callback) = 0;
    // Sends an event as the control (null: the window) would: to the control's callbacks, then the window's.
    // Answers the shared result.
    virtual int fire(unsigned message, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~ievent_source() = default;
};

class icontrol {
public:
    virtual int get_id() = 0;
    virtual std::string get_name() = 0;
    virtual int get_kind() = 0;
    virtual iwindow* get_window() = 0;
    virtual icontrol* get_parent() = 0;
    // The descendant with this id or name (frames and panels included), else null.
    virtual icontrol* find_child(int id) = 0;
    virtual icontrol* find(const char* name) = 0;
    virtual ievent_source* get_event_source() = 0;
    // The window's message holders (root control only; others pass it to their window).
    virtual void set_msg_holder(imsg_holder* holder) = 0;
    virtual void remove_msg_holder(imsg_holder* holder) = 0;
    // The control whose 273 Enter sends.
    virtual void set_default_control(icontrol* control) = 0;

    virtual void set_text(const wchar_t* text, int redraw = 0) = 0;
    virtual std::wstring get_text() = 0;
    virtual void set_tooltip(const wchar_t* text) = 0;
    virtual std::wstring get_tooltip() = 0;
    // Colours by theme colour name (or "#RRGGBB").
    virtual void set_text_color(const wchar_t* name) = 0;
    virtual void set_hover_color(const wchar_t* name) = 0;
    virtual void set_bk_color(const wchar_t* name) = 0;
    // A font (the control does not own it; null goes back to the window's font).
    virtual void set_font(HFONT font) = 0;
    // Images by theme-relative path; null or "" keeps the state without an image.
    virtual void set_state_images(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                  const wchar_t* disabled) = 0;
    virtual void set_image(const wchar_t* path, unsigned flags) = 0;
    // The bitmap is copied; the caller keeps its handle.
    virtual void set_bitmap(HBITMAP bitmap, unsigned flags) = 0;
    virtual void set_painter(ipainter* painter) = 0;

    // State bits: set and clear in one call; get answers them all.
    virtual void set_state(unsigned set, unsigned clear = 0) = 0;
    virtual unsigned get_state() = 0;
    virtual void set_style(unsigned style) = 0;
    virtual unsigned get_style() = 0;
    virtual void set_anchor(unsigned anchor) = 0;
    virtual unsigned get_anchor() = 0;

    // Rectangle in the parent control's coordinates.
    virtual void get_rect(RECT& rect) = 0;
    virtual void move(const RECT& rect, int redraw = 1) = 0;
    virtual void show(bool visible) = 0;
    virtual bool is_visible() = 0;
    virtual void enable(bool enabled) = 0;
    virtual bool is_enabled() = 0;
    virtual void redraw() = 0;
    virtual void set_focus() = 0;

    // winctl: keeps the native child window on this control's rectangle and visibility.
    virtual void host_window(HWND child) = 0;
    // The native window of a winctl or an edit's host window; else the window's.
    virtual HWND get_hwnd() = 0;

    // Values: progress position, combo box and tab selection, splitter position; set_range for progress.
    virtual void set_value(int value) = 0;
    virtual int get_value() = 0;
    virtual void set_range(int low, int high) = 0;
    // Edit: maximum length in characters (0: none).
    virtual void set_limit(int characters) = 0;
    // Items of a combo box, tabs of a tab control, icons of a level display (image paths).
    virtual int add_item(const wchar_t* text) = 0;
    virtual int get_item_count() = 0;
    virtual std::wstring get_item_text(int index) = 0;
    virtual void remove_all_items() = 0;
    // Level display: a text, or count icons with spacing pixels between.
    virtual void set_level(const wchar_t* icon, int count, int spacing) = 0;
    // Splitter position and arguments (see kSplitter*).
    virtual void set_splitter(int position, int bar, int fixed, int min_before, int min_after, int orientation) = 0;

protected:
    ~icontrol() = default;
};

class iwindow {
public:
    virtual HWND get_hwnd() = 0;
    virtual icontrol* get_root() = 0;
    virtual ievent_source* get_event_source() = 0;
    virtual std::wstring get_layout() = 0;
    virtual void center() = 0;
    // command as ShowWindow's; activate 0 shows without activation.
    virtual void show(int command, int activate) = 0;
    virtual void flash(unsigned count, unsigned flags, unsigned milliseconds) = 0;
    // Runs a nested loop on the thread's queue until the window is destroyed; the owner is disabled meanwhile.
    // Answers 0, or -1 when the loop met WM_QUIT (which is posted again and ends the window).
    virtual int run_modal() = 0;
    // Ends the window (as destroy_window).
    virtual void close() = 0;
    virtual void set_min_size(int width, int height) = 0;
    virtual void set_caption_painter(ipainter* painter) = 0;
    virtual void redraw() = 0;

protected:
    ~iwindow() = default;
};

class ibuilder {
public:
    // Builds a window from a layout file, not yet shown. host: a child of that window; owner: an owned pop-up.
    // Null for a bad layout (the reason is logged with file and line).
    virtual iwindow* create_window(const wchar_t* layout, HWND host, HWND owner) = 0;
    // Builds a layout's controls inside a container control; null for a bad layout.
    virtual icontrol* create_panel(const wchar_t* layout, icontrol* container) = 0;

protected:
    ~ibuilder() = default;
};

class iresources {
public:
    // The theme folder that relative image paths and layout "src" start from.
    virtual void set_folder(const wchar_t* folder) = 0;
    virtual std::wstring get_folder() = 0;
    // Loads (adds) a resource XML file; false for a bad file (logged with file and line).
    virtual bool load(const wchar_t* path) = 0;
    // The caller sets not_found; it is cleared when the entry exists. Colours "#RRGGBB" give a COLORREF,
    // numbers are decimal or 0x-hex; 0 when absent.
    virtual unsigned get_value(bool& not_found, const wchar_t* section, const wchar_t* name,
                               const wchar_t* attribute) = 0;

protected:
    ~iresources() = default;
};

class ifactory {
public:
    // A new control of a kind ("static", "picture", "button", ...) inside a container; null for an unknown kind.
    virtual icontrol* create_control(icontrol* parent, const char* kind, const char* name) = 0;
    // Ends a window: its holders see WM_DESTROY, its HWND goes, its callbacks get 130. Inside a callback of that
    // window it takes effect when that window's outermost event returns. A window no longer alive is ignored.
    virtual void destroy_window(iwindow* window, int now) = 0;
    virtual int get_window_count() = 0;
    virtual ibuilder* get_builder() = 0;
    virtual iresources* get_resources() = 0;
    // Call for each message before TranslateMessage: Tab and Shift+Tab move the focus, Enter sends 273 from the
    // default control, Esc closes a pop-up. Nonzero when consumed.
    virtual int pre_translate(MSG* message) = 0;

protected:
    ~ifactory() = default;
};

}  // namespace ns_quillo_ui

// The process-wide factory, never released; instance is ignored.
ns_quillo_ui::ifactory* get_factory(HINSTANCE instance);
