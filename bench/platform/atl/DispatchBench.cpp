// SendMessage to a CWindowImpl with a 20-entry message map under one raw subclass: each call goes through the raw
// procedure, the bound procedure and the whole map to the last entry. The target: 100,000 calls in at most 50 ms.
#include <benchmark/benchmark.h>

#include <atlwin.h>

namespace {

// The procedure RawSubclass passes on to. It is a global because a window procedure has no
// parameter to carry it, so only one window can be subclassed at a time.
WNDPROC g_previous = nullptr;

// CallWindowProcW is needed because the value SetWindowLongPtrW returned may be a handle rather
// than a plain address.
LRESULT CALLBACK RawSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(g_previous, hwnd, message, wParam, lParam);
}

class Mapped : public CWindowImpl<Mapped, CWindow, CNullTraits> {
public:
    // The entries are tested in order, so WM_USER + 20 fails 19 tests (10 messages, 5 commands, 4
    // notifications) before it matches.
    BEGIN_MSG_MAP(Mapped)
        MESSAGE_HANDLER(WM_USER + 1, On)
        MESSAGE_HANDLER(WM_USER + 2, On)
        MESSAGE_HANDLER(WM_USER + 3, On)
        MESSAGE_HANDLER(WM_USER + 4, On)
        MESSAGE_HANDLER(WM_USER + 5, On)
        MESSAGE_HANDLER(WM_USER + 6, On)
        MESSAGE_HANDLER(WM_USER + 7, On)
        MESSAGE_HANDLER(WM_USER + 8, On)
        MESSAGE_HANDLER(WM_USER + 9, On)
        MESSAGE_HANDLER(WM_USER + 10, On)
        COMMAND_ID_HANDLER(11, OnCommand)
        COMMAND_ID_HANDLER(12, OnCommand)
        COMMAND_ID_HANDLER(13, OnCommand)
        COMMAND_ID_HANDLER(14, OnCommand)
        COMMAND_ID_HANDLER(15, OnCommand)
        NOTIFY_CODE_HANDLER(16, OnNotify)
        NOTIFY_CODE_HANDLER(17, OnNotify)
        NOTIFY_CODE_HANDLER(18, OnNotify)
        NOTIFY_CODE_HANDLER(19, OnNotify)
        MESSAGE_HANDLER(WM_USER + 20, On)
    END_MSG_MAP()
    LRESULT On(UINT, WPARAM wParam, LPARAM, BOOL&) { return static_cast<LRESULT>(wParam); }
    LRESULT OnCommand(WORD, WORD, HWND, BOOL&) { return 0; }
    LRESULT OnNotify(int, LPNMHDR, BOOL&) { return 0; }
};

void SendToMappedWindow(benchmark::State& state) {
    Mapped window;
    HWND hwnd = window.Create(HWND_MESSAGE);
    // Only after Create is the bound procedure in place to be saved here.
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RawSubclass)));
    LRESULT sum = 0;
    for (auto _ : state) {
        // Each send returns its wParam, 1, so the sum grows by 100,000 per iteration.
        for (int i = 0; i < 100000; ++i) sum += SendMessageW(hwnd, WM_USER + 20, 1, 0);
    }
    benchmark::DoNotOptimize(sum);
    // Undone before DestroyWindow, so the destroy messages go straight to the bound procedure.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    window.DestroyWindow();
}
BENCHMARK(SendToMappedWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
