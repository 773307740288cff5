// Message markup to plain text. Typical chat markup (a font, bold text, an image and 40 CJK characters, about
// 300 bytes): target 30 MB/s or more, so a chat window re-reading 10,000 history messages spends under 100 ms.
// Hostile 64 KiB inputs (deep nesting, 10,000 unclosed tags, 10,000 stray end tags, unterminated quotes, long
// script blocks): each under 20 ms. The shapes of BM_HostileShape, at 64 Ki and 4 Mi characters (a whole QLP
// message), against plain text of the same length: each 64 Ki one under 20 ms, each 4 Mi one under 1 s; the
// counter peak_per_input is the most heap the parse and its text held at once, over the input's own size (target 3).
// BM_HostileShapeTree builds the tree as well, for callers that walk the nodes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "zqlib/biz/tagparser/TagParser.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

// The heap the program holds, and the most it held since the last reset; the benchmarks run on one thread.
std::size_t g_live = 0;
std::size_t g_peak = 0;

void* CountedAlloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_live += malloc_usable_size(p);
    if (g_live > g_peak) g_peak = g_live;
    return p;
}

void CountedFree(void* p) {
    if (p == nullptr) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

std::wstring Repeat(const std::wstring& piece, size_t count) {
    std::wstring out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::wstring TypicalMarkup() {
    std::wstring cjk;
    for (int i = 0; i < 40; ++i) cjk += static_cast<wchar_t>(0x4F60 + i * 37);
    return L"<FONT face=\"\u5FAE\u8F6F\u96C5\u9ED1\" size=\"10\" color=\"#000000\"><B>" + cjk.substr(0, 10) +
           L"</B>" + cjk.substr(10) + L" ok &amp; done <IMG src=\"emotion/14.gif\" alt=\"smile\"/></FONT>";
}

void Parse(benchmark::State& state, const std::wstring& markup) {
    for (auto _ : state) {
        std::wstring text = zqtagparser::ParseTagDocument(markup)->GetText();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * zqsys::Utf8Length(markup));
}

void BM_TypicalChatMarkupToText(benchmark::State& state) { Parse(state, TypicalMarkup()); }
BENCHMARK(BM_TypicalChatMarkupToText);

void BM_HostileDeepNesting(benchmark::State& state) {
    Parse(state, Repeat(L"<b>", 64 * 1024 / 7) + L"x" + Repeat(L"</b>", 64 * 1024 / 7));
}
BENCHMARK(BM_HostileDeepNesting)->Unit(benchmark::kMillisecond);

void BM_HostileUnclosedTags(benchmark::State& state) { Parse(state, Repeat(L"<i>x", 10000) + L"</b>"); }
BENCHMARK(BM_HostileUnclosedTags)->Unit(benchmark::kMillisecond);

void BM_HostileStrayEndTags(benchmark::State& state) {
    Parse(state, Repeat(L"<b>", 3000) + Repeat(L"</i>", 10000));
}
BENCHMARK(BM_HostileStrayEndTags)->Unit(benchmark::kMillisecond);

void BM_HostileInterleavedEndTags(benchmark::State& state) {
    Parse(state, Repeat(L"<b>x", 4000) + Repeat(L"<i></b>", 7000));
}
BENCHMARK(BM_HostileInterleavedEndTags)->Unit(benchmark::kMillisecond);

void BM_HostileUnterminatedQuotes(benchmark::State& state) {
    Parse(state, Repeat(L"<a title='x>y ", 2000) + Repeat(L"\"<i a=\"", 3000));
}
BENCHMARK(BM_HostileUnterminatedQuotes)->Unit(benchmark::kMillisecond);

void BM_HostileLongScript(benchmark::State& state) {
    Parse(state, L"<script>" + Repeat(L"if (a<b) { c = d > e; }\r\n", 2600) + L"</script>");
}
BENCHMARK(BM_HostileLongScript)->Unit(benchmark::kMillisecond);

void BM_HostileManyScriptStarts(benchmark::State& state) { Parse(state, Repeat(L"<script x", 8000)); }
BENCHMARK(BM_HostileManyScriptStarts)->Unit(benchmark::kMillisecond);

// Pieces repeated up to about chars characters.
std::wstring Fill(const std::wstring& piece, size_t chars) { return Repeat(piece, chars / piece.size()); }

enum class Shape { Plain, LongScript, UnterminatedScript, UnterminatedStyle, UnclosedTags, UnknownNesting };

std::wstring ShapeMarkup(Shape shape, size_t chars) {
    switch (shape) {
        case Shape::Plain: return Fill(L"plain text, ", chars);
        case Shape::LongScript:
            return L"<script>" + Fill(L"if (a<b) { c = d > e; }\r\n", chars - 17) + L"</script>";
        case Shape::UnterminatedScript: return L"<script>" + Fill(L"<>\r\n", chars - 8);
        case Shape::UnterminatedStyle: return L"<style>" + Fill(L"a>b<\n", chars - 7);
        case Shape::UnclosedTags: return Fill(L"<i>x", chars);
        case Shape::UnknownNesting: {
            // 255 elements outside the kept set around many kept and text nodes.
            std::wstring open, close;
            for (int i = 0; i < 255; ++i) {
                open += L"<x" + std::to_wstring(i) + L">";
                close = L"</x" + std::to_wstring(i) + L">" + close;
            }
            return open + Fill(L"<b>x</b>y", chars - open.size() - close.size()) + close;
        }
    }
    return {};
}

// Runs parse on the shape's markup and reports the most heap it held at once, over the input's size.
template <typename Parse>
void MeasureShape(benchmark::State& state, Shape shape, Parse parse) {
    const std::wstring markup = ShapeMarkup(shape, static_cast<size_t>(state.range(0)));
    std::size_t peak = 0;
    for (auto _ : state) {
        g_peak = g_live;
        const std::size_t before = g_live;
        parse(markup);
        peak = std::max(peak, g_peak - before);
    }
    const auto input = static_cast<double>(markup.size() * sizeof(wchar_t));
    state.counters["peak_per_input"] = static_cast<double>(peak) / input;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(markup.size()));
}

// The text as the conversation layer asks for it.
void BM_HostileShape(benchmark::State& state, Shape shape) {
    MeasureShape(state, shape, [](const std::wstring& markup) {
        std::wstring text = zqtagparser::ParseTagDocument(markup)->GetText();
        benchmark::DoNotOptimize(text.data());
    });
}

// The document's tree and the filtered list, for callers that walk the nodes.
void BM_HostileShapeTree(benchmark::State& state, Shape shape) {
    MeasureShape(state, shape, [](const std::wstring& markup) {
        const auto parser = zqtagparser::ParseTagDocument(markup);
        benchmark::DoNotOptimize(parser->GetNodes().GetCount());
    });
}
BENCHMARK_CAPTURE(BM_HostileShapeTree, plain, Shape::Plain)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShapeTree, unknown_nesting, Shape::UnknownNesting)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, plain, Shape::Plain)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, long_script, Shape::LongScript)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, unterminated_script, Shape::UnterminatedScript)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, unterminated_style, Shape::UnterminatedStyle)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, unclosed_tags, Shape::UnclosedTags)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileShape, unknown_nesting, Shape::UnknownNesting)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
