// The client's shared UI at the sizes its pages use, offscreen. Targets in a Release build:
// - DrawEmotionText of one line of 200 emoticons between words into a 32-bit DIB: at most 1.5 ms (a tree repaints
//   40 such rows in a 16 ms frame);
// - CutEmotionTextToWidth of 300 characters to 200 pixels: at most 0.2 ms;
// - LoadMenu of a 40-entry file with images to the popup's first painted frame: at most 15 ms;
// - ShowMsgBoxModeless to its first painted frame: at most 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "EmotionDraw.h"
#include "MenuManager.h"
#include "MsgBox.h"
#include "QuilloPAx/Main/util/HostFolders.h"

namespace {

// Each benchmark here calls this first, because a filter can run any one of them alone.
void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_ui", quillo::bench::kTheme);
}

// A memory device context with a 32-bit bitmap and a 12-pixel font selected, for drawing without a
// window. It owns its handles, so keep it as a local and do not copy it.
struct Canvas {
    Canvas(int width, int height) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, with row 0 at the top.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The replaced bitmap is kept because the destructor must select it back: a bitmap cannot
        // be deleted while a device context holds it.
        old = SelectObject(dc, bitmap);
        font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
        SelectObject(dc, font);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteObject(font);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    HFONT font;
};

void BM_DrawEmotionText200(benchmark::State& state) {
    EnsureApplication();
    std::wstring text;
    // The words alternate and every third emoticon is the longer code: "word(jy)", "好友:)",
    // "word:)", "好友(jy)" and so on, giving 67 of "(jy)" and 133 of ":)".
    for (int i = 0; i < 200; ++i) text += (i % 2 ? L"好友" : L"word") + std::wstring(i % 3 ? L":)" : L"(jy)");
    Canvas canvas(8000, 20);
    int right = 0;
    for (auto _ : state) {
        // The rectangle is passed by pointer, so it is made anew for each call to start from the
        // same input.
        RECT rect{0, 0, 8000, 20};
        right = DrawEmotionText(canvas.dc, text, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    state.counters["right"] = right;
}
BENCHMARK(BM_DrawEmotionText200)->Unit(benchmark::kMillisecond);

void BM_CutEmotionTextToWidth300(benchmark::State& state) {
    EnsureApplication();
    std::wstring text;
    // 24 pieces of 8 characters and 6 of 6 make 228, so the resize below adds 72 of "x" to reach
    // 300.
    for (int i = 0; i < 30; ++i) text += i % 5 ? L"联系人名称abc" : L"签名:)写字";
    text.resize(300, L'x');
    Canvas canvas(10, 10);
    int used = 0;
    for (auto _ : state) {
        // Declared inside the loop because it is read back after the call: each cut starts from
        // 200, whatever the last one left in it.
        int width = 200;
        benchmark::DoNotOptimize(CutEmotionTextToWidth(canvas.dc, width, text, true));
        used = width;
    }
    state.counters["used"] = used;
}
// In microseconds, so the 0.2 ms target reads as 200.
BENCHMARK(BM_CutEmotionTextToWidth300)->Unit(benchmark::kMicrosecond);

// The owner ends the menu at its first idle moment, when the popup has painted.
std::chrono::steady_clock::time_point g_painted;
// The benchmark is still inside TrackMenu while the popup is open, so the clock is read and the
// menu ended from here.
LRESULT CALLBACK MenuOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE) {
        g_painted = std::chrono::steady_clock::now();
        EndMenu();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void BM_LoadMenu40ToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    const auto folder = std::filesystem::temp_directory_path() / ("quillo-menu-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string xml = "<menu id=\"TOP\">";
    for (int i = 0; i < 40; ++i) {
        // Entries 9, 19, 29 and 39 become separators, which leaves 36 items with text and an
        // image.
        if (i % 10 == 9) {
            xml += "<Sep id=\"S" + std::to_string(i) + "\"/>";
            continue;
        }
        xml += "<MenuItem id=\"ID_QUILLO_" + std::to_string(i) + "\" text=\"菜单项" + std::to_string(i) +
               "\" image=\"face/CartoonFace/smile_regular.png\"/>";
    }
    xml += "</menu>";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is copied below.
    std::ofstream(folder / "bench.xml") << xml;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MenuOwnerProc;
    wc.lpszClassName = L"QuilloMenuBenchOwner";
    // The library may call this function several times to settle the iteration count. A repeated
    // registration fails because the class exists, and the window is then created from the first
    // one.
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"QuilloMenuBenchOwner", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
    ShowWindow(owner, SW_SHOW);
    CMenuManager& manager = CMenuManager::Instance();
    const std::wstring install = std::wstring(QUILLOPAX_INSTALL_DIR) + L"/";
    // The images are relative to the menu's folder: copy the file beside the install tree's faces.
    std::filesystem::copy_file(folder / "bench.xml", std::filesystem::path(install) / "bench-menu.xml",
                               std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::wstring key = manager.LoadMenu(install, L"bench-menu.xml");
        manager.TrackMenu(key, owner, 100, 100);
        // Measured from before LoadMenu to the time taken in MenuOwnerProc, so closing the popup
        // is not counted.
        state.SetIterationTime(std::chrono::duration<double>(g_painted - start).count());
    }
    // Separators count as entries too, so a fully loaded menu gives 40.
    state.counters["entries"] = GetMenuItemCount(manager.GetMenuAt(0)->m_hMenu);
    DestroyWindow(owner);
    std::filesystem::remove(std::filesystem::path(install) / "bench-menu.xml");
    std::filesystem::remove_all(folder);
}
// Without UseManualTime the reported time would be the whole loop's and not the value given to
// SetIterationTime.
BENCHMARK(BM_LoadMenu40ToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ShowMsgBoxModelessToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    auto& controller = Util::CZqMsgBoxController::Instance();
    for (auto _ : state) {
        HWND box = controller.ShowMsgBoxModeless(nullptr, L"您确定要删除该联系人吗？", L"", false, false, 0x41);
        if (box == nullptr) {
            state.SkipWithError("no box");
            break;
        }
        // Paints the box now instead of waiting for the message loop, so the timed part ends with
        // its first frame.
        UpdateWindow(box);
        state.PauseTiming();
        // Closing the box and emptying the queue are untimed, and keep one iteration's leftover
        // messages out of the next.
        controller.CloseAllMsgBox();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowMsgBoxModelessToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
