// Searches arbitrary items (names, numbers and group ids of any characters) for an arbitrary key and group:
// the engine's result equals the matching rule applied step by step, in the engine's order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/search/SearchItems.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

namespace {

class Input : public quillo::fuzz::FuzzInput {
public:
    using FuzzInput::FuzzInput;
    std::wstring Text() { return MixedText(8, /*allPlanes=*/true); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PinyinTable::Init();
    Input in(data, size);
    searchtest::SearchItemEngine engine;
    std::vector<searchtest::ItemTexts> items;
    for (int32_t id = 0, count = in.Byte() % 12; id < count; ++id) {
        searchtest::ItemTexts item{id, in.Text(), in.Text(), in.Text(), in.Text(), in.Text(), in.Byte() % 3 - 1};
        items.push_back(item);
        engine.Add(item, in.Byte() % 2 == 0);
    }
    const std::wstring key = in.Text();
    const int32_t group = in.Byte() % 3 - 1;
    engine.SearchInGroup(key, group);
    // The engine orders by id descending.
    std::vector<int32_t> expected;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (searchtest::ReferenceMatches(*it, key, group)) {
            expected.push_back(it->id);
        }
    }
    if (engine.ids().size() != expected.size()) {
        abort();
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (engine.ids()[i].id != expected[i] || engine.matches()[i]->GetId() != expected[i]) {
            abort();
        }
    }
    return 0;
}
