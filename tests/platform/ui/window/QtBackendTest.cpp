// The Qt backend, offscreen: input sent as Qt events gives the messages injected input gives, what windows show
// (frames, CJK text, GetDC drawing, layered windows) read back from grabs and the screen DC, hosted Qt widgets, and
// message waits that sleep in Qt's event loop and wake at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <imm.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/BuildFiles.h"
#include "tests/support/InputScript.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtInputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

using Lines = std::vector<std::string>;

// What each window paints (client coordinates), by window.
std::map<HWND, std::function<void(HDC)>> g_paint;

// A paint procedure that fills the client rectangle (0, 0, width, height) red.
std::function<void(HDC)> FillRed(LONG width, LONG height) {
    return [width, height](HDC dc) {
        RECT all{0, 0, width, height};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &all, red);
        DeleteObject(red);
    };
}

LRESULT CALLBACK TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (auto it = g_paint.find(hwnd); it != g_paint.end() && dc) it->second(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (GetPropW(hwnd, L"focus")) SetFocus(hwnd);
        if (GetPropW(hwnd, L"capture")) SetCapture(hwnd);
        break;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) ReleaseCapture();
        break;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* Class(bool doubleClicks = false) {
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TestProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = L"QtPlain";
        bool ok = RegisterClassExW(&wc) != 0;
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = L"QtDouble";
        return ok && RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return doubleClicks ? L"QtDouble" : L"QtPlain";
}

// As PixelProbe reads pixels: 0x00RRGGBB.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; }

class QtBackend : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND h : tops_)
            if (IsWindow(h)) DestroyWindow(h);
        InputScript::Pump();
        g_paint.clear();
        ticks.Advance(1000);  // no double click reaches into the next test
    }

    HWND Top(const std::string& name, DWORD style, RECT r, DWORD exStyle = 0, const wchar_t* text = L"",
             bool doubleClicks = false) {
        HWND h = CreateWindowExW(exStyle, Class(doubleClicks), text, style | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        tops_.push_back(h);
        recorder.Add(h, name);
        return h;
    }
    HWND Child(const std::string& name, HWND parent, RECT r, bool doubleClicks = false) {
        HWND h = CreateWindowExW(0, Class(doubleClicks), L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        recorder.Add(h, name);
        return h;
    }
    // Lets creation finish (activation, first paints) and forgets its messages.
    void Settle(HWND active) {
        SetActiveWindow(active);
        InputScript::Pump();
        recorder.Take();
    }
    static QImage Grab(HWND h) {
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(h, &image));
        return image;
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    MessageRecorder recorder;
    std::vector<HWND> tops_;
};

// ---- input

// The window core's input sequences, run once with injected input and once with Qt events.
template <typename Script>
Lines RunScenario(QtBackend* self, int scenario, Script& input, const std::function<HWND(const std::string&, DWORD, RECT, bool)>& top,
                  const std::function<HWND(const std::string&, HWND, RECT, bool)>& child, MessageRecorder& recorder) {
    // Every run starts with the pointer away from the windows.
    InputScript(QtUiEnvironment::Ticks()).MoveTo(790, 590);
    switch (scenario) {
    case 0: {  // clicks and a double click on a child
        HWND t = top("t", WS_POPUP, RECT{0, 0, 200, 200}, false);
        child("c", t, RECT{10, 10, 110, 110}, true);
        SetActiveWindow(t);
        InputScript::Pump();
        input.MoveTo(50, 50);
        recorder.Take();
        input.DoubleClick(50, 50);
        input.Click(60, 60);
        break;
    }
    case 1: {  // a right click ends in a context menu passed up
        HWND t = top("t", WS_POPUP, RECT{100, 100, 300, 300}, false);
        child("c", t, RECT{10, 10, 110, 110}, false);
        SetActiveWindow(t);
        InputScript::Pump();
        input.MoveTo(150, 150);
        recorder.Take();
        input.Click(150, 150, MK_RBUTTON);
        break;
    }
    case 2: {  // keys with their lParam bits, and committed text
        HWND t = top("t", WS_POPUP, RECT{0, 0, 200, 200}, false);
        HWND c = child("c", t, RECT{10, 10, 110, 110}, false);
        SetActiveWindow(t);
        SetFocus(c);
        InputScript::Pump();
        recorder.Take();
        for (const char* chord : {"a", "Shift+a", "Enter", "Ctrl+V", "Alt+S", "Down", "F4", "7"}) input.Keys(chord);
        input.Commit(L"你好");
        break;
    }
    case 3: {  // the wheel goes under the pointer and up to the parent
        HWND t = top("t", WS_POPUP, RECT{0, 0, 300, 200}, false);
        HWND f = child("f", t, RECT{0, 0, 100, 100}, false);
        child("u", t, RECT{150, 0, 250, 100}, false);
        SetActiveWindow(t);
        SetFocus(f);
        input.MoveTo(200, 50);
        recorder.Take();
        input.Wheel(-1);
        input.Wheel(2);
        break;
    }
    case 4: {  // a click into an inactive window activates it first
        HWND a = top("a", WS_POPUP, RECT{0, 0, 100, 100}, false);
        top("b", WS_POPUP, RECT{200, 0, 300, 100}, false);
        SetActiveWindow(a);
        InputScript::Pump();
        input.MoveTo(250, 50);
        recorder.Take();
        input.Click(250, 50);
        break;
    }
    case 5: {  // a captured drag leaves the window
        HWND t = top("t", WS_POPUP, RECT{0, 0, 200, 200}, false);
        HWND c = child("c", t, RECT{10, 10, 110, 110}, false);
        SetPropW(c, L"capture", reinterpret_cast<HANDLE>(1));
        SetActiveWindow(t);
        input.MoveTo(50, 50);
        recorder.Take();
        input.Press(50, 50);
        input.MoveTo(150, 150);
        input.Release(150, 150);
        break;
    }
    case 6: {  // a caption drag runs the move loop, which takes the moves from the queue or the event loop
        HWND w = top("w", WS_OVERLAPPEDWINDOW, RECT{100, 100, 400, 300}, false);
        SetActiveWindow(w);
        InputScript::Pump();
        input.MoveTo(200, 110);
        recorder.Take();
        // Injected input is queued before the loop runs, Qt's comes while it waits: the loop's messages match.
        recorder.Only({WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_MOVING, WM_WINDOWPOSCHANGING,
                       WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE, WM_CAPTURECHANGED, WM_EXITSIZEMOVE});
        input.Drag(POINT{200, 110}, POINT{240, 130});
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, 140);
        EXPECT_EQ(r.top, 120);
        break;
    }
    default: break;
    }
    (void)self;
    Lines lines = recorder.Take();
    recorder.Only({});
    return lines;
}

TEST_F(QtBackend, QtInputGivesTheMessagesInjectedInputGives) {
    const auto top = [this](const std::string& name, DWORD style, RECT r, bool dbl) { return Top(name, style, r, 0, L"", dbl); };
    const auto child = [this](const std::string& name, HWND parent, RECT r, bool dbl) { return Child(name, parent, r, dbl); };
    recorder.Ignore({WM_PAINT, WM_NCPAINT, WM_ERASEBKGND, WM_TIMER});
    const char* kNames[] = {"double click", "right click", "keys", "wheel", "click activates", "capture", "caption drag"};
    for (int scenario = 0; scenario < 7; ++scenario) {
        InputScript injected(ticks);
        const Lines expected = RunScenario(this, scenario, injected, top, child, recorder);
        for (HWND h : tops_) DestroyWindow(h);
        tops_.clear();
        InputScript::Pump();
        ticks.Advance(1000);
        QtInputScript qt(ticks);
        const Lines got = RunScenario(this, scenario, qt, top, child, recorder);
        for (HWND h : tops_) DestroyWindow(h);
        tops_.clear();
        InputScript::Pump();
        ticks.Advance(1000);
        EXPECT_FALSE(expected.empty()) << kNames[scenario];
        EXPECT_EQ(got, expected) << kNames[scenario];
    }
}

// The desktop moving the focus away from our windows and back is activation, with the window core's own
// messages; moving it between two of our windows deactivates the old one once, without WM_ACTIVATEAPP.
TEST_F(QtBackend, DesktopFocusInAndOutOfATopLevelIsActivation) {
    HWND a = Top("a", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 150});
    HWND b = Top("b", WS_OVERLAPPEDWINDOW, RECT{300, 0, 500, 150});
    HWND edit = Child("e", a, RECT{10, 10, 110, 40});
    recorder.Only({WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS});
    const auto activate = [](QWidget* w) {
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        InputScript::Pump();
    };
    // What the window core sends when its own activation goes and comes back.
    Settle(a);
    activate(qwin32::WindowWidget(a));  // the desktop's focus is there as well
    SetFocus(edit);
    recorder.Take();
    SetActiveWindow(nullptr);
    SetActiveWindow(a);
    InputScript::Pump();
    const Lines core = recorder.Take();
    ASSERT_FALSE(core.empty());
    SetFocus(edit);
    recorder.Take();

    // The same through Qt: another program's window takes the focus, then our window gets it back.
    QWidget other;
    other.setGeometry(600, 300, 100, 100);
    other.show();
    activate(&other);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    activate(qwin32::WindowWidget(a));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(recorder.Take(), core);

    // From one of our windows to another: one deactivation, no WM_ACTIVATEAPP.
    activate(qwin32::WindowWidget(b));
    EXPECT_EQ(GetActiveWindow(), b);
    const Lines moved = recorder.Take();
    EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const std::string& l) { return l.find("WA_INACTIVE") != std::string::npos; }), 1)
        << ::testing::PrintToString(moved);
    EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const std::string& l) { return l.find("WM_ACTIVATEAPP") != std::string::npos; }), 0)
        << ::testing::PrintToString(moved);
}

// ---- what windows show

// A frame with a CJK title over a child that paints CJK text.
struct CaptionWindow {
    HWND top;
    HWND child;
};

CaptionWindow MakeCaptionWindow(QtBackend* self, const std::function<HWND(DWORD, RECT, const wchar_t*)>& makeTop) {
    HWND top = makeTop(WS_OVERLAPPEDWINDOW, RECT{100, 100, 500, 400}, L"Quillo企业版");
    HWND child = CreateWindowExW(0, Class(), L"", WS_CHILD | WS_VISIBLE, 20, 20, 200, 40, top, nullptr, nullptr, nullptr);
    g_paint[child] = [](HDC dc) {
        HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 4, 4, L"聊天记录", 4);
        SelectObject(dc, old);
        DeleteObject(font);
    };
    InvalidateRect(child, nullptr, TRUE);
    SetActiveWindow(top);
    InputScript::Pump();
    (void)self;
    return CaptionWindow{top, child};
}

TEST_F(QtBackend, FrameCaptionAndCjkTextShowInTheGrab) {
    const auto make = [this](DWORD style, RECT r, const wchar_t* text) { return Top("t", style, r, 0, text); };
    const CaptionWindow w = MakeCaptionWindow(this, make);
    RECT wr, cr;
    GetWindowRect(w.top, &wr);
    GetClientRect(w.top, &cr);
    POINT origin{0, 0};
    ClientToScreen(w.top, &origin);
    const QPoint client(origin.x - wr.left, origin.y - wr.top);
    EXPECT_EQ(wr.right - wr.left, 400);
    EXPECT_EQ(client, QPoint(4, 4 + 19)) << "a thick frame of 4 and a caption of 19";

    const PixelProbe probe(Grab(w.top));
    probe.Save("QtBackend.FrameCaptionAndCjkText");
    ASSERT_EQ(probe.Image().size(), QSize(400, 300));
    // The caption band lies between the frame and the client area, in the active caption colour.
    const QRgb caption = Rgb(GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(probe.At(200, 5), caption);
    EXPECT_EQ(probe.At(200, client.y() - 1), caption);
    // The title's ink lies in the band, left of the buttons.
    const QRect title(4, 4, 300, 19);
    const QRect titleInk = PixelProbe(probe.Image().copy(title)).InkBox(caption, 60).translated(title.topLeft());
    EXPECT_GT(titleInk.width(), 60);
    EXPECT_TRUE(title.contains(titleInk)) << "title ink outside the caption band";
    EXPECT_GT(probe.CountOther(title, caption, 60), 80);
    // The client area is the class brush's colour, the child's text black ink inside the child.
    const QRgb window = Rgb(GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(probe.At(client.x() + 300, client.y() + 200), window);
    const QRect childRect(client.x() + 20, client.y() + 20, 200, 40);
    const PixelProbe inChild(probe.Image().copy(childRect));
    const QRect ink = inChild.InkBox(window, 60);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 4);
    EXPECT_LE(ink.right(), 4 + 4 * 16 + 2);
    // Four different glyphs, each with ink: no missing-glyph boxes, which would all look alike.
    std::vector<QImage> cells;
    for (int i = 0; i < 4; ++i) {
        const QImage cell = inChild.Image().copy(4 + 16 * i, 4, 16, 20);
        EXPECT_GT(PixelProbe(cell).CountOther(cell.rect(), window, 60), 10) << i;
        for (const QImage& before : cells) EXPECT_NE(cell, before) << i;
        cells.push_back(cell);
    }
}

TEST_F(QtBackend, WithTheBoxFontTheFrameMatchesItsReferencePicture) {
    qwin32::FontTable table;
    table.fallbackFile = quillo::test::kBoxFontFile;
    table.installedFamilies = false;
    qwin32::SetFontTable(table);
    const auto make = [this](DWORD style, RECT r, const wchar_t* text) { return Top("t", style, r, 0, text); };
    const CaptionWindow w = MakeCaptionWindow(this, make);
    QImage picture = Grab(w.top).convertToFormat(QImage::Format_RGB32);
    qwin32::SetFontTable(qwin32::DefaultFontTable());
    PixelProbe(picture).Save("QtBackend.BoxFontFrame");
    const char* folder = std::getenv("QUILLO_UI_REFERENCE");
    const char* source = std::getenv("QUILLO_SOURCE_DIR");
    ASSERT_TRUE(folder || source);
    const std::filesystem::path dir = folder ? std::filesystem::path(folder)
                                             : std::filesystem::path(source) / "tests/platform/ui/window/reference";
    const std::string reference = (dir / "box-font-frame.png").string();
    if (std::getenv("QUILLO_UPDATE_REFERENCES")) {
        ASSERT_TRUE(picture.save(QString::fromStdString(reference)));
        return;
    }
    QImage expected(QString::fromStdString(reference));
    ASSERT_FALSE(expected.isNull()) << reference << " is missing: run scripts/update-ui-references";
    EXPECT_EQ(picture, expected.convertToFormat(QImage::Format_RGB32)) << "compare with " << reference;
}

// Records the regions a widget is painted in.
struct PaintRegions : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

TEST_F(QtBackend, GetDcDrawingShowsInTheNextGrabWithoutAPaint) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 120, 100}, 0, L"drawn-by-dc");
    HWND child = Child("c", top, RECT{20, 20, 80, 80});
    Settle(top);
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "drawn-by-dc") shown = w;
    ASSERT_NE(shown, nullptr);
    PaintRegions regions;
    shown->installEventFilter(&regions);
    recorder.Only({WM_PAINT, WM_ERASEBKGND, WM_NCPAINT});
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    RECT spot{10, 10, 30, 30};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &spot, red);
    RECT outside{-20, -20, 0, 0};  // clipped: it lies in the parent, outside the child
    FillRect(dc, &outside, red);
    DeleteObject(red);
    ReleaseDC(child, dc);
    const PixelProbe probe(Grab(top));
    probe.SaveIfFailed();
    // The spot lies at 30..49 in the top-level window; the part outside the child is clipped.
    EXPECT_EQ(probe.At(30, 30), Rgb(RGB(255, 0, 0)));
    EXPECT_EQ(probe.At(49, 49), Rgb(RGB(255, 0, 0)));
    EXPECT_EQ(probe.At(50, 50), Rgb(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(probe.At(10, 10), Rgb(GetSysColor(COLOR_WINDOW)));
    EXPECT_TRUE(recorder.Take().empty());
    // On the screen only what the DC could draw in (the child) is copied again.
    for (int i = 0; i < 100 && regions.painted.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    shown->removeEventFilter(&regions);
    EXPECT_TRUE(regions.painted.contains(QRect(30, 30, 20, 20)));
    EXPECT_TRUE(QRegion(20, 20, 60, 60).contains(regions.painted.boundingRect()));
}

// A 32-bit top-down DIB section in a memory DC, filled by rows.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    Dib(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* memory = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint32_t*>(memory);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

TEST_F(QtBackend, LayeredWindowComposesOverTheWindowBelowAndPassesClicksWhereTransparent) {
    HWND below = Top("below", WS_POPUP, RECT{0, 0, 200, 200});
    g_paint[below] = [](HDC dc) {
        RECT all{0, 0, 200, 200};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &all, blue);
        DeleteObject(blue);
    };
    InvalidateRect(below, nullptr, TRUE);
    // A topmost layered pop-up, as notices are: a click through it leaves it on top.
    HWND layered = Top("layered", WS_POPUP, RECT{50, 50, 150, 150}, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    Settle(below);
    {
        // Left half: red at half alpha (premultiplied); right half: fully transparent.
        Dib dib(100, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) dib.bits[y * 100 + x] = x < 50 ? 0x80800000u : 0u;
        POINT at{50, 50}, from{0, 0};
        SIZE size{100, 100};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, dib.dc, &from, 0, &blend, ULW_ALPHA));
    }
    InputScript::Pump();
    recorder.Take();

    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const COLORREF mixed = GetPixel(screen, 60, 60);
    EXPECT_NEAR(GetRValue(mixed), 128, 1);
    EXPECT_EQ(GetGValue(mixed), 0);
    EXPECT_NEAR(GetBValue(mixed), 127, 1);
    EXPECT_EQ(GetPixel(screen, 130, 130), RGB(0, 0, 255)) << "transparent: the window below shows";
    EXPECT_EQ(GetPixel(screen, 20, 20), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(screen, 300, 300), GetSysColor(COLOR_BACKGROUND));
    ReleaseDC(nullptr, screen);

    recorder.Only({WM_LBUTTONDOWN});
    QtInputScript qt(ticks);
    qt.Click(130, 100);
    qt.Click(60, 100);
    EXPECT_EQ(recorder.Take(), (Lines{"below WM_LBUTTONDOWN MK_LBUTTON 130,100", "layered WM_LBUTTONDOWN MK_LBUTTON 10,50"}));
}

TEST_F(QtBackend, HostedLineEditTakesTextFocusAndFollowsItsWindow) {
    HWND top = Top("t", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200});
    HWND host = Child("host", top, RECT{10, 10, 210, 40});
    HWND sibling = Child("sibling", top, RECT{10, 60, 210, 90});
    SetPropW(sibling, L"focus", reinterpret_cast<HANDLE>(1));
    QLineEdit edit;
    ASSERT_TRUE(qwin32::HostWidget(host, &edit));
    Settle(top);
    EXPECT_EQ(edit.parentWidget(), qwin32::WindowWidget(top));
    EXPECT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.geometry(), QRect(4 + 10, 23 + 10, 200, 30));

    SetFocus(host);
    QtInputScript qt(ticks);
    qt.Commit(L"你好");
    EXPECT_EQ(edit.text(), QString::fromStdWString(L"你好"));

    // What the grab shows of the host is the line edit with its text.
    const PixelProbe probe(Grab(top));
    probe.Save("QtBackend.HostedLineEdit");
    EXPECT_GT(probe.CountOther(QRect(14 + 4, 33 + 4, 60, 22), Rgb(GetSysColor(COLOR_WINDOW)), 60), 20);

    recorder.Take();
    recorder.Only({WM_SETFOCUS, WM_KILLFOCUS});
    qt.Click(50, 23 + 75);
    EXPECT_EQ(GetFocus(), sibling);
    const Lines lines = recorder.Take();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("host WM_KILLFOCUS", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("sibling WM_SETFOCUS", 0), 0u) << lines[1];
    EXPECT_FALSE(edit.hasFocus());

    SetWindowPos(host, nullptr, 30, 100, 150, 30, SWP_NOZORDER);
    EXPECT_EQ(edit.geometry(), QRect(4 + 30, 23 + 100, 150, 30));
    ShowWindow(host, SW_HIDE);
    EXPECT_FALSE(edit.isVisible());
    DestroyWindow(top);
    EXPECT_EQ(edit.parentWidget(), nullptr) << "the caller keeps its widget";
}

// Keys go where the window system's focus is, whatever Qt would pick itself, for the second of two hosted edits
// and for a plain child after them: a window opened with the edits hosted while it was shown or while it was
// hidden, the focus moved while another program's window was active and the window activated again, Qt's focus
// chain moving on by itself, and a click into the focused child while Qt's focus was in the first edit.
TEST_F(QtBackend, KeysFollowTheWindowSystemsFocusOnActivationAndClicks) {
    QWidget other;  // another program's window
    other.setGeometry(600, 300, 100, 100);
    other.show();
    const std::vector<std::pair<std::string, bool>> cases = {
        {"opened", false},    {"opened", true},    {"shown late", false}, {"shown late", true}, {"activated", false},
        {"activated", true},  {"tabbed", false},   {"tabbed", true},      {"clicked", true}};
    for (const auto& [how, plainTarget] : cases) {
        SCOPED_TRACE(how + (plainTarget ? " plain" : " hosted"));
        HWND top = Top("t", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200});
        if (how == "shown late") {  // the edits are hosted while the window is hidden
            ShowWindow(top, SW_HIDE);
            InputScript::Pump();
        }
        HWND first = Child("first", top, RECT{10, 10, 210, 40});
        HWND second = Child("second", top, RECT{10, 50, 210, 80});
        HWND plain = Child("plain", top, RECT{10, 90, 210, 120});
        SetPropW(plain, L"focus", reinterpret_cast<HANDLE>(1));
        QLineEdit a, b;
        ASSERT_TRUE(qwin32::HostWidget(first, &a));
        ASSERT_TRUE(qwin32::HostWidget(second, &b));
        if (how == "shown late") ShowWindow(top, SW_SHOW);
        if (how == "activated") {  // the focus moves while another program's window is active
            other.activateWindow();
            InputScript::Pump();
        }
        SetFocus(plainTarget ? plain : second);
        InputScript::Pump();
        QWidget* surface = qwin32::WindowWidget(top);
        ASSERT_NE(surface, nullptr);
        QtInputScript qt(ticks);
        if (how == "activated") {
            surface->activateWindow();
            InputScript::Pump();
        } else if (how == "tabbed") {
            a.setFocus(Qt::TabFocusReason);  // Qt's focus chain moves on by itself
            InputScript::Pump();
        } else if (how == "clicked") {
            a.setFocus(Qt::MouseFocusReason);  // a click into the edit that left the window system's focus
            InputScript::Pump();
            qt.Click(50 + 4, 23 + 105);
        }
        ASSERT_EQ(GetFocus(), plainTarget ? plain : second);
        recorder.Take();
        recorder.Only({WM_CHAR});
        qt.Keys("X");
        EXPECT_EQ(a.text(), QString());
        EXPECT_EQ(b.text(), plainTarget ? QString() : QString("x"));
        EXPECT_EQ(recorder.Take(), plainTarget ? Lines{"plain WM_CHAR 0x78 0x002D0001"} : Lines{});
        DestroyWindow(top);
        InputScript::Pump();
    }
}

// A hosted widget's own input is the user's input: the hooks see it (and may drop it) and GetLastInputInfo counts
// it, but its host window gets no mouse or key messages for it.
TEST_F(QtBackend, HostedWidgetInputReachesHooksAndLastInputWithoutMessages) {
    HWND top = Top("t", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200});
    HWND host = Child("host", top, RECT{10, 10, 210, 40});
    QLineEdit edit;
    ASSERT_TRUE(qwin32::HostWidget(host, &edit));
    Settle(top);
    SetFocus(host);
    InputScript::Pump();
    recorder.Take();
    recorder.Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    std::vector<qwin32::InputEvent> seen;
    qwin32::SetInputObserver([&seen](const qwin32::InputEvent& e) {
        seen.push_back(e);
        return e.kind == qwin32::InputEvent::Kind::Key && e.virtualKey == 'X';  // a hook eats X
    });
    LASTINPUTINFO before{sizeof(LASTINPUTINFO), 0};
    ASSERT_TRUE(GetLastInputInfo(&before));
    ticks.Advance(500);
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QTest::keyClicks(&edit, "ab");
    QTest::keyClick(&edit, Qt::Key_X);
    InputScript::Pump();
    qwin32::SetInputObserver(nullptr);

    EXPECT_EQ(edit.text(), QString("ab"));
    LASTINPUTINFO after{sizeof(LASTINPUTINFO), 0};
    ASSERT_TRUE(GetLastInputInfo(&after));
    EXPECT_EQ(after.dwTime - before.dwTime, 500u);
    std::vector<std::string> got;
    for (const auto& e : seen) {
        if (e.kind == qwin32::InputEvent::Kind::Mouse)
            got.push_back("mouse " + std::to_string(e.buttons) + " " + std::to_string(e.point.x) + "," + std::to_string(e.point.y));
        else if (e.kind == qwin32::InputEvent::Kind::Key)
            got.push_back(std::string("key ") + static_cast<char>(e.virtualKey) + (e.down ? " down" : " up"));
    }
    const QPoint at = edit.mapToGlobal(QPoint(20, 10));
    const std::string point = std::to_string(at.x()) + "," + std::to_string(at.y());
    EXPECT_EQ(got, (Lines{"mouse 1 " + point, "mouse 0 " + point, "key A down", "key A up", "key B down", "key B up",
                          "key X down", "key X up"}));
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
    EXPECT_TRUE(recorder.Take().empty()) << "no messages for the host";
}

TEST_F(QtBackend, ScreensCursorsInputContextAndAttentionComeFromQt) {
    // The screen and its work area are Qt's (offscreen: one screen without a task bar).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height());
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(work.right, available.right() + 1);
    EXPECT_EQ(work.bottom, available.bottom() + 1);

    HWND top = Top("t", WS_POPUP, RECT{0, 0, 100, 100});
    Settle(top);
    QWidget* widget = qwin32::WindowWidget(top);
    ASSERT_NE(widget, nullptr);
    for (const auto& [id, shape] : {std::pair{IDC_CROSS, Qt::CrossCursor}, std::pair{IDC_SIZENWSE, Qt::SizeFDiagCursor},
                                    std::pair{IDC_SIZEWE, Qt::SizeHorCursor}, std::pair{IDC_IBEAM, Qt::IBeamCursor}}) {
        SetCursor(LoadCursorW(nullptr, id));
        EXPECT_EQ(widget->cursor().shape(), shape);
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));

    // A window without an input context turns the input method off while it has the focus.
    SetFocus(top);
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    const HIMC context = ImmAssociateContext(top, nullptr);
    EXPECT_NE(context, nullptr);
    EXPECT_FALSE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(ImmAssociateContext(top, context), nullptr);
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());

    FLASHWINFO flash{sizeof flash, top, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    EXPECT_TRUE(FlashWindowEx(&flash));
    flash.hwnd = nullptr;
    EXPECT_FALSE(FlashWindowEx(&flash));
}

TEST_F(QtBackend, ADetachedBackendLeavesWindowsToolkitFreeAndShowsThemAgainWhenAttached) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 60, 40});
    Settle(top);
    ASSERT_NE(qwin32::WindowWidget(top), nullptr);
    qwin32::DetachUiBackend();
    EXPECT_TRUE(IsWindow(top));
    EXPECT_EQ(qwin32::WindowWidget(top), nullptr);
    QImage image;
    EXPECT_FALSE(qwin32::GrabWindow(top, &image));
    HDC dc = GetDC(top);
    ASSERT_NE(dc, nullptr);
    RECT all{0, 0, 60, 40};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));  // a DC without a surface still takes calls
    ReleaseDC(top, dc);
    SetWindowPos(top, nullptr, 10, 10, 70, 50, SWP_NOZORDER);
    InputScript::Pump();
    qwin32::AttachUiBackend();
    InputScript::Pump();
    QWidget* widget = qwin32::WindowWidget(top);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), QRect(10, 10, 70, 50));
    const PixelProbe probe(Grab(top));
    EXPECT_EQ(probe.CountOther(QRect(0, 0, 70, 50), Rgb(GetSysColor(COLOR_WINDOW))), 0) << "painted again";
}

TEST_F(QtBackend, AWindowRegionMasksTheGrabAndHitTesting) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 200, 200});
    g_paint[top] = FillRed(200, 200);
    Settle(top);
    ASSERT_TRUE(SetWindowRgn(top, CreateRectRgn(0, 0, 100, 100), TRUE));
    InputScript::Pump();
    QImage picture = Grab(top);
    PixelProbe(picture).Save("QtBackend.WindowRegion");
    EXPECT_EQ(picture.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(picture.pixel(150, 150)), 0) << "outside the region nothing shows";
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 150, 150), GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ(GetPixel(screen, 50, 50), RGB(255, 0, 0));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), top);
    EXPECT_NE(WindowFromPoint(POINT{150, 150}), top);
    EXPECT_EQ(qwin32::WindowWidget(top)->mask(), QRegion(0, 0, 100, 100));
}

TEST_F(QtBackend, TheScreenDcPicturesTheScreenWhenItsPixelsAreFirstUsed) {
    // Made and used for measuring before the window shows; its first read sees the window.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(screen, L"联系人", 3, &size));
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    const int saved = SaveDC(screen);
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 100, 100});
    g_paint[top] = FillRed(100, 100);
    Settle(top);
    EXPECT_EQ(GetPixel(screen, 50, 50), RGB(255, 0, 0));
    // The picture, once taken, is the DC's in every saved state; a new screen DC sees the window gone.
    DestroyWindow(top);
    InputScript::Pump();
    ASSERT_TRUE(RestoreDC(screen, saved));
    EXPECT_EQ(GetPixel(screen, 50, 50), RGB(255, 0, 0));
    HDC later = GetDC(nullptr);
    EXPECT_EQ(GetPixel(later, 50, 50), GetSysColor(COLOR_BACKGROUND));
    ReleaseDC(nullptr, later);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// ---- waiting

// How little CPU an idle wait costs and how soon it wakes is measured by the benchmark BM_IdleGetMessageWait.
TEST_F(QtBackend, IdleWaitsEndWithAPostOrAnEventFromAnotherThread) {
    HWND top = Top("t", WS_POPUP, RECT{0, 0, 50, 50});
    Settle(top);
    // A message posted from a worker ends GetMessage's wait.
    const DWORD ui = GetCurrentThreadId();
    std::thread poster([ui] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PostThreadMessageW(ui, WM_APP + 1, 7, 0);
    });
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
    EXPECT_EQ(msg.wParam, 7u);

    // An event set by a worker ends MsgWaitForMultipleObjects, which otherwise waits without end.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetEvent(event);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

}  // namespace
}  // namespace quillo::test
