/*
 * Builds the controls of a window from layout descriptions, lays them out, turns input into events
 * and paints them. Controls form a tree in which each parent owns its children and each rectangle
 * is relative to its parent. Most kinds are drawn here, while edits and combo boxes get a native
 * child window with a Qt widget in it, whose input comes back through an event filter and signals.
 * Events leave through the owning window's Dispatch; since a callback may end that window, Alive()
 * is asked before going on. Faces are drawn with the QPainter and texts with the device context,
 * so painting keeps both clipped alike.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>

#include <qwin32ui.h>

#include "Common.h"
#include "Factory.h"
#include "Items.h"
#include "Window.h"

namespace quilloui {
namespace {

using namespace ns_quillo_ui;

const wchar_t kHostClass[] = L"QuilloUIHost";

// Ties a host window to its control. MakeWidget sets it after the window is created and the
// destructor removes it before the window goes.
const wchar_t kControlProp[] = L"QuilloUI.Control";

// The window holding an edit's widget: its focus is the edit's, and mouse presses and keys sent to it as
// messages (a script, a test) reach the widget as the user's would.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for messages that arrive inside CreateWindowExW, before the property is set, and after
    // the destructor has removed it; these go to the default procedure.
    auto* control = static_cast<Control*>(GetPropW(hwnd, kControlProp));
    // Focus messages also go on to DefWindowProcW below, while the input messages are consumed
    // here.
    if (control && (message == WM_SETFOCUS || message == WM_KILLFOCUS)) control->WidgetFocus(message == WM_SETFOCUS);
    if (control && (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_KEYDOWN ||
                    message == WM_CHAR)) {
        control->HostInput(message, wparam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The Qt key of a virtual key that a message carries, for the keys an edit acts on; 0 for others.
int QtKey(WPARAM vk) {
    // Covers fewer keys than VirtualKey. Space, Page Up and the function keys give 0 and HostInput
    // drops them; a space still arrives as text through WM_CHAR.
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_TAB: return Qt::Key_Tab;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    default: break;
    }
    // Digits and capital letters have the same codes in Win32 and Qt, so the value passes through
    // unchanged.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
    return 0;
}

QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
// RECT has exclusive right and bottom edges, while QRect::right() is inclusive. Passing width and
// height keeps the area equal: 10 to 30 becomes 20 wide, with right() at 29.
QRect QR(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Draws an image over a rectangle keeping its margin-wide edges and corners unscaled.
void DrawNine(QPainter* painter, const QImage& image, const QRect& target, int m) {
    const int w = image.width(), h = image.height();
    // Without a middle part left between the margins, in the image or in the target, the nine
    // pieces would be empty or inverted, so the image is scaled as a whole. With a margin of 3
    // that happens at 6 pixels or less.
    if (w <= 2 * m || h <= 2 * m || target.width() <= 2 * m || target.height() <= 2 * m) {
        painter->drawImage(target, image);
        return;
    }
    // Cut positions in the image and in the target. An image 20 wide with margin 3 is cut at 0, 3,
    // 17, 20; a target from 100 and 50 wide at 100, 103, 147, 150. The + 1 turns QRect's inclusive
    // right and bottom into exclusive edges.
    const int xs[4] = {0, m, w - m, w}, ys[4] = {0, m, h - m, h};
    const int xt[4] = {target.left(), target.left() + m, target.right() + 1 - m, target.right() + 1};
    const int yt[4] = {target.top(), target.top() + m, target.bottom() + 1 - m, target.bottom() + 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            painter->drawImage(QRect(xt[i], yt[j], xt[i + 1] - xt[i], yt[j + 1] - yt[j]), image,
                               QRect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]));
}

// The virtual key of a Qt key for the keys the edits report (letters and digits are their own codes).
int VirtualKey(int key) {
    // Keys outside this table give 0; WidgetKey then answers false when there is no text either,
    // and the widget handles the key itself.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Space: return VK_SPACE;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
    return 0;
}

// Turns a hosted widget's input into the edit's events.
class WidgetFilter : public QObject {
public:
    explicit WidgetFilter(Control* control) : control_(control) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            std::wstring text = key->text().toStdWString();
            // Qt gives several of these keys a text of their own, such as a carriage return.
            // Clearing it makes WidgetKey treat them as keys and not as typed characters.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab ||
                key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace)
                text.clear();
            if (!text.empty() && text[0] < 0x20) text.clear();
            // A shortcut such as Ctrl+C must be reported as a key; with its text left in, it would
            // be sent as a character event.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) text.clear();
            int vk = VirtualKey(key->key());
            if (key->key() == Qt::Key_Backtab) vk = VK_TAB;
            // True stops the event here, so the widget never sees the key; false lets the widget
            // act on it.
            return control_->WidgetKey(vk, text);
        }
        // An input method commits whole strings, so there is no virtual key to report and 0 is
        // passed. Events that only update the composition have an empty commit string and go
        // straight to the widget.
        case QEvent::InputMethod: {
            const std::wstring text = static_cast<QInputMethodEvent*>(event)->commitString().toStdWString();
            return !text.empty() && control_->WidgetKey(0, text);
        }
        // The press is not consumed: after the focus has moved it still reaches the widget, which
        // places its caret.
        case QEvent::MouseButtonPress:
            // A click into the widget moves the window system's focus to its host window.
            if (GetFocus() != control_->get_hwnd()) control_->set_focus();
            break;
        default: break;
        }
        return QObject::eventFilter(object, event);
    }

private:
    Control* control_;
};

}  // namespace

Control::Control(Window* window, Control* parent, const KindInfo* kind, std::string name, int id)
    : window_(window), parent_(parent), kind_(kind), name_(std::move(name)), id_(id), source_(window, this) {
    // The serial identifies this control to the factory until the destructor hands it back to
    // ForgetControl.
    serial_ = window_->factory_->RegisterControl(this);
}

// The order matters: the factory forgets the control first, then the pop-up and the children go
// while window_ and the rest of this object are still intact, and the native window goes before
// the widget it hosts.
Control::~Control() {
    window_->factory_->ForgetControl(serial_);
    if (window_->factory_->IsLive(popup_)) {
        auto* popup = popup_;
        // Cut the link back before the pop-up is destroyed, so that it holds no pointer to a
        // control that is itself going away.
        popup->popupOwner_ = nullptr;
        window_->factory_->destroy_window(popup, 1);
    }
    // Cleared by hand so that the child destructors, which call into window_, run before this
    // control is forgotten by the window and its own resources are released.
    children_.clear();
    window_->ForgetControl(this);
    if (host_ && IsWindow(host_)) {
        // DestroyWindow sends messages, WM_KILLFOCUS among them when the host has the focus. With
        // the property gone HostProc no longer calls into this half-destroyed control.
        RemovePropW(host_, kControlProp);
        DestroyWindow(host_);
    }
    delete widget_;
    delete filter_;
    // Only the font made by Apply is owned. The one given to set_font stays the caller's and is
    // not deleted.
    if (ownFont_) DeleteObject(ownFont_);
}

// A link that has items reports itself as a link set, although its kind info stays kind_link; code
// in this class therefore tests kind_->kind.
int Control::get_kind() {
    if (kind_->kind == kind_link && !items_.empty()) return kind_link_set;
    return kind_->kind;
}

iwindow* Control::get_window() { return window_; }

// Depth first, a child before its own descendants, so with duplicate ids the first in that order
// wins. Unlike find, the control itself is not a candidate.
icontrol* Control::find_child(int id) {
    for (auto& child : children_) {
        if (child->id_ == id) return child.get();
        if (icontrol* found = child->find_child(id)) return found;
    }
    return nullptr;
}

icontrol* Control::find(const char* name) {
    if (!name) return nullptr;
    if (name_ == name) return this;
    for (auto& child : children_)
        if (icontrol* found = child->find(name)) return found;
    return nullptr;
}

void Control::set_msg_holder(imsg_holder* holder) { window_->AddHolder(holder); }
void Control::remove_msg_holder(imsg_holder* holder) { window_->RemoveHolder(holder); }
void Control::set_default_control(icontrol* control) { window_->SetDefault(static_cast<Control*>(control)); }

// Takes ownership. The returned pointer stays good when children_ grows, because the vector moves
// the unique_ptrs and not the controls.
Control* Control::AddChild(std::unique_ptr<Control> child) {
    children_.push_back(std::move(child));
    return children_.back().get();
}

// Copies the description into the fields before MakeWidget runs, as that reads style_, items_ and
// state_. The text comes last because set_text needs to know whether there is a widget.
void Control::Apply(const ControlDesc& desc) {
    Resources& theme = window_->factory_->Theme();
    rect_ = desc.rect;
    anchor_ = desc.anchor;
    tooltip_ = desc.tooltip;
    state_ = desc.state | (desc.enabled ? 0 : kStateDisabled);
    style_ = desc.style;
    visible_ = desc.visible;
    COLORREF colour;
    // A name the theme cannot resolve leaves the colour unset, so TextColour falls back to the
    // theme's default for the kind.
    if (!desc.textColor.empty() && theme.Colour(desc.textColor, &colour)) textColour_ = colour;
    if (!desc.bkColor.empty() && theme.Colour(desc.bkColor, &colour)) bkColour_ = colour;
    if (!desc.font.empty()) {
        // The font is written as face, points and an optional third part whose mere presence means
        // bold. At 96 dots per inch 9 points become -MulDiv(9, 96, 72) = -12, where the minus sign
        // asks for character height and not cell height. Without a points part the height is 0,
        // which is GDI's default size.
        const QStringList parts = QString::fromStdWString(desc.font).split(u',');
        const int points = parts.value(1).trimmed().toInt();
        ownFont_ = CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, parts.size() > 2 ? FW_BOLD : FW_NORMAL, 0, 0, 0,
                               DEFAULT_CHARSET, 0, 0, 0, 0, parts[0].toStdWString().c_str());
    }
    image_ = desc.image;
    imageFlags_ = desc.imageFlags;
    for (int i = 0; i < 4; ++i) stateImages_[i] = desc.images[i];
    items_ = kind_->kind == kind_tab ? desc.sections : desc.items;
    if (kind_->kind == kind_control_set) {
        // The number of items with an image gives the level and the last such image gives the
        // icon: three items with images make a level of 3.
        for (const auto& item : desc.items)
            if (!item.image.empty()) levelIcon_ = item.image, ++levelCount_;
    }
    MakeWidget();
    // Held while the first text is set, so that loading a layout does not send the page text or
    // value events.
    settingText_ = true;
    set_text(desc.text.c_str(), 0);
    settingText_ = false;
}

// Kinds other than edit and combo box have no widget and are drawn by PaintSelf. An edit left
// without one, because the window or the host could not be had, still works as far as set_text and
// get_text, which then use text_.
void Control::MakeWidget() {
    const int kind = kind_->kind;
    if (kind != kind_edit && kind != kind_combobox) return;
    RegisterHostWindowClass(kHostClass, HostProc);
    if (!window_->hwnd_) return;
    // Created hidden and one pixel in size; PlaceHosted gives it its real place and shows it. For
    // a child window the menu argument carries the control id.
    host_ = CreateWindowExW(0, kHostClass, L"", WS_CHILD, 0, 0, 1, 1, window_->hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), nullptr, nullptr);
    if (!host_) return;
    SetPropW(host_, kControlProp, this);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    filter_ = new WidgetFilter(this);
    if (kind == kind_edit) {
        if (style_ & kEditMultiLine) {
            auto* edit = new QPlainTextEdit;
            edit->setFrameShape(QFrame::NoFrame);
            QObject::connect(edit, &QPlainTextEdit::textChanged, [this] { WidgetTextChanged(); });
            widget_ = edit;
        } else {
            auto* edit = new QLineEdit;
            edit->setFrame(false);
            if (style_ & kEditPassword) edit->setEchoMode(QLineEdit::Password);
            QObject::connect(edit, &QLineEdit::textChanged, [this] { WidgetTextChanged(); });
            widget_ = edit;
        }
    } else {
        auto* combo = new QComboBox;
        combo->setEditable(style_ == kComboEdit);
        // The items go in before the signal is connected, so filling the list from the layout
        // reports no selection change.
        for (const auto& item : items_) combo->addItem(QString::fromStdWString(item.text));
        QObject::connect(combo, &QComboBox::currentIndexChanged, [this](int index) { WidgetSelectionChanged(index); });
        if (combo->lineEdit()) {
            // textEdited fires for the user's typing alone. Choosing an item is reported by
            // WidgetSelectionChanged and a text set by the program by set_text itself, so
            // textChanged here would report those twice.
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [this] { WidgetTextChanged(); });
            // In an editable combo box the typing goes to the inner line edit, so the filter must
            // sit there as well as on the box.
            combo->lineEdit()->installEventFilter(filter_);
        }
        widget_ = combo;
    }
    widget_->setFont(font);
    widget_->installEventFilter(filter_);
    // A scroll area receives its mouse presses on the viewport, not on the widget itself; without
    // this filter a click would not move the focus to the host window.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget_)) plain->viewport()->installEventFilter(filter_);
    qwin32::HostWidget(host_, widget_);
    // The bit is in state_ already; the call is made for its side effect of passing the read-only
    // state on to the widget.
    if (state_ & kStateReadOnly) set_state(kStateReadOnly, 0);
}

// Handles input sent to the host window as messages. A mouse press only takes the focus; keys and
// characters become Qt key events that pass through WidgetFilter, so the page gets the same events
// as for real typing.
void Control::HostInput(UINT message, WPARAM wparam) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        if (GetFocus() != host_) set_focus();
        return;
    }
    QWidget* target = widget_;
    if (auto* combo = qobject_cast<QComboBox*>(widget_); combo && combo->lineEdit()) target = combo->lineEdit();
    if (!target) return;
    if (message == WM_KEYDOWN) {
        const int key = QtKey(wparam);
        if (key == 0) return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers before it returns, which is why the event may live on the stack.
        QCoreApplication::sendEvent(target, &press);
    } else if (message == WM_CHAR && wparam >= 0x20) {
        // Control characters come with their key (WM_KEYDOWN) already.
        const wchar_t c = static_cast<wchar_t>(wparam);
        // The character travels as text with an unknown key, so VirtualKey gives 0 and WidgetKey
        // takes its path for characters.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromWCharArray(&c, 1));
        QCoreApplication::sendEvent(target, &press);
    }
}

// The window that stands for this control: one handed over by host_window first, then the widget's
// host, else the window that the control is drawn in.
HWND Control::get_hwnd() {
    if (hostedChild_) return hostedChild_;
    if (host_) return host_;
    return window_->hwnd_;
}

void Control::set_text(const wchar_t* text, int) {
    const std::wstring value = text ? text : L"";
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        text_ = value;
        // Setting a different text makes the widget emit textChanged, which reports it. An equal
        // text emits nothing, so the report is made by hand and the page hears of the call either
        // way. While Apply holds settingText_ neither route reports.
        if (edit->text().toStdWString() != value) edit->setText(QString::fromStdWString(value));
        else if (!settingText_) WidgetTextChanged();
        return;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget_)) {
        text_ = value;
        if (edit->toPlainText().toStdWString() != value) edit->setPlainText(QString::fromStdWString(value));
        else if (!settingText_) WidgetTextChanged();
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        text_ = value;
        // setEditText does not emit textEdited, the signal connected for a combo box, hence the
        // direct call to WidgetTextChanged after it.
        if (combo->isEditable()) combo->setEditText(QString::fromStdWString(value));
        if (!settingText_) WidgetTextChanged();
        return;
    }
    text_ = value;
    redraw();
}

// While a widget exists its content is the truth and text_ is just a copy taken at the last
// change.
std::wstring Control::get_text() {
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) return edit->text().toStdWString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget_)) return edit->toPlainText().toStdWString();
    if (auto* combo = qobject_cast<QComboBox*>(widget_)) return combo->currentText().toStdWString();
    return text_;
}

void Control::set_text_color(const wchar_t* name) {
    COLORREF c;
    // An unknown or null name keeps the colour set before; it does not reset it.
    if (name && window_->factory_->Theme().Colour(name, &c)) textColour_ = c;
    redraw();
}

void Control::set_hover_color(const wchar_t* name) {
    COLORREF c;
    if (name && window_->factory_->Theme().Colour(name, &c)) hoverColour_ = c;
    redraw();
}

void Control::set_bk_color(const wchar_t* name) {
    COLORREF c;
    if (name && window_->factory_->Theme().Colour(name, &c)) bkColour_ = c;
    redraw();
}

void Control::set_font(HFONT font) {
    // Not owned: the handle must stay valid for as long as it is set here. Null makes Font() fall
    // back to the layout's font, then to the parents.
    font_ = font;
    redraw();
}

void Control::set_state_images(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                               const wchar_t* disabled) {
    const wchar_t* given[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i) stateImages_[i] = given[i] ? given[i] : L"";
    redraw();
}

void Control::set_image(const wchar_t* path, unsigned flags) {
    image_ = path ? path : L"";
    // Painting prefers bitmapImage_ over the path, so the old bitmap has to go for the new image
    // to show. set_bitmap clears the path in turn.
    bitmapImage_ = QImage();
    imageFlags_ = flags;
    redraw();
}

void Control::set_bitmap(HBITMAP bitmap, unsigned flags) {
    QImage image;
    // A null bitmap, or one that cannot be converted, leaves the control with no picture, since
    // the path is cleared as well.
    bitmapImage_ = bitmap && qwin32::BitmapImage(bitmap, &image) ? image : QImage();
    image_.clear();
    imageFlags_ = flags;
    redraw();
}

void Control::set_state(unsigned set, unsigned clear) {
    const unsigned before = state_;
    // A bit named in both arguments ends up set, because clearing comes first.
    state_ = (state_ & ~clear) | set;
    if (widget_) {
        // Passed on even when state_ did not change; MakeWidget relies on this to bring a new
        // widget in line with bits it already has.
        widget_->setEnabled(!(state_ & kStateDisabled));
        if (auto* edit = qobject_cast<QLineEdit*>(widget_)) edit->setReadOnly(state_ & kStateReadOnly);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget_)) edit->setReadOnly(state_ & kStateReadOnly);
    }
    if (host_) EnableWindow(host_, !(state_ & kStateDisabled));
    if (before != state_) redraw();
    // The program ticking a check box or radio changes its value as a click would.
    if ((kind_->kind == kind_check || kind_->kind == kind_radio) && ((before ^ state_) & kStateSelected) &&
        window_->Alive() && !settingText_)
        window_->NotifyValueChanged(id_);
}

void Control::set_style(unsigned style) {
    style_ = style;
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        edit->setEchoMode(style & kEditPassword ? QLineEdit::Password : QLineEdit::Normal);
        // Read-only can come from the style or from the state, and either one is enough.
        edit->setReadOnly((style & kEditReadOnly) || (state_ & kStateReadOnly));
    }
    redraw();
}

// Turns the parent-relative rectangle into window coordinates by adding each ancestor's origin: a
// child at 5,5 in a parent at 10,20 lies at 15,25 when that parent is the root.
RECT Control::WindowRect() const {
    RECT r = rect_;
    for (const Control* p = parent_; p; p = p->parent_) OffsetRect(&r, p->rect_.left, p->rect_.top);
    return r;
}

bool Control::ShownInWindow() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

bool Control::Focusable() const {
    switch (kind_->kind) {
    case kind_edit:
    case kind_combobox:
    case kind_button:
    case kind_check:
    case kind_radio:
    case kind_link:
    case kind_tree:
    case kind_list: return true;
    default: return false;
    }
}

bool Control::IsMultiLineEdit() const { return kind_->kind == kind_edit && (style_ & kEditMultiLine); }

void Control::move(const RECT& rect, int redraw) {
    // Taken before rect_ changes, as the area the control leaves must be repainted too.
    const RECT before = WindowRect();
    const int dx = (rect.right - rect.left) - (rect_.right - rect_.left);
    const int dy = (rect.bottom - rect.top) - (rect_.bottom - rect_.top);
    rect_ = rect;
    // Only a change of size concerns the children; a mere move carries them along because their
    // rectangles are relative.
    if (dx || dy) {
        for (auto& child : children_) child->ParentResized(dx, dy);
        Resized();
    }
    // Hosted windows are placed in window coordinates, so they must follow even when the control
    // has only moved.
    PlaceHosted();
    if (redraw) {
        window_->Invalidate(before);
        this->redraw();
    }
}

// Applies the anchors when the parent grew by dx, dy. For dx = 10 a control anchored left and
// right becomes 10 wider, one anchored right alone shifts by 10, and one without the right anchor
// stays. The vertical rule is the same with top and bottom.
void Control::ParentResized(int dx, int dy) {
    const int w0 = rect_.right - rect_.left, h0 = rect_.bottom - rect_.top;
    if (anchor_ & kAnchorRight) {
        if (anchor_ & kAnchorLeft) rect_.right += dx;
        else OffsetRect(&rect_, dx, 0);
    }
    if (anchor_ & kAnchorBottom) {
        if (anchor_ & kAnchorTop) rect_.bottom += dy;
        else OffsetRect(&rect_, 0, dy);
    }
    // The children get the change in this control's own size, which is zero if it was only
    // shifted, and not the change of the parent.
    const int cdx = (rect_.right - rect_.left) - w0, cdy = (rect_.bottom - rect_.top) - h0;
    if (cdx || cdy) {
        for (auto& child : children_) child->ParentResized(cdx, cdy);
        Resized();
    }
}

void Control::PlaceHosted() {
    HWND window = window_->hwnd_;
    if (window) {
        const RECT outer = WindowRect();
        const bool shown = ShownInWindow();
        for (HWND child : {host_, hostedChild_}) {
            if (!child || !IsWindow(child)) continue;
            // An edit's widget sits inside the border the control draws.
            RECT r = outer;
            if (child == host_ && r.right - r.left > 4 && r.bottom - r.top > 4) InflateRect(&r, -2, -2);
            // The drop button is drawn and hit-tested by the control itself, so the host window
            // must end where the button begins or it would cover it and take its clicks.
            if (child == host_ && HasDropDown()) r.right = std::max(r.left, DropButtonRect().left);
            SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        }
    }
    for (auto& child : children_) child->PlaceHosted();
}

void Control::show(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    PlaceHosted();
    window_->Invalidate(WindowRect());
}

void Control::redraw() {
    if (window_->Alive()) window_->Invalidate(WindowRect());
}

void Control::Dirty() {
    // One invalidation is enough until the control is painted: the flag drops further calls and
    // Paint clears it once the whole rectangle has been drawn.
    if (invalidated_ || !window_->Alive()) return;
    invalidated_ = true;
    window_->Invalidate(WindowRect());
}

void Control::set_focus() {
    if (!window_->hwnd_) return;
    // SetFocus delivers WM_SETFOCUS at once, so WidgetFocus has run by the time SetFocusControl is
    // called. For a drawn control the order is the reverse: the window is told which control has
    // the focus before it gets the system focus.
    if (host_) {
        SetFocus(host_);
        window_->SetFocusControl(this);
    } else {
        window_->SetFocusControl(this);
        if (GetFocus() != window_->hwnd_) SetFocus(window_->hwnd_);
    }
}

void Control::Focused(bool gained) {
    if (gained) {
        window_->Dispatch(kEventFocus, 0, 0, this);
        window_->Dispatch(kEventFocusGained, 0, 0, this);
    } else {
        window_->Dispatch(kEventFocusLost, 0, 0, this);
    }
    redraw();
}

// Makes the given window a child of this control's window and keeps it over the control's
// rectangle. Null only lets go of it: the former window is neither hidden nor given another parent
// here.
void Control::host_window(HWND child) {
    hostedChild_ = child;
    if (child && window_->hwnd_ && GetParent(child) != window_->hwnd_) SetParent(child, window_->hwnd_);
    PlaceHosted();
}

void Control::set_value(int value) {
    switch (kind_->kind) {
    case kind_progress: value_ = std::clamp(value, low_, high_); break;
    case kind_combobox:
        // If the index differs the widget signals it, so the page gets a selection event from this
        // call as it would from the user's choice.
        if (auto* combo = qobject_cast<QComboBox*>(widget_)) combo->setCurrentIndex(value);
        value_ = value;
        break;
    case kind_splitter: {
        // The value of a splitter is its offset in the parent. The bar keeps its thickness and
        // moves there; the limits are not applied here but in Drag.
        const int size = splitOrientation_ == kSplitterHorizontal ? rect_.bottom - rect_.top : rect_.right - rect_.left;
        RECT r = rect_;
        if (splitOrientation_ == kSplitterHorizontal) r = RECT{r.left, value, r.right, value + size};
        else r = RECT{value, r.top, value + size, r.bottom};
        value_ = value;
        move(r, 1);
        break;
    }
    default: value_ = value; break;
    }
    redraw();
}

void Control::set_range(int low, int high) {
    // The ends may come in either order, and the value is pulled into the new range: limits 100
    // and 0 with the value 150 give 0 to 100 and 100.
    low_ = std::min(low, high);
    high_ = std::max(low, high);
    value_ = std::clamp(value_, low_, high_);
    redraw();
}

void Control::set_limit(int characters) {
    // 0 means no limit, for which a single-line edit gets Qt's default of 32767. A multi-line
    // widget has no such setting, so WidgetKey enforces the limit there.
    limit_ = std::max(0, characters);
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) edit->setMaxLength(limit_ > 0 ? limit_ : 32767);
}

int Control::add_item(const wchar_t* text) {
    ItemDesc item;
    item.text = text ? text : L"";
    items_.push_back(item);
    if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        // The program's own changes to the list must not look like a selection by the user.
        const QSignalBlocker block(combo);
        combo->addItem(QString::fromStdWString(item.text));
        // Qt selects the first item added to an empty box by itself; this undoes it, so nothing
        // counts as chosen until someone chooses.
        if (combo->count() == 1) combo->setCurrentIndex(-1);
    }
    redraw();
    return static_cast<int>(items_.size()) - 1;
}

std::wstring Control::get_item_text(int index) {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].text : std::wstring();
}

void Control::remove_all_items() {
    items_.clear();
    if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        const QSignalBlocker block(combo);
        combo->clear();
    }
    redraw();
}

void Control::set_level(const wchar_t* icon, int count, int spacing) {
    levelIcon_ = icon ? icon : L"";
    levelCount_ = std::clamp(count, 0, 64);
    levelSpacing_ = std::max(0, spacing);
    redraw();
}

void Control::set_splitter(int position, int bar, int, int minBefore, int minAfter, int orientation) {
    splitBar_ = std::max(1, bar);
    splitMinBefore_ = std::max(0, minBefore);
    splitMinAfter_ = std::max(0, minAfter);
    splitOrientation_ = orientation;
    RECT r = rect_;
    // Set the thickness first, since set_value reads it back from rect_ when it moves the bar. A
    // horizontal bar is positioned by its top, any other by its left.
    if (orientation == kSplitterHorizontal) r.bottom = r.top + splitBar_;
    else r.right = r.left + splitBar_;
    rect_ = r;
    set_value(position);
}

// ---- input

Control* Control::HitTest(POINT client) {
    if (!visible_) return nullptr;
    const RECT r = WindowRect();
    if (!PtInRect(&r, client)) return nullptr;
    // Last child first, because Paint draws the children in order and the last one lies on top. A
    // disabled child answers null and the search goes on beneath it.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (Control* hit = (*it)->HitTest(client)) return hit;
    // The drawer's own area outside its section bodies is its headers.
    if (kind_->kind == kind_drawer) return is_enabled() ? this : nullptr;
    // Must come before the test for host_, which would otherwise hide the button of a drop-down
    // edit.
    if (HasDropDown()) {
        const RECT button = DropButtonRect();
        if (PtInRect(&button, client)) return is_enabled() ? this : nullptr;
    }
    // Containers other than tabs let the mouse through, and a control with a window of its own
    // gets its mouse input from the system.
    if ((kind_->container && kind_->kind != kind_tab) || host_ || hostedChild_) return nullptr;
    return is_enabled() ? this : nullptr;
}

void Control::Press(POINT client) {
    redraw();
    switch (kind_->kind) {
    case kind_static: window_->Dispatch(kEventPress, static_cast<WPARAM>(id_), 0, this); break;
    case kind_picture:
        window_->Dispatch(kEventPress, static_cast<WPARAM>(id_), 0, this);
        if (window_->Alive()) window_->Dispatch(kEventPicturePress, static_cast<WPARAM>(id_), 0, this);
        break;
    case kind_button: window_->StartRepeat(); break;
    case kind_edit:
        if (HasDropDown()) TogglePopup();
        break;
    // Remembered so that Release counts a click only when it ends on the same link.
    case kind_link: pressedLink_ = LinkAt(client); break;
    case kind_splitter:
        // Drag measures from this starting point and rectangle each time, so the bar keeps its
        // distance to the pointer even after it was held back at a limit.
        dragFrom_ = client;
        dragRect_ = rect_;
        break;
    default: break;
    }
}

void Control::Release(POINT client, bool inside) {
    redraw();
    // Handled before the test for inside: a drag ends wherever the pointer is, and the bar may
    // have stopped at a limit well short of it.
    if (kind_->kind == kind_splitter) {
        window_->Dispatch(kEventSplitterMoved, static_cast<WPARAM>(value_), 0, this);
        return;
    }
    if (!inside) return;
    switch (kind_->kind) {
    case kind_picture: window_->Dispatch(kEventPictureClick, static_cast<WPARAM>(id_), 0, this); break;
    case kind_progress: {
        const RECT r = WindowRect();
        const int width = std::max(1, static_cast<int>(r.right - r.left));
        // Scales the click to the range: 25 pixels into a bar 100 wide with the range 0 to 200
        // gives 50. The product is taken in 64 bits so that a large range cannot overflow it.
        const int position = low_ + static_cast<int>((long long)(client.x - r.left) * (high_ - low_) / width);
        window_->Dispatch(kEventProgressClick, static_cast<WPARAM>(position), 0, this);
        break;
    }
    case kind_tab: {
        const RECT r = WindowRect();
        if (items_.empty()) break;
        int index = 0;
        if (style_ > 0) {
            // A vertical list: rows of style_ pixels from the top.
            if (client.y < r.top || (client.y - r.top) / static_cast<int>(style_) >= static_cast<int>(items_.size())) break;
            // For a tab style_ is the row height, so with 30 a click 45 pixels down picks row 1.
            // Clicks below the last row were dropped above.
            index = (client.y - r.top) / static_cast<int>(style_);
        } else {
            if (client.y >= r.top + 24) break;
            const int width = std::max(1, static_cast<int>((r.right - r.left) / items_.size()));
            // The widths are rounded down and leave a few pixels at the right end. With 3 tabs on
            // 200 pixels each is 66 wide, and a click at 199 would give index 3 without the limit
            // to the last tab.
            index = std::min(static_cast<int>(items_.size()) - 1, static_cast<int>((client.x - r.left) / width));
        }
        if (index != value_) {
            // Stored before the event goes out, so a callback that asks for the current tab gets
            // the new one.
            value_ = index;
            redraw();
            window_->Dispatch(kEventTabChanged, static_cast<WPARAM>(index), index, this);
        }
        break;
    }
    case kind_link: {
        const int index = LinkAt(client);
        if (index < 0 || index != pressedLink_) break;
        // A copy, because the callback gets a pointer to this text and may change the items while
        // it runs.
        const std::wstring text = items_.empty() ? text_ : items_[index].text;
        window_->Dispatch(kEventLinkClick, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()), this);
        if (window_->Alive()) Click();
        break;
    }
    case kind_button:
    case kind_check:
    case kind_radio: Click(); break;
    default: break;
    }
}

// Does what a completed click does for links, buttons, check boxes and radios, but without a
// pointer position, so a link set takes its first link.
void Control::Activate() {
    if (!is_enabled()) return;
    if (kind_->kind == kind_link) {
        const std::wstring text = items_.empty() ? text_ : items_[0].text;
        window_->Dispatch(kEventLinkClick, 0, reinterpret_cast<LPARAM>(text.c_str()), this);
        if (window_->Alive()) Click();
    } else if (kind_->kind == kind_button || kind_->kind == kind_check || kind_->kind == kind_radio) {
        Click();
    }
}

// State changes first, then the value notification, then the command event. A radio that is
// already selected stays so and sends the command alone.
void Control::Click() {
    if (kind_->kind == kind_check) {
        state_ ^= kStateSelected;
        redraw();
        window_->NotifyValueChanged(id_);
    } else if (kind_->kind == kind_radio && !(state_ & kStateSelected)) {
        if (parent_)
            for (auto& sibling : parent_->children_)
                if (sibling->kind_->kind == kind_radio && sibling.get() != this && (sibling->state_ & kStateSelected)) {
                    // The radio that loses the selection is cleared without a notification; only
                    // the newly selected one reports a value change.
                    sibling->state_ &= ~kStateSelected;
                    sibling->redraw();
                }
        state_ |= kStateSelected;
        redraw();
        window_->NotifyValueChanged(id_);
    }
    if (window_->Alive()) window_->Dispatch(kEventCommand, static_cast<WPARAM>(id_), 0, this);
}

void Control::Drag(POINT client) {
    if (kind_->kind != kind_splitter || !parent_) return;
    // The bar's orientation and its direction of travel are opposite: a horizontal bar moves up
    // and down.
    const bool vertical = splitOrientation_ == kSplitterHorizontal;
    const int parentSize = vertical ? parent_->rect_.bottom - parent_->rect_.top : parent_->rect_.right - parent_->rect_.left;
    const int thickness = vertical ? dragRect_.bottom - dragRect_.top : dragRect_.right - dragRect_.left;
    const int start = vertical ? dragRect_.top : dragRect_.left;
    int position = start + (vertical ? client.y - dragFrom_.y : client.x - dragFrom_.x);
    // With a parent of 400, a minimum of 100 after the bar and a thickness of 4 the bar stops at
    // 296. The minimum before it is applied last and so wins when both cannot be met.
    position = std::min(position, parentSize - splitMinAfter_ - thickness);
    position = std::max(position, splitMinBefore_);
    if (position != value_) set_value(position);
}

void Control::RightRelease(POINT) {
    if (kind_->kind == kind_picture) window_->Dispatch(kEventPictureRightButton, static_cast<WPARAM>(id_), 0, this);
}

void Control::Hover(POINT client) {
    if (kind_->kind == kind_picture) {
        window_->Dispatch(kEventPictureMove, static_cast<WPARAM>(id_),
                          MAKELPARAM(client.x - WindowRect().left, client.y - WindowRect().top), this);
    }
}

// Reports a key or text to the page before the widget acts. True keeps the input from the widget,
// false lets it through; an ended window also gives true, so that its widget is left alone.
bool Control::WidgetKey(int virtualKey, const std::wstring& text) {
    if (!window_->Alive()) return true;
    Window::Entry entry(window_);
    if (text.empty()) {
        if (virtualKey == 0) return false;
        // A drop-down edit has one line and no use for Up and Down, so they become step events: 1
        // for Down, 0 for Up.
        if (HasDropDown() && (virtualKey == VK_UP || virtualKey == VK_DOWN)) {
            window_->Dispatch(kEventStep, virtualKey == VK_DOWN ? 1 : 0, 0, this);
            return true;
        }
        // The first Escape just closes the pop-up and is not reported; the next one takes the
        // normal way.
        if (virtualKey == VK_ESCAPE && PopupShown()) {
            HidePopup();
            return true;
        }
        window_->Dispatch(kEventKey, static_cast<WPARAM>(virtualKey), 0, this);
        if (!window_->Alive()) return true;
        if (virtualKey == VK_TAB || virtualKey == VK_RETURN || virtualKey == VK_ESCAPE) {
            // In a multi-line edit Return belongs to the text, so the widget gets it and inserts
            // the line break.
            if (virtualKey == VK_RETURN && IsMultiLineEdit()) return false;
            MSG message = {};
            message.hwnd = host_;
            message.message = WM_KEYDOWN;
            message.wParam = static_cast<WPARAM>(virtualKey);
            // The filter caught these keys inside Qt, so they are handed to the factory as if they
            // had come as a window message for the host.
            window_->factory_->pre_translate(&message);
            return true;  // the edit itself does nothing with these keys
        }
        return false;
    }
    // A character rejected by a callback (result 1) changes nothing.
    for (wchar_t c : text) {
        if (!window_->Alive()) return true;
        // Each character is offered in turn, but the text is kept or dropped as a whole: if the
        // second of two committed characters is refused, the first is not inserted either, though
        // its event was sent.
        if (window_->Dispatch(kEventChar, static_cast<WPARAM>(c), 0, this) == 1) return true;
    }
    if (!window_->Alive()) return true;
    // Too long a text is dropped, not cut: with a limit of 10 and 8 characters present, a commit
    // of 3 inserts nothing.
    if (limit_ > 0 && IsMultiLineEdit() &&
        static_cast<int>(get_text().size() + text.size()) > limit_)
        return true;
    return false;
}

void Control::WidgetTextChanged() {
    if (settingText_ || !window_->Alive()) return;
    Window::Entry entry(window_);
    // The local copy keeps the pointer in the event valid for the whole call, even if the callback
    // sets another text.
    const std::wstring text = get_text();
    text_ = text;
    window_->Dispatch(kEventTextChanged, 0, reinterpret_cast<LPARAM>(text.c_str()), this);
    if (window_->Alive()) window_->NotifyValueChanged(id_);
}

void Control::WidgetSelectionChanged(int index) {
    if (settingText_ || !window_->Alive()) return;
    Window::Entry entry(window_);
    value_ = index;
    window_->Dispatch(kEventSelectionChanged, static_cast<WPARAM>(index), 0, this);
    if (window_->Alive()) window_->NotifyValueChanged(id_);
}

void Control::WidgetFocus(bool gained) {
    if (!window_->Alive()) return;
    Window::Entry entry(window_);
    if (gained) window_->focus_ = this;
    else if (window_->focus_ == this) window_->focus_ = nullptr;
    // Where the focus went is known once the change is done.
    if (!gained && PopupShown()) window_->PostDeferred();
    Focused(gained);
}

// ---- drop-down edits

bool Control::HasDropDown() const { return kind_->kind == kind_edit && (style_ & kEditDropDown) && !IsMultiLineEdit(); }

bool Control::OnDropButton(POINT client) const {
    const RECT button = DropButtonRect();
    return HasDropDown() && PtInRect(&button, client);
}

RECT Control::DropButtonRect() const {
    const RECT r = WindowRect();
    // A square button one pixel inside the border: an edit 100 wide and 24 high has side 22 and
    // its button from 77 to 99. A very flat control gives side 0 and an empty button.
    const int side = std::max(0, static_cast<int>(r.bottom - r.top) - 2);
    return RECT{r.right - 1 - side, r.top + 1, r.right - 1, r.bottom - 1};
}

void Control::PaintDropButton(QPainter* painter, const RECT&) {
    const RECT button = DropButtonRect();
    // A drop-down edit uses its normal state image as the picture of the button; without one a
    // plain face with an arrow is drawn.
    const QImage& image = window_->factory_->Theme().Image(stateImages_[0]);
    if (!image.isNull()) {
        painter->drawImage(QR(button), image);
        return;
    }
    painter->fillRect(QR(button), PopupShown() ? QColor(0xCC, 0xE4, 0xF7) : QColor(0xF0, 0xF0, 0xF0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x50, 0x50, 0x50));
    const QPoint c = QR(button).center();
    const QPoint arrow[3] = {{c.x() - 4, c.y() - 2}, {c.x() + 5, c.y() - 2}, {c.x(), c.y() + 3}};
    painter->drawPolygon(arrow, 3);
    painter->setBrush(Qt::NoBrush);
}

iwindow* Control::get_popup() {
    if (!HasDropDown() || !OnUiThread("icontrol::get_popup") || !window_->Alive()) return nullptr;
    // The pop-up is made on first use and kept. It can be destroyed elsewhere, so the stored
    // pointer counts only while the factory says it is live, and otherwise a new pop-up is made.
    if (window_->factory_->IsLive(popup_)) return popup_;
    const RECT r = WindowRect();
    popup_ = window_->factory_->CreatePopup(this, std::max(20, static_cast<int>(r.right - r.left)), 100);
    return popup_;
}

bool Control::PopupShown() const {
    auto* popup = popup_;
    // IsLive has to come before the member access, since popup_ may point to a window that is
    // gone.
    return popup && window_->factory_->IsLive(popup) && popup->hwnd_ && IsWindowVisible(popup->hwnd_);
}

void Control::HidePopup() {
    if (!PopupShown()) return;
    ShowWindow(popup_->hwnd_, SW_HIDE);
    redraw();
}

void Control::TogglePopup() {
    if (PopupShown()) return HidePopup();
    if (!get_popup()) return;
    Window* popup = popup_;
    Window::Entry entry(window_);
    // Sent before the pop-up is placed and shown, so the page can fill or resize it first;
    // SWP_NOSIZE below keeps the size it chose.
    window_->Dispatch(kEventDropDown, static_cast<WPARAM>(id_), 0, this);
    // The page may have ended the pop-up (or the window) from its callback.
    if (!window_->Alive() || popup_ != popup || !window_->factory_->IsLive(popup) || !popup->get_hwnd()) return;
    const RECT screen = qquilloui::ScreenRect(this);
    SetWindowPos(popup->get_hwnd(), HWND_TOPMOST, screen.left, screen.bottom, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // Shown without activation, so the focus and the typing stay in the edit.
    ShowWindow(popup->get_hwnd(), SW_SHOWNOACTIVATE);
    redraw();
}

void Control::Deferred() {
    // The pop-up stays only while the focus is in the edit or in the pop-up.
    if (!PopupShown()) return;
    // Null when no window of this thread has the focus, as after a switch to another program; that
    // counts as outside and hides the pop-up.
    HWND focus = GetFocus();
    HWND popup = popup_->hwnd_;
    const bool inside = focus && (focus == host_ || focus == popup || IsChild(popup, focus));
    if (!inside) HidePopup();
}

void Control::Repeat() { window_->Dispatch(kEventRepeat, static_cast<WPARAM>(id_), 0, this); }

// ---- painting

HFONT Control::Font() const {
    // The nearest font wins, going up the parents; within one control the font from set_font comes
    // before the one from the layout.
    for (const Control* c = this; c; c = c->parent_) {
        if (c->font_) return c->font_;
        if (c->ownFont_) return c->ownFont_;
    }
    // Made once, shared by the controls that find no other font and kept for the life of the
    // process, so callers must not delete it.
    static HFONT standard = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Microsoft YaHei");
    return standard;
}

COLORREF Control::TextColour(bool hover) const {
    // Disabled grey overrides everything, then come the hover colour, the control's own colour,
    // the theme's colour for the kind and last a fixed one.
    if (state_ & kStateDisabled) return RGB(160, 160, 160);
    if (hover && hoverColour_) return *hoverColour_;
    if (textColour_) return *textColour_;
    Resources& theme = window_->factory_->Theme();
    COLORREF c;
    const wchar_t* name = kind_->kind == kind_link ? L"link_color" : kind_->kind == kind_button ? L"button_text_color"
                                                                                                : L"text_color";
    if (theme.Colour(name, &c)) return c;
    return kind_->kind == kind_link ? RGB(0, 102, 204) : RGB(0, 0, 0);
}

void Control::PaintImage(QPainter* painter, const QImage& image, const RECT& r, unsigned flags) {
    if (image.isNull()) return;
    const QRect target = QR(r);
    const bool stretch = flags & kImageStretch;
    if (stretch && (flags & kImageKeepAspect)) {
        // The largest size of the same shape that fits: an image of 100 by 50 in a space of 40 by
        // 40 becomes 40 by 20 and is drawn from 10 to 30 down the middle.
        QSize size = image.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRect(target.center().x() - size.width() / 2 + 1 - (target.width() % 2 ? 1 : 0) * 0,
                                 target.center().y() - size.height() / 2 + 1 - (target.height() % 2 ? 1 : 0) * 0,
                                 size.width(), size.height()).intersected(target),
                           image);
    } else if (stretch) {
        painter->drawImage(target, image);
    } else if (flags & kImageOwnSizeCentred) {
        painter->drawImage(QPoint(target.left() + (target.width() - image.width()) / 2,
                                  target.top() + (target.height() - image.height()) / 2),
                           image);
    } else {
        painter->drawImage(target.topLeft(), image);
    }
}

void Control::Paint(HDC dc, QPainter* painter, const RECT& clip) {
    if (!visible_ || !painter) return;
    const RECT r = WindowRect();
    RECT overlap;
    if (!IntersectRect(&overlap, &r, &clip)) return;
    // A partial paint leaves the rest of the control stale, so only a full one lets Dirty ask for
    // painting again.
    if (EqualRect(&overlap, &r)) invalidated_ = false;
    painter->save();
    // The device context may allow less than the control's rectangle (a partial update): the faces drawn here must
    // stay within what its text, drawn through the context, can reach. A control with a window of its own paints
    // all of its rectangle, which shows where the hosted widget leaves its corners clear.
    QRegion area(QR(overlap));
    if (painter->hasClipping() && !host_ && !hostedChild_) area &= painter->clipRegion();
    // A window handed to the control paints itself: the face never covers it, or a later paint of the face would
    // hide what that window drew before. A transparent one shows the face through it.
    if (hostedChild_ && IsWindowVisible(hostedChild_) &&
        !(GetWindowLongW(hostedChild_, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) {
        RECT own{};
        GetWindowRect(hostedChild_, &own);
        // GetWindowRect answers in screen coordinates; mapping the two corners brings them into
        // the client coordinates the painter uses.
        MapWindowPoints(nullptr, window_->hwnd_, reinterpret_cast<POINT*>(&own), 2);
        area -= QR(own);
    }
    painter->setClipRegion(area);
    const int saved = SaveDC(dc);
    // The same limits again for the device context, because the text and the client's painter draw
    // through it and not through the QPainter.
    IntersectClipRect(dc, overlap.left, overlap.top, overlap.right, overlap.bottom);
    PaintSelf(dc, painter, r);
    RestoreDC(dc, saved);
    painter->restore();
    // Children come after the context and the painter are restored, so they do not inherit the
    // cut-outs above, and they get the overlap as their clip, so none draws outside its parent.
    for (auto& child : children_) child->Paint(dc, painter, overlap);
}

void Control::PaintSelf(HDC dc, QPainter* painter, const RECT& r) {
    Resources& theme = window_->factory_->Theme();
    const bool hover = window_->hover_ == this;
    // A held button looks pressed only while the pointer is over it, in step with Release, which
    // clicks only inside.
    const bool pressed = window_->pressed_ == this && hover;
    const bool enabled = is_enabled();
    const int kind = kind_->kind;
    if (bkColour_) painter->fillRect(QR(r), Q(*bkColour_));

    RECT textRect = r;
    UINT format = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
    switch (kind) {
    case kind_button: {
        // The index follows the order of set_state_images: normal, hover, pressed, disabled. A
        // missing image is replaced by the control's normal one, and if that is missing too by the
        // theme's image for the state.
        const int which = !enabled ? 3 : pressed ? 2 : hover ? 1 : 0;
        std::wstring path = stateImages_[which].empty() ? stateImages_[0] : stateImages_[which];
        static const wchar_t* kThemeButton[4] = {L"btn_normal.png", L"btn_hover.png", L"btn_push.png",
                                                 L"btn_disable.png"};
        if (path.empty()) path = kThemeButton[which];
        const QImage& image = theme.Image(path);
        if (!image.isNull()) {
            DrawNine(painter, image, QR(r), 3);
        } else {
            static const QColor kFace[4] = {QColor(0xE1, 0xE1, 0xE1), QColor(0xE5, 0xF1, 0xFB), QColor(0xCC, 0xE4, 0xF7),
                                            QColor(0xF4, 0xF4, 0xF4)};
            painter->fillRect(QR(r), kFace[which]);
            painter->setPen(which == 0 || which == 3 ? QColor(0xAD, 0xAD, 0xAD) : QColor(0x00, 0x78, 0xD7));
            // An outline drawn with a one-pixel pen is one pixel wider and higher than its
            // rectangle, hence the - 1 to keep it inside the control.
            painter->drawRect(QR(r).adjusted(0, 0, -1, -1));
        }
        format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        break;
    }
    case kind_check:
    case kind_radio: {
        const bool on = state_ & kStateSelected;
        const wchar_t* path = kind == kind_check
                                  ? (on ? (enabled ? L"xresource\\checked.png" : L"xresource\\checkedDisable.png")
                                        : (enabled ? L"xresource\\notchecked.png" : L"xresource\\notcheckedDisable.png"))
                                  : (on ? (enabled ? L"xresource\\radio_select.png" : L"xresource\\radio_select_disable.png")
                                        : !enabled ? L"xresource\\radio_disable.png"
                                        : hover    ? L"xresource\\radio_over.png"
                                                   : L"xresource\\radio_nomal.png");
        const QImage& image = theme.Image(path);
        const QRect box(r.left, r.top + (r.bottom - r.top - 13) / 2, 13, 13);
        if (!image.isNull()) {
            painter->drawImage(box.topLeft(), image);
        } else {
            painter->setRenderHint(QPainter::Antialiasing, kind == kind_radio);
            painter->setPen(QColor(0x33, 0x33, 0x33));
            painter->setBrush(Qt::white);
            if (kind == kind_check) painter->drawRect(box.adjusted(0, 0, -1, -1));
            else painter->drawEllipse(box.adjusted(0, 0, -1, -1));
            if (on) {
                painter->setBrush(QColor(0x33, 0x33, 0x33));
                painter->drawRect(box.adjusted(3, 3, -4, -4));
            }
        }
        // The box is 13 pixels wide, which leaves a gap of 5 before the text.
        textRect.left += 18;
        format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        break;
    }
    case kind_edit:
    case kind_combobox:
        painter->fillRect(QR(r), bkColour_ ? Q(*bkColour_) : QColor(Qt::white));
        painter->setPen(window_->focus_ == this ? QColor(0x00, 0x78, 0xD7) : QColor(0xAB, 0xAD, 0xB3));
        painter->drawRect(QR(r).adjusted(0, 0, -1, -1));
        if (HasDropDown()) PaintDropButton(painter, r);
        break;
    case kind_progress: {
        painter->fillRect(QR(r), QColor(0xE6, 0xE6, 0xE6));
        // A value of 10 in a range of 0 to 50 fills 40 of 200 pixels. An empty range draws no bar,
        // which also avoids dividing by zero.
        const int width = high_ > low_ ? static_cast<int>((long long)(r.right - r.left) * (value_ - low_) / (high_ - low_)) : 0;
        painter->fillRect(QRect(r.left, r.top, width, r.bottom - r.top), textColour_ ? Q(*textColour_) : QColor(0x06, 0xB0, 0x25));
        break;
    }
    case kind_splitter:
        painter->fillRect(QR(r), bkColour_ ? Q(*bkColour_) : QColor(0xD0, 0xD0, 0xD0));
        break;
    case kind_tab: {
        if (items_.empty()) break;
        if (style_ > 0) {
            // A vertical list: each row shows the normal image, or the pressed one for the selected item.
            for (size_t i = 0; i < items_.size(); ++i) {
                const QRect row(r.left, r.top + static_cast<int>(i * style_), r.right - r.left, static_cast<int>(style_));
                const std::wstring& path = stateImages_[static_cast<int>(i) == value_ ? 2 : 0];
                const QImage& image = path.empty() ? QImage() : theme.Image(path);
                if (!image.isNull()) painter->drawImage(row, image);
                else if (static_cast<int>(i) == value_) painter->fillRect(row, QColor(0xDD, 0xE8, 0xF5));
            }
            break;
        }
        const int width = std::max(1, static_cast<int>((r.right - r.left) / items_.size()));
        for (size_t i = 0; i < items_.size(); ++i) {
            const QRect tab(r.left + static_cast<int>(i) * width, r.top, width, 24);
            painter->fillRect(tab, static_cast<int>(i) == value_ ? QColor(Qt::white) : QColor(0xE8, 0xE8, 0xE8));
            painter->setPen(QColor(0xB0, 0xB0, 0xB0));
            painter->drawRect(tab.adjusted(0, 0, -1, -1));
        }
        break;
    }
    default: break;
    }

    // The picture's or static's image, then the client's painter, then the text.
    if (kind != kind_button) {
        const QImage& image = bitmapImage_.isNull() ? theme.Image(image_) : bitmapImage_;
        PaintImage(painter, image, r, imageFlags_);
    }
    if (kind == kind_control_set && levelCount_ > 0) {
        const QImage& icon = theme.Image(levelIcon_);
        int x = r.left;
        for (int i = 0; i < levelCount_ && !icon.isNull(); ++i) {
            painter->drawImage(QPoint(x, r.top + (r.bottom - r.top - icon.height()) / 2), icon);
            x += icon.width() + levelSpacing_;
        }
    }
    if (painter_) {
        // The client's painter may select objects or change modes freely; restoring the context
        // keeps that from affecting the text drawn next.
        const int saved = SaveDC(dc);
        painter_->on_paint(dc, r, this);
        RestoreDC(dc, saved);
    }
    // Edits and combo boxes have their text drawn by the hosted widget, and a level shows its
    // icons in place of a text.
    if (kind == kind_edit || kind == kind_combobox || (kind == kind_control_set && levelCount_ > 0)) return;

    HGDIOBJ oldFont = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColour(hover));
    if (kind == kind_tab && style_ > 0) {
        // The client's painter, when set, draws the rows' texts.
        for (size_t i = 0; i < items_.size() && !painter_; ++i) {
            RECT row = {r.left + 16, r.top + static_cast<LONG>(i * style_), r.right, r.top + static_cast<LONG>((i + 1) * style_)};
            // The selected row takes the colour that otherwise marks the hover.
            SetTextColor(dc, TextColour(static_cast<int>(i) == value_));
            DrawTextW(dc, items_[i].text.c_str(), -1, &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    } else if (kind == kind_tab) {
        const int width = items_.empty() ? 0 : std::max(1, static_cast<int>((r.right - r.left) / items_.size()));
        for (size_t i = 0; i < items_.size(); ++i) {
            RECT tab = {r.left + static_cast<LONG>(i) * width, r.top, r.left + static_cast<LONG>(i + 1) * width, r.top + 24};
            DrawTextW(dc, items_[i].text.c_str(), -1, &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    } else if (kind == kind_link) {
        // At least one round, since a link without items shows its own text as the single link.
        for (int i = 0; i < std::max<int>(1, static_cast<int>(items_.size())); ++i) {
            RECT link = LinkRect(i, dc);
            const std::wstring& text = items_.empty() ? text_ : items_[i].text;
            DrawTextW(dc, text.c_str(), -1, &link, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
            HPEN pen = CreatePen(PS_SOLID, 1, TextColour(hover));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            // LinkRect leaves one extra pixel below the text, and the underline goes there.
            MoveToEx(dc, link.left, link.bottom - 1, nullptr);
            LineTo(dc, link.right, link.bottom - 1);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    } else if (!text_.empty()) {
        if (kind == kind_progress) format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        if (pressed && kind == kind_button) OffsetRect(&textRect, 1, 1);
        DrawTextW(dc, text_.c_str(), -1, &textRect, format);
    }
    SelectObject(dc, oldFont);
}

RECT Control::LinkRect(int index, HDC dc) const {
    const RECT r = WindowRect();
    // Hit tests have no device context at hand, so a memory one is made for measuring and deleted
    // at the end, after the old font is selected back.
    HDC measure = dc ? dc : CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(measure, Font());
    int x = r.left;
    RECT found = r;
    const int count = std::max<int>(1, static_cast<int>(items_.size()));
    for (int i = 0; i < count && i <= index; ++i) {
        const std::wstring& text = items_.empty() ? text_ : items_[i].text;
        SIZE size = {};
        GetTextExtentPoint32W(measure, text.c_str(), static_cast<int>(text.size()), &size);
        // The links stand in one line with gaps of 8 pixels. Texts 30 and 40 wide starting at 10
        // take 10 to 40 and 48 to 88, so finding a link means measuring those before it.
        found = RECT{x, r.top, x + size.cx, r.top + size.cy + 1};
        x += size.cx + 8;
    }
    SelectObject(measure, oldFont);
    if (!dc) DeleteDC(measure);
    return found;
}

int Control::LinkAt(POINT client) const {
    const int count = std::max<int>(1, static_cast<int>(items_.size()));
    for (int i = 0; i < count; ++i) {
        const RECT link = LinkRect(i, nullptr);
        if (PtInRect(&link, client)) return i;
    }
    // Also the answer for a point in the gap between two links.
    return -1;
}

// Draws the widgets' content into the given painter, for the places they have in the window.
// Testing visible_ here is enough, because the walk stops at a hidden control and never reaches
// what is below it.
void Control::RenderHosted(QPainter* painter) {
    if (!visible_) return;
    if (widget_) {
        RECT r = WindowRect();
        if (r.right - r.left > 4 && r.bottom - r.top > 4) InflateRect(&r, -2, -2);
        widget_->resize(r.right - r.left, r.bottom - r.top);
        // With DrawChildren as the one flag the widget's window background is not drawn, so the
        // face painted earlier stays visible behind it.
        widget_->render(painter, QPoint(r.left, r.top), QRegion(), QWidget::DrawChildren);
    }
    for (auto& child : children_) child->RenderHosted(painter);
}

}  // namespace quilloui
