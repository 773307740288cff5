// Feeds arbitrary bytes to the layout parser as a layout file of a folder that holds nothing (so frames' src
// cannot be read): it either refuses them with a logged line or gives a tree within the limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/quilloui/src/Layout.h"
#include "qquilloui.h"

namespace {

int Count(const quilloui::ControlDesc& c, int depth, int* deepest) {
    *deepest = std::max(*deepest, depth);
    int n = 1 + static_cast<int>(c.items.size() + c.columns.size() + c.sections.size());
    for (const auto& child : c.children) n += Count(child, depth + 1, deepest);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        qquilloui::SetLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto layout = quilloui::ParseLayoutText(text, "/nonexistent/fuzz.xml", L"");
    if (layout) {
        int deepest = 0;
        if (Count(layout->root, 1, &deepest) > 4001 || deepest > 32) std::abort();
    }
    return 0;
}
