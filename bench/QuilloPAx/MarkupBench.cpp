// The message markup reader on what peers send. Targets in a Release build:
// - ParseHtml of a 2 KiB message (runs, a link, emoticons), items drained: at most 50 us;
// - each hostile shape (1 MiB of unclosed "<Font", 100,000 distinct tags, 50,000 nested "<a<b>>", a
//   10,000-character tag, 100,000 shortcuts of which 400 become images): at most 50 ms, memory linear in the input.
#include <benchmark/benchmark.h>

#include <string>

#include "RichEdit/HtmlString.h"

namespace {

size_t Drain(CHtmlString& html) {
    THtmlItem item;
    size_t count = 0;
    while (html.PopItem(item) == 1) ++count;
    return count;
}

void BM_ParseHtml2KiB(benchmark::State& state) {
    CHARFORMAT2W cf{};
    cf.yHeight = 200;
    wcscpy(cf.szFaceName, L"宋体");
    std::wstring markup;
    for (int i = 0; markup.size() < 2048; ++i) {
        cf.dwEffects = static_cast<DWORD>(i % 3);
        cf.crTextColor = static_cast<COLORREF>(i * 0x102030);
        markup += CHtmlString::RunToHtml(i % 4 == 0 ? L"你好，看看 www.example.com/a?b=1 :) 好吗" : L"plain text & more (st)",
                                         cf);
    }
    CHtmlString html;
    for (auto _ : state) {
        html.ParseHtml(markup);
        benchmark::DoNotOptimize(Drain(html));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * markup.size() * sizeof(wchar_t)));
}
BENCHMARK(BM_ParseHtml2KiB);

std::wstring Repeat(const std::wstring& piece, size_t times) {
    std::wstring out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::wstring Hostile(int shape) {
    switch (shape) {
        case 0: return Repeat(L"<Font", (1 << 20) / 5);
        case 1: {
            std::wstring tags = L"<Font>x";
            for (int i = 0; i < 100000; ++i) tags += L"<t" + std::to_wstring(i) + L">";
            return tags + L"</Font>";
        }
        case 2: return L"<Font>x" + Repeat(L"<a", 50000) + L"<b>" + std::wstring(50000, L'>') + L"</Font>";
        case 3: return L"<Font Face='x' Size='12'" + std::wstring(10000, L'a') + L">t</Font>";
        default: return L"<Font Face='a' Size='99999999999'>" + Repeat(L":)", 100000) + L"</Font>";
    }
}

void BM_ParseHostile(benchmark::State& state) {
    const std::wstring markup = Hostile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CHtmlString html;
        html.ParseHtml(markup);
        std::wstring plain;
        html.GetPlainText(markup, plain);
        benchmark::DoNotOptimize(Drain(html));
    }
}
BENCHMARK(BM_ParseHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
