// One search per keystroke over 2,000 generated items ordered by id: the matching alone. Target: at most
// 1 ms median per search.
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/GeneratedContacts.h"

#include <benchmark/benchmark.h>

namespace {

searchtest::SearchItemEngine& Contacts() {
    static searchtest::SearchItemEngine engine;
    static const bool filled = [] {
        PinyinTable::Init();
        for (searchtest::ItemTexts& item : GeneratedContacts()) {
            item.groupId = -1;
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
QUILLO_SEARCH_KEYS(BM_SearchAll);

}  // namespace
