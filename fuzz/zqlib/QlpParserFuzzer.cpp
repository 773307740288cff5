// Feeds arbitrary bytes to the QLP stream parser twice: in one piece, and cut into pieces whose sizes come from
// the input's first byte. Both runs must raise the same events (a message's wire text, or an error), so the
// resumed searches and the state changes at piece boundaries are checked as well as memory safety. Every
// message raised is written back, both as wide text and as UTF-8, and the two must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zqlib/protocol/qlp/QlpStreamParser.h"
#include "zqlib/sys/util/StringUtil.h"

using namespace zqprotocol::qlp;

namespace {

std::vector<std::string> Run(const char* data, size_t size, size_t piece) {
    std::vector<std::string> events;
    CQlpStreamParser parser;
    auto written = [&events](const CQlpMessage& message) {
        (void)message.GetCSeqMethod();
        // The UTF-8 writer must give exactly the wide text's bytes.
        std::string bytes = message.ToUtf8String();
        if (bytes != zqsys::WideToUtf8(message.ToString())) __builtin_trap();
        events.push_back(std::move(bytes));
    };
    parser.OnRequest.connect([&](const std::shared_ptr<CQlpRequest>& r) { written(*r); });
    parser.OnResponse.connect([&](const std::shared_ptr<CQlpResponse>& r) { written(*r); });
    parser.OnParseError.connect([&events] { events.push_back("error"); });
    for (size_t at = 0; at < size; at += piece) parser.Feed(data + at, std::min(piece, size - at));
    // After an error the rest waits for the next call; empty calls read it out.
    size_t seen;
    do {
        seen = events.size();
        parser.Feed(data, 0);
    } while (events.size() != seen);
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 16;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    if (Run(bytes, size - 1, size) != Run(bytes, size - 1, piece)) __builtin_trap();
    return 0;
}
