// Message markup to plain text. Typical chat markup (a font, bold text, an image and 40 CJK characters, about
// 300 bytes): target 30 MB/s or more, so a chat window re-reading 10,000 history messages spends under 100 ms.
// Hostile 64 KiB inputs (deep nesting, 10,000 unclosed tags, 10,000 stray end tags, unterminated quotes, long
// script blocks): each under 20 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "zqlib/biz/tagparser/TagParser.h"
#include "zqlib/sys/util/StringUtil.h"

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

}  // namespace
