// One search per keystroke over 2,000 generated contacts: CJK names (some with a local name, some with a Latin
// nickname), 11-digit mobile numbers and 9-digit service numbers. Target: at most 1 ms median per search.
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/search/SearchItems.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

searchtest::SearchItemEngine& Contacts() {
    static searchtest::SearchItemEngine engine;
    static const bool filled = [] {
        PinyinTable::Init();
        const std::wstring surnames = L"张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗";
        const std::wstring given = L"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华三四";
        const wchar_t* latin[] = {L"Tom", L"Alice", L"zhang", L"Bob", L"Kevin", L"Lily"};
        std::mt19937 random(7);
        const auto pick = [&random](const std::wstring& from) {
            return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
        };
        const auto digits = [&random](std::wstring prefix, size_t length) {
            while (prefix.size() < length) {
                prefix.push_back(static_cast<wchar_t>(L'0' + random() % 10));
            }
            return prefix;
        };
        for (int32_t id = 1; id <= 2000; ++id) {
            searchtest::ItemTexts item;
            item.id = id;
            item.nickname = {pick(surnames), pick(given)};
            if (id % 3 == 0) {
                item.nickname.push_back(pick(given));
            }
            if (id % 400 == 1) {
                item.nickname = L"张三";
            }
            if (id % 7 == 0) {
                item.nickname = latin[id % 6];
            }
            if (id % 5 == 0) {
                item.localName = {pick(surnames), pick(given), pick(given)};
            }
            item.mobileNo = digits(L"13", 11);
            item.serviceNo = digits(L"36", 9);
            engine.Add(std::move(item));
        }
        return true;
    }();
    (void)filled;
    return engine;
}

void BM_SearchAll(benchmark::State& state, const wchar_t* key) {
    auto& engine = Contacts();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.SearchAll(key).size());
    }
    state.counters["matches"] = static_cast<double>(engine.ids().size());
}
BENCHMARK_CAPTURE(BM_SearchAll, z, L"z")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zh, L"zh")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zha, L"zha")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zhan, L"zhan")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zhang, L"zhang")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zs, L"zs")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, zhangsan_hanzi, L"张三")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, digits138, L"138")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, ZS, L"ZS")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SearchAll, empty, L"")->Unit(benchmark::kMicrosecond);

}  // namespace
