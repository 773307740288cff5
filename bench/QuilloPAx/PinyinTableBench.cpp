// Start-up cost of the pinyin table: filling it from the compiled-in readings, and a million lookups of the
// kind that building the syllable vectors of a large contact list does.
#include "QuilloPAx/search/PinyinTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_FillPinyinTable(benchmark::State& state) {
    for (auto _ : state) {
        auto table = std::make_unique<PinyinTable>();
        FillPinyinTable(*table);
        benchmark::DoNotOptimize(table->Size());
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillPinyinTable)->Unit(benchmark::kMillisecond);

void BM_MillionLookups(benchmark::State& state) {
    PinyinTable::Init();
    // Mostly common name characters, with some units that have no reading (letters, kana, gaps).
    std::vector<wchar_t> units;
    for (wchar_t c = 0x4E00; units.size() < 4096; c = static_cast<wchar_t>(c + 7)) {
        units.push_back(c);
        if (units.size() % 8 == 0) {
            units.push_back(static_cast<wchar_t>(L'a' + units.size() % 26));
        }
    }
    for (auto _ : state) {
        std::size_t found = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            found += PinyinTable::LookupChar(units[static_cast<std::size_t>(i) % units.size()]).size();
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MillionLookups)->Unit(benchmark::kMillisecond);

}  // namespace
