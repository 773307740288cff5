// The reader of quillo-oldhistory's records: any bytes, fed whole and in small pieces, end in a refusal or in
// rows within the bounds.
#include <cstddef>
#include <cstdint>

#include "QuilloPAx/oldhistory/OldHistoryFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quillo::oldhistory::OldHistoryFrameParser;
    OldHistoryFrameParser whole;
    whole.Feed(reinterpret_cast<const char*>(data), size);
    OldHistoryFrameParser pieces;
    for (size_t at = 0; at < size; at += 7) {
        pieces.Feed(reinterpret_cast<const char*>(data) + at, size - at < 7 ? size - at : 7);
    }
    if (whole.Failed() != pieces.Failed() || whole.Rows().size() != pieces.Rows().size()) __builtin_trap();
    for (const auto& row : whole.Rows()) {
        if (row.text.size() > quillo::oldhistory::kOldHistoryMaxText) __builtin_trap();
    }
    return 0;
}
