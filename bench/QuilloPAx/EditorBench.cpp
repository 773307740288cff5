// The chat editors at the sizes of a long conversation, offscreen, with the real animated image control. Targets in a
// Release build:
// - a message (two runs, two emoticons, a link every tenth) appended to a visible output and the queue pumped, over
//   10,000 messages: at most 0.6 ms each on average (6 s in all), the last 1,000 at most 1.5 times the first
//   (compare the 1,000 and 10,000 runs; the thread's processor time per thousand beside the elapsed time);
// - a page down through that output: at most 16 ms;
// - an animation tick with 20 emoticons in view among 10,000: at most 0.3 ms;
// - a step of a 100-frame 120 x 120 GIF at 40 ms, with its repaint: at most 0.5 ms;
// - GetHtmlText of an input of 400 characters in runs and emoticons: at most 20 ms;
// - clearing an output of 10,000 emoticons: at most 200 ms;
// - a file-transfer card's progress update with its repaint in the output: at most 1 ms (ten transfers at 10 Hz
//   stay under 1% of a core).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "RichEdit/FileShareImage.h"
#include "RichEdit/HtmlString.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/GifWriter.h"

namespace {

using quillo::bench::Pump;

void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_editor", 0, quillo::bench::StartComServer);
}

// A clock the animation benchmarks move on, so that every tick finds its pictures due. It starts where the real
// clock is, which planned the pictures' first steps while they were inserted.
struct ManualTicks {
    ManualTicks() : now(::GetTickCount64()) { qwin32::SetTickSource([this] { return now; }); }
    ~ManualTicks() { qwin32::SetTickSource(nullptr); }
    ULONGLONG now;
};

struct Page {
    explicit Page(int kind, int width = 400, int height = 300) {
        EnsureApplication();
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, width + 20, height + 20, nullptr,
                                 nullptr, nullptr, nullptr);
        RECT rect{10, 10, 10 + width, 10 + height};
        editor.Create(parent, rect, kind);
        Pump();
    }
    ~Page() {
        editor.DestroyWindow();
        DestroyWindow(parent);
        Pump();
    }
    HWND parent = nullptr;
    CZqRichEdit editor;
};

std::wstring Message(int i) {
    CHARFORMAT2W cf{};
    wcscpy(cf.szFaceName, L"宋体");
    cf.yHeight = 10;
    cf.crTextColor = RGB(200, 0, 0);
    cf.dwEffects = CFE_BOLD;
    std::wstring body = CHtmlString::RunToHtml(L"你好，第" + std::to_wstring(i) + L"条消息 :)", cf);
    cf.dwEffects = 0;
    cf.crTextColor = 0;
    body += CHtmlString::RunToHtml(i % 10 == 0 ? L"看看 www.example.com/a 再说 :(" : L"普通的文字 :(", cf);
    return body;
}

// The thread's processor time in milliseconds: the growth of the work per message, which a busy machine's waits
// would hide in the elapsed time.
double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's resident memory in MiB.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_AppendMessages(benchmark::State& state) {
    const CHARFORMAT2W none{};
    const int count = static_cast<int>(state.range(0));
    double firstThousand = 0, lastThousand = 0, firstThousandCpu = 0, lastThousandCpu = 0, growth = 0;
    for (auto _ : state) {
        const double before = ResidentMiB();
        Page page(kEditOutput);
        auto since = std::chrono::steady_clock::now();
        double cpuSince = ThreadCpuMs();
        for (int i = 0; i < count; ++i) {
            page.editor.AppendMessage(0, Message(i), L"张三", false, false, none, L"09:05");
            Pump();
            if ((i + 1) % 1000 == 0) {
                const auto now = std::chrono::steady_clock::now();
                const double ms = std::chrono::duration<double, std::milli>(now - since).count();
                const double cpuNow = ThreadCpuMs();
                if (i + 1 == 1000) firstThousand = ms, firstThousandCpu = cpuNow - cpuSince;
                lastThousand = ms;
                lastThousandCpu = cpuNow - cpuSince;
                since = now;
                cpuSince = cpuNow;
            }
        }
        growth = ResidentMiB() - before;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The growth asked for: the last thousand messages at most 1.5 times the first, under 200 MB more in all.
    state.counters["first_1000_ms"] = firstThousand;
    state.counters["last_1000_ms"] = lastThousand;
    state.counters["first_1000_cpu_ms"] = firstThousandCpu;
    state.counters["last_1000_cpu_ms"] = lastThousandCpu;
    state.counters["resident_growth_mib"] = growth;
}
BENCHMARK(BM_AppendMessages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PageDown(benchmark::State& state) {
    const CHARFORMAT2W none{};
    Page page(kEditOutput);
    for (int i = 0; i < 2000; ++i) page.editor.AppendMessage(0, Message(i), L"张三", false, false, none, L"09:05");
    page.editor.SendMessage(WM_VSCROLL, SB_TOP, 0);
    Pump();
    for (auto _ : state) {
        page.editor.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
        UpdateWindow(page.editor);
        Pump();
    }
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

void BM_AnimationTick(benchmark::State& state) {
    Page page(kEditOutput, 600, 60);
    for (int i = 0; i < 10000; ++i) {
        page.editor.InsertEmoticon(-1, L"smile_regular", L":)", false, false);
        if (i % 20 == 19) {
            page.editor.SetSel(-1, -1);
            page.editor.ReplaceSel(L"\n", FALSE);
        }
    }
    // The editor shows its first line of 20 emoticons only: as high as that line.
    const POINT first = page.editor.PosFromChar(0);
    const POINT second = page.editor.PosFromChar(static_cast<LONG>(page.editor.SendMessage(EM_LINEINDEX, 1, 0)));
    page.editor.SetWindowPos(nullptr, 0, 0, 600, second.y - first.y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    page.editor.SendMessage(WM_VSCROLL, SB_TOP, 0);
    Pump();
    RECT client{};
    page.editor.GetClientRect(&client);
    POINTL corner{client.right - 1, client.bottom - 1};
    const LONG last = static_cast<LONG>(page.editor.SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&corner)));
    ManualTicks ticks;
    for (auto _ : state) {
        ticks.now += 1000;  // every picture in view is due
        page.editor.AnimateObjects();
    }
    state.counters["last_char_in_view"] = static_cast<double>(last);
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMicrosecond);

void BM_LargeGifStep(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "bench_editor_large.gif").string();
    std::vector<uint32_t> colours;
    std::vector<int> delays;
    for (int i = 0; i < 100; ++i) {
        colours.push_back(0x010203u * static_cast<uint32_t>(i + 1));
        delays.push_back(4);
    }
    quillo::test::SaveFile(path, quillo::test::SolidFramesGif(120, 120, colours, delays));
    Page page(kEditOutput);
    auto picture = std::make_unique<CImageMgr>();
    picture->Load(std::filesystem::path(path).wstring());
    page.editor.InsertKeyedImage(-1, std::move(picture), L"", false, false);
    Pump();
    ManualTicks ticks;
    for (auto _ : state) {
        ticks.now += 40;
        page.editor.AnimateObjects();
        UpdateWindow(page.editor);
    }
}
BENCHMARK(BM_LargeGifStep)->Unit(benchmark::kMicrosecond);

void BM_GetHtmlText400(benchmark::State& state) {
    Page page(kEditInput);
    CHARFORMAT2W cf{};
    cf.cbSize = 116;
    cf.dwMask = CFM_COLOR | CFM_BOLD;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 40; ++i) {
            page.editor.SetSel(-1, -1);
            cf.crTextColor = static_cast<COLORREF>(i * 0x101010);
            cf.dwEffects = i % 2 ? CFE_BOLD : 0;
            page.editor.SetSelectionCharFormat(cf);
            page.editor.ReplaceSel(L"九个字的一段话呀", FALSE);
            page.editor.InsertEmoticon(-1, L"smile_regular", L":)", false, false);
        }
        std::wstring out;
        state.ResumeTiming();
        page.editor.GetHtmlText(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetHtmlText400)->Unit(benchmark::kMillisecond);

void BM_ClearTenThousandEmoticons(benchmark::State& state) {
    Page page(kEditOutput);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 10000; ++i) page.editor.InsertEmoticon(-1, L"smile_regular", L":)", false, false);
        state.ResumeTiming();
        page.editor.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    }
}
BENCHMARK(BM_ClearTenThousandEmoticons)->Unit(benchmark::kMillisecond)->Iterations(1);

// A received file's entry with its card; each step moves the progress on and paints the output.
void BM_FileCardProgress(benchmark::State& state) {
    struct Idle : IFileTransferItem {
        bool IsSending() const override { return false; }
        bool IsActive() const override { return true; }
        void Receive() override {}
        void SaveAs() override {}
        void CancelTransfer() override {}
        void OpenReceivedFile() override {}
        void OpenFileFolder() override {}
    };
    Page page(kEditOutput);
    auto card = std::make_unique<CFileShareImage>();
    TFileDescription description;
    description.path = L"quarterly report 2026.zip";
    description.size = 700ull << 20;
    card->Create(description);
    CFileShareImage* shown = card.get();
    auto item = std::make_shared<Idle>();
    page.editor.AppendSendFileItem(std::move(card), item, true, L"张三");
    Pump();
    unsigned long long done = 0;
    for (auto _ : state) {
        done = (done + (3ull << 20)) % description.size;
        shown->UpdateProgress(3ull << 20, done, description.size);
        UpdateWindow(page.editor);
    }
}
BENCHMARK(BM_FileCardProgress)->Unit(benchmark::kMicrosecond);

}  // namespace
