// Skinned scroll bars on a window of their own: the scroll messages of arrow, page, thumb and wheel input on the
// fake clock, clicks that never reach the window, visibility, the copy of the scroll state and grabs.
#include "PaxUiTest.h"
#include "SkinScroll.h"

namespace quillo::test {
namespace {

// One WM_VSCROLL as the scrolled window handled it. The position is the one the window settled on
// after clamping, not the value the message carried, and the time counts fake-clock milliseconds
// from the end of Prepare.
struct Sent {
    int code;
    int position;
    long long at;
    bool operator==(const Sent& o) const { return code == o.code && position == o.position && at == o.at; }
};

// The scrolled window: moves its vertical position by 10 a line and by the page a page, and records what it gets.
class ScrolledWindow {
public:
    // The instance registers itself before CreateWindowExW because the window procedure already
    // runs during creation. At that moment hwnd is still null, so Proc has to work with its own
    // window argument.
    ScrolledWindow() {
        Current() = this;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = L"QuilloSkinScrollTest";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassW(&wc);
        // 202 pixels less a one-pixel border on each side leave a client area of 200, the width
        // the visibility test counts with.
        hwnd = CreateWindowExW(0, L"QuilloSkinScrollTest", L"", WS_POPUP | WS_BORDER, 100, 100, 202, 202, nullptr,
                               nullptr, nullptr, nullptr);
    }
    // The window goes first and the slot is cleared after it, so messages sent during destruction
    // still find a live object to record into.
    ~ScrolledWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        Current() = nullptr;
    }
    // There is one slot for the whole process, so two of these objects must not live at the same
    // time. Any other window of the same class records into the current object too.
    static ScrolledWindow*& Current() {
        static ScrolledWindow* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        ScrolledWindow* self = Current();
        if (self) self->messages.push_back(m);
        if (self && m == WM_VSCROLL) {
            SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
            // The state is read through the skin's own call, so the procedure sees the same
            // numbers as the bar, whether they come from the window or from the skin's copy.
            SkinScroll_GetScrollInfo(w, SB_VERT, &si);
            const int code = LOWORD(wp);
            int pos = si.nPos;
            // The highest reachable position is the maximum less the page: 50 for 0..100 with a
            // page of 50, and 80 with a page of 20. Line and page steps are clamped to it, a thumb
            // position is taken as sent.
            const int last = si.nMax - static_cast<int>(si.nPage);
            if (code == SB_LINEDOWN) pos = std::min(pos + 10, last);
            if (code == SB_LINEUP) pos = std::max(pos - 10, 0);
            if (code == SB_PAGEDOWN) pos = std::min(pos + static_cast<int>(si.nPage), last);
            if (code == SB_PAGEUP) pos = std::max(pos - static_cast<int>(si.nPage), 0);
            // The thumb position travels in the high word of wParam and is read as a signed 16-bit
            // number, so larger positions cannot arrive this way.
            if (code == SB_THUMBTRACK) pos = static_cast<short>(HIWORD(wp));
            // The new position has to be stored here, because the next message starts from what is
            // read back. Without it each step would begin at the old place.
            SkinScroll_SetScrollPos(w, SB_VERT, pos, FALSE);
            // Codes that move nothing are recorded as well, so an extra message from the skin
            // changes the counts the tests compare.
            self->sent.push_back({code, pos, static_cast<long long>(QtUiEnvironment::Ticks().Now()) - self->start});
        }
        if (m == WM_MOUSEWHEEL) return 0;  // the wheel scrolls only through the skin
        return DefWindowProcW(w, m, wp, lp);
    }
    bool Saw(UINT m) const { return std::find(messages.begin(), messages.end(), m) != messages.end(); }

    HWND hwnd = nullptr;
    std::vector<Sent> sent;
    std::vector<UINT> messages;
    long long start = 0;
};

class PaxSkinScroll : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        skin = (installDir / "theme" / "default" / "xresource" / "scroll").wstring();
    }
    // Vertical 0..100 with a page of 50 (and a horizontal bar when asked), skinned and shown.
    void Prepare(ScrolledWindow& w, bool both = false, int page = 50) {
        // A failed assertion leaves only this helper, and the calling test runs on with a window
        // that is not prepared.
        ASSERT_EQ(SkinScroll_Init(w.hwnd, skin.c_str()), 1);
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, static_cast<UINT>(page), 0, 0};
        SkinScroll_SetScrollInfo(w.hwnd, SB_VERT, &si, TRUE);
        if (both) SkinScroll_SetScrollInfo(w.hwnd, SB_HORZ, &si, TRUE);
        ShowWindow(w.hwnd, SW_SHOW);
        InvalidateRect(w.hwnd, nullptr, TRUE);
        InputScript::Pump();
        // The bars belong to the window's frame, so the redraw asks for the frame explicitly and
        // for painting at once.
        RedrawWindow(w.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        InputScript::Pump();
        // Scroll messages caused by the preparation are dropped, and the time base is taken last,
        // so a test sees only what its own input causes. The list of raw messages is not cleared
        // here.
        w.sent.clear();
        w.start = static_cast<long long>(QtUiEnvironment::Ticks().Now());
    }
    // A point of the vertical bar in screen coordinates, at a distance along it.
    POINT BarPoint(HWND hwnd, int along, int bar = SB_VERT) {
        RECT r{};
        SkinScroll_GetBarRect(hwnd, bar, &r);
        // The point lies in the middle across the bar and the given distance from its beginning.
        // The rectangle is in client coordinates, hence the conversion to the screen below.
        POINT p = bar == SB_VERT ? POINT{(r.left + r.right) / 2, r.top + along}
                                 : POINT{r.left + along, (r.top + r.bottom) / 2};
        ClientToScreen(hwnd, &p);
        return p;
    }
    void Wait(int ms) {
        // The clock moves in steps of 50 ms with the messages delivered after each, so a timer due
        // between two steps is served at the later one. A remainder is dropped: 120 would advance
        // by 100.
        for (int i = 0; i < ms / 50; ++i) {
            QtUiEnvironment::Ticks().Advance(50);
            InputScript::Pump();
        }
    }
    // Pending paint messages are handled before the grab. The conversion gives every comparison
    // the same pixel format without alpha.
    QImage GrabWindow(HWND hwnd) {
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(hwnd, &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    std::wstring skin;
};

TEST_F(PaxSkinScroll, AnArrowPressStepsAtOnceAfter300MsAndEvery100MsUntilTheThumbMeetsIt) {
    ScrolledWindow w;
    Prepare(w);
    RECT bar{};
    ASSERT_TRUE(SkinScroll_GetBarRect(w.hwnd, SB_VERT, &bar));
    ASSERT_GT(bar.bottom - bar.top, 100);
    // Four pixels before the far end lie on the second arrow, the one that scrolls down.
    const POINT arrow = BarPoint(w.hwnd, bar.bottom - bar.top - 4);
    input.Press(arrow.x, arrow.y);
    // This is read before Wait moves the clock, so a first step no later than it must come from
    // the press itself and not from a timer.
    const long long pressed = static_cast<long long>(QtUiEnvironment::Ticks().Now()) - w.start;
    Wait(1000);
    input.Release(arrow.x, arrow.y);
    ASSERT_FALSE(w.sent.empty());
    std::vector<Sent> expected;
    const long long t0 = w.sent.front().at;
    EXPECT_LE(t0, pressed);
    int pos = 0;
    // Five steps of 10 reach 50, which is 100 less the page of 50. The wait lasts 1000 ms, so
    // repeats every 100 ms would add more messages if they did not stop there, and the size check
    // would fail.
    for (long long at : {0, 400, 500, 600, 700}) expected.push_back({SB_LINEDOWN, pos += 10, t0 + at});
    // Timers fire on the 50 ms steps of the wait: compare codes, positions and 100 ms spacing.
    ASSERT_EQ(w.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(w.sent[i].code, expected[i].code) << i;
        EXPECT_EQ(w.sent[i].position, expected[i].position) << i;
        // The gap between the first two messages is the longer starting delay, so the even spacing
        // holds only from the third message on. The delay is checked after the loop with room for
        // the 50 ms steps.
        if (i >= 2) {
            EXPECT_EQ(w.sent[i].at - w.sent[i - 1].at, 100) << i;
        }
    }
    EXPECT_GE(w.sent[1].at - w.sent[0].at, 300);
    EXPECT_LE(w.sent[1].at - w.sent[0].at, 450);
}

TEST_F(PaxSkinScroll, APagePressStopsUnderTheThumbAndADragEndsAtMaxLessPage) {
    ScrolledWindow w;
    Prepare(w, false, 20);
    RECT bar{};
    SkinScroll_GetBarRect(w.hwnd, SB_VERT, &bar);
    const int length = bar.bottom - bar.top;
    const POINT page = BarPoint(w.hwnd, length / 2);
    input.Press(page.x, page.y);
    // Two seconds would be ample to page through to the end at 80, so a lower final position shows
    // that the thumb under the pointer stopped the repeat.
    Wait(2000);
    input.Release(page.x, page.y);
    ASSERT_FALSE(w.sent.empty());
    for (const Sent& s : w.sent) EXPECT_EQ(s.code, SB_PAGEDOWN);
    // It stopped once the thumb lay under the pointer, short of the end.
    EXPECT_LT(w.sent.back().position, 80);
    // Each message moves by the page of 20, so between these two bounds only 20, 40 and 60 can
    // occur.
    EXPECT_GT(w.sent.back().position, 0);

    // Back to the top, then drag the thumb far past the second arrow.
    SkinScroll_SetScrollPos(w.hwnd, SB_VERT, 0, TRUE);
    InputScript::Pump();
    w.sent.clear();
    // With the position at 0 the thumb lies directly behind the first arrow, and 22 pixels along
    // the bar hit it. A press on the free track would send page codes instead.
    const POINT thumb = BarPoint(w.hwnd, 17 + 5);
    input.Press(thumb.x, thumb.y);
    input.MoveTo(thumb.x, thumb.y + 40);
    input.MoveTo(thumb.x, thumb.y + 150);
    input.MoveTo(thumb.x, thumb.y + 170);
    // The count is taken while the button is still down, so that a message sent by the release
    // would show as a difference.
    const size_t beforeRelease = w.sent.size();
    input.Release(thumb.x, thumb.y + 170);
    ASSERT_GE(beforeRelease, 1u);
    EXPECT_EQ(w.sent.size(), beforeRelease);  // nothing on release
    EXPECT_EQ(w.sent.back().code, SB_THUMBTRACK);
    // The drag ends at 100 less the page of 20, although the pointer has gone beyond the track.
    EXPECT_EQ(w.sent.back().position, 80);
    EXPECT_EQ(SkinScroll_GetScrollPos(w.hwnd, SB_VERT), 80);

    // A wheel notch with no line step of its own sends a line step.
    w.sent.clear();
    const POINT inside = BarPoint(w.hwnd, length / 2);
    input.MoveTo(inside.x - 60, inside.y);
    // A negative delta turns the wheel down. The position is already 80, so the window's step is
    // clamped to where it was; the message is still sent, and only its code matters here.
    SendMessageW(w.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].code, SB_LINEDOWN);
    // With a line step in the copy's minimum the wheel moves by it.
    SkinScroll_SetNative(w.hwnd, SB_VERT, FALSE);
    // The minimum is 5 and the position 10, so one notch down must ask for 15. It arrives as a
    // thumb position, not as a line code.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 5, 100, 20, 10, 0};
    SkinScroll_SetScrollInfo(w.hwnd, SB_VERT, &si, FALSE);
    w.sent.clear();
    SendMessageW(w.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    ASSERT_EQ(w.sent.size(), 1u);
    EXPECT_EQ(w.sent[0].code, SB_THUMBTRACK);
    EXPECT_EQ(w.sent[0].position, 15);
}

TEST_F(PaxSkinScroll, RightAndMiddleClicksOnABarNeverReachTheWindow) {
    ScrolledWindow w;
    Prepare(w);
    const POINT p = BarPoint(w.hwnd, 60);
    // Every message is sent twice at the same point, changing only the hit code. The client-area
    // round proves that the recorder does hear the message when the skin lets it through.
    for (UINT m : {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP}) {
        w.messages.clear();
        SendMessageW(w.hwnd, m, HTVSCROLL, MAKELPARAM(p.x, p.y));
        EXPECT_FALSE(w.Saw(m)) << m;
        SendMessageW(w.hwnd, m, HTCLIENT, MAKELPARAM(p.x, p.y));
        EXPECT_TRUE(w.Saw(m)) << m;
    }
    // A window that is already skinned refuses a second Init with 0 and keeps its bars, as the hit
    // test after it shows.
    EXPECT_EQ(SkinScroll_Init(w.hwnd, skin.c_str()), 0);
    EXPECT_EQ(SendMessageW(w.hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTVSCROLL);
}

TEST_F(PaxSkinScroll, AutomaticBarsShowWhenThePageFitsTheRange) {
    struct Case {
        UINT page;
        int max;
        bool shown;
    };
    // The bar shows when the page is not 0 and is at most the maximum: 5 of 10 and 10 of 10 show
    // it, 10 of 5 and 0 of 10 do not.
    for (const Case& c : {Case{10, 5, false}, Case{5, 10, true}, Case{0, 10, false}, Case{10, 10, true}}) {
        ScrolledWindow w;
        ASSERT_EQ(SkinScroll_Init(w.hwnd, skin.c_str()), 1);
        ShowWindow(w.hwnd, SW_SHOW);
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, c.max, c.page, 0, 0};
        SkinScroll_SetScrollInfo(w.hwnd, SB_VERT, &si, TRUE);
        RedrawWindow(w.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        InputScript::Pump();
        RECT r{};
        SkinScroll_GetBarRect(w.hwnd, SB_VERT, &r);
        // A hidden bar reports a rectangle without width.
        EXPECT_EQ(r.right > r.left, c.shown) << c.page << "/" << c.max;
        RECT client{};
        GetClientRect(w.hwnd, &client);
        EXPECT_EQ(client.right, c.shown ? 200 - 16 : 200) << c.page << "/" << c.max;
        // Mode 2 hides the bar whatever the page and range say, including in the two cases that
        // have just shown it.
        SkinScroll_SetBarMode(w.hwnd, SB_VERT, 2);
        RedrawWindow(w.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        InputScript::Pump();
        SkinScroll_GetBarRect(w.hwnd, SB_VERT, &r);
        EXPECT_EQ(r.right, r.left);
    }
}

TEST_F(PaxSkinScroll, TheCopyKeepsWhatWasSetAndUnskinnedWindowsUseTheRealState) {
    ScrolledWindow w;
    SCROLLINFO real{sizeof(SCROLLINFO), SIF_ALL, 3, 70, 7, 9, 0};
    // The window is not skinned yet, so this writes its real scroll state. The 9 stored here is
    // looked for again at the very end.
    SkinScroll_SetScrollInfo(w.hwnd, SB_VERT, &real, FALSE);
    int lo = -1, hi = -1;
    EXPECT_TRUE(SkinScroll_GetScrollRange(w.hwnd, SB_VERT, &lo, &hi));
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 70);
    EXPECT_EQ(SkinScroll_GetScrollPos(w.hwnd, SB_VERT), 9);
    // The outputs still hold 3 and 70 from the call above, so the zeros show that a failing call
    // overwrites them.
    EXPECT_FALSE(SkinScroll_GetScrollRange(nullptr, SB_VERT, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_FALSE(SkinScroll_SetBarMode(w.hwnd, SB_VERT, 1));
    ASSERT_EQ(SkinScroll_Init(w.hwnd, skin.c_str()), 1);
    SkinScroll_SetNative(w.hwnd, SB_VERT, FALSE);
    SCROLLINFO set{sizeof(SCROLLINFO), SIF_POS, -4, 123456, 77, 99999, 5};  // the mask says position only
    EXPECT_EQ(SkinScroll_SetScrollInfo(w.hwnd, SB_VERT, &set, FALSE), -1);
    // The mask asks for nothing, yet all fields come back: the copy ignores the mask in reading as
    // well as in writing.
    SCROLLINFO got{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(SkinScroll_GetScrollInfo(w.hwnd, SB_VERT, &got));
    EXPECT_EQ(got.nMin, -4);
    EXPECT_EQ(got.nMax, 123456);
    EXPECT_EQ(got.nPage, 77u);
    EXPECT_EQ(got.nPos, 99999);  // a 32-bit position
    EXPECT_EQ(got.nTrackPos, 5);
    EXPECT_EQ(SkinScroll_GetScrollPos(w.hwnd, SB_VERT), 99999);
    EXPECT_FALSE(SkinScroll_GetScrollInfo(w.hwnd, SB_CTL + 5, &got));
    EXPECT_TRUE(SkinScroll_Uninit(w.hwnd));
    EXPECT_FALSE(SkinScroll_Uninit(w.hwnd));
    // Once the skin is gone the real state answers again. It is still 9, so the 99999 went only
    // into the copy.
    EXPECT_EQ(SkinScroll_GetScrollPos(w.hwnd, SB_VERT), 9);
}

TEST_F(PaxSkinScroll, ThumbsFillingTheTrackAndFullPagesNeverDivideByZero) {
    ScrolledWindow w;
    // The maximum less the page is the span a drag is scaled over, and here it is 100 - 100 = 0.
    Prepare(w, false, 100);  // page = max: the range is 0
    SkinScroll_SetBarMode(w.hwnd, SB_VERT, 1);
    RedrawWindow(w.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    InputScript::Pump();
    const POINT p = BarPoint(w.hwnd, 60);
    input.Press(p.x, p.y);
    input.MoveTo(p.x, p.y + 50);
    input.Release(p.x, p.y + 50);
    // The window clamps line and page steps to 0 by itself, so only a thumb position computed by
    // the skin could bring another value here.
    for (const Sent& s : w.sent) EXPECT_EQ(s.position, 0);
}

TEST_F(PaxSkinScroll, GrabsOfBothBarsPlainWithAHotThumbAndWithAPressedArrow) {
    ScrolledWindow w;
    Prepare(w, true);
    // Windows skinned from one folder share its bitmaps: another window's end leaves this one's bars whole.
    HWND other = CreateWindowExW(0, L"QuilloSkinScrollTest", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
    // This window uses the class registered by the first one.
    ASSERT_EQ(SkinScroll_Init(other, skin.c_str()), 1);
    EXPECT_TRUE(SkinScroll_Uninit(other));
    DestroyWindow(other);
    ExpectMatchesReference(GrabWindow(w.hwnd), "scroll_both_plain");
    const POINT thumb = BarPoint(w.hwnd, 30);
    input.MoveTo(thumb.x, thumb.y);
    ExpectMatchesReference(GrabWindow(w.hwnd), "scroll_both_hot_thumb");
    const POINT arrow = BarPoint(w.hwnd, 4);
    input.Press(arrow.x, arrow.y);
    // The grab is taken with the button held. The position is already 0, so the line up leaves the
    // thumb in place and the picture shows only the pressed arrow.
    ExpectMatchesReference(GrabWindow(w.hwnd), "scroll_both_pressed_arrow");
    input.Release(arrow.x, arrow.y);
}

}  // namespace
}  // namespace quillo::test
