// The Qt backend: every visible top-level window of the UI thread has one surface (a 32-bit GDI bitmap) that its
// window DCs draw into and one frameless QWidget that presents it; Qt's input goes to the window system's input
// entry; message waits of the UI thread run Qt's event dispatcher. Qt is touched on the UI thread only.
#include "UiBackend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <optional>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "DragDrop.h"
#include "KeyTable.h"
#include "QtDialogs.h"
#include "X11DesktopIdle.h"
#include "imm.h"
#include "qwin32.h"
#include "qwin32input.h"
#include "qwin32ui.h"
#include "windows.h"

namespace qwin32::ui {
namespace {

using gdi::Guard;

class SurfaceWidget;

// A shown top-level window: its surface, its widget and how it is composed.
struct Top {
    std::shared_ptr<gdi::Bitmap> surface;
    SurfaceWidget* widget = nullptr;
    QRect rect;               // the window rectangle (screen coordinates)
    std::optional<QRegion> shape;  // SetWindowRgn's region (window coordinates)
    bool layeredPicture = false;
    QImage layered;           // UpdateLayeredWindow's picture, Format_ARGB32_Premultiplied
    BYTE alpha = 255;         // SetLayeredWindowAttributes
    COLORREF key = 0;
    DWORD layeredFlags = 0;   // LWA_ flags
};

// A Qt widget hosted in a child window.
struct Hosted {
    QPointer<QWidget> widget;
    WNDPROC previous = nullptr;
};

class QtBackend final : public IUiBackend {
public:
    void Attach();
    void Detach();

    void WindowCreated(HWND window) override { WindowChanged(window); }
    void WindowDestroyed(HWND window) override;
    void WindowChanged(HWND window) override;
    int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override;
    bool SystemMetric(int, int*) override { return false; }
    void Wake(DWORD threadId) override {
        if ((threadId == uiThread_ || threadId == 0) && dispatcher_) dispatcher_->wakeUp();
    }
    std::vector<qwin32::Screen> Screens() override {
        Guard lock(gdi::Lock());
        return screens_;
    }
    HDC BeginPaintDC(HWND window, const std::vector<RECT>& visible) override;
    void EndPaintDC(HWND window, HDC dc) override {
        ReleaseDC(window, dc);
    }
    void DrawNonClient(HWND window) override { DrawFrame(window); }
    void EraseBackground(HWND window, HDC dc, HBRUSH brush) override {
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
    }
    void CaretChanged(HWND window, const RECT& caret, bool shown) override;
    void CursorChanged(HCURSOR cursor) override;
    bool IsTransparentAt(HWND window, POINT client) override;
    void WaitForInput(DWORD threadId, DWORD milliseconds) override;
    bool IsUiThread(DWORD threadId) override { return threadId != 0 && threadId == uiThread_; }

    bool Surface(HWND window, bool whole, SurfaceView* view);
    // Shows the window's top-level surface again: only the part given (surface coordinates), or all of it.
    void Present(HWND window, const QRegion* drawn = nullptr);
    QImage Grab(HWND top);
    QImage ScreenImage();
    bool Host(HWND window, QWidget* widget);
    QWidget* WidgetOf(HWND window);
    // Qt's keyboard focus in the top-level window's widget follows the window system's focus, so that keys go where
    // GetFocus() says: to the hosted widget of the focus window, else to the widget that presents the window.
    void FollowFocus(HWND window);
    bool SetLayered(HWND window, const QImage* picture, BYTE alpha, COLORREF key, DWORD flags);
    void Alert(HWND window);
    // A picture of the top-level window: its surface or layered picture, with alpha; hosted widgets when asked.
    QImage Picture(HWND top, bool hosted);
    bool Simple(HWND top);

    // Qt events of a widget whose window is gone are dropped; widgets are deleted outside their own events.
    int eventDepth = 0;
    std::set<HWND> imeOff;  // windows associated with no input context

private:
    bool OnUiThread() const { return uiThread_ != 0 && GetCurrentThreadId() == uiThread_; }
    bool Mine(HWND window) const { return uiThread_ != 0 && GetWindowThreadProcessId(window, nullptr) == uiThread_; }
    void Sync(HWND top);
    void Drop(HWND top);
    void SyncHosted(HWND window);
    void ReadScreens();
    void DeleteRetired();
    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::atomic<DWORD> uiThread_{0};
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    std::map<HWND, Top> tops_;         // under gdi::Lock()
    std::map<HWND, Hosted> hosted_;    // UI thread only
    QObject* hostedInput_ = nullptr;   // the filter that notes hosted widgets' input
    std::vector<qwin32::Screen> screens_;     // under gdi::Lock()
    std::vector<SurfaceWidget*> retired_;
    HCURSOR cursor_ = nullptr;
    QRect caret_;                      // the caret, screen coordinates
    HWND caretWindow_ = nullptr;
    X11DesktopIdle desktopIdle_;       // only on X11
};

QtBackend& TheBackend() {
    // Lives for the whole process, so that a call racing a detach never reaches freed memory.
    static auto* backend = new QtBackend;
    return *backend;
}

std::wstring Wide(const QString& text) { return text.toStdWString(); }

UINT ButtonsOf(Qt::MouseButtons buttons) {
    UINT b = 0;
    if (buttons & Qt::LeftButton) b |= MK_LBUTTON;
    if (buttons & Qt::RightButton) b |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) b |= MK_MBUTTON;
    return b;
}

// A Qt key event as the window system's input; false for a key that has no virtual key and types nothing.
bool KeyInput(const QKeyEvent* e, bool down, InputEvent* in) {
    const KeyCode code = KeyOf(e->key(), e->nativeScanCode());
    if (!code.virtualKey) {
        // A key without a virtual key may still type text (a character the keyboard layout has).
        if (!down || e->text().isEmpty()) return false;
        in->kind = InputEvent::Kind::Text;
        in->text = Wide(e->text());
        return true;
    }
    in->kind = InputEvent::Kind::Key;
    in->virtualKey = code.virtualKey;
    in->scanCode = code.scanCode;
    in->extended = code.extended;
    in->down = down;
    if (down) in->text = TypedText(e->key(), e->modifiers(), Wide(e->text()));
    return true;
}

// Input that hosted widgets take themselves still counts as the user's input (GetLastInputInfo, the pointer, the
// low-level hooks, which may drop it) but makes no messages for their host windows.
// Qt's own focus moves among hosted widgets (Tab, a focused widget hidden) are put back where the window system's
// focus is.
class HostedInput final : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* e) override {
        InputEvent in;
        switch (e->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ActiveWindowFocusReason)
                return false;
            if (!object->isWidgetType()) return false;
            auto* widget = static_cast<QWidget*>(object);
            const HWND host = HostOf(widget);
            if (!host) return false;
            TheBackend().FollowFocus(host);
            return !widget->hasFocus();  // the focus went elsewhere: this widget's handler must not think it has it
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto* m = static_cast<QMouseEvent*>(e);
            const QPoint global = m->globalPosition().toPoint();
            in.point = POINT{global.x(), global.y()};
            in.buttons = ButtonsOf(m->buttons());
            break;
        }
        case QEvent::Wheel: {
            const auto* w = static_cast<QWheelEvent*>(e);
            const QPoint global = w->globalPosition().toPoint();
            in.kind = InputEvent::Kind::Wheel;
            in.point = POINT{global.x(), global.y()};
            in.wheelDelta = w->angleDelta().y();
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (!KeyInput(static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress, &in)) return false;
            break;
        case QEvent::InputMethod: {
            const auto* im = static_cast<QInputMethodEvent*>(e);
            if (im->commitString().isEmpty()) return false;
            in.kind = InputEvent::Kind::Text;
            in.text = Wide(im->commitString());
            break;
        }
        default: return false;
        }
        if (!object->isWidgetType() || !InHosted(static_cast<QWidget*>(object))) return false;
        // An event a child ignored goes on to its parent: it is noted once, where it came in.
        if (e == last_ && last_type_ == e->type() && lastReceiver_ && static_cast<QWidget*>(object)->isAncestorOf(lastReceiver_))
            return false;
        last_ = e;
        last_type_ = e->type();
        lastReceiver_ = static_cast<QWidget*>(object);
        return !NoteInput(in);
    }

private:
    static bool InHosted(const QWidget* w) { return HostOf(w) != nullptr; }
    static HWND HostOf(const QWidget* w) {
        for (; w && !w->isWindow(); w = w->parentWidget())
            if (const QVariant host = w->property("quillo_host"); host.isValid())
                return reinterpret_cast<HWND>(host.value<quintptr>());
        return nullptr;
    }
    const QEvent* last_ = nullptr;
    QEvent::Type last_type_ = QEvent::None;
    QPointer<QWidget> lastReceiver_;
};

// The frameless widget that presents a top-level window's surface and hands Qt's input to the window system.
class SurfaceWidget final : public QWidget {
public:
    explicit SurfaceWidget(HWND window) : window_(window) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_InputMethodEnabled);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(true);  // drops from other programs go to the OLE targets of the window's tree
    }
    HWND Window() const { return window_; }
    bool syncing = false;  // geometry set by the backend, not by the desktop

protected:
    bool event(QEvent* e) override {
        auto& backend = TheBackend();
        if (!IsWindow(window_)) return QWidget::event(e);  // a late event for a destroyed window
        ++backend.eventDepth;
        bool done = false;
        switch (e->type()) {
        case QEvent::WindowActivate:
            // A window made not to take activation (a menu, a drop-down) leaves it where it is, whatever the desktop says.
            if (GetActiveWindow() != window_ && IsWindowEnabled(window_) &&
                !(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
                SetActiveWindow(window_);
            // Qt gives the focus after this event, to the widget recorded here rather than its first focusable one.
            if (IsWindow(window_)) backend.FollowFocus(window_);
            break;
        case QEvent::WindowDeactivate:
            // The desktop took the activation away from the active window. When it went to another of our windows,
            // that one's activation (Qt sends it first) already deactivated this one; otherwise no window of ours
            // is active any more. A widget the backend hides follows the window system instead.
            if (!syncing && isVisible() && GetActiveWindow() == window_ &&
                !dynamic_cast<SurfaceWidget*>(QApplication::activeWindow()))
                SetActiveWindow(nullptr);
            break;
        case QEvent::Close:
            e->ignore();
            PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
            done = true;
            break;
        default: break;
        }
        const bool result = done || QWidget::event(e);
        --backend.eventDepth;
        return result;
    }
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override { Mouse(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e); }  // the window system makes double clicks
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(e); }
    void enterEvent(QEnterEvent* e) override { Move(e->position().toPoint()); }
    // Leaving for a place without windows of ours moves the pointer there; another of our windows reports its
    // own enter.
    void leaveEvent(QEvent*) override {
        if (!QApplication::widgetAt(QCursor::pos())) Move(mapFromGlobal(QCursor::pos()));
    }
    void dragEnterEvent(QDragEnterEvent* e) override { dnd::ExternalDragMove(this, e); }
    void dragMoveEvent(QDragMoveEvent* e) override { dnd::ExternalDragMove(this, e); }
    void dragLeaveEvent(QDragLeaveEvent*) override { dnd::ExternalDragLeave(); }
    void dropEvent(QDropEvent* e) override { dnd::ExternalDrop(this, e); }
    void wheelEvent(QWheelEvent* e) override {
        InputEvent in;
        in.kind = InputEvent::Kind::Wheel;
        in.point = ScreenPoint(e->position().toPoint());
        in.wheelDelta = e->angleDelta().y();
        if (in.wheelDelta) SendInput(in);
    }
    void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
    void inputMethodEvent(QInputMethodEvent* e) override {
        if (e->commitString().isEmpty()) return;
        InputEvent in;
        in.kind = InputEvent::Kind::Text;
        in.text = Wide(e->commitString());
        SendInput(in);
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void moveEvent(QMoveEvent*) override { Placed(); }
    void resizeEvent(QResizeEvent*) override { Placed(); }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && !syncing && IsWindow(window_)) {
            if ((windowState() & Qt::WindowMinimized) && !IsIconic(window_)) ShowWindow(window_, SW_MINIMIZE);
            else if (!(windowState() & Qt::WindowMinimized) && IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
        }
        QWidget::changeEvent(e);
    }

private:
    POINT ScreenPoint(QPoint local) const {
        RECT r;
        GetWindowRect(window_, &r);
        return POINT{r.left + local.x(), r.top + local.y()};
    }
    // Qt's global coordinates are the screen's; a queued event keeps the point it was made at.
    // A click that leaves the window system's focus where it was still leaves Qt's focus with it.
    void Mouse(QMouseEvent* e) {
        const QPoint global = e->globalPosition().toPoint();
        Send(POINT{global.x(), global.y()}, ButtonsOf(e->buttons()), e->type() == QEvent::MouseMove);
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && IsWindow(window_))
            TheBackend().FollowFocus(window_);
    }
    void Move(QPoint local) { Send(ScreenPoint(local), ButtonsOf(QGuiApplication::mouseButtons()), true); }
    // A move to where the pointer already is (an enter and its first move) makes no message.
    static void Send(POINT point, UINT buttons, bool move) {
        POINT cursor;
        GetCursorPos(&cursor);
        UINT held = 0;
        if (GetKeyState(VK_LBUTTON) < 0) held |= MK_LBUTTON;
        if (GetKeyState(VK_RBUTTON) < 0) held |= MK_RBUTTON;
        if (GetKeyState(VK_MBUTTON) < 0) held |= MK_MBUTTON;
        if (move && point.x == cursor.x && point.y == cursor.y && buttons == held) return;
        InputEvent in;
        in.point = point;
        in.buttons = buttons;
        SendInput(in);
    }
    void Key(QKeyEvent* e, bool down) {
        InputEvent in;
        if (KeyInput(e, down, &in)) SendInput(in);
    }
    // Geometry the desktop changed becomes what SetWindowPos would do.
    void Placed() {
        if (syncing || !IsWindow(window_) || !isVisible() || (windowState() & Qt::WindowMinimized)) return;
        const QRect g = geometry();
        RECT r;
        GetWindowRect(window_, &r);
        if (g.x() == r.left && g.y() == r.top && g.width() == r.right - r.left && g.height() == r.bottom - r.top) return;
        SetWindowPos(window_, nullptr, g.x(), g.y(), g.width(), g.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND window_;
};

void SurfaceWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Hosted widgets are Qt children of this widget and paint themselves above it.
    const QImage picture = TheBackend().Picture(window_, false);
    for (const QRect& r : e->region()) p.drawImage(r, picture, r);
}

QVariant SurfaceWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return TheBackend().imeOff.count(GetFocus()) == 0;
    if (query == Qt::ImCursorRectangle) {
        RECT caret{0, 0, 0, 0};
        POINT pos;
        HWND focus = GetFocus();
        if (focus && GetCaretPos(&pos)) {
            ClientToScreen(focus, &pos);
            RECT r;
            GetWindowRect(window_, &r);
            return QRect(pos.x - r.left, pos.y - r.top, 1, 16);
        }
        return QRect(caret.left, caret.top, 1, 16);
    }
    return QWidget::inputMethodQuery(query);
}

// ---- the backend

void QtBackend::Attach() {
    dispatcher_ = QThread::currentThread()->eventDispatcher();
    uiThread_ = GetCurrentThreadId();
    ReadScreens();
    // On X11 the server tells the whole desktop's idle time; elsewhere (Wayland, offscreen) nothing does.
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        desktopIdle_.Open(x11 ? x11->display() : nullptr);
        qwin32::SetDesktopIdleSource([this](DWORD* milliseconds) {
            uint32_t idle = 0;
            if (!desktopIdle_.Query(&idle)) return false;
            *milliseconds = idle;
            return true;
        });
    }
    if (qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [this] { ReadScreens(); });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [this] { ReadScreens(); });
    }
    qwin32::SetUiBackend(this);
    // Windows made before the backend came are shown now.
    std::vector<HWND> tops;
    EnumThreadWindows(uiThread_, [](HWND h, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
                      reinterpret_cast<LPARAM>(&tops));
    for (HWND h : tops) {
        Sync(h);
        if (IsWindowVisible(h)) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

void QtBackend::Detach() {
    if (!OnUiThread()) return;
    qwin32::SetUiBackend(nullptr);
    std::vector<HWND> tops;
    {
        Guard lock(gdi::Lock());
        for (auto& [h, t] : tops_) tops.push_back(h);
    }
    for (HWND h : tops) Drop(h);
    for (auto& [h, hosted] : hosted_)
        if (IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hosted.previous));
    hosted_.clear();
    delete hostedInput_;
    hostedInput_ = nullptr;
    DeleteRetired();
    if (qGuiApp) QObject::disconnect(qGuiApp, nullptr, qGuiApp, nullptr);
    qwin32::SetDesktopIdleSource(nullptr);
    desktopIdle_.Close();
    uiThread_ = 0;
    dispatcher_ = nullptr;
}

void QtBackend::ReadScreens() {
    std::vector<qwin32::Screen> screens;
    if (qGuiApp) {
        QList<QScreen*> list = QGuiApplication::screens();
        // The primary screen comes first.
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            list.removeAll(primary);
            list.prepend(primary);
        }
        for (QScreen* s : list) {
            const QRect g = s->geometry(), a = s->availableGeometry();
            screens.push_back(qwin32::Screen{RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1},
                                             RECT{a.left(), a.top(), a.right() + 1, a.bottom() + 1}});
        }
    }
    Guard lock(gdi::Lock());
    screens_ = std::move(screens);
}

void QtBackend::WindowChanged(HWND window) {
    if (!Mine(window)) return;
    if (!OnUiThread()) {
        // Another thread changed a window of the UI thread: follow it there (dropped if the window is gone).
        if (qGuiApp) QMetaObject::invokeMethod(qGuiApp, [this, window] { if (IsWindow(window)) WindowChanged(window); }, Qt::QueuedConnection);
        return;
    }
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (!(style & WS_CHILD)) Sync(window);
    if (hosted_.count(window)) SyncHosted(window);
}

void QtBackend::WindowDestroyed(HWND window) {
    dnd::WindowDestroyed(window);
    if (!OnUiThread()) return;
    Drop(window);
    hosted_.erase(window);
}

void QtBackend::Drop(HWND top) {
    SurfaceWidget* widget = nullptr;
    {
        Guard lock(gdi::Lock());
        auto it = tops_.find(top);
        if (it == tops_.end()) return;
        widget = it->second.widget;
        tops_.erase(it);
    }
    if (widget) {
        widget->hide();
        // Hosted widgets belong to their callers: take them out before the surface widget goes.
        for (QObject* child : widget->children())
            if (auto* w = qobject_cast<QWidget*>(child)) {
                w->hide();
                w->setParent(nullptr);
            }
        retired_.push_back(widget);
    }
    if (eventDepth == 0) DeleteRetired();
}

void QtBackend::DeleteRetired() {
    std::vector<SurfaceWidget*> retired;
    retired.swap(retired_);
    for (SurfaceWidget* w : retired) delete w;
}

void QtBackend::Sync(HWND top) {
    const LONG style = GetWindowLongW(top, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(top, GWL_EXSTYLE);
    const bool shown = IsWindow(top) && (style & WS_VISIBLE) && !(style & WS_MINIMIZE);
    if (!shown) {
        Guard lock(gdi::Lock());
        auto it = tops_.find(top);
        if (it == tops_.end()) return;
        if (it->second.widget) {
            it->second.widget->syncing = true;
            it->second.widget->hide();
            it->second.widget->syncing = false;
        }
        return;
    }
    RECT r;
    GetWindowRect(top, &r);
    const QRect rect(r.left, r.top, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    SurfaceWidget* widget;
    {
        Guard lock(gdi::Lock());
        Top& t = tops_[top];
        if (!t.surface || t.surface->width != rect.width() || t.surface->height != rect.height()) {
            auto surface = gdi::NewBitmap(rect.width(), rect.height());
            if (!surface) return;
            if (t.surface) {
                // Keep what was drawn until the window paints again.
                gdi::EndPainterOf(*t.surface);
                QPainter p(&surface->image);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(0, 0, t.surface->image);
            }
            t.surface = surface;
        }
        t.rect = rect;
        std::vector<RECT> rects;
        t.shape.reset();
        if (qwin32::WindowRegion(top, &rects)) {
            t.shape = QRegion();
            for (const RECT& r : rects) *t.shape += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        if (!t.widget) t.widget = new SurfaceWidget(top);
        widget = t.widget;
        // The window region shapes the Qt window: outside it nothing shows and the desktop's input passes by.
        if (t.shape) widget->setMask(*t.shape);
        else if (!widget->mask().isEmpty()) widget->clearMask();
    }
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    widget->syncing = true;
    if (widget->windowFlags() != flags) widget->setWindowFlags(flags);
    widget->setAttribute(Qt::WA_TranslucentBackground, (exStyle & WS_EX_LAYERED) != 0);
    widget->setWindowTitle(QString::fromStdWString([&] {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(top)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(top, text.data(), static_cast<int>(text.size()))));
        return text;
    }()));
    if (widget->geometry() != rect) widget->setGeometry(rect);
    if (!widget->isVisible()) widget->show();
    // An owned window stays above its owner.
    if (HWND owner = GetWindow(top, GW_OWNER)) {
        Guard lock(gdi::Lock());
        auto it = tops_.find(owner);
        if (it != tops_.end() && it->second.widget && widget->windowHandle() && it->second.widget->windowHandle())
            widget->windowHandle()->setTransientParent(it->second.widget->windowHandle());
    }
    widget->syncing = false;
    widget->update();
}

bool QtBackend::Surface(HWND window, bool whole, SurfaceView* view) {
    HWND top = GetAncestor(window, GA_ROOT);
    if (!top || !Mine(top)) return false;
    std::shared_ptr<gdi::Bitmap> surface;
    RECT topRect;
    {
        Guard lock(gdi::Lock());
        auto it = tops_.find(top);
        if (it == tops_.end() || !it->second.surface) return false;
        surface = it->second.surface;
    }
    GetWindowRect(top, &topRect);
    POINT origin{0, 0};
    if (whole) {
        RECT r;
        GetWindowRect(window, &r);
        origin = POINT{r.left, r.top};
    } else {
        ClientToScreen(window, &origin);
    }
    view->surface = surface;
    view->origin = QPoint(origin.x - topRect.left, origin.y - topRect.top);
    view->visible = QRegion();
    for (const RECT& r : qwin32::VisibleRects(window, whole))
        view->visible += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).translated(view->origin);
    return true;
}

void QtBackend::Present(HWND window, const QRegion* drawn) {
    if (!OnUiThread()) {
        if (qGuiApp) QMetaObject::invokeMethod(qGuiApp, [this, window] { if (IsWindow(window)) Present(window); }, Qt::QueuedConnection);
        return;
    }
    HWND top = GetAncestor(window, GA_ROOT);
    Guard lock(gdi::Lock());
    auto it = tops_.find(top);
    if (it == tops_.end() || !it->second.widget) return;
    // A layered window's picture is made of the whole surface; otherwise only what was drawn is copied again.
    if (drawn && !it->second.layeredPicture && !it->second.layeredFlags) it->second.widget->update(*drawn);
    else it->second.widget->update();
}

HDC QtBackend::BeginPaintDC(HWND window, const std::vector<RECT>& visible) {
    HDC dc = GetDC(window);
    SurfaceView view;
    if (dc && Surface(window, false, &view)) {
        // The paint is clipped to what needs painting, within what can be seen.
        QRegion paint;
        for (const RECT& r : visible) paint += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).translated(view.origin);
        gdi::LimitWindowDc(dc, paint);
    }
    return dc;
}

QImage QtBackend::Grab(HWND top) { return Picture(top, true); }

QImage QtBackend::Picture(HWND top, bool hosted) {
    Guard lock(gdi::Lock());
    auto it = tops_.find(top);
    if (it == tops_.end() || !it->second.surface) return QImage();
    const Top& t = it->second;
    QImage picture;
    if (!hosted && !t.layeredPicture && !t.layeredFlags) {
        // The common case needs no copy: a view of the surface, opaque.
        gdi::EndPainterOf(*t.surface);
        return QImage(t.surface->bits, t.surface->width, t.surface->height, t.surface->stride, QImage::Format_RGB32);
    }
    if (t.layeredPicture) {
        picture = t.layered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        gdi::EndPainterOf(*t.surface);
        // GDI leaves alpha alone: the surface is opaque.
        picture = t.surface->image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (t.layeredFlags & LWA_COLORKEY) {
            const QRgb key = qRgb(GetRValue(t.key), GetGValue(t.key), GetBValue(t.key));
            for (int y = 0; y < picture.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    if ((row[x] & 0xFFFFFFu) == (key & 0xFFFFFFu)) row[x] = 0;
            }
        }
    }
    if ((t.layeredFlags & LWA_ALPHA) && t.alpha != 255) {
        QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(t.alpha / 255.0);
        p.drawImage(0, 0, picture);
        p.end();
        picture = faded;
    }
    if (t.shape) {
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setClipRegion(QRegion(picture.rect()).subtracted(*t.shape));
        p.fillRect(picture.rect(), Qt::transparent);
    }
    // Hosted widgets lie above what the surface shows in their child windows.
    if (hosted && t.widget) {
        QPainter p(&picture);
        for (QObject* child : t.widget->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden()) continue;
            w->render(&p, w->pos(), w->mask().isEmpty() ? QRegion() : w->mask(), QWidget::DrawChildren);
        }
    }
    return picture;
}

QImage QtBackend::ScreenImage() {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!uiThread_) return QImage();
    // Where the platform lets a program read the desktop (X11), the screen is what the desktop shows.
    if (OnUiThread() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            QImage desktop = primary->grabWindow(0).toImage();
            if (!desktop.isNull()) {
                const QSize size(screen.right - screen.left, screen.bottom - screen.top);
                if (desktop.size() != size) desktop = desktop.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                return desktop.convertToFormat(QImage::Format_RGB32);
            }
        }
    }
    QImage picture(screen.right - screen.left, screen.bottom - screen.top, QImage::Format_ARGB32_Premultiplied);
    const COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
    picture.fill(QColor(GetRValue(desktop), GetGValue(desktop), GetBValue(desktop)));
    // Bottom first: the top-level windows in z-order, reversed.
    HWND any = nullptr;
    {
        Guard lock(gdi::Lock());
        if (!tops_.empty()) any = tops_.begin()->first;
    }
    std::vector<HWND> order;
    for (HWND h = any ? GetWindow(any, GW_HWNDFIRST) : nullptr; h; h = GetWindow(h, GW_HWNDNEXT)) order.push_back(h);
    QPainter p(&picture);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!IsWindowVisible(*it) || IsIconic(*it)) continue;
        const QImage window = Grab(*it);
        if (window.isNull()) continue;
        RECT r;
        GetWindowRect(*it, &r);
        p.drawImage(r.left - screen.left, r.top - screen.top, window);
    }
    p.end();
    return picture.convertToFormat(QImage::Format_RGB32);
}

bool QtBackend::IsTransparentAt(HWND window, POINT client) {
    HWND top = GetAncestor(window, GA_ROOT);
    POINT screen = client;
    ClientToScreen(window, &screen);
    Guard lock(gdi::Lock());
    auto it = tops_.find(top);
    if (it == tops_.end()) return false;
    const Top& t = it->second;
    const QPoint at(screen.x - t.rect.left(), screen.y - t.rect.top());
    if (t.layeredPicture) return !t.layered.rect().contains(at) || qAlpha(t.layered.pixel(at)) == 0;
    if ((t.layeredFlags & LWA_ALPHA) && t.alpha == 0) return true;
    if ((t.layeredFlags & LWA_COLORKEY) && t.surface && t.surface->Bounds().contains(at)) {
        gdi::EndPainterOf(*t.surface);
        return (t.surface->Row(at.y())[at.x()] & 0xFFFFFFu) == (gdi::PixelOf(t.key) & 0xFFFFFFu);
    }
    return false;
}

bool QtBackend::SetLayered(HWND window, const QImage* picture, BYTE alpha, COLORREF key, DWORD flags) {
    if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return false;
    {
        Guard lock(gdi::Lock());
        auto it = tops_.find(window);
        if (it == tops_.end()) {
            if (!Mine(window)) return true;  // another thread's window stays toolkit-free
            it = tops_.emplace(window, Top{}).first;
        }
        Top& t = it->second;
        if (picture) {
            t.layeredPicture = true;
            t.layered = *picture;
        } else {
            t.layeredPicture = false;
            t.layered = QImage();
        }
        t.alpha = alpha;
        t.key = key;
        t.layeredFlags = flags;
    }
    Present(window);
    return true;
}

void QtBackend::CaretChanged(HWND window, const RECT& caret, bool shown) {
    // The caret inverts its rectangle; shown and hidden alternate, so the second inversion restores the pixels.
    HDC dc = GetDC(window);
    if (!dc) return;
    RECT r = caret;
    InvertRect(dc, &r);
    ReleaseDC(window, dc);
    (void)shown;
}

Qt::CursorShape ShapeOf(HCURSOR cursor) {
    static const struct {
        LPCWSTR id;
        Qt::CursorShape shape;
    } kShapes[] = {
        {IDC_ARROW, Qt::ArrowCursor},       {IDC_IBEAM, Qt::IBeamCursor},       {IDC_WAIT, Qt::WaitCursor},
        {IDC_CROSS, Qt::CrossCursor},       {IDC_UPARROW, Qt::UpArrowCursor},   {IDC_SIZENWSE, Qt::SizeFDiagCursor},
        {IDC_SIZENESW, Qt::SizeBDiagCursor}, {IDC_SIZEWE, Qt::SizeHorCursor},   {IDC_SIZENS, Qt::SizeVerCursor},
        {IDC_SIZEALL, Qt::SizeAllCursor},   {IDC_NO, Qt::ForbiddenCursor},      {IDC_HAND, Qt::PointingHandCursor},
        {IDC_APPSTARTING, Qt::BusyCursor},  {IDC_HELP, Qt::WhatsThisCursor},
    };
    for (const auto& s : kShapes)
        if (LoadCursorW(nullptr, s.id) == cursor) return s.shape;
    return cursor ? Qt::ArrowCursor : Qt::BlankCursor;
}

void QtBackend::CursorChanged(HCURSOR cursor) {
    if (!OnUiThread() || cursor == cursor_) return;
    cursor_ = cursor;
    const QCursor shape(ShapeOf(cursor));
    Guard lock(gdi::Lock());
    for (auto& [h, t] : tops_)
        if (t.widget) t.widget->setCursor(shape);
}

void QtBackend::WaitForInput(DWORD threadId, DWORD milliseconds) {
    if (!IsUiThread(threadId) || !OnUiThread()) {
        // Not the UI thread: wait on its queue as without a backend.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
        return;
    }
    if (eventDepth == 0) DeleteRetired();
    if (milliseconds == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QTimer timer;
    if (milliseconds != INFINITE) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int QtBackend::MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // On the UI thread a QMessageBox runs window-modal in our own loop; elsewhere the message box answers its default
    // button, as without a backend.
    if (OnUiThread()) return AskQtMessageBox(owner, text, caption, type);
    std::fprintf(stderr, "[%s] %s\n", QString::fromStdWString(caption).toUtf8().constData(),
                 QString::fromStdWString(text).toUtf8().constData());
    const UINT kind = type & MB_TYPEMASK;
    if (kind == MB_YESNO || kind == MB_YESNOCANCEL) return IDYES;
    if (kind == MB_RETRYCANCEL) return IDRETRY;
    if (kind == MB_ABORTRETRYIGNORE) return IDABORT;
    if (kind == MB_CANCELTRYCONTINUE) return IDCANCEL;
    return IDOK;
}

QWidget* QtBackend::WidgetOf(HWND window) {
    Guard lock(gdi::Lock());
    auto it = tops_.find(GetAncestor(window, GA_ROOT));
    return it == tops_.end() ? nullptr : it->second.widget;
}

void QtBackend::Alert(HWND window) {
    if (!OnUiThread()) return;
    if (QWidget* w = WidgetOf(window)) QApplication::alert(w);
}

// ---- hosted widgets

// In a window that is not active this records the widget Qt focuses when the window is activated.
void QtBackend::FollowFocus(HWND window) {
    if (!OnUiThread()) return;
    QWidget* surface = WidgetOf(window);
    if (!surface) return;
    QWidget* target = surface;
    HWND focus = GetFocus();
    if (focus && GetAncestor(focus, GA_ROOT) == GetAncestor(window, GA_ROOT)) {
        auto it = hosted_.find(focus);
        QWidget* hosted = it == hosted_.end() ? nullptr : it->second.widget.data();
        // A widget hosted before its window was shown joins the window's widget here at the latest.
        if (hosted && (hosted->parentWidget() != surface || hosted->isHidden())) SyncHosted(focus);
        if (hosted && hosted->parentWidget() == surface && !hosted->isHidden() && hosted->isEnabled()) target = hosted;
    }
    QWidget* current = surface->focusWidget();
    if (current == target || (current && target != surface && target->isAncestorOf(current))) return;
    target->setFocus(Qt::OtherFocusReason);
}

bool QtBackend::Host(HWND window, QWidget* widget) {
    if (!OnUiThread() || !IsWindow(window) || !widget || !Mine(window)) return false;
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) return false;
    auto it = hosted_.find(window);
    if (it == hosted_.end()) {
        Hosted h;
        h.previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
        it = hosted_.emplace(window, h).first;
    }
    it->second.widget = widget;
    if (!hostedInput_) {
        hostedInput_ = new HostedInput;
        qApp->installEventFilter(hostedInput_);
    }
    widget->setContextMenuPolicy(Qt::NoContextMenu);  // its menu would run a toolkit loop
    widget->setProperty("quillo_host", QVariant::fromValue(reinterpret_cast<quintptr>(window)));
    SyncHosted(window);
    return true;
}

void QtBackend::SyncHosted(HWND window) {
    auto it = hosted_.find(window);
    if (it == hosted_.end() || !it->second.widget) return;
    QWidget* widget = it->second.widget;
    QWidget* surface = WidgetOf(window);
    if (!surface) {
        widget->hide();
        return;
    }
    if (widget->parentWidget() != surface) widget->setParent(surface);
    RECT top;
    GetWindowRect(GetAncestor(window, GA_ROOT), &top);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    widget->setGeometry(origin.x - top.left, origin.y - top.top, client.right, client.bottom);
    widget->setEnabled(IsWindowEnabled(window));
    QRegion clip;
    for (const RECT& r : qwin32::VisibleRects(window, false)) clip += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const bool visible = IsWindowVisible(window) && !clip.isEmpty();
    if (visible && clip != QRegion(widget->rect())) widget->setMask(clip);
    else widget->clearMask();
    widget->setVisible(visible);
}

LRESULT CALLBACK QtBackend::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& self = TheBackend();
    auto it = self.hosted_.find(window);
    if (it == self.hosted_.end()) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = it->second.previous;
    QPointer<QWidget> widget = it->second.widget;
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:  // the window system's focus is already where it went
        self.FollowFocus(window);
        break;
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
    case WM_ENABLE: {
        const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
        QMetaObject::invokeMethod(qGuiApp, [window] { if (IsWindow(window)) TheBackend().WindowChanged(window); }, Qt::QueuedConnection);
        self.SyncHosted(window);
        if (GetFocus() == window) self.FollowFocus(window);  // focused while hidden
        return result;
    }
    case WM_NCDESTROY:
        if (widget) {
            widget->hide();
            widget->setParent(nullptr);
        }
        self.hosted_.erase(it);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        break;
    default: break;
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

}  // namespace

bool WindowSurface(HWND window, bool wholeWindow, SurfaceView* view) {
    if (!qwin32::UiBackend() || !window) return false;
    return TheBackend().Surface(window, wholeWindow, view);
}

void SurfaceDrawn(HWND window, const QRegion& drawn) {
    if (qwin32::UiBackend() && window) TheBackend().Present(window, &drawn);
}

QImage ScreenPicture() { return qwin32::UiBackend() ? TheBackend().ScreenImage() : QImage(); }

}  // namespace qwin32::ui

namespace qwin32 {

void AttachUiBackend() {
    RegisterRichEditClass();
    RegisterSystemClasses();
    qwin32::ui::TheBackend().Attach();
}
void DetachUiBackend() { qwin32::ui::TheBackend().Detach(); }

bool GrabWindow(HWND window, QImage* image) {
    if (!image || !IsWindow(window)) return false;
    HWND top = GetAncestor(window, GA_ROOT);
    QImage picture = qwin32::ui::TheBackend().Grab(top);
    if (picture.isNull()) return false;
    if (top != window) {
        RECT t, w;
        GetWindowRect(top, &t);
        GetWindowRect(window, &w);
        picture = picture.copy(w.left - t.left, w.top - t.top, w.right - w.left, w.bottom - w.top);
    }
    *image = picture.convertToFormat(QImage::Format_ARGB32);
    return true;
}

bool GrabWindowToPng(HWND window, const std::string& path) {
    QImage image;
    return GrabWindow(window, &image) && image.save(QString::fromStdString(path), "PNG");
}

bool HostWidget(HWND window, QWidget* widget) { return qwin32::ui::TheBackend().Host(window, widget); }

QWidget* WindowWidget(HWND window) { return qwin32::ui::TheBackend().WidgetOf(window); }

}  // namespace qwin32

// ---- Windows calls the backend serves

BOOL UpdateLayeredWindow(HWND window, HDC, POINT* position, SIZE* size, HDC source, POINT* sourcePoint, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
    if (!IsWindow(window) || !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r;
    GetWindowRect(window, &r);
    const int width = size ? size->cx : r.right - r.left, height = size ? size->cy : r.bottom - r.top;
    if (position || size)
        SetWindowPos(window, nullptr, position ? position->x : r.left, position ? position->y : r.top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (!source) return TRUE;
    QImage picture;
    {
        qwin32::gdi::Guard lock(qwin32::gdi::Lock());
        auto dc = qwin32::gdi::FindDc(source);
        if (!dc || !dc->Target()) return FALSE;
        qwin32::gdi::EndPainterOf(*dc->Target());
        const POINT from = sourcePoint ? *sourcePoint : POINT{0, 0};
        const QPoint at = QPoint(from.x, from.y) + dc->Offset();
        // The bitmap's rows in picture order; with ULW_ALPHA its pixels hold premultiplied alpha.
        picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        auto* bitmap = dc->Target();
        for (int y = 0; y < height; ++y) {
            const int sy = at.y() + y;
            if (sy < 0 || sy >= bitmap->height) continue;
            auto* out = reinterpret_cast<uint32_t*>(picture.scanLine(y));
            const uint32_t* in = bitmap->Row(sy);
            for (int x = 0; x < width; ++x) {
                const int sx = at.x() + x;
                if (sx < 0 || sx >= bitmap->width) continue;
                out[x] = (flags & ULW_ALPHA) ? in[sx] : (in[sx] | 0xFF000000u);
                if ((flags & ULW_COLORKEY) && (in[sx] & 0xFFFFFFu) == (qwin32::gdi::PixelOf(key) & 0xFFFFFFu)) out[x] = 0;
            }
        }
    }
    const BYTE alpha = blend ? blend->SourceConstantAlpha : 255;
    return qwin32::ui::TheBackend().SetLayered(window, &picture, alpha, key, alpha != 255 ? LWA_ALPHA : 0) ? TRUE : FALSE;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
    if (!IsWindow(window) || !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!qwin32::UiBackend()) return TRUE;
    qwin32::ui::TheBackend().SetLayered(window, nullptr, alpha, key, flags);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL FlashWindowEx(PFLASHWINFO info) {
    if (!info || !IsWindow(info->hwnd)) return FALSE;
    if (info->dwFlags != FLASHW_STOP && qwin32::UiBackend()) qwin32::ui::TheBackend().Alert(info->hwnd);
    return TRUE;
}

HIMC ImmAssociateContext(HWND window, HIMC context) {
    // Each window has one input context of its own, which stands for itself; null takes it away.
    if (!IsWindow(window)) return nullptr;
    auto& backend = qwin32::ui::TheBackend();
    HIMC previous;
    {
        qwin32::gdi::Guard lock(qwin32::gdi::Lock());
        previous = backend.imeOff.count(window) ? nullptr : reinterpret_cast<HIMC>(window);
        if (context) backend.imeOff.erase(window);
        else backend.imeOff.insert(window);
    }
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    return previous;
}
