// The emoticon picker, the editors' clipboard and the portrait cache, offscreen, with the real animated image
// control. Targets in a Release build:
// - the picker from its construction to its first painted frame (dialog, grid of 53 pictures, title): at most
//   30 ms (native pop-ups take 10-20 ms);
// - copying 100 KiB of text with 1,000 emoticons from an input, and pasting it into an empty one (the shortcuts
//   made emoticons again): at most 100 ms each way;
// - 500 contacts' 96 x 96 JPEG portraits through GetContactPortrait on the fake core: at most 300 ms (a list
//   opens in a third of a second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <string>
#include <vector>

#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "Images.h"
#include "PortraitController.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "RichEdit/ZqRichEdit.h"
#include "smile_canvas/SmileCanvas.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

using quillo::bench::Pump;

void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_exchange", 0, quillo::bench::StartComPages);
}

struct Page {
    Page() {
        EnsureApplication();
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 620, 520, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    ~Page() {
        DestroyWindow(parent);
        Pump();
    }
    HWND parent = nullptr;
};

void BM_PickerToFirstFrame(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        CSmileCanvas picker(100, 100, 466, 302);
        picker.Create(page.parent);
        UpdateWindow(picker.m_hWnd);
        UpdateWindow(picker.Grid().m_hWnd);
        state.PauseTiming();
        if (picker.GetEntryCount() != 53) state.SkipWithError("the grid is not filled");
        picker.DestroyWindow();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PickerToFirstFrame)->Unit(benchmark::kMillisecond);

// 100 KiB of UTF-16 text: 51,200 characters of lines of Chinese and ASCII with 1,000 emoticon shortcuts.
std::wstring ClipboardText() {
    std::wstring text;
    const wchar_t* shortcuts[] = {L":)", L":(", L":D", L";)"};
    for (int i = 0; text.size() < 51200 - 60; ++i) {
        text += L"第" + std::to_wstring(i) + L"行 some text, 中文文字 ";
        if (i < 1000) text += shortcuts[i % 4];
        text += i % 8 == 7 ? L"\r" : L" ";
    }
    return text;
}

struct Editors : Page {
    Editors() {
        RECT top{10, 10, 610, 250}, bottom{10, 260, 610, 510};
        source.Create(parent, top, kEditInput);
        target.Create(parent, bottom, kEditInput);
        source.SetTextLimit(200000, false);
        target.SetTextLimit(200000, false);
        source.ReplaceSel(ClipboardText().c_str(), FALSE);
        source.ConvertEmoticonsToEnd(0, false);
        Pump();
    }
    ~Editors() {
        source.DestroyWindow();
        target.DestroyWindow();
    }
    CZqRichEdit source, target;
};

void BM_CopyHundredKiBWithThousandEmoticons(benchmark::State& state) {
    Editors editors;
    if (editors.source.GetImageCount() != 1000) state.SkipWithError("the source has not 1,000 emoticons");
    for (auto _ : state) {
        editors.source.SetSel(0, -1);
        editors.source.SendMessage(WM_COPY, 0, 0);
    }
    OleSetClipboard(nullptr);
}
BENCHMARK(BM_CopyHundredKiBWithThousandEmoticons)->Unit(benchmark::kMillisecond);

void BM_PasteHundredKiBWithThousandEmoticons(benchmark::State& state) {
    Editors editors;
    editors.source.SetSel(0, -1);
    editors.source.SendMessage(WM_COPY, 0, 0);
    for (auto _ : state) {
        editors.target.SendMessage(WM_PASTE, 0, 0);
        state.PauseTiming();
        if (editors.target.GetImageCount() != 1000) state.SkipWithError("the paste has not 1,000 emoticons");
        editors.target.SetWindowText(L"");
        Pump();
        state.ResumeTiming();
    }
    OleSetClipboard(nullptr);
}
BENCHMARK(BM_PasteHundredKiBWithThousandEmoticons)->Unit(benchmark::kMillisecond);

void BM_FiveHundredContactPortraits(benchmark::State& state) {
    EnsureApplication();
    CreateImages();
    {
        quillo::test::FakeCoreLink link;
        quillo::test::FakeZqCore core;
        core.agents.insert(link.agent);
        const QByteArray jpeg = quillo::test::images::Jpeg(96, 96);
        for (int id = 1; id <= 500; ++id) core.contactPortraits[id] = {id, std::vector<uint8_t>(jpeg.begin(), jpeg.end())};
        CPortraitController& cache = CPortraitController::Instance();
        for (auto _ : state) {
            int usable = 0;
            for (int id = 1; id <= 500; ++id) {
                CPortraitInfo info;
                if (cache.GetContactPortrait(id, &info) && info.image->GetWidth() == 96) ++usable;
            }
            if (usable != 500) state.SkipWithError("not every portrait decoded");
            state.PauseTiming();
            core.ClearLines();
            state.ResumeTiming();
        }
    }
    DestroyImages();
}
BENCHMARK(BM_FiveHundredContactPortraits)->Unit(benchmark::kMillisecond);

}  // namespace
