// The animated image control's speed and memory, offscreen with the Qt backend:
// - one tick of the chat editor's animation over a rich edit holding 200 animated 24 x 24 emoticons: every object
//   looked up and given its next frame with PlayImageFromBitmapData5, each drawing itself (draw notification, window
//   DC): at most 5 ms (the editor ticks every 150 ms, so under 4% of a core);
// - a 100-frame 320 x 240 GIF: loading at most 20 ms; a frame step (SelectNextFrame) plus drawing it at most 1 ms
//   (and the step alone, to see how the time divides);
//   the memory the loaded image holds reported in frames of 320 x 240 x 4 bytes, with the part that is the file's
//   own bytes (decoded pixels: at most 3 frames).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <ole2.h>
#include <qcom.h>
#include <qwin32ui.h>
#include <richedit.h>
#include <richole.h>
#include <windows.h>

#include "CGifviewCtl.h"
#include "ImageEx.h"
#include "tests/support/GifWriter.h"

namespace {

using gifview::CGifviewCtl;

void EnsureBackend() {
    static bool ready = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_gifview";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        OleInitialize(nullptr);
        static ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        LoadLibraryW(L"RICHED20.DLL");
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"BenchGifviewParent";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)ready;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Two 24 x 24 frames of an emoticon.
std::vector<std::unique_ptr<Gdiplus::Bitmap>> EmoticonFrames() {
    std::vector<std::unique_ptr<Gdiplus::Bitmap>> frames;
    for (int f = 0; f < 2; ++f) {
        auto b = std::make_unique<Gdiplus::Bitmap>(24, 24, PixelFormat32bppARGB);
        Gdiplus::Graphics g(b.get());
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        Gdiplus::SolidBrush face(Gdiplus::Color(255, 255, 200, f ? 0 : 60));
        g.FillEllipse(&face, 1, 1, 22, 22);
        frames.push_back(std::move(b));
    }
    return frames;
}

void BM_EditorTickOf200Emoticons(benchmark::State& state) {
    EnsureBackend();
    HWND parent = CreateWindowExW(0, L"BenchGifviewParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 620, 420, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND edit = CreateWindowExW(0, RICHEDIT_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 600, 400,
                                parent, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    IRichEditOle* ole = nullptr;
    SendMessageW(edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    const auto frames = EmoticonFrames();
    for (int i = 0; i < 200; ++i) {
        auto control = quillo::com::MakeObject<CGifviewCtl>();
        SIZEL extent{MulDiv(2540, 24, 96), MulDiv(2540, 24, 96)};
        control->SetExtent(DVASPECT_CONTENT, &extent);
        REOBJECT info{};
        info.cbStruct = sizeof info;
        info.cp = REO_CP_SELECTION;
        info.clsid = CLSID_GifviewCtl;
        info.poleobj = static_cast<IOleObject*>(control.p);
        info.sizel = extent;
        info.dvaspect = DVASPECT_CONTENT;
        info.dwUser = static_cast<DWORD_PTR>(i);
        ole->InsertObject(&info);
        SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(i % 10 == 9 ? L" \n" : L" "));
    }
    Pump();
    int tick = 0;
    for (auto _ : state) {
        // The editor's animation tick: every object, its control, its next frame.
        const LONG count = ole->GetObjectCount();
        for (LONG i = 0; i < count; ++i) {
            REOBJECT object{};
            object.cbStruct = sizeof object;
            if (FAILED(ole->GetObject(i, &object, REO_GETOBJ_POLEOBJ)) || !object.poleobj) continue;
            IGifviewCtl* control = nullptr;
            if (SUCCEEDED(object.poleobj->QueryInterface(IID_IGifviewCtl, reinterpret_cast<void**>(&control)))) {
                control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(edit),
                                                  reinterpret_cast<LONG_PTR>(frames[(tick + i) % 2].get()));
                control->Release();
            }
            object.poleobj->Release();
        }
        ++tick;
    }
    state.counters["objects"] = ole->GetObjectCount();
    ole->Release();
    DestroyWindow(parent);
    Pump();
}
BENCHMARK(BM_EditorTickOf200Emoticons)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100-frame 320 x 240 GIF with a different pattern in every frame, written once.
const std::wstring& LargeAnimation() {
    static const std::wstring path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("bench-gifview-" + std::to_string(::getpid()) + ".gif");
        std::vector<uint32_t> palette;
        for (int i = 0; i < 256; ++i) palette.push_back(static_cast<uint32_t>(i * 0x010203));
        std::vector<quillo::test::GifFrame> frames;
        for (int f = 0; f < 100; ++f) {
            std::vector<uint8_t> pixels(320 * 240);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) pixels[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>((x + y + f) & 0xFF);
            frames.push_back({pixels, 4});
        }
        quillo::test::SaveFile(file.string(), quillo::test::WriteGif(320, 240, palette, frames));
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("bench-gifview-" + std::to_string(::getpid()) + ".gif"),
                                    ec);
        });
        return file.wstring();
    }();
    return path;
}

// Heap bytes in use (small blocks and mapped large ones).
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_LoadLargeAnimation(benchmark::State& state) {
    EnsureBackend();
    const std::wstring& file = LargeAnimation();
    constexpr double kFrameBytes = 320.0 * 240.0 * 4.0;
    for (auto _ : state) {
        gifview::ImageEx image(file.c_str());
        benchmark::DoNotOptimize(image.FrameCount());
        if (image.FrameCount() != 100) state.SkipWithError("not 100 frames");
    }
    // What a loaded image holds, and after stepping through every frame: the file's bytes and decoded pixels.
    const double before = HeapBytes();
    auto image = std::make_unique<gifview::ImageEx>(file.c_str());
    const double loaded = HeapBytes() - before;
    for (int i = 0; i < 100; ++i) image->SelectNextFrame();
    const double stepped = HeapBytes() - before;
    const double encoded = static_cast<double>(std::filesystem::file_size(std::filesystem::path(file)));
    state.counters["held_frames_after_load"] = loaded / kFrameBytes;
    state.counters["held_frames_after_steps"] = stepped / kFrameBytes;
    state.counters["of_which_file_frames"] = encoded / kFrameBytes;
}
BENCHMARK(BM_LoadLargeAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAndDrawLargeAnimation(benchmark::State& state) {
    EnsureBackend();
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    control->SelectFile(CComBSTR(LargeAnimation()));
    gifview::ImageEx* image = control->CurrentImage();
    if (!image || image->FrameCount() != 100) state.SkipWithError("not 100 frames");
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 320, -240, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    for (auto _ : state) {
        image->SelectNextFrame();
        control->PaintPicOnWnd(dc, 0, 0, 320, 240);
    }
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
}
BENCHMARK(BM_StepAndDrawLargeAnimation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame step alone (decoding the next frame into the picture), for seeing where the time of a step goes.
void BM_StepLargeAnimation(benchmark::State& state) {
    EnsureBackend();
    gifview::ImageEx image(LargeAnimation().c_str());
    if (image.FrameCount() != 100) state.SkipWithError("not 100 frames");
    for (auto _ : state) image.SelectNextFrame();
}
BENCHMARK(BM_StepLargeAnimation)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
