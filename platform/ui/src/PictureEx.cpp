// The animated-picture window: the picture and its frame delays live in the window's own state, frames advance on
// a window timer set to each frame's delay, and painting fills the background and draws the active frame at the
// offset given when the animation started.
#include "pictureex.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "gdiplus.h"
#include "windows.h"

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kDefaultDelay = 100;  // ms, for a frame whose file gives no delay
constexpr UINT kMinDelay = 20;       // ms; faster frames are shown at this pace

// One per window, its pointer kept in the window's extra bytes from WM_NCCREATE to WM_NCDESTROY.
// With a picture loaded, delays has exactly frames entries; frames is 0 when there is none.
struct Picture {
    std::unique_ptr<Gdiplus::Image> image;
    std::vector<UINT> delays;  // ms per frame
    UINT frames = 0;
    UINT frame = 0;
    POINT offset = {};
    // CLR_INVALID means no colour was set, and Paint then uses the system's window colour.
    COLORREF background = CLR_INVALID;
    bool playing = false;
};

// Null once the window is gone, for instance destroyed along with its parent, so the methods below
// do nothing on a stale handle.
Picture* Of(HWND hwnd) { return hwnd && IsWindow(hwnd) ? reinterpret_cast<Picture*>(GetWindowLongPtrW(hwnd, 0)) : nullptr; }

void StopTimer(HWND hwnd, Picture& p) {
    KillTimer(hwnd, kFrameTimer);
    p.playing = false;
}

void ShowFrame(HWND hwnd, Picture& p, UINT frame) {
    p.frame = frame;
    if (p.frames > 1) p.image->SelectActiveFrame(&Gdiplus::FrameDimensionTime, frame);
    // No erase is asked for, as Paint fills the background itself.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Paint(HWND hwnd, Picture* p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const COLORREF background = p && p->background != CLR_INVALID ? p->background : GetSysColor(COLOR_WINDOW);
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &ps.rcPaint, brush);
    DeleteObject(brush);
    if (p && p->image && p->image->GetWidth() > 0) {
        // The inner block ends this object before EndPaint gives back the dc it draws on.
        Gdiplus::Graphics graphics(dc);
        // The size in pixels is passed explicitly; without it GDI+ would scale the picture by its
        // stored resolution.
        graphics.DrawImage(p->image.get(), static_cast<INT>(p->offset.x), static_cast<INT>(p->offset.y),
                           static_cast<INT>(p->image->GetWidth()), static_cast<INT>(p->image->GetHeight()));
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_NCCREATE or after WM_NCDESTROY, so each use has to
    // allow for that.
    Picture* p = reinterpret_cast<Picture*>(GetWindowLongPtrW(hwnd, 0));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new Picture));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        KillTimer(hwnd, kFrameTimer);
        // Cleared before the delete, so no later message finds the freed state.
        SetWindowLongPtrW(hwnd, 0, 0);
        delete p;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_PAINT: Paint(hwnd, p); return 0;
    // Claims the erase as done; Paint covers the area in one go, which avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTTRANSPARENT;  // a picture takes no input
    case WM_TIMER:
        // A tick already queued when the animation was stopped still arrives, and the playing flag
        // discards it.
        if (wParam != kFrameTimer || !p || !p->playing || p->frames < 2) return 0;
        // Wraps round without end: with 3 frames, frame 2 is followed by (2 + 1) % 3 = 0.
        ShowFrame(hwnd, *p, (p->frame + 1) % p->frames);
        // Setting the same timer id again replaces its interval, which gives each frame its own
        // delay.
        SetTimer(hwnd, kFrameTimer, p->delays[p->frame], nullptr);
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterClassOnce() {
    // The static makes the registration run once, however many windows are created.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PictureProc;
        // Room for the Picture pointer at offset 0.
        wc.cbWndExtra = sizeof(void*);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = PICTUREEX_CLASSW;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

CPictureExWnd::~CPictureExWnd() { DestroyWindow(); }

HWND CPictureExWnd::Create(HWND parent, const RECT& rect, UINT id, DWORD style) {
    // Refuses while a live window exists; a handle whose window is gone is simply replaced.
    if (m_hWnd && IsWindow(m_hWnd)) return nullptr;
    RegisterClassOnce();
    m_hWnd = CreateWindowExW(0, PICTUREEX_CLASSW, L"", style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr,
                             nullptr);
    return m_hWnd;
}

BOOL CPictureExWnd::Load(const wchar_t* path) {
    Picture* p = Of(m_hWnd);
    if (!p || !path) return FALSE;
    // The old picture goes first, so a file that fails to load leaves the window empty. A null
    // path returns earlier and keeps the old one.
    UnLoad();
    auto image = std::make_unique<Gdiplus::Image>(path);
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return FALSE;
    const UINT frames = std::max(image->GetFrameCount(&Gdiplus::FrameDimensionTime), 1u);
    std::vector<UINT> delays(frames, kDefaultDelay);
    if (frames > 1) {
        const UINT size = image->GetPropertyItemSize(PropertyTagFrameDelay);
        // The item's header and its values share this buffer, so it must outlive the reads through
        // item->value.
        std::vector<unsigned char> buffer(size);
        auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
        if (size >= sizeof(Gdiplus::PropertyItem) && image->GetPropertyItem(PropertyTagFrameDelay, size, item) == Gdiplus::Ok) {
            const auto* values = static_cast<const LONG*>(item->value);
            const size_t count = std::min<size_t>(item->length / sizeof(LONG), frames);
            // The file counts in hundredths of a second: 7 becomes 70 ms, 1 becomes 10 and is
            // raised to 20, and 0 keeps the default of 100. Frames beyond count keep it too.
            for (size_t i = 0; i < count; ++i)
                if (values[i] > 0) delays[i] = std::max(static_cast<UINT>(values[i]) * 10, kMinDelay);
        }
    }
    p->image = std::move(image);
    p->delays = std::move(delays);
    p->frames = frames;
    p->frame = 0;
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return TRUE;
}

void CPictureExWnd::SetBkColor(COLORREF color) {
    if (Picture* p = Of(m_hWnd)) {
        p->background = color;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// Starts over from frame 0 at the new offset. A picture with one frame is shown but does not count
// as playing.
BOOL CPictureExWnd::Draw(POINT offset) {
    Picture* p = Of(m_hWnd);
    if (!p || !p->image) return FALSE;
    p->offset = offset;
    ShowFrame(m_hWnd, *p, 0);
    StopTimer(m_hWnd, *p);
    if (p->frames > 1) {
        p->playing = true;
        SetTimer(m_hWnd, kFrameTimer, p->delays[0], nullptr);
    }
    return TRUE;
}

// The current frame stays on screen. Draw cannot resume from it, as it begins again at frame 0.
void CPictureExWnd::Stop() {
    if (Picture* p = Of(m_hWnd)) StopTimer(m_hWnd, *p);
}

// The offset and background colour survive for the next picture.
void CPictureExWnd::UnLoad() {
    Picture* p = Of(m_hWnd);
    if (!p) return;
    StopTimer(m_hWnd, *p);
    p->image.reset();
    p->delays.clear();
    p->frames = p->frame = 0;
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CPictureExWnd::IsPlaying() const {
    const Picture* p = Of(m_hWnd);
    return p && p->playing;
}

SIZE CPictureExWnd::GetSize() const {
    const Picture* p = Of(m_hWnd);
    if (!p || !p->image) return SIZE{0, 0};
    return SIZE{static_cast<LONG>(p->image->GetWidth()), static_cast<LONG>(p->image->GetHeight())};
}

int CPictureExWnd::GetFrame() const {
    const Picture* p = Of(m_hWnd);
    return p ? static_cast<int>(p->frame) : 0;
}

BOOL CPictureExWnd::DestroyWindow() {
    HWND hwnd = m_hWnd;
    // Cleared before the window goes, so calls made during its destruction find no window and a
    // second call returns FALSE.
    m_hWnd = nullptr;
    return hwnd && IsWindow(hwnd) ? ::DestroyWindow(hwnd) : FALSE;
}
