// The objects behind QuilloUI's interfaces: a window (a win32-core window whose procedure paints the controls on
// its surface and turns its input into control events), its controls, and the event sources that route events.
#pragma once

#include <windows.h>

#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "Kinds.h"
#include "Layout.h"
#include "quilloui.h"

class QWidget;
class QPainter;

namespace quilloui {

class Control;
class Factory;
class Window;

// The callbacks of a control (or, with a null control, of a window). Dispatch takes a snapshot; a callback
// removed meanwhile is skipped.
class EventSource : public ns_quillo_ui::ievent_source {
public:
    EventSource(Window* window, Control* control) : window_(window), control_(control) {}
    void add_callback(ns_quillo_ui::ievent_callback* callback) override;
    void remove_callback(ns_quillo_ui::ievent_callback* callback) override;
    int fire(unsigned message, WPARAM wparam, LPARAM lparam) override;

    bool Has(ns_quillo_ui::ievent_callback* callback) const;
    const std::vector<ns_quillo_ui::ievent_callback*>& Callbacks() const { return callbacks_; }

private:
    Window* window_;
    Control* control_;
    std::vector<ns_quillo_ui::ievent_callback*> callbacks_;
};

class Control : public ns_quillo_ui::icontrol {
public:
    Control(Window* window, Control* parent, const KindInfo* kind, std::string name, int id);
    virtual ~Control();

    // icontrol
    int get_id() override { return id_; }
    std::string get_name() override { return name_; }
    int get_kind() override;
    ns_quillo_ui::iwindow* get_window() override;
    ns_quillo_ui::icontrol* get_parent() override { return parent_; }
    ns_quillo_ui::icontrol* find_child(int id) override;
    ns_quillo_ui::icontrol* find(const char* name) override;
    ns_quillo_ui::ievent_source* get_event_source() override { return &source_; }
    void set_msg_holder(ns_quillo_ui::imsg_holder* holder) override;
    void remove_msg_holder(ns_quillo_ui::imsg_holder* holder) override;
    void set_default_control(ns_quillo_ui::icontrol* control) override;
    void set_text(const wchar_t* text, int redraw) override;
    std::wstring get_text() override;
    void set_tooltip(const wchar_t* text) override { tooltip_ = text ? text : L""; }
    std::wstring get_tooltip() override { return tooltip_; }
    void set_text_color(const wchar_t* name) override;
    void set_hover_color(const wchar_t* name) override;
    void set_bk_color(const wchar_t* name) override;
    void set_font(HFONT font) override;
    void set_state_images(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                          const wchar_t* disabled) override;
    void set_image(const wchar_t* path, unsigned flags) override;
    void set_bitmap(HBITMAP bitmap, unsigned flags) override;
    void set_painter(ns_quillo_ui::ipainter* painter) override { painter_ = painter; redraw(); }
    void set_state(unsigned set, unsigned clear) override;
    unsigned get_state() override { return state_; }
    void set_style(unsigned style) override;
    unsigned get_style() override { return style_; }
    void set_anchor(unsigned anchor) override { anchor_ = anchor & 15; }
    unsigned get_anchor() override { return anchor_; }
    void get_rect(RECT& rect) override { rect = rect_; }
    void move(const RECT& rect, int redraw) override;
    void show(bool visible) override;
    bool is_visible() override { return visible_; }
    void enable(bool enabled) override { set_state(enabled ? 0 : ns_quillo_ui::kStateDisabled, enabled ? ns_quillo_ui::kStateDisabled : 0); }
    bool is_enabled() override { return !(state_ & ns_quillo_ui::kStateDisabled); }
    void redraw() override;
    void set_focus() override;
    void host_window(HWND child) override;
    HWND get_hwnd() override;
    void set_value(int value) override;
    int get_value() override { return value_; }
    void set_range(int low, int high) override;
    void set_limit(int characters) override;
    int add_item(const wchar_t* text) override;
    int get_item_count() override { return static_cast<int>(items_.size()); }
    std::wstring get_item_text(int index) override;
    void remove_all_items() override;
    void set_level(const wchar_t* icon, int count, int spacing) override;
    void set_splitter(int position, int bar, int fixed, int min_before, int min_after, int orientation) override;
    ns_quillo_ui::itree* get_tree() override { return nullptr; }
    ns_quillo_ui::ilist* get_list() override { return nullptr; }
    ns_quillo_ui::idrawer* get_drawer() override { return nullptr; }
    ns_quillo_ui::iwindow* get_popup() override;

    // Item controls (tree, list, drawer, spin) take their own mouse and keys: true when handled. Points are in
    // the window's client coordinates; keys is the message's wparam.
    virtual bool ItemMouse(UINT message, POINT client, WPARAM keys) { return false; }
    virtual bool ItemKey(int virtualKey) { return false; }
    virtual void MouseLeft() {}
    // Where the tooltip of what the pointer is on applies, in client coordinates (default: the whole control).
    virtual RECT TooltipRect() { return WindowRect(); }
    // The held button's repeat timer ticked (default: 4073 with the id).
    virtual void Repeat();
    // Work put off until the window's queue runs (scroll state reports).
    virtual void Deferred();
    // The rectangle changed size.
    virtual void Resized() {}
    // Invalidates the control once until its next paint (item controls change many rows in a row).
    void Dirty();
    // A serial number never reused in the process (drag tokens name trees by it).
    uint64_t Serial() const { return serial_; }

    // Inner operations of the window.
    const KindInfo* Kind() const { return kind_; }
    Control* Parent() const { return parent_; }
    std::vector<std::unique_ptr<Control>>& Children() { return children_; }
    Control* AddChild(std::unique_ptr<Control> child);
    void Apply(const ControlDesc& desc);
    // The rectangle in the window's client coordinates.
    RECT WindowRect() const;
    bool ShownInWindow() const;
    bool Focusable() const;
    bool IsMultiLineEdit() const;
    // Paints this control and its children; clip is in client coordinates.
    void Paint(HDC dc, QPainter* painter, const RECT& clip);
    // The deepest shown control at a client point that takes the mouse (null: none).
    Control* HitTest(POINT client);
    // Mouse input on this control (client coordinates).
    void Press(POINT client);
    void Release(POINT client, bool inside);
    void Drag(POINT client);
    void RightRelease(POINT client);
    void Hover(POINT client);
    // The keyboard activates a button, check box, radio or link (Space).
    void Activate();
    // Keeps hosted windows (edits, combo boxes, winctl children) on the control's rectangle and visibility.
    void PlaceHosted();
    // The parent was resized by (dx, dy): follow the anchors.
    void ParentResized(int dx, int dy);
    void RenderHosted(QPainter* painter);
    void Focused(bool gained);

    // From the hosted widgets.
    bool WidgetKey(int virtualKey, const std::wstring& text);
    void WidgetTextChanged();
    void WidgetSelectionChanged(int index);
    void WidgetFocus(bool gained);
    // A mouse press or key that reached the widget's host window as a message.
    void HostInput(UINT message, WPARAM wparam);
    void HidePopup();
    bool PopupShown() const;
    bool HasDropDown() const;
    bool OnDropButton(POINT client) const;

protected:
    void Click();
    void ValueChanged();
    COLORREF TextColour(bool hover) const;
    virtual void PaintSelf(HDC dc, QPainter* painter, const RECT& r);
    void PaintDropButton(QPainter* painter, const RECT& r);
    RECT DropButtonRect() const;
    void TogglePopup();
    void PaintImage(QPainter* painter, const QImage& image, const RECT& r, unsigned flags);
    HFONT Font() const;
    void MakeWidget();
    RECT LinkRect(int index, HDC dc) const;
    int LinkAt(POINT client) const;

    Window* window_;
    Control* parent_;
    const KindInfo* kind_;
    std::string name_;
    int id_;
    EventSource source_;
    std::vector<std::unique_ptr<Control>> children_;
    RECT rect_ = {};
    unsigned anchor_ = ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop;
    std::wstring text_, tooltip_;
    std::optional<COLORREF> textColour_, hoverColour_, bkColour_;
    HFONT font_ = nullptr;     // the caller's
    HFONT ownFont_ = nullptr;  // made from the layout
    std::wstring stateImages_[4];
    std::wstring image_;
    QImage bitmapImage_;
    unsigned imageFlags_ = 0;
    ns_quillo_ui::ipainter* painter_ = nullptr;
    unsigned state_ = 0;
    unsigned style_ = 0;
    bool visible_ = true;
    int value_ = 0, low_ = 0, high_ = 100, limit_ = 0;
    std::vector<ItemDesc> items_;
    std::wstring levelIcon_;
    int levelCount_ = 0, levelSpacing_ = 0;
    int splitBar_ = ns_quillo_ui::kSplitterBarWidth, splitMinBefore_ = 0, splitMinAfter_ = 0;
    int splitOrientation_ = ns_quillo_ui::kSplitterHorizontal;
    POINT dragFrom_ = {};
    RECT dragRect_ = {};
    int pressedLink_ = -1;
    HWND host_ = nullptr;      // the child window holding widget_
    HWND hostedChild_ = nullptr;  // winctl
    QWidget* widget_ = nullptr;
    QObject* filter_ = nullptr;
    bool settingText_ = false;
    Window* popup_ = nullptr;  // compared against the factory's live windows before use
    uint64_t serial_ = 0;
    bool invalidated_ = false;
    friend class Window;
    friend class Tree;
    friend class List;
    friend class Drawer;
    friend class Factory;
};

class Window : public ns_quillo_ui::iwindow {
public:
    Window(Factory* factory, std::wstring layout);
    virtual ~Window();

    // Builds the window from a parsed layout; false when the win32 window cannot be made.
    bool Build(const LayoutDesc& desc, HWND host, HWND owner);

    HWND get_hwnd() override { return hwnd_; }
    ns_quillo_ui::icontrol* get_root() override { return root_.get(); }
    ns_quillo_ui::ievent_source* get_event_source() override { return &source_; }
    std::wstring get_layout() override { return layout_; }
    void center() override;
    void show(int command, int activate) override;
    void flash(unsigned count, unsigned flags, unsigned milliseconds) override;
    int run_modal() override;
    void close() override;
    void set_min_size(int width, int height) override;
    void set_caption_painter(ns_quillo_ui::ipainter* painter) override;
    void redraw() override;

    // Events: the control's callbacks, then the window's (a null control: only the window's). Shared result.
    int Dispatch(unsigned message, WPARAM wparam, LPARAM lparam, Control* control);
    // Holders in order until one handles the message.
    LRESULT ToHolders(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
    void AddHolder(ns_quillo_ui::imsg_holder* holder);
    void RemoveHolder(ns_quillo_ui::imsg_holder* holder);
    void SetDefault(Control* control) { default_ = control; }
    // Sends kMsgValueChanged to the top-level QuilloUI window's holders.
    void NotifyValueChanged(int id);
    // Ends the window now or, inside one of its events, when the outermost returns.
    void RequestDestroy();
    bool Alive() const { return !ending_; }
    Factory* Owner() const { return factory_; }
    Control* Focus() const { return focus_; }
    void SetFocusControl(Control* control);
    void ForgetControl(Control* control);
    bool MoveFocus(bool backwards);
    Control* DefaultControl() const { return default_; }
    void PaintClient(HDC dc, const RECT& clip);
    void Invalidate(const RECT& client);
    void StartRepeat();
    void StopRepeat();
    // Runs the controls' Deferred work once the queue gets to it (posted once until it runs).
    void PostDeferred();
    Control* Hover() const { return hover_; }
    Control* Pressed() const { return pressed_; }

    // The window of a HWND (its own or a hosted child's), else null.
    static Window* FromHwnd(HWND hwnd);

    // Counts an entry into the window; leaving the outermost runs a requested end.
    class Entry {
    public:
        explicit Entry(Window* window);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        Window* window_;
    };

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void EndNow();
    // Keeps the window's tooltip on the hovered control's tooltip text and rectangle and relays the mouse to it.
    void UpdateTip(UINT message, WPARAM wparam, LPARAM lparam);
    void DropTipTool();

    Factory* factory_;
    std::wstring layout_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<Control> root_;
    EventSource source_;
    std::vector<ns_quillo_ui::imsg_holder*> holders_;
    Control* default_ = nullptr;
    Control* focus_ = nullptr;
    Control* hover_ = nullptr;
    Control* pressed_ = nullptr;
    ns_quillo_ui::ipainter* captionPainter_ = nullptr;
    HWND tip_ = nullptr;       // the tooltip window, made on first need
    UINT_PTR tipTool_ = 0;     // its one tool, a new id for each text or rectangle
    UINT_PTR tipSerial_ = 0;
    std::wstring tipText_;
    RECT tipRect_ = {};
    SIZE minSize_ = {};
    bool resizable_ = false;
    SIZE clientSize_ = {};
    int depth_ = 0;
    bool endRequested_ = false;
    bool ending_ = false;
    bool hwndGone_ = false;
    bool deferredPosted_ = false;
    Control* popupOwner_ = nullptr;  // the edit whose pop-up this window is
    COLORREF background_ = RGB(255, 255, 255);
    friend class Control;
    friend class Factory;
};

}  // namespace quilloui
