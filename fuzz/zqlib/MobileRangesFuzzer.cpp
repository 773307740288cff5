// The operator's number ranges from outside input: the first line is the number asked about, the rest the ranges
// text. The test must answer 0 with a result of 0 or 1 and never crash, whatever the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/zqlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring number, ranges;
    size_t i = 0;
    for (; i < size && data[i] != '\n'; ++i) number.push_back(static_cast<wchar_t>(data[i]));
    for (++i; i < size; ++i) ranges.push_back(data[i] < 0x80 ? wchar_t(data[i]) : wchar_t(0x4E00 + data[i]));
    zqbiz::GetGlobalContext().GetGlobalConfiguration().SetMobileNoDist(ranges);
    uint8_t result = 9;
    if (ZqIsKrvnMobileNo(number.c_str(), &result) != 0 || result > 1) __builtin_trap();
    return 0;
}
