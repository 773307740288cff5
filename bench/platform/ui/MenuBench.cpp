// A context menu's opening, offscreen: from TrackPopupMenuEx to the popup's first painted frame with 20 owner-drawn
// items (the owner measures them and fills each one), within 10 ms. The owner ends the menu when it first waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <qwin32ui.h>
#include <windows.h>

namespace {

// Times a modal popup menu whose items are drawn by their owner window. TrackPopupMenuEx runs its
// own message loop and calls back into OwnerProc for item sizes, then for drawing, then with an
// idle message that makes the owner close the menu. That last step lets the call return, so one
// call is one complete iteration.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        mis->itemWidth = 160;
        mis->itemHeight = 24;
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush((dis->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_MENU));
        return TRUE;
    }
    // No input arrives during the run, so without this the menu loop would go on waiting and the
    // benchmark would hang.
    case WM_ENTERIDLE: EndMenu(); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void BM_TrackPopupMenuToFirstFrame(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_menus";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    qwin32::AttachUiBackend();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"MenuBenchOwner";
    RegisterClassExW(&wc);
    HWND owner = CreateWindowExW(0, L"MenuBenchOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    // With MF_OWNERDRAW the last argument is the item's data, not a string, so the id can be
    // passed as a pointer value.
    for (UINT id = 1; id <= 20; ++id) AppendMenuW(menu, MF_OWNERDRAW, id, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)));
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu closes without a
    // choice, as it does here.
    for (auto _ : state) benchmark::DoNotOptimize(TrackPopupMenuEx(menu, TPM_RETURNCMD, 100, 50, owner, nullptr));
    DestroyMenu(menu);
    DestroyWindow(owner);
    qwin32::DetachUiBackend();
}
BENCHMARK(BM_TrackPopupMenuToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

