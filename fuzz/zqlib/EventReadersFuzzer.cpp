// The readers behind the exported records from outside text: game ids, multi-client lists, system-message styles
// and weather dates and temperatures. Every reader must stay within its bounds and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/api/EventReaders.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i < size; ++i) text.push_back(data[i] < 0x80 ? wchar_t(data[i]) : wchar_t(0x4E00 + data[i]));
    int16_t year = 0, month = 0, day = 0;
    zqapi::ReadWeatherDate(text, year, month, day);
    if (year < 0 || month < 0 || month > 12 || day < 0 || day > 31) __builtin_trap();
    int32_t first = 0, second = 0;
    zqapi::ReadTemperatures(text, first, second);
    if (first < -999999999 || first > 999999999 || second < -999999999 || second > 999999999) __builtin_trap();
    zqapi::ReadShortNumber(text);
    zqapi::ReadGameNumber(text);
    if (zqapi::MultiClientFlags(text) > 7) __builtin_trap();
    zqbiz::CSystemMessage notice(L"id", L"content", L"https://example.com/", 0);
    notice.ApplyStyle(text);
    const int32_t width = zqapi::StyleSize(notice.width), height = zqapi::StyleSize(notice.height);
    if (width < 1 || width > 10000 || height < 1 || height > 10000) __builtin_trap();
    return 0;
}
