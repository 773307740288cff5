// Injected mouse moves over a top-level window with 200 children: each move hit-tests the children, sends
// WM_NCHITTEST and WM_SETCURSOR and delivers WM_MOUSEMOVE. The target: 100,000 moves in at most 100 ms.
#include <benchmark/benchmark.h>

#include <qwin32.h>
#include <windows.h>

namespace {

int g_moves = 0;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE) ++g_moves;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void InjectedMouseMoves(benchmark::State& state) {
    WNDCLASSEXW wc = {sizeof wc};
    wc.lpfnWndProc = CountingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"BenchMoves";
    RegisterClassExW(&wc);
    HWND top = CreateWindowExW(0, L"BenchMoves", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 500, nullptr, nullptr,
                               nullptr, nullptr);
    for (int i = 0; i < 200; ++i)
        CreateWindowExW(0, L"BenchMoves", L"", WS_CHILD | WS_VISIBLE, (i % 20) * 40, (i / 20) * 50, 40, 50, top,
                        nullptr, nullptr, nullptr);
    qwin32::InputEvent move;
    MSG msg;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            move.point = POINT{(i * 7) % 800, (i * 13) % 500};
            qwin32::SendInput(move);
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
    }
    state.counters["moves"] = g_moves;
    DestroyWindow(top);
    UnregisterClassW(L"BenchMoves", nullptr);
}
BENCHMARK(InjectedMouseMoves)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
