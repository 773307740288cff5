// The toolkit-free window core: non-client geometry, the paint cycle, input sequences, focus, activation and
// capture, scroll bars, the caret, metrics and session notifications, all on a fake backend and a fake clock.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qwin32.h>
#include <qwin32input.h>
#include <windows.h>

#include "../../support/FakeTicks.h"
#include "../../support/FakeUiBackend.h"
#include "../../support/InputScript.h"
#include "../../support/MessageRecorder.h"

using quillo::test::FakeTicks;
using quillo::test::FakeUiBackend;
using quillo::test::InputScript;
using quillo::test::MessageRecorder;
using Lines = std::vector<std::string>;

namespace {

// Drives window procedures with scripted input and compares what came of it: the messages
// MessageRecorder took, the paints, erasures and caret changes FakeUiBackend was asked for, and
// the state the window calls report. A typical test makes windows with Top and Child, calls Settle
// to drop the traffic of their creation, narrows the recorder with Only, acts, and compares Take
// with the exact lines expected. CoreProc handles the messages and writes the globals here, which
// the tests read back. Time comes from FakeTicks, so delays are stepped by the test and not waited
// for. Screens, input observers and idle sources are set outside the fixture, so the tests that
// set them also put them back.
std::map<HWND, RECT> g_painted;  // rcPaint of the last paint of each window
int g_widened = 0;               // the last thumb position, widened
// The same thumb position as GetScrollInfo reports it in full. CoreProc sets both values on
// SB_THUMBTRACK, so they can be compared after a drag; TearDown does not reset them.
int g_trackPos = 0;

// Window properties switch on extra behaviour for a single window: "transparent" for hit testing,
// "capture" for button presses, "track" for mouse tracking. The cases that break still reach
// DefWindowProcW, which the tests rely on for such things as activation, context menus and wheel
// messages passed to the parent.
LRESULT CALLBACK CoreProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint sends the pending erase, fills in rcPaint and validates the update region.
        // Without it the region would stay invalid and WM_PAINT would keep coming back.
        BeginPaint(hwnd, &ps);
        g_painted[hwnd] = ps.rcPaint;
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCHITTEST:
        if (GetPropW(hwnd, L"transparent")) return HTTRANSPARENT;
        break;
    case WM_LBUTTONDOWN:
        if (GetPropW(hwnd, L"capture")) SetCapture(hwnd);
        break;
    case WM_LBUTTONUP:
        // Checks the owner first, so that a window does not release a capture that another one
        // holds.
        if (GetCapture() == hwnd) ReleaseCapture();
        break;
    case WM_MOUSEMOVE:
        // The property's value is itself the set of TME_ flags. A window without the property
        // yields null, which reads as zero and skips the tracking.
        if (auto flags = reinterpret_cast<uintptr_t>(GetPropW(hwnd, L"track"))) {
            // A tracking request is used up once its message is sent, and a new hover request
            // starts the rest time again. Asking on each move therefore measures the hover from
            // the last move.
            TRACKMOUSEEVENT tme = {sizeof tme, static_cast<DWORD>(flags), hwnd, HOVER_DEFAULT};
            TrackMouseEvent(&tme);
        }
        break;
    case WM_VSCROLL:
        if (LOWORD(wParam) == SB_THUMBTRACK) {
            // The message carries just the low 16 bits of the thumb position, so the bar's current
            // position serves as the reference for restoring the rest. This case does not move the
            // bar itself, so the reference stays where the test put it during the drag.
            g_widened = qwin32::WidenScrollPosition(HIWORD(wParam), GetScrollPos(hwnd, SB_VERT));
            SCROLLINFO si = {sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            GetScrollInfo(hwnd, SB_VERT, &si);
            g_trackPos = si.nTrackPos;
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Gives the name of one of two classes that differ in CS_DBLCLKS alone, so a difference between
// their windows comes from that style. The static initializer registers both on the first call;
// registering a name a second time in the same process would fail.
const wchar_t* Class(bool doubleClicks) {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = CoreProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(6));
        wc.lpszClassName = L"CorePlain";
        bool ok = RegisterClassExW(&wc) != 0;
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = L"CoreDouble";
        return ok && RegisterClassExW(&wc) != 0;
    }();
    // Stands outside the initializer, so a failed registration is reported on each call and not
    // just in the test that happened to run first.
    EXPECT_TRUE(registered);
    return doubleClicks ? L"CoreDouble" : L"CorePlain";
}

// Owns the fake backend, clock, input script and recorder for one test. The input script holds on
// to the clock and the backend, so those two are declared before it and outlive it on destruction.
class WindowCore : public ::testing::Test {
protected:
    void TearDown() override {
        // Tests may have destroyed some of these windows themselves, hence the IsWindow check.
        // Children are not listed, because destroying a parent destroys them too.
        for (HWND h : tops_)
            if (IsWindow(h)) DestroyWindow(h);
        // Drains what the destruction left in the queue, so that the next test does not start with
        // it.
        InputScript::Pump();
        // The map is keyed by handle and lives as long as the process; an old entry could pass for
        // a paint of a later window with the same handle.
        g_painted.clear();
    }

    // Takes edges and turns them into the width and height that CreateWindowExW wants, so the
    // RECTs in the tests read as screen coordinates. The window is visible from the start and, as
    // a later test shows, takes activation as it is made: after two calls the second window is the
    // active one.
    HWND Top(const std::string& name, DWORD style, RECT r, bool doubleClicks = false) {
        HWND h = CreateWindowExW(0, Class(doubleClicks), L"", style | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        tops_.push_back(h);
        recorder.Add(h, name);
        return h;
    }
    // The rectangle is relative to the parent's client area. A child made earlier lies above its
    // later siblings, which the tests on clipping and transparent hits depend on.
    HWND Child(const std::string& name, HWND parent, DWORD style, RECT r, bool doubleClicks = false) {
        HWND h = CreateWindowExW(0, Class(doubleClicks), L"", style | WS_CHILD | WS_VISIBLE, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        recorder.Add(h, name);
        return h;
    }
    // Settles what creation left to do (activation, first paints) and forgets the messages it made.
    void Settle(HWND active) {
        // Activation comes before the pump, so that the messages and repaints it causes are
        // drained and dropped along with those of creation.
        SetActiveWindow(active);
        InputScript::Pump();
        recorder.Take();
        // Just the paints and erasures are forgotten here. The backend's frames, carets and
        // idleWaits keep what they gathered since the fixture was made.
        backend.paints.clear();
        backend.erased.clear();
    }

    FakeUiBackend backend;
    FakeTicks ticks;
    InputScript input{ticks, &backend};
    MessageRecorder recorder;
    std::vector<HWND> tops_;
};

RECT ClientOf(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return r;
}

void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

}  // namespace

// ---- non-client area and geometry

TEST_F(WindowCore, ClientAreaFollowsTheFrameStyles) {
    HWND overlapped = Top("o", WS_OVERLAPPEDWINDOW, RECT{10, 20, 310, 220});
    HWND popup = Top("p", WS_POPUP | WS_BORDER, RECT{0, 0, 100, 50});
    HWND child = Child("c", popup, WS_VSCROLL, RECT{0, 0, 100, 50});
    // From 300x200 the frame takes 4 on each side, giving 300 - 8 = 292, and the height also loses
    // the caption: 200 - 8 - 19 = 173. The client origin is then 10 + 4 = 14 across and 20 + 4 +
    // 19 = 43 down.
    ExpectRect(ClientOf(overlapped), 0, 0, 292, 173);  // frame 4, caption 19
    ExpectRect(ClientOf(popup), 0, 0, 98, 48);         // border 1
    ExpectRect(ClientOf(child), 0, 0, 83, 50);         // scroll bar 17
    POINT origin{0, 0};
    ClientToScreen(overlapped, &origin);
    EXPECT_EQ(origin.x, 14);
    EXPECT_EQ(origin.y, 43);
    RECT window;
    GetWindowRect(child, &window);
    ExpectRect(window, 1, 1, 101, 51);  // inside the popup's border
    POINT pt{5, 5};
    // The result packs the shift into two words, x in the low one. The child's client area starts
    // at screen 1,1 and the other window's at 14,43, so the shift is -13,-42. The casts to WORD
    // keep the sign bits of x out of the upper half.
    EXPECT_EQ(MapWindowPoints(child, overlapped, &pt, 1), MAKELONG(static_cast<WORD>(-13), static_cast<WORD>(-42)));
    EXPECT_EQ(pt.x, 5 + 1 - 14);
}

TEST_F(WindowCore, DefaultHitTestGivesEveryPart) {
    HWND w = Top("w", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, RECT{100, 100, 400, 300});
    HWND bordered = Top("b", WS_POPUP | WS_BORDER, RECT{500, 100, 600, 200});
    // The points follow from a 4 pixel frame: it ends at 104 and starts again at 396 across and
    // 296 down, with the caption from 104 to 123. The scroll bars take the last 17 pixels inside
    // it, from 379 across and 279 down, and they meet in the size box, where 390,290 lies.
    const struct {
        HWND window;
        int x, y;
        int hit;
    } kCases[] = {
        {w, 200, 200, HTCLIENT},      {w, 200, 110, HTCAPTION},       {w, 390, 110, HTCLOSE},
        {w, 370, 110, HTMAXBUTTON},   {w, 350, 110, HTMINBUTTON},     {w, 110, 110, HTSYSMENU},
        {w, 101, 200, HTLEFT},        {w, 398, 200, HTRIGHT},         {w, 200, 101, HTTOP},
        {w, 200, 298, HTBOTTOM},      {w, 101, 101, HTTOPLEFT},       {w, 398, 101, HTTOPRIGHT},
        {w, 101, 298, HTBOTTOMLEFT},  {w, 398, 298, HTBOTTOMRIGHT},   {w, 390, 200, HTVSCROLL},
        {w, 200, 290, HTHSCROLL},     {w, 390, 290, HTGROWBOX},       {w, 50, 50, HTNOWHERE},
        {bordered, 500, 150, HTBORDER}, {bordered, 550, 150, HTCLIENT},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(SendMessageW(c.window, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit) << c.x << "," << c.y;
}

TEST_F(WindowCore, CaptionDragRunsTheMoveLoop) {
    HWND w = Top("w", WS_OVERLAPPEDWINDOW, RECT{100, 100, 400, 300});
    Settle(w);
    // Puts the pointer in place beforehand, so the move that gets it there is dropped and the list
    // below starts with the press.
    input.MoveTo(200, 110);
    recorder.Take();
    recorder.Only({WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_MOVING, WM_WINDOWPOSCHANGING,
                   WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE, WM_CAPTURECHANGED, WM_EXITSIZEMOVE});
    input.Drag(POINT{200, 110}, POINT{240, 130});
    // The drag comes in two steps of 20,10, so the window goes from 100,100 to 120,110 and
    // 140,120. WM_MOVE reports the client origin and is ahead of that by the frame and caption:
    // 120 + 4 = 124 and 110 + 23 = 133. WM_SIZE is let through by the filter yet absent here,
    // since the size stays 300x200.
    EXPECT_EQ(recorder.Take(), (Lines{
                                   "w WM_NCLBUTTONDOWN HTCAPTION 200,110",
                                   "w WM_SYSCOMMAND 0xF012",
                                   "w WM_ENTERSIZEMOVE",
                                   "w WM_MOVING 120,110,420,310",
                                   "w WM_WINDOWPOSCHANGING 120,110 300x200",
                                   "w WM_WINDOWPOSCHANGED 120,110 300x200",
                                   "w WM_MOVE 124,133",
                                   "w WM_MOVING 140,120,440,320",
                                   "w WM_WINDOWPOSCHANGING 140,120 300x200",
                                   "w WM_WINDOWPOSCHANGED 140,120 300x200",
                                   "w WM_MOVE 144,143",
                                   "w WM_CAPTURECHANGED null",
                                   "w WM_EXITSIZEMOVE",
                               }));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(backend.idleWaits, 0);
}

TEST_F(WindowCore, MoveLoopEndsWithItsWindowAndKeepsAQuitForLater) {
    HWND w = Top("w", WS_OVERLAPPEDWINDOW, RECT{100, 100, 400, 300});
    Settle(w);
    input.MoveTo(200, 110);
    // Then queues a step that runs while the move loop is pumping, so it must be set up before the
    // Drag that enters the loop.
    backend.Then([] { PostQuitMessage(3); });
    input.Drag(POINT{200, 110}, POINT{240, 130});  // the quit ends the loop before the moves
    MSG msg;
    // The loop has to take WM_QUIT to notice it, so finding it here shows that it was put back
    // with its exit code. PM_REMOVE also keeps it out of the pumps that follow.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);

    recorder.Take();
    // The first drag ended before a move was applied, so the window is still at 100,100 and
    // 200,110 still hits its caption.
    backend.Then([w] { DestroyWindow(w); });
    input.Drag(POINT{200, 110}, POINT{240, 130});
    EXPECT_FALSE(IsWindow(w));
    // The loop's usual closing messages, WM_CAPTURECHANGED and WM_EXITSIZEMOVE, must not reach a
    // window that is gone.
    EXPECT_EQ(recorder.Take().back(), "w WM_NCDESTROY");  // nothing after it
    EXPECT_EQ(GetCapture(), nullptr);
}

namespace {
// The procedure that WideFrame replaced and forwards to. It has to stay set after the test body,
// because the window is destroyed later, in TearDown, and still runs through WideFrame.
WNDPROC g_frameless = nullptr;
LRESULT CALLBACK WideFrame(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // With a true wParam, rgrc[0] holds the new window rectangle on entry and is read as the
    // client rectangle on return. Returning without forwarding keeps the default calculation from
    // applying its own frame on top.
    if (message == WM_NCCALCSIZE && wParam) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        p->rgrc[0] = RECT{p->rgrc[0].left + 10, p->rgrc[0].top + 30, p->rgrc[0].right - 10, p->rgrc[0].bottom - 10};
        return 0;
    }
    return CallWindowProcW(g_frameless, hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(WindowCore, SubclassedNonClientSizeHoldsAfterFrameChanged) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 200, 100});
    ExpectRect(ClientOf(w), 0, 0, 200, 100);
    g_frameless = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WideFrame)));
    ExpectRect(ClientOf(w), 0, 0, 200, 100);  // nothing asks until the frame changes
    recorder.Take();
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // 200 - 10 - 10 = 180 across and 100 - 30 - 10 = 60 down.
    ExpectRect(ClientOf(w), 0, 0, 180, 60);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, 10);
    EXPECT_EQ(origin.y, 30);
    // The point is inside the window but in the margin that WideFrame made. A popup without frame
    // styles has no part there for the default hit test to name, so it gives HTNOWHERE.
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTNOWHERE);
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(50, 50)), HTCLIENT);
}

TEST_F(WindowCore, ShowWindowStatesAndSizeKinds) {
    HWND w = Top("w", WS_OVERLAPPEDWINDOW, RECT{100, 100, 400, 300});
    backend.screens = {qwin32::Screen{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 738}}};
    Settle(w);
    recorder.Only({WM_SIZE});
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(w));
    RECT r;
    GetWindowRect(w, &r);
    // The work area of 1024x738 grows by the 4 pixel frame on each side. What is left for the
    // client is 1024 across and 738 - 19 = 719 down, the size reported in the first message below.
    ExpectRect(r, -4, -4, 1028, 742);  // the frame lies beyond the work area
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_NE(GetActiveWindow(), w);
    // The window was maximized before it was minimized, yet a single restore brings back the
    // normal rectangle, with one SIZE_RESTORED and no second SIZE_MAXIMIZED.
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, &r);
    ExpectRect(r, 100, 100, 400, 300);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_SIZE SIZE_MAXIMIZED 1024x719", "w WM_SIZE SIZE_MINIMIZED 0x0",
                                      "w WM_SIZE SIZE_RESTORED 292x173"}));
    // The same changes asked for by system command: the default procedure has to carry out the
    // maximize, and SC_CLOSE has to end in the window's destruction.
    SendMessageW(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(w));
    SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(w));
}

// ---- painting

TEST_F(WindowCore, SiblingClippingShapesTheUpdateRegion) {
    // Runs the same layout without and with WS_CLIPSIBLINGS on b. Sibling a covers the parent up
    // to x = 100, which is x = 50 in b's own coordinates, so the clipped update area keeps 50 to
    // 100 across and the full height.
    for (DWORD clip : {0ul, static_cast<unsigned long>(WS_CLIPSIBLINGS)}) {
        HWND parent = Top("p", WS_POPUP, RECT{0, 0, 300, 300});
        Child("a", parent, 0, RECT{0, 0, 100, 200});  // created first: above b
        HWND b = Child("b", parent, clip, RECT{50, 50, 150, 150});
        Settle(parent);
        InvalidateRect(b, nullptr, TRUE);
        RECT update;
        EXPECT_TRUE(GetUpdateRect(b, &update, FALSE));
        if (clip) ExpectRect(update, 50, 0, 100, 100);  // the part under a is not b's to paint
        else ExpectRect(update, 0, 0, 100, 100);
        InputScript::Pump();
        ASSERT_EQ(backend.paints.size(), 1u);
        EXPECT_EQ(backend.paints[0].window, b);
        // The area asked for before the pump must be the one that the paint then received.
        ExpectRect(g_painted[b], update.left, update.top, update.right, update.bottom);
        // Removes this round's windows so that the next round builds its layout afresh; TearDown
        // skips the handle.
        DestroyWindow(parent);
    }
}

// Each top-level window draws on its own surface: one above another hides nothing of it, so an area invalidated
// under a dialog is painted, and a child's visible area has no hole where a menu lay over it.
TEST_F(WindowCore, TopLevelWindowsAboveDoNotClipPainting) {
    HWND below = Top("below", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{0, 0, 200, 200});
    HWND child = Child("c", below, WS_CLIPSIBLINGS, RECT{0, 20, 200, 200});
    HWND above = Top("above", WS_POPUP | WS_CLIPSIBLINGS, RECT{0, 100, 250, 250});  // over the lower half
    Settle(above);
    // The whole test rests on this order. Were it the other way round, nothing would lie over the
    // window below and the checks would pass without testing anything.
    ASSERT_EQ(GetWindow(above, GW_HWNDNEXT), below);

    InvalidateRect(below, nullptr, FALSE);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(below, &update, FALSE));
    // WS_CLIPCHILDREN takes out the child, which starts at y = 20, and leaves the strip above it.
    ExpectRect(update, 0, 0, 200, 20);  // all but the child
    InvalidateRect(child, nullptr, FALSE);
    ASSERT_TRUE(GetUpdateRect(child, &update, FALSE));
    // Were the upper window to clip, the child would lose what lies below screen y = 100 and keep
    // 100 - 20 = 80 rows in place of 180.
    ExpectRect(update, 0, 0, 200, 180);
    const auto visible = qwin32::VisibleRects(child, false);
    ASSERT_EQ(visible.size(), 1u);
    ExpectRect(visible[0], 0, 0, 200, 180);
    InputScript::Pump();
    ExpectRect(g_painted[child], 0, 0, 200, 180);

    DestroyWindow(above);
    InputScript::Pump();
    EXPECT_EQ(backend.paints.size(), 2u) << "nothing to paint again once the window above is gone";
}

TEST_F(WindowCore, OnePaintCoversEveryInvalidRectangleParentsFirst) {
    HWND parent = Top("p", WS_POPUP, RECT{0, 0, 300, 300});
    HWND child = Child("c", parent, 0, RECT{200, 200, 250, 250});
    Settle(parent);
    recorder.Only({WM_PAINT, WM_ERASEBKGND, WM_NCPAINT});
    RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
    InvalidateRect(parent, &a, FALSE);
    // One invalidation with erase is enough to have the whole update area erased in the paint. The
    // child's own invalidation asks for none, so no erase message for it appears in the list
    // below.
    InvalidateRect(parent, &b, TRUE);
    RECT c{0, 0, 10, 10};
    InvalidateRect(child, &c, FALSE);
    InputScript::Pump();
    EXPECT_EQ(recorder.Take(), (Lines{"p WM_PAINT", "p WM_ERASEBKGND", "c WM_PAINT"}));
    // rcPaint is the smallest rectangle around both areas: left and top come from a, right and
    // bottom from b. It also spans the space between them, which was not invalid.
    ExpectRect(g_painted[parent], 10, 10, 70, 80);
    EXPECT_EQ(backend.erased, (std::vector<HWND>{parent}));  // the class brush filled it
    EXPECT_FALSE(GetUpdateRect(parent, nullptr, FALSE));
}

TEST_F(WindowCore, UpdateWindowPaintsAtOnceAndFrameChangesRepaintTheFrame) {
    HWND w = Top("w", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 200});
    Settle(w);
    recorder.Only({WM_PAINT, WM_NCPAINT});
    InvalidateRect(w, nullptr, FALSE);
    // The paint has to arrive inside this call, since nothing is pumped before the recorder is
    // read.
    UpdateWindow(w);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_PAINT"}));
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_PAINT", "w WM_NCPAINT"}));
    EXPECT_EQ(backend.frames.back(), w);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE);
    // Validating takes back the invalidation of the line before, so the pump finds nothing to
    // paint.
    RedrawWindow(w, nullptr, nullptr, RDW_VALIDATE);
    InputScript::Pump();
    EXPECT_TRUE(recorder.Take().empty());
}

// A plain TEST, since the fixture would bring a backend with it. Without TearDown it has to
// destroy its window itself.
TEST(WindowCorePaint, NothingPaintsWithoutABackend) {
    MessageRecorder recorder;
    HWND w = CreateWindowExW(0, Class(false), L"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    recorder.Add(w, "w");
    InvalidateRect(w, nullptr, TRUE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));  // kept, for when a backend comes
    UpdateWindow(w);
    InputScript::Pump();
    EXPECT_TRUE(recorder.Take().empty());
    DestroyWindow(w);
}

// ---- regions

namespace {

// Region handles as the GDI library would keep them: rectangle lists under made-up handles.
class FakeRegionTable : public qwin32::IRegionTable {
public:
    FakeRegionTable() { qwin32::SetRegionTable(this); }
    ~FakeRegionTable() override { qwin32::SetRegionTable(nullptr); }

    HRGN Make(std::vector<RECT> rects) {
        // A deletion moves a handle from one container to the other, so the sum of both sizes does
        // not shrink and a deleted handle is not given out again. The first region gets 0x46001,
        // and the next gets 0x46002 even if the first was deleted in between.
        HRGN h = reinterpret_cast<HRGN>(static_cast<uintptr_t>(0x46000 + regions.size() + deleted.size() + 1));
        regions[h] = std::move(rects);
        return h;
    }
    bool ReadRegion(HRGN region, std::vector<RECT>* rects) override {
        auto it = regions.find(region);
        // An unknown handle is reported as a failure, which is what the tests with handle 0x99
        // depend on.
        if (it == regions.end()) return false;
        *rects = it->second;
        return true;
    }
    bool WriteRegion(HRGN region, const std::vector<RECT>& rects) override {
        auto it = regions.find(region);
        if (it == regions.end()) return false;
        it->second = rects;
        return true;
    }
    void DeleteRegion(HRGN region) override {
        regions.erase(region);
        // The log lets a test check that the window code took over a region and released it.
        deleted.push_back(region);
    }
    // Which of the points the region holds, as a string of 0 and 1.
    std::string Holds(HRGN region, std::initializer_list<POINT> points) {
        // Right and bottom edges are exclusive: a rectangle from 10 to 30 holds 29 and not 30. The
        // lookup adds an empty entry for an unknown handle, so pass handles that came from Make.
        std::string out;
        for (POINT p : points) {
            bool in = false;
            for (const RECT& r : regions[region]) in = in || (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom);
            out += in ? '1' : '0';
        }
        return out;
    }

    std::map<HRGN, std::vector<RECT>> regions;
    std::vector<HRGN> deleted;
};

}  // namespace

TEST_F(WindowCore, WindowRegionsClipPaintingAndHitTesting) {
    FakeRegionTable table;
    HWND parent = Top("p", WS_POPUP | WS_CLIPCHILDREN, RECT{0, 0, 300, 300});
    HWND child = Child("c", parent, 0, RECT{50, 50, 150, 150});
    Settle(parent);
    // Two squares on the child's diagonal.
    HRGN shape = table.Make({RECT{0, 0, 50, 50}, RECT{50, 50, 100, 100}});
    EXPECT_NE(SetWindowRgn(child, shape, TRUE), 0);
    // After a successful call the caller must not use or delete the handle. Its deletion here also
    // means that the checks below work from the window's own copy of the shape.
    EXPECT_EQ(table.deleted, (std::vector<HRGN>{shape}));  // the system owns it now
    // Setting the region with redraw causes paints of its own; they are drained and dropped so
    // that the counts below start from nothing.
    InputScript::Pump();
    recorder.Take();
    backend.paints.clear();

    const struct {
        int x, y;
        HWND window;
    } kPoints[] = {{60, 60, child}, {140, 140, child}, {140, 60, parent}, {60, 140, parent}, {10, 10, parent}};
    // In the parent's coordinates the squares cover 50 to 100 and 100 to 150 on both axes. 140,60
    // is therefore inside the child's rectangle but outside its shape, and belongs to the parent.
    for (const auto& c : kPoints) {
        EXPECT_EQ(WindowFromPoint(POINT{c.x, c.y}), c.window) << c.x << "," << c.y;
        EXPECT_EQ(ChildWindowFromPointEx(parent, POINT{c.x, c.y}, CWP_ALL), c.window) << c.x << "," << c.y;
    }
    recorder.Only({WM_LBUTTONDOWN});
    recorder.Take();
    input.Click(140, 60);
    input.Click(60, 60);
    EXPECT_EQ(recorder.Take(), (Lines{"p WM_LBUTTONDOWN MK_LBUTTON 140,60", "c WM_LBUTTONDOWN MK_LBUTTON 10,10"}));

    // The child's update region is its shape; the parent's leaves out what the shape covers.
    InvalidateRect(parent, nullptr, FALSE);
    InvalidateRect(child, nullptr, FALSE);
    // GetUpdateRgn fills a region that already exists, so an empty one is made first and reused
    // for both windows.
    HRGN update = table.Make({});
    EXPECT_EQ(GetUpdateRgn(child, update, FALSE), COMPLEXREGION);
    EXPECT_EQ(table.regions[update].size(), 2u);
    EXPECT_EQ(table.Holds(update, {{10, 10}, {60, 60}, {60, 10}, {10, 60}}), "1100");
    EXPECT_EQ(GetUpdateRgn(parent, update, FALSE), COMPLEXREGION);
    // The parent clips its children, so the two squares are missing from its update region, while
    // the corners of the child's rectangle that the shape leaves free are still the parent's to
    // paint.
    EXPECT_EQ(table.Holds(update, {{60, 60}, {140, 140}, {140, 60}, {60, 140}, {10, 10}, {299, 299}}), "001111");
    InputScript::Pump();
    ASSERT_EQ(backend.paints.size(), 2u);
    EXPECT_EQ(backend.paints[1].window, child);
    EXPECT_EQ(backend.paints[1].visible.size(), 2u);

    HRGN copy = table.Make({});
    EXPECT_EQ(GetWindowRgn(child, copy), COMPLEXREGION);
    EXPECT_EQ(table.Holds(copy, {{10, 10}, {60, 60}, {60, 10}}), "110");
    EXPECT_EQ(SetWindowRgn(child, reinterpret_cast<HRGN>(static_cast<uintptr_t>(0x99)), TRUE), 0);  // no region
    // A null region removes the shape. GetWindowRgn then finds none and returns 0, and 140,60 hits
    // the child's full rectangle again.
    EXPECT_NE(SetWindowRgn(child, nullptr, TRUE), 0);
    EXPECT_EQ(GetWindowRgn(child, copy), 0);
    EXPECT_EQ(WindowFromPoint(POINT{140, 60}), child);
}

TEST_F(WindowCore, TransparentHitsPassToTheWindowsBelow) {
    HWND p = Top("p", WS_POPUP, RECT{0, 0, 200, 200});
    HWND a = Child("a", p, 0, RECT{0, 0, 100, 100});  // above b
    HWND b = Child("b", p, 0, RECT{50, 50, 150, 150});
    Settle(p);
    SetPropW(a, L"transparent", reinterpret_cast<HANDLE>(1));
    // 60,60 lies in both children. CoreProc answers HTTRANSPARENT for the upper one, so the search
    // goes on to its sibling; at 20,20 there is no sibling below and the parent gets the hit.
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), b);
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), p);
    recorder.Only({WM_LBUTTONDOWN});
    recorder.Take();
    input.Click(60, 60);
    input.Click(20, 20);
    RemovePropW(a, L"transparent");
    input.Click(60, 60);
    EXPECT_EQ(recorder.Take(), (Lines{"b WM_LBUTTONDOWN MK_LBUTTON 10,10", "p WM_LBUTTONDOWN MK_LBUTTON 20,20",
                                      "a WM_LBUTTONDOWN MK_LBUTTON 60,60"}));
}

TEST_F(WindowCore, RegionsInvalidateValidateAndRedraw) {
    FakeRegionTable table;
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 200, 200});
    HWND c = Child("c", w, 0, RECT{100, 100, 150, 150});
    Settle(w);
    HRGN two = table.Make({RECT{10, 10, 30, 30}, RECT{120, 120, 140, 140}});
    EXPECT_TRUE(InvalidateRgn(w, two, FALSE));
    HRGN update = table.Make({});
    EXPECT_EQ(GetUpdateRgn(w, update, FALSE), COMPLEXREGION);
    // The parent does not clip its children, so it keeps the second square even where the child
    // covers it. The child gets the same square shifted by its position, 120 - 100 = 20 up to 40.
    EXPECT_EQ(table.Holds(update, {{10, 10}, {29, 29}, {30, 30}, {125, 125}, {50, 50}}), "11010");
    EXPECT_EQ(GetUpdateRgn(c, update, FALSE), SIMPLEREGION);  // the child got its part, in its own coordinates
    EXPECT_EQ(table.Holds(update, {{20, 20}, {39, 39}, {40, 40}, {19, 19}}), "1100");

    HRGN left = table.Make({RECT{0, 0, 20, 200}});
    EXPECT_TRUE(ValidateRgn(w, left));
    EXPECT_EQ(GetUpdateRgn(w, update, FALSE), COMPLEXREGION);
    EXPECT_EQ(table.Holds(update, {{15, 15}, {25, 25}, {125, 125}}), "011");
    RECT bounds;
    EXPECT_TRUE(GetUpdateRect(w, &bounds, FALSE));
    // Validating the strip up to x = 20 cuts the first square to 20 to 30 across. The bounds then
    // run from there to the far edge of the second square.
    ExpectRect(bounds, 20, 10, 140, 140);

    // A region given to RedrawWindow wins over its rectangle; painting it at once gives its bounds.
    HRGN low = table.Make({RECT{120, 120, 140, 140}});
    RECT ignored{0, 0, 200, 200};
    EXPECT_TRUE(RedrawWindow(w, &ignored, low, RDW_VALIDATE | RDW_NOCHILDREN));
    // One rectangle is left, which proves the region was used: the rectangle passed with it covers
    // the window and would have emptied the update area. RDW_NOCHILDREN leaves the child's part
    // invalid until the next call, which has no such flag and clears both windows.
    EXPECT_EQ(GetUpdateRgn(w, update, FALSE), SIMPLEREGION);
    EXPECT_TRUE(RedrawWindow(w, nullptr, nullptr, RDW_VALIDATE));
    EXPECT_EQ(GetUpdateRgn(w, update, FALSE), NULLREGION);
    EXPECT_EQ(GetUpdateRgn(c, update, FALSE), NULLREGION);
    EXPECT_TRUE(RedrawWindow(w, nullptr, two, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW));
    ASSERT_EQ(backend.paints.size(), 1u);
    // The backend gets the two squares separately, while rcPaint can give the window just the box
    // around them.
    EXPECT_EQ(backend.paints[0].visible.size(), 2u);
    ExpectRect(g_painted[w], 10, 10, 140, 140);

    // A handle that the table does not know; both calls have to fail on it without taking it for
    // an empty region.
    HRGN gone = reinterpret_cast<HRGN>(static_cast<uintptr_t>(0x99));
    EXPECT_FALSE(InvalidateRgn(w, gone, FALSE));
    EXPECT_EQ(GetUpdateRgn(w, gone, FALSE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- input

TEST_F(WindowCore, ClicksAndDoubleClicksOnAChild) {
    for (bool doubleClicks : {true, false}) {
        HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200});
        Child("c", top, 0, RECT{10, 10, 110, 110}, doubleClicks);
        Settle(top);
        // The pointer is in place before recording starts, so the lists hold no move.
        input.MoveTo(50, 50);
        recorder.Take();
        input.DoubleClick(50, 50);
        // The two rounds differ in the second press alone. WM_SETCURSOR shows up for the child and
        // then for its parent, because the default procedure offers it upwards first.
        const std::string second = doubleClicks ? "c WM_LBUTTONDBLCLK MK_LBUTTON 40,40" : "c WM_LBUTTONDOWN MK_LBUTTON 40,40";
        EXPECT_EQ(recorder.Take(), (Lines{
                                       "c WM_NCHITTEST 50,50",
                                       "c WM_SETCURSOR HTCLIENT WM_LBUTTONDOWN",
                                       "t WM_SETCURSOR HTCLIENT WM_LBUTTONDOWN",
                                       "c WM_LBUTTONDOWN MK_LBUTTON 40,40",
                                       "c WM_NCHITTEST 50,50",
                                       "c WM_SETCURSOR HTCLIENT WM_LBUTTONUP",
                                       "t WM_SETCURSOR HTCLIENT WM_LBUTTONUP",
                                       "c WM_LBUTTONUP 0 40,40",
                                       "c WM_NCHITTEST 50,50",
                                       "c WM_SETCURSOR HTCLIENT WM_LBUTTONDOWN",
                                       "t WM_SETCURSOR HTCLIENT WM_LBUTTONDOWN",
                                       second,
                                       "c WM_NCHITTEST 50,50",
                                       "c WM_SETCURSOR HTCLIENT WM_LBUTTONUP",
                                       "t WM_SETCURSOR HTCLIENT WM_LBUTTONUP",
                                       "c WM_LBUTTONUP 0 40,40",
                                   }))
            << doubleClicks;
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
        DestroyWindow(top);
    }
}

TEST_F(WindowCore, DoubleClickNeedsTimeAndPlace) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200}, true);
    Settle(top);
    recorder.Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    input.Click(50, 50);
    // SM_CXDOUBLECLK is 4, which allows 2 pixels to either side. Being 3 away, this press starts a
    // new sequence, and the next one at the same place completes it.
    input.Click(53, 50);  // more than 2 pixels away
    input.Click(53, 50);
    ticks.Advance(501);
    input.Click(53, 50);  // too late
    EXPECT_EQ(recorder.Take(), (Lines{"t WM_LBUTTONDOWN MK_LBUTTON 50,50", "t WM_LBUTTONDOWN MK_LBUTTON 53,50",
                                      "t WM_LBUTTONDBLCLK MK_LBUTTON 53,50", "t WM_LBUTTONDOWN MK_LBUTTON 53,50"}));
}

TEST_F(WindowCore, RightClickEndsInAContextMenuPassedUp) {
    HWND top = Top("t", WS_POPUP, RECT{100, 100, 300, 300});
    Child("c", top, 0, RECT{10, 10, 110, 110});
    Settle(top);
    recorder.Only({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    input.Click(150, 150, MK_RBUTTON);
    // WM_CONTEXTMENU comes from the default handling of the button's release. Passed up to the
    // parent, it still names the child as the window clicked and still carries screen coordinates,
    // whereas the button messages use the child's own: 150 - 110 = 40.
    EXPECT_EQ(recorder.Take(), (Lines{"c WM_RBUTTONDOWN MK_RBUTTON 40,40", "c WM_RBUTTONUP 0 40,40",
                                      "c WM_CONTEXTMENU c 150,150", "t WM_CONTEXTMENU c 150,150"}));
}

TEST_F(WindowCore, KeysCarryWindowsLParamBits) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200});
    HWND c = Child("c", top, 0, RECT{10, 10, 110, 110});
    Settle(top);
    SetFocus(c);
    recorder.Take();
    recorder.Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR});
    // In lParam the low word is the repeat count and bits 16 to 23 the scan code. Bit 29 is set
    // while Alt is held, bits 30 and 31 on release, so 0x001E0001 becomes 0xC01E0001 and Alt with
    // S ends in 0xE01F0001. A character message repeats the lParam of the key press it came from,
    // and Ctrl+V yields the control character 0x56 & 0x1F = 0x16.
    const struct {
        const char* chord;
        Lines lines;
    } kCases[] = {
        {"a", {"c WM_KEYDOWN 0x41 0x001E0001", "c WM_CHAR 0x61 0x001E0001", "c WM_KEYUP 0x41 0xC01E0001"}},
        {"Shift+a",
         {"c WM_KEYDOWN 0x10 0x002A0001", "c WM_KEYDOWN 0x41 0x001E0001", "c WM_CHAR 0x41 0x001E0001",
          "c WM_KEYUP 0x41 0xC01E0001", "c WM_KEYUP 0x10 0xC02A0001"}},
        {"Enter", {"c WM_KEYDOWN 0x0D 0x001C0001", "c WM_CHAR 0x0D 0x001C0001", "c WM_KEYUP 0x0D 0xC01C0001"}},
        {"Ctrl+V",
         {"c WM_KEYDOWN 0x11 0x001D0001", "c WM_KEYDOWN 0x56 0x002F0001", "c WM_CHAR 0x16 0x002F0001",
          "c WM_KEYUP 0x56 0xC02F0001", "c WM_KEYUP 0x11 0xC01D0001"}},
        {"Alt+S",
         {"c WM_SYSKEYDOWN 0x12 0x20380001", "c WM_SYSKEYDOWN 0x53 0x201F0001", "c WM_SYSCHAR 0x73 0x201F0001",
          "c WM_SYSKEYUP 0x53 0xE01F0001", "c WM_KEYUP 0x12 0xC0380001"}},
    };
    for (const auto& k : kCases) {
        input.Keys(k.chord);
        EXPECT_EQ(recorder.Take(), k.lines) << k.chord;
    }
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
    input.Commit(L"你好");
    // Committed text arrives as character messages alone, with no key press around them and a scan
    // code of zero.
    EXPECT_EQ(recorder.Take(), (Lines{"c WM_CHAR 0x4F60 0x00000001", "c WM_CHAR 0x597D 0x00000001"}));
}

namespace {
SHORT g_controlDuringV = 0;
// Samples the key state while the message is being handled, as after the chord the key is up
// again. It passes on to CoreProc directly, which is the procedure of the window's class.
LRESULT CALLBACK KeyStateProbe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == 'V') g_controlDuringV = GetKeyState(VK_CONTROL);
    return CoreProc(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(WindowCore, KeyStateFollowsInjectedKeys) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200});
    Settle(top);
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyStateProbe));
    SetFocus(top);
    input.Keys("Ctrl+V");
    // GetKeyState marks a held key in the top bit of a signed 16-bit value, so a negative number
    // means down.
    EXPECT_LT(g_controlDuringV, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys['V'] & 0x80, 0);
}

TEST_F(WindowCore, WheelGoesUnderThePointerAndUpToTheParent) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 300, 200});
    HWND focused = Child("f", top, 0, RECT{0, 0, 100, 100});
    Child("u", top, 0, RECT{150, 0, 250, 100});
    Settle(top);
    SetFocus(focused);
    input.MoveTo(200, 50);
    recorder.Take();
    recorder.Only({WM_MOUSEWHEEL});
    input.Wheel(-1);
    // Focus is on the other child, which gets nothing. The window under the pointer is asked
    // first, and its default handling sends the message on to the parent with the same screen
    // coordinates. One notch is 120.
    EXPECT_EQ(recorder.Take(), (Lines{"u WM_MOUSEWHEEL -120 0 200,50", "t WM_MOUSEWHEEL -120 0 200,50"}));
}

TEST_F(WindowCore, ATopLevelWindowShownAsItIsMadeIsActivated) {
    HWND a = Top("a", WS_POPUP, RECT{0, 0, 100, 100});
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    HWND b = Top("b", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
    EXPECT_EQ(GetActiveWindow(), b);
    Child("c", b, 0, RECT{0, 0, 10, 10});
    HWND quiet = CreateWindowExW(WS_EX_NOACTIVATE, Class(false), L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND hidden = CreateWindowExW(0, Class(false), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // These two are made without Top, since it offers no extended style and adds WS_VISIBLE, so
    // they have to be listed for TearDown by hand.
    tops_.push_back(quiet);
    tops_.push_back(hidden);
    EXPECT_EQ(GetActiveWindow(), b);
}

TEST_F(WindowCore, ClickIntoAnInactiveWindowActivatesAndFocusesFirst) {
    HWND a = Top("a", WS_POPUP, RECT{0, 0, 100, 100});
    HWND b = Top("b", WS_POPUP, RECT{200, 0, 300, 100});
    // The window made last is the active one, so activation is given back to the first before the
    // click.
    Settle(a);
    EXPECT_EQ(GetFocus(), a);
    input.MoveTo(250, 50);
    recorder.Take();
    recorder.Ignore({WM_PAINT, WM_NCPAINT, WM_ERASEBKGND});
    input.Press(250, 50);
    // The order is what counts here: the window is raised, the old one is deactivated before the
    // new one is activated, focus moves after that, and the button message comes last, when the
    // window is already active and focused.
    EXPECT_EQ(recorder.Take(), (Lines{
                                   "b WM_NCHITTEST 250,50",
                                   "b WM_MOUSEACTIVATE HTCLIENT WM_LBUTTONDOWN",
                                   "b WM_WINDOWPOSCHANGING 200,0 100x100",
                                   "b WM_WINDOWPOSCHANGED 200,0 100x100",
                                   "a WM_NCACTIVATE FALSE",
                                   "a WM_ACTIVATE WA_INACTIVE b",
                                   "b WM_NCACTIVATE TRUE",
                                   "b WM_ACTIVATE WA_CLICKACTIVE a",
                                   "a WM_KILLFOCUS b",
                                   "b WM_SETFOCUS a",
                                   "b WM_SETCURSOR HTCLIENT WM_LBUTTONDOWN",
                                   "b WM_LBUTTONDOWN MK_LBUTTON 50,50",
                               }));
    input.Release(250, 50);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);  // b is now above a
}

TEST_F(WindowCore, CaptureRoutesMouseOutsideUntilReleased) {
    HWND top = Top("t", WS_POPUP, RECT{50, 50, 250, 250});
    HWND c = Child("c", top, 0, RECT{10, 10, 110, 110});
    // Makes CoreProc take the capture on the press and give it back on the release.
    SetPropW(c, L"capture", reinterpret_cast<HANDLE>(1));
    Settle(top);
    input.MoveTo(70, 70);
    recorder.Take();
    recorder.Only({WM_NCHITTEST, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED});
    input.Press(70, 70);
    input.MoveTo(20, 30);
    input.Release(20, 30);
    // The pointer leaves both windows, yet the messages still go to the child, in coordinates that
    // may be negative: its client area starts at 60,60, so 20,30 becomes -40,-30. There is one hit
    // test, for the press; the captured messages need none.
    EXPECT_EQ(recorder.Take(), (Lines{
                                   "c WM_NCHITTEST 70,70",
                                   "c WM_LBUTTONDOWN MK_LBUTTON 10,10",
                                   "c WM_MOUSEMOVE MK_LBUTTON -40,-30",
                                   "c WM_LBUTTONUP 0 -40,-30",
                                   "c WM_CAPTURECHANGED null",
                               }));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowCore, OneLeaveWhenThePointerMovesToASiblingAndHoverOnRest) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 100});
    HWND one = Child("one", top, 0, RECT{10, 10, 60, 60});
    HWND two = Child("two", top, 0, RECT{70, 10, 120, 60});
    SetPropW(one, L"track", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(TME_LEAVE)));
    SetPropW(two, L"track", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(TME_HOVER)));
    Settle(top);
    recorder.Only({WM_MOUSELEAVE, WM_MOUSEHOVER});
    input.MoveTo(20, 20);
    input.MoveTo(30, 30);
    input.MoveTo(80, 20);
    // Each of these moves asks for hover tracking again, so the rest time counts from the last
    // one, at 82,22, or 12,12 inside the child.
    input.MoveTo(81, 21);
    input.MoveTo(82, 22);
    EXPECT_EQ(recorder.Take(), (Lines{"one WM_MOUSELEAVE"}));
    ticks.Advance(399);
    InputScript::Pump();
    EXPECT_TRUE(recorder.Lines().empty());
    ticks.Advance(1);
    InputScript::Pump();
    // A request yields one hover; however long the pointer rests after that, no second message may
    // come.
    ticks.Advance(1000);
    InputScript::Pump();
    EXPECT_EQ(recorder.Take(), (Lines{"two WM_MOUSEHOVER 0 12,12"}));
}

TEST_F(WindowCore, DisabledWindowsGetNoInput) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200});
    HWND c = Child("c", top, 0, RECT{10, 10, 110, 110});
    HWND other = Top("o", WS_POPUP, RECT{300, 0, 400, 100});
    Settle(top);
    SetFocus(c);
    EnableWindow(c, FALSE);
    EnableWindow(other, FALSE);
    // Disabling sends messages to those windows too, so they are dropped before the input starts.
    recorder.Take();
    input.Click(50, 50);
    input.Keys("a");
    input.Click(350, 50);
    for (const std::string& line : recorder.Take()) {
        // The search is limited to position 0, so this tests whether the line begins with that
        // window's name.
        EXPECT_NE(line.rfind("c ", 0), 0u) << line;
        EXPECT_NE(line.rfind("o ", 0), 0u) << line;
    }
    EXPECT_EQ(GetActiveWindow(), top);
}

// ---- scroll bars

TEST_F(WindowCore, ArrowPressRepeatsOnTheClockUntilRelease) {
    HWND w = Top("w", WS_POPUP | WS_VSCROLL, RECT{0, 0, 200, 300});
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE, 0, 999, 100, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    Settle(w);
    input.MoveTo(190, 290);
    recorder.Take();
    recorder.Only({WM_VSCROLL, WM_CAPTURECHANGED});
    // These steps run one after another inside the scroll loop that Hold enters. The press scrolls
    // once; 399 ms bring nothing, the 400th brings the first repeat, and the two steps of 100
    // bring one more each, four lines in total.
    backend.Then([&] { ticks.Advance(399); });
    backend.Then([&] { ticks.Advance(1); });
    backend.Then([&] { ticks.Advance(100); });
    backend.Then([&] { ticks.Advance(100); });
    input.Hold(190, 290);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_VSCROLL SB_LINEDOWN", "w WM_VSCROLL SB_LINEDOWN", "w WM_VSCROLL SB_LINEDOWN",
                                      "w WM_VSCROLL SB_LINEDOWN", "w WM_VSCROLL SB_ENDSCROLL",
                                      "w WM_CAPTURECHANGED null"}));
    EXPECT_EQ(backend.idleWaits, 0);
}

TEST_F(WindowCore, ThumbPositionsBeyond16BitsWiden) {
    HWND w = Top("w", WS_POPUP | WS_VSCROLL, RECT{0, 0, 200, 300});
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 199999, 100, 100000, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 100000);
    Settle(w);
    // The quotient is 129, so the thumb starts at 146. The range has 199999 - 100 + 1 = 199900
    // positions to travel, spread over 258 pixels.
    input.MoveTo(190, 150);  // on the thumb: 17 + 100000 * 258 / 199900
    recorder.Take();
    recorder.Only({WM_VSCROLL});
    input.Drag(POINT{190, 150}, POINT{190, 160}, 1);
    // Ten pixels are worth 7748 positions, so the drag ends at 107748. The messages carry its low
    // word, 107748 - 65536 = 42212, and the number nearest to the current 100000 with that low
    // word is 107748 again.
    const int expected = 100000 + 10 * 199900 / 258;
    // Guards the test itself: a target that fits in 16 bits would not show whether widening works.
    EXPECT_GT(expected, 65535);
    EXPECT_EQ(g_trackPos, expected);
    EXPECT_EQ(g_widened, expected);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_VSCROLL SB_THUMBTRACK " + std::to_string(expected & 0xFFFF),
                                      "w WM_VSCROLL SB_THUMBPOSITION " + std::to_string(expected & 0xFFFF),
                                      "w WM_VSCROLL SB_ENDSCROLL"}));
    // The result is the number with the given low word that lies nearest to the current position.
    // Close to a 16-bit border that may be on the other side: low word 0 at 65535 means 65536, and
    // 0xFFF0 at 10 means -16.
    const struct {
        WORD low;
        int current;
        int widened;
    } kCases[] = {{0x0000, 65535, 65536}, {0xFFFF, 65536, 65535}, {5, 0, 5}, {0x86A0, 100000, 100000}, {0xFFF0, 10, -16}};
    for (const auto& c : kCases) EXPECT_EQ(qwin32::WidenScrollPosition(c.low, c.current), c.widened) << c.current;
}

TEST_F(WindowCore, ScrollInfoClampsAndShowsTheBarWithItsRange) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 200, 100});
    Settle(w);
    recorder.Only({WM_SIZE});
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 40, 500, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 60);  // clamped to max - page + 1
    // The window was made without a scroll bar; setting a range that needs one adds the style and
    // takes 17 pixels from the client width, 200 - 17 = 183.
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL, static_cast<LONG>(WS_VSCROLL));
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_SIZE SIZE_RESTORED 183x100"}));
    // The mask names the page alone, so the zeros for the range are ignored and 0 to 99 stays. A
    // page of 100 covers those 100 positions, which also brings the position back to 0.
    si = {sizeof si, SIF_PAGE, 0, 0, 100, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);  // the page covers the range: the bar goes
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
    int minPos = -1, maxPos = -1;
    EXPECT_TRUE(GetScrollRange(w, SB_VERT, &minPos, &maxPos));
    EXPECT_EQ(maxPos, 99);
    // With SIF_DISABLENOSCROLL the bar stays in place even though there is nothing to scroll.
    si = {sizeof si, SIF_PAGE | SIF_DISABLENOSCROLL, 0, 0, 100, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL, static_cast<LONG>(WS_VSCROLL));
    // A size that matches no known form of the structure makes the call fail before it changes
    // anything it reports.
    si.cbSize = 12;
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- caret, metrics, session

TEST_F(WindowCore, CaretBlinksOnTheClockAndHidesWhilePainting) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 200, 100});
    Settle(w);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 16));
    SetCaretPos(5, 6);
    ShowCaret(w);
    // The caret starts hidden, so creating and placing it leave no trace; showing it gives the
    // first entry.
    EXPECT_EQ(backend.carets, (std::vector<std::string>{"shown 5,6"}));
    ticks.Advance(530);
    InputScript::Pump();
    ticks.Advance(530);
    InputScript::Pump();
    EXPECT_EQ(backend.carets, (std::vector<std::string>{"shown 5,6", "hidden 5,6", "shown 5,6"}));
    backend.carets.clear();
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    // The caret is taken away before the window paints and put back afterwards, so that painting
    // does not go over it.
    EXPECT_EQ(backend.carets, (std::vector<std::string>{"hidden 5,6", "shown 5,6"}));
    POINT pos;
    EXPECT_TRUE(GetCaretPos(&pos));
    EXPECT_EQ(pos.x, 5);
    DestroyWindow(w);
    EXPECT_EQ(backend.carets.back(), "hidden 5,6");
    // The caret goes with the window that owned it, so there is no position left to ask for.
    EXPECT_FALSE(GetCaretPos(&pos));
}

TEST_F(WindowCore, ClassicMetricsAndMonitors) {
    const struct {
        int index, value;
    } kMetrics[] = {{SM_CXVSCROLL, 17}, {SM_CYCAPTION, 19}, {SM_CXFRAME, 4}, {SM_CXDOUBLECLK, 4},
                    {SM_CXICON, 32},    {SM_CXSMICON, 16},  {SM_SWAPBUTTON, 0}};
    for (const auto& m : kMetrics) EXPECT_EQ(GetSystemMetrics(m.index), m.value) << m.index;
    qwin32::SetScreens({qwin32::Screen{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 994}},
                        qwin32::Screen{RECT{1280, 0, 2560, 1024}, RECT{1280, 0, 2560, 1024}}});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2560);
    HMONITOR second = MonitorFromPoint(POINT{1500, 10}, MONITOR_DEFAULTTONULL);
    MONITORINFOEXW info = {};
    // The size tells the call that this is the longer structure, which has room for the device
    // name.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(second, reinterpret_cast<LPMONITORINFO>(&info)));
    EXPECT_EQ(info.rcMonitor.left, 1280);
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_STREQ(info.szDevice, L"\\\\.\\DISPLAY2");
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONEAREST), second);
    RECT spanning{1200, 0, 1500, 100};
    // The rectangle has 80 pixels of its width on the first monitor and 220 on the second, and the
    // larger share decides.
    EXPECT_EQ(MonitorFromRect(&spanning, MONITOR_DEFAULTTONULL), second);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 994);
    // Goes back to having no screens set, since the setting belongs to the process and not to the
    // fixture.
    qwin32::SetScreens({});
    MONITORINFO plain = {sizeof plain};
    EXPECT_FALSE(GetMonitorInfoW(second, &plain));  // handles are not reused

    BOOL full = FALSE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0));
    EXPECT_TRUE(full);
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, SPIF_SENDCHANGE);
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    EXPECT_FALSE(full);
    // Sets the process-wide value back for the tests that follow.
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    UINT hover = 0;
    SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &hover, 0);
    EXPECT_EQ(hover, 400u);

    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)));
    EXPECT_EQ(version.dwMajorVersion, 5u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
    EXPECT_EQ(version.dwBuildNumber, 2600u);
}

TEST_F(WindowCore, SessionNotificationsThroughTheBuiltInModule) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 100, 100});
    Settle(w);
    HMODULE wts = LoadLibraryW(L"C:\\WINDOWS\\system32\\WTSAPI32.DLL");
    ASSERT_NE(wts, nullptr);
    using Register = BOOL(WINAPI*)(HWND, DWORD);
    auto reg = reinterpret_cast<Register>(GetProcAddress(wts, "WTSRegisterSessionNotification"));
    ASSERT_NE(reg, nullptr);
    // A name the module does not export has to give null, not a pointer to some stub.
    EXPECT_EQ(GetProcAddress(wts, "WTSNoSuchCall"), nullptr);
    EXPECT_TRUE(reg(w, NOTIFY_FOR_THIS_SESSION));
    recorder.Only({WM_WTSSESSION_CHANGE});
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Unlock);
    // The session events reach the window through the message queue, so nothing is recorded before
    // the pump.
    InputScript::Pump();
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_WTSSESSION_CHANGE 7", "w WM_WTSSESSION_CHANGE 8"}));
    auto unreg = reinterpret_cast<BOOL(WINAPI*)(HWND)>(GetProcAddress(wts, "WTSUnRegisterSessionNotification"));
    ASSERT_NE(unreg, nullptr);
    unreg(w);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    InputScript::Pump();
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_TRUE(FreeLibrary(wts));

    BOOL running = TRUE;
    SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    EXPECT_FALSE(running);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted);
    SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    EXPECT_TRUE(running);
    // The screen saver state is kept for the process, so it is switched off again at the end.
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStopped);
}

TEST_F(WindowCore, LastInputMovesWithInjectedInputOnly) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 100, 100});
    Settle(w);
    input.MoveTo(10, 10);
    LASTINPUTINFO info = {sizeof info, 0};
    ASSERT_TRUE(GetLastInputInfo(&info));
    const DWORD first = info.dwTime;
    EXPECT_EQ(first, static_cast<DWORD>(ticks.Now()));
    ticks.Advance(5000);
    // A posted mouse message looks like input to the window but did not come in as input, so it
    // must leave the time alone.
    PostMessageW(w, WM_MOUSEMOVE, 0, 0);
    InputScript::Pump();
    GetLastInputInfo(&info);
    EXPECT_EQ(info.dwTime, first);
    input.Keys("a");
    GetLastInputInfo(&info);
    EXPECT_GT(info.dwTime, first + 5000);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 10);
}

// Where the backend sees the whole desktop's input, the last input is the later of the program's own and the
// desktop's, also when the tick count wrapped between them.
TEST(LastInput, IsTheLaterOfOwnAndDesktopInput) {
    struct Case {
        ULONGLONG start;
        ULONGLONG ownAt, nowAt;      // ticks after start
        std::optional<DWORD> idle;   // the desktop's idle time, none: not known
        ULONGLONG expectedAt;
    };
    const Case cases[] = {
        {1'000'000, 0, 5000, std::nullopt, 0},  // no desktop: the program's own input
        {1'000'000, 0, 5000, 1000, 4000},        // the desktop's input is later
        {1'000'000, 3000, 5000, 4000, 3000},     // the program's own input is later
        {0xFFFFF000, 0, 0x2000, 0x100, 0x1F00},  // the desktop's input after the tick count wrapped
        {0xFFFFF000, 0x1800, 0x2000, 0x1400, 0x1800},  // the program's own after the wrap, the desktop's before
    };
    for (const Case& c : cases) {
        FakeTicks ticks(c.start);
        ticks.Advance(c.ownAt);
        qwin32::SendInput(qwin32::InputEvent{});
        // The clock has already moved by ownAt, so just the rest of the way to nowAt is added.
        ticks.Advance(c.nowAt - c.ownAt);
        if (c.idle)
            qwin32::SetDesktopIdleSource([idle = *c.idle](DWORD* milliseconds) {
                *milliseconds = idle;
                return true;
            });
        LASTINPUTINFO info = {sizeof info, 0};
        const BOOL answered = GetLastInputInfo(&info);
        // The source is removed before the assertion, because a failing ASSERT leaves the test at
        // once and would leave the source set for later tests.
        qwin32::SetDesktopIdleSource(nullptr);
        ASSERT_TRUE(answered);
        EXPECT_EQ(info.dwTime, static_cast<DWORD>(c.start + c.expectedAt))
            << "start " << c.start << ", own input at " << c.ownAt;
    }
}

TEST_F(WindowCore, ObserversSeeInputFirstAndMayDropIt) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 100, 100});
    Settle(w);
    SetFocus(w);
    int seen = 0;
    qwin32::SetInputObserver([&](const qwin32::InputEvent& e) {
        ++seen;
        // Returning true drops the event before a window sees it.
        return e.kind == qwin32::InputEvent::Kind::Key && e.virtualKey == 'B';
    });
    recorder.Only({WM_KEYDOWN});
    input.Keys("a");
    input.Keys("b");
    // The observer refers to a local variable, so it has to be removed before the test returns.
    qwin32::SetInputObserver(nullptr);
    // Two keys, each with a press and a release. The observer sees the dropped ones as well.
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_KEYDOWN 0x41 0x001E0001"}));
}

TEST_F(WindowCore, AskingForTheUpdateAreaWithEraseErasesItOnce) {
    HWND w = Top("w", WS_POPUP, RECT{0, 0, 200, 200});
    Settle(w);
    recorder.Only({WM_PAINT, WM_ERASEBKGND});
    RECT a{10, 10, 20, 20};
    InvalidateRect(w, &a, TRUE);
    RECT update;
    // Asking without erase just reads the area; the erase stays pending, as the empty recorder
    // shows.
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_TRUE(GetUpdateRect(w, &update, TRUE));  // erased now, the area stays to be painted
    ExpectRect(update, 10, 10, 20, 20);
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_ERASEBKGND"}));
    FakeRegionTable table;
    HRGN region = table.Make({});
    // The region call needs a table to write through. Its erase request finds the background
    // already erased, so no second WM_ERASEBKGND follows, not even with the paint below.
    EXPECT_EQ(GetUpdateRgn(w, region, TRUE), SIMPLEREGION);  // nothing left to erase
    InputScript::Pump();
    EXPECT_EQ(recorder.Take(), (Lines{"w WM_PAINT"}));
    EXPECT_EQ(backend.erased, (std::vector<HWND>{w}));
}
