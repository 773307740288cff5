// The Qt backend's speed, offscreen: a 1,000 x 700 top-level window with 200 children fully invalidated, repainted
// (empty WM_PAINT handlers, the class brush's erase) and presented, within 8 ms; a key press from Qt reaching
// WM_CHAR in the window procedure, within 0.2 ms; an idle GetMessage wait that a worker's post ends 5 ms later
// sleeps in Qt's loop and wakes at once: under 0.5 ms of the waiting thread's CPU and under 7 ms in all per wait;
// a text measured through a screen DC (GetDC(NULL), a font, GetTextExtentPoint32W, ReleaseDC) while that window
// shows, within 0.1 ms, since only a use of its pixels pictures the screen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <qwin32ui.h>
#include <windows.h>

namespace {

int g_chars = 0;

LRESULT CALLBACK BenchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CHAR: ++g_chars; return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void EnsureBackend() {
    static bool attached = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_ui_window";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = BenchProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = L"BenchWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)attached;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void BM_RepaintTwoHundredChildren(benchmark::State& state) {
    EnsureBackend();
    HWND top = CreateWindowExW(0, L"BenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr,
                               nullptr, nullptr);
    for (int i = 0; i < 200; ++i)
        CreateWindowExW(0, L"BenchWindow", L"", WS_CHILD | WS_VISIBLE, (i % 20) * 50, (i / 20) * 70, 48, 68, top,
                        nullptr, nullptr, nullptr);
    Pump();
    QWidget* widget = qwin32::WindowWidget(top);
    for (auto _ : state) {
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        widget->repaint();  // presents the surface now
    }
    DestroyWindow(top);
    Pump();
}
BENCHMARK(BM_RepaintTwoHundredChildren)->Unit(benchmark::kMillisecond);

void BM_ScreenDcMeasuresText(benchmark::State& state) {
    EnsureBackend();
    HWND top = CreateWindowExW(0, L"BenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr,
                               nullptr, nullptr);
    Pump();
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Microsoft YaHei");
    for (auto _ : state) {
        HDC screen = GetDC(nullptr);
        HGDIOBJ old = SelectObject(screen, font);
        SIZE size{};
        GetTextExtentPoint32W(screen, L"张三丰 [在线]", 9, &size);
        benchmark::DoNotOptimize(size);
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
    DeleteObject(font);
    DestroyWindow(top);
    Pump();
}
BENCHMARK(BM_ScreenDcMeasuresText)->Unit(benchmark::kMicrosecond);

void BM_QtKeyToWmChar(benchmark::State& state) {
    EnsureBackend();
    HWND top = CreateWindowExW(0, L"BenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    SetActiveWindow(top);
    SetFocus(top);
    Pump();
    QWidget* widget = qwin32::WindowWidget(top);
    for (auto _ : state) {
        const int before = g_chars;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(widget, &press);
        Pump();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString());
        state.PauseTiming();
        QApplication::sendEvent(widget, &release);
        Pump();
        if (g_chars != before + 1) state.SkipWithError("the key press made no WM_CHAR");
        state.ResumeTiming();
    }
    DestroyWindow(top);
    Pump();
}
BENCHMARK(BM_QtKeyToWmChar)->Unit(benchmark::kMicrosecond);

// Real time is the whole wait (5 ms and the wake-up); CPU time is the waiting thread's, which a polling or spinning
// wait would drive towards the real time.
void BM_IdleGetMessageWait(benchmark::State& state) {
    EnsureBackend();
    HWND top = CreateWindowExW(0, L"BenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
    Pump();
    const DWORD ui = GetCurrentThreadId();
    for (auto _ : state) {
        std::thread poster([ui] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            PostThreadMessageW(ui, WM_APP + 1, 7, 0);
        });
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_APP + 1) DispatchMessageW(&msg);
        poster.join();
    }
    DestroyWindow(top);
    Pump();
}
BENCHMARK(BM_IdleGetMessageWait)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
