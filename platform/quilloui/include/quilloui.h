// QuilloUI: the UI library the client's pages are built with. A page asks the factory's builder for a window made
// from a layout XML file, finds its controls by id under the root control "container", and hears from the window
// only through two callbacks: ievent_callback (control events and the window's end) and imsg_holder (window
// messages). Everything runs on the thread that first called get_factory (the UI thread); calls of the factory,
// builder and resources from other threads are refused and logged. Toolkit-free: no Qt here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Tree nodes: opaque pointer-sized handles, never reused while the process runs; an operation on a node that is
// gone (or of another tree) fails cleanly.
struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
#ifndef TVI_ROOT
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#endif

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
// Spin box: 273 and then, while a button is held, 4073 (wparam the id, lparam 1 up or 0 down).

// Edits with a drop-down (kEditDropDown): 7 before the pop-up opens (the page may resize it then), 3673 on Up or
// Down (wparam 1 next, 0 previous).
constexpr unsigned kEventDropDown = 7;
constexpr unsigned kEventStep = 3673;

// Trees (wparam and lparam as given; node means an HTREEITEM).
constexpr unsigned kEventTreeClick = 3376;       // row clicked or chosen: wparam 0 mouse, 1 keyboard; lparam node
constexpr unsigned kEventTreeRightClick = 3378;  // wparam node (null: no row), lparam the client point (x low, y high)
constexpr unsigned kEventTreeDoubleClick = 3379; // wparam node
constexpr unsigned kEventTreeHover = 3381;       // wparam node, when the row under the mouse changes
constexpr unsigned kEventTreeLeave = 3382;       // the mouse left the tree
constexpr unsigned kEventTreeEditEnd = 3383;     // wparam the new text (const wchar_t*), 0 when cancelled; lparam node
constexpr unsigned kEventTreeScroll = 3384;      // wparam 1 scrollable; lparam 0x1 can go up, 0x2 can go down
constexpr unsigned kEventTreeCheck = 3385;       // wparam node, lparam new state; result 1 refuses it
constexpr unsigned kEventTreeDrag = 3386;        // wparam node, lparam int* allow (1; set 0 to refuse)
constexpr unsigned kEventTreeCheckClickEnd = 3389;  // wparam node, lparam the state now
constexpr unsigned kEventTreeTooltip = 3390;     // wparam node, lparam wchar_t[kTooltipChars]; result 1 shows it
constexpr unsigned kEventTreeActivate = 3391;    // Enter or Space; wparam node
constexpr int kTooltipChars = 256;               // with the terminator

// Lists (rows and columns by index; -1 outside).
constexpr unsigned kEventListClick = 3573;       // wparam row, lparam column
constexpr unsigned kEventListWidth = 3574;       // wparam low 16 bits the width, high 16 bits the column
constexpr unsigned kEventListActivate = 3575;    // double click or Enter; wparam row
constexpr unsigned kEventListRightClick = 3576;  // wparam row, lparam column
constexpr unsigned kEventListOther = 3577;       // a cell's check box toggled: wparam row, lparam column
constexpr unsigned kEventListCurrent = static_cast<unsigned>(-101);  // wparam the new row, lparam the old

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
    kind_tree = 17,
    kind_list = 18,
    kind_drawer = 19,
    kind_spin = 20,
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
constexpr unsigned kEditDropDown = 0x2;  // a drop-down button and a pop-up window of its own (get_popup)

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
class itree;
class ilist;
class idrawer;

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

    // The item interfaces of a tree, list or drawer; null for other kinds.
    virtual itree* get_tree() = 0;
    virtual ilist* get_list() = 0;
    virtual idrawer* get_drawer() = 0;
    // The pop-up window of an edit with kEditDropDown (made on first use; its root is "container"), else null.
    // It opens below the edit when the drop-down button is pressed and closes on a tree choice (3376) inside it,
    // on Esc and when the edit loses the focus to anything but the pop-up.
    virtual iwindow* get_popup() = 0;

protected:
    ~icontrol() = default;
};

// ---- trees

// The insert record: ten fields in this order. Pointer fields are pointer-sized.
struct tree_insert {
    unsigned style = 0;           // kTreeGroupRow for rows that head others
    const wchar_t* text = nullptr;  // copied whole
    unsigned word = 0;            // kept with the node (get_item_word)
    int image = -1;               // index in the tree's images, -1 none
    int selected_image = -1;      // shown while selected or hot, -1: the image
    INT_PTR item_data = 0;        // the caller's opaque value; QuilloUI never reads it
    int row_height = 0;           // 0: the tree's row height
    int reserved1 = 0, reserved2 = 0, reserved3 = 0;
};
constexpr unsigned kTreeGroupRow = 32;

// Node state bits and the state a painter is given.
constexpr unsigned kNodeSelected = 0x1;
constexpr unsigned kNodeExpanded = 0x10;
constexpr unsigned kPaintSelected = 1;
constexpr unsigned kPaintHot = 64;

// Implemented by the client: draws parts of a tree's rows. Each answers true when it drew its part; QuilloUI then
// draws nothing of that part itself. Only rows that exist and show are painted.
class itree_painter {
public:
    // The whole row (its rectangle in client coordinates, the indent of its level, kPaint* state).
    virtual bool paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node, itree* tree) = 0;
    // The row's background and selection (rectangle of the row).
    virtual bool paint_selection(HDC dc, const RECT& row, HTREEITEM node, itree* tree) = 0;
    // The item: image and text, from the indent on.
    virtual bool paint_item(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node, itree* tree) = 0;
    // The row text in its rectangle.
    virtual bool paint_text(HDC dc, const RECT& text, HTREEITEM node, itree* tree) = 0;

protected:
    ~itree_painter() = default;
};

class itree {
public:
    virtual icontrol* get_control() = 0;
    // Inserts under parent (TVI_ROOT or a node) after a sibling (TVI_LAST, TVI_FIRST or a child of parent);
    // null when parent or after is gone.
    virtual HTREEITEM insert_item(const tree_insert& item, HTREEITEM parent, HTREEITEM after) = 0;
    // Inserts after the parent's child of that index (-1: as first child; past the end: last).
    virtual HTREEITEM insert_item_at(const tree_insert& item, HTREEITEM parent, int index) = 0;
    virtual bool delete_item(HTREEITEM node) = 0;  // with its children
    virtual void delete_all() = 0;
    virtual int get_count() = 0;
    virtual bool is_item(HTREEITEM node) = 0;
    virtual HTREEITEM get_root_item() = 0;  // first top-level node
    virtual HTREEITEM get_parent(HTREEITEM node) = 0;  // null at the top level
    virtual HTREEITEM get_child(HTREEITEM node) = 0;  // TVI_ROOT: the first top-level node
    virtual HTREEITEM get_next_sibling(HTREEITEM node) = 0;
    virtual HTREEITEM get_prev_sibling(HTREEITEM node) = 0;
    virtual unsigned get_item_state(HTREEITEM node) = 0;  // kNodeSelected, kNodeExpanded; 0 when gone
    virtual bool set_item_state(HTREEITEM node, unsigned state, unsigned mask) = 0;
    virtual bool set_item_images(HTREEITEM node, int image, int selected_image) = 0;
    virtual bool get_item_images(HTREEITEM node, int* image, int* selected_image) = 0;
    virtual bool set_item_text(HTREEITEM node, const wchar_t* text) = 0;
    virtual std::wstring get_item_text(HTREEITEM node) = 0;  // whole; empty when gone
    virtual INT_PTR get_item_data(HTREEITEM node) = 0;        // 0 when gone
    virtual bool set_item_data(HTREEITEM node, INT_PTR data) = 0;
    virtual unsigned get_item_style(HTREEITEM node) = 0;
    virtual unsigned get_item_word(HTREEITEM node) = 0;
    virtual bool set_item_height(HTREEITEM node, int height) = 0;  // 0: the tree's
    // A control drawn in the row (a picture); the tree does not own it. paint_control draws any control of the
    // window into a painter's DC at a rectangle (client coordinates); it moves the control there.
    virtual bool set_item_control(HTREEITEM node, icontrol* control) = 0;
    virtual icontrol* get_item_control(HTREEITEM node) = 0;
    virtual void paint_control(HDC dc, icontrol* control, const RECT& rect) = 0;

    virtual bool expand(HTREEITEM node, bool expanded) = 0;
    // Selects only this node (null clears the selection) and shows it.
    virtual bool select(HTREEITEM node) = 0;
    virtual bool ensure_visible(HTREEITEM node) = 0;
    virtual HTREEITEM get_selected() = 0;  // the first selected, in row order
    virtual HTREEITEM get_next_selected(HTREEITEM node) = 0;
    virtual void set_multi_select(bool on) = 0;  // Ctrl+click adds and removes rows
    // The node at a client point of the window and its row rectangle; null outside rows.
    virtual HTREEITEM hit_test(POINT client, RECT* row) = 0;
    virtual bool get_item_rect(HTREEITEM node, RECT* row) = 0;  // false when gone or not shown
    // Scrolls one row: 0 up, 1 down. False when it cannot.
    virtual bool step(int direction) = 0;

    // Images: 16, 21 or 32 pixels square; answers the index or a negative value on failure.
    virtual int add_image(const wchar_t* path, int width, int height) = 0;
    virtual int add_bitmap(HBITMAP bitmap, int width, int height) = 0;
    virtual void draw_image(HDC dc, int index, const RECT& rect) = 0;
    // Images of group rows (by index; -1 none), drawn before their text.
    virtual void set_expand_images(int collapsed, int expanded) = 0;
    virtual void get_expand_images(int* collapsed, int* expanded) = 0;
    virtual void set_item_height_default(int height) = 0;
    virtual void set_indent(int pixels) = 0;
    virtual void set_select_color(const wchar_t* name) = 0;
    // The scroll bar's image strip: up, down, track and thumb, each part width x height.
    virtual void set_scroll_images(int width, int height, const wchar_t* path) = 0;

    virtual void set_check_boxes(bool on) = 0;
    // 0 clear, 1 ticked; with notify 1 the change is reported as 3385 (result 1 refuses it).
    virtual bool set_check(HTREEITEM node, int state, int notify) = 0;
    virtual int get_check(HTREEITEM node) = 0;  // -1 when gone
    // In-place label edit with that text; Enter or focus loss ends it (3383 with the text), Esc cancels (3383, 0).
    virtual bool edit_label(HTREEITEM node, const wchar_t* text) = 0;
    virtual void set_painter(itree_painter* painter) = 0;

protected:
    ~itree() = default;
};

// ---- lists

// Style flags (set_list_style).
constexpr unsigned kListSelectColour = 0x20;  // the selected row in colour role 0 (else the system highlight)
constexpr unsigned kListGrid = 0x40;          // grid lines in colour role 4
constexpr unsigned kListFullRow = 0x80;       // a click anywhere in a row selects it
constexpr unsigned kListHeader = 0x100;       // the column header shows
// Colour roles (set_color).
constexpr int kListColourSelected = 0, kListColourText = 1, kListColourRow = 2, kListColourAlternate = 3,
              kListColourGrid = 4;

class ilist {
public:
    virtual icontrol* get_control() = 0;
    virtual int insert_column(int index, const wchar_t* title, int width) = 0;  // the index, -1 on failure
    virtual void remove_all_columns() = 0;
    virtual int get_column_count() = 0;
    virtual int get_column_width(int column) = 0;  // -1 when absent
    // Inserts a row at index (past the end or -1: appended); answers its index.
    virtual int insert_row(int index, INT_PTR data) = 0;
    virtual bool remove_row(int row) = 0;
    virtual void remove_all_rows() = 0;
    virtual int get_row_count() = 0;
    virtual INT_PTR get_row_data(int row) = 0;  // 0 when absent
    // Cell text and image index (-1 none); false for an absent row or column.
    virtual bool set_cell(int row, int column, const wchar_t* text, int image) = 0;
    virtual std::wstring get_cell_text(int row, int column) = 0;
    // A check-box button in a cell: 0 clear, 1 ticked, -1 none.
    virtual bool set_cell_check(int row, int column, int state) = 0;
    virtual int get_cell_check(int row, int column) = 0;
    virtual bool select(int row) = 0;  // -1 clears; reports -101 when the current row changes
    virtual int get_selected() = 0;
    virtual bool ensure_visible(int row) = 0;
    virtual int add_image(const wchar_t* path, int width, int height) = 0;  // 16 x 16; negative on failure
    virtual int add_bitmap(HBITMAP bitmap, int width, int height) = 0;
    virtual void set_list_style(unsigned flags) = 0;
    virtual unsigned get_list_style() = 0;
    virtual void set_color(int role, const wchar_t* name) = 0;
    virtual void set_header_image(const wchar_t* path) = 0;
    virtual void set_header_height(int height) = 0;
    virtual void set_row_height(int height) = 0;
    virtual void set_scroll_images(int width, int height, const wchar_t* path) = 0;

protected:
    ~ilist() = default;
};

// ---- drawers

// Implemented by the client: draws a drawer section's header (QuilloUI drew its image before).
class idrawer_painter {
public:
    virtual void paint_header(HDC dc, int left, int top, int right, int bottom, const wchar_t* text,
                              icontrol* section) = 0;

protected:
    ~idrawer_painter() = default;
};

// Sections stacked with their headers; the open section's body fills the space between them. A section is a
// container control, child of the drawer (get_parent()->get_drawer() is its drawer); its children are its body.
class idrawer {
public:
    virtual icontrol* get_control() = 0;
    virtual icontrol* add_section(const wchar_t* text) = 0;
    virtual int get_section_count() = 0;
    virtual icontrol* get_section(int index) = 0;  // null when absent
    virtual int get_section_index(icontrol* section) = 0;  // -1 when not one of this drawer's
    virtual bool set_section_text(int index, const wchar_t* text) = 0;
    virtual std::wstring get_section_text(int index) = 0;
    virtual bool set_section_images(int index, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                    const wchar_t* disabled) = 0;
    virtual bool set_section_painter(int index, idrawer_painter* painter) = 0;
    virtual void set_header_height(int height) = 0;
    virtual bool open_section(int index) = 0;
    virtual int get_open_section() = 0;
    // Lays the sections out again and repaints them (after their headers' data changed).
    virtual void relayout() = 0;

protected:
    ~idrawer() = default;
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
    // The drop side of a tree drag: the bytes of the drag's data in kTreeDragFormat give the tree and the node,
    // or false (both null) when the tree's window is gone, the node is deleted or the bytes are not a drag's.
    virtual bool resolve_drag(const void* data, size_t size, icontrol** tree, HTREEITEM* node) = 0;

protected:
    ~ifactory() = default;
};

// The private clipboard format of a tree drag (standing for the registered format 612): a token of QuilloUI's,
// never a pointer.
constexpr const wchar_t* kTreeDragFormat = L"QuilloUI.TreeRow";

}  // namespace ns_quillo_ui

// The process-wide factory, never released; instance is ignored.
ns_quillo_ui::ifactory* get_factory(HINSTANCE instance);
