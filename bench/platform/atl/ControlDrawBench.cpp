// OleDraw of the test control (a filled rectangle) into a 100 x 100 32-bit DIB, 1,000 calls per iteration, against
// the same 1,000 OnDraw calls made directly: the difference is what the control base adds (the view object's Draw,
// the draw information, the saved DC state). The target: at most 2 us per call beyond OnDraw.
#include <benchmark/benchmark.h>

#include <atlctl.h>
#include <ole2.h>

#include "tests/support/TestControl.h"

namespace {

struct Canvas {
    Canvas() {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 100, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

const RECT kBounds{0, 0, 100, 100};

void OleDrawOfTheTestControl(benchmark::State& state) {
    auto control = quillo::com::MakeObject<quillo::test::TestControl>();
    Canvas canvas;
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) OleDraw(control->GetUnknown(), DVASPECT_CONTENT, canvas.dc, &kBounds);
    benchmark::DoNotOptimize(control->draws);
}
BENCHMARK(OleDrawOfTheTestControl)->Unit(benchmark::kMicrosecond);

void OnDrawAlone(benchmark::State& state) {
    auto control = quillo::com::MakeObject<quillo::test::TestControl>();
    Canvas canvas;
    const RECTL bounds{0, 0, 100, 100};
    ATL_DRAWINFO di{};
    di.cbSize = sizeof di;
    di.dwDrawAspect = DVASPECT_CONTENT;
    di.lindex = -1;
    di.hdcDraw = canvas.dc;
    di.prcBounds = &bounds;
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) control->OnDraw(di);
    benchmark::DoNotOptimize(control->draws);
}
BENCHMARK(OnDrawAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
