// GDI drawing speed: one frame of a contact tree (40 rows into a 320 x 800 DIB section, each row a fill, a
// three-slice image bar, three ellipsised Chinese texts and a 16 x 16 icon blended in), and measuring 1,000 strings of
// 20 characters. Targets in a Release build: a frame within 2 ms, the measuring within 1 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>

#include <string>
#include <vector>

#include "windows.h"

namespace {

// Times two GDI workloads on memory DCs: composing a frame of rows and measuring a batch of
// strings. Section supplies 32-bit surfaces whose pixels can be written directly, and Chinese
// supplies repeatable text, so runs draw the same content. Both benchmarks first make sure a Qt
// application exists, then create their DCs, fonts and strings outside the timed loop and reuse
// them in it. Objects selected into a DC are swapped back out before they are deleted.
void EnsureApplication() {
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_gdi";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// The negative height makes the section top-down, so element 0 of bits is the top-left pixel. At
// 32 bits a pixel the rows have no padding, and callers can fill width * height elements in one
// run. The caller deletes the bitmap, after which bits is no longer valid.
HBITMAP Section(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Texts of 10 to 20 Chinese characters.
std::wstring Chinese(int index, int length) {
    std::wstring s;
    // The modulus keeps the code between 0x4E00 and 0x9DFF, inside the CJK ideographs. Index 1 at
    // i = 2 gives 131 + 34 = 165, hence 0x4EA5.
    for (int i = 0; i < length; ++i) s += static_cast<wchar_t>(0x4E00 + (index * 131 + i * 17) % 0x5000);
    return s;
}

void BM_TreeFrame(benchmark::State& state) {
    EnsureApplication();
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP frame = Section(320, 800, &bits);
    HGDIOBJ oldFrame = SelectObject(dc, frame);
    // The image bar: 30 x 16 with a 5-pixel cap at each end.
    void* barBits = nullptr;
    HDC barDc = CreateCompatibleDC(nullptr);
    HBITMAP bar = Section(30, 16, &barBits);
    HGDIOBJ oldBar = SelectObject(barDc, bar);
    // The product wraps at 32 bits and the shift leaves 24, so the OR sets a clean opaque alpha.
    // For i = 1, 0x9E3779B1 becomes pixel 0xFF9E3779.
    for (int i = 0; i < 30 * 16; ++i) static_cast<uint32_t*>(barBits)[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    // The icon: premultiplied, half transparent.
    void* iconBits = nullptr;
    HDC iconDc = CreateCompatibleDC(nullptr);
    HBITMAP icon = Section(16, 16, &iconBits);
    HGDIOBJ oldIcon = SelectObject(iconDc, icon);
    // Alpha is 0x80 and no colour channel exceeds it, as premultiplied pixels require for
    // AC_SRC_ALPHA.
    for (int i = 0; i < 256; ++i) static_cast<uint32_t*>(iconBits)[i] = 0x80402010u;
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // The stretch mode is the benchmark's argument; it matters most for the middle slice, which
    // grows from 20 to 270 pixels.
    SetStretchBltMode(dc, static_cast<int>(state.range(0)));
    std::vector<std::wstring> texts;
    // One text for each of the three columns in 40 rows; the lengths cycle from 10 to 20.
    for (int i = 0; i < 120; ++i) texts.push_back(Chinese(i, 10 + i % 11));
    HBRUSH background = CreateSolidBrush(RGB(240, 244, 250));
    // A constant alpha of 255 leaves the blending to the icon's own per-pixel alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

    for (auto _ : state) {
        for (int row = 0; row < 40; ++row) {
            const int top = row * 20;
            RECT r{0, top, 320, top + 20};
            FillRect(dc, &r, background);
            // The end caps keep their size and only the middle stretches: 5 + 270 + 5 covers x
            // from 20 to 300.
            StretchBlt(dc, 20, top + 2, 5, 16, barDc, 0, 0, 5, 16, SRCCOPY);
            StretchBlt(dc, 25, top + 2, 270, 16, barDc, 5, 0, 20, 16, SRCCOPY);
            StretchBlt(dc, 295, top + 2, 5, 16, barDc, 25, 0, 5, 16, SRCCOPY);
            for (int t = 0; t < 3; ++t) {
                // Columns start at 24, 120 and 216, each 90 wide with a gap of 6. Ten full-width
                // glyphs of 12 pixels would need 120, so even the shortest text is cut.
                RECT text{24 + t * 96, top, 24 + t * 96 + 90, top + 20};
                DrawTextW(dc, texts[static_cast<size_t>(row * 3 + t)].c_str(), -1, &text,
                          DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            }
            AlphaBlend(dc, 2, top + 2, 16, 16, iconDc, 0, 0, 16, 16, blend);
        }
        benchmark::DoNotOptimize(bits);
    }
    DeleteObject(background);
    // A bitmap or font should not be deleted while a DC still holds it, so the old object goes
    // back first. The brush was only passed to FillRect and never selected.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(iconDc, oldIcon);
    DeleteObject(icon);
    DeleteDC(iconDc);
    SelectObject(barDc, oldBar);
    DeleteObject(bar);
    DeleteDC(barDc);
    SelectObject(dc, oldFrame);
    DeleteObject(frame);
    DeleteDC(dc);
}
BENCHMARK(BM_TreeFrame)->Arg(COLORONCOLOR)->Arg(HALFTONE)->Unit(benchmark::kMillisecond);

void BM_MeasureThousandStrings(benchmark::State& state) {
    EnsureApplication();
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<std::wstring> strings;
    for (int i = 0; i < 1000; ++i) {
        std::wstring s = Chinese(i, 14);
        // 14 + 6 makes the 20 characters that the measuring call and the extents array both
        // assume.
        s += L"abc123";
        strings.push_back(s);
    }
    int extents[20];
    for (auto _ : state) {
        for (const std::wstring& s : strings) {
            int fit = 0;
            SIZE size{};
            // Asks how many characters fit in 150 pixels and for their running widths. If the
            // ideographs are 12 pixels wide, 12 of them fit (144) and a 13th does not (156).
            GetTextExtentExPointW(dc, s.c_str(), 20, 150, &fit, extents, &size);
            benchmark::DoNotOptimize(fit);
        }
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}
BENCHMARK(BM_MeasureThousandStrings)->Unit(benchmark::kMillisecond);

}  // namespace
