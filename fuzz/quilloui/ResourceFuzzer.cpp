// Feeds arbitrary bytes to the theme resource parser and reads a few values back: refused text leaves the values
// as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/quilloui/src/Resources.h"
#include "qquilloui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        qquilloui::SetLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    quilloui::Resources resources;
    const bool loaded = resources.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml");
    bool notFound = true;
    resources.get_value(notFound, L"person", L"a", L"color");
    if (!loaded && !notFound) std::abort();
    COLORREF colour;
    resources.Colour(L"a", &colour);
    return 0;
}
