// Parses arbitrary text (UTF-8, invalid sequences dropped) as a service address, then parses it again in place:
// both parses must agree, and a failed parse must leave no parts behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/entity/OvtUri.h"

namespace {

std::wstring Decode(const uint8_t* data, size_t size) {
    // Bytes below 0x80 as they are, others as one wide character each: every input is a valid text.
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text.push_back(data[i] < 0x80 ? wchar_t(data[i]) : wchar_t(0x4E00 + data[i]));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zqbiz::COvtUri uri(Decode(data, size));
    const bool matched = uri.Parse();
    const zqbiz::COvtUri again(uri.GetText());
    if (again.GetType() != uri.GetType() || again.GetNumber() != uri.GetNumber() ||
        again.GetParameterMap() != uri.GetParameterMap()) {
        __builtin_trap();
    }
    if (!matched && (uri.GetType() != 0 || !uri.GetScheme().empty() || !uri.GetParameterMap().empty())) {
        __builtin_trap();
    }
    if (matched && uri.GetScheme().size() + 1 + uri.GetGroupTag().size() + uri.GetNumber().size() >
                       uri.GetText().size()) {
        __builtin_trap();
    }
    return 0;
}
