// Dates from HTTP headers, cookies and service answers: any text must parse or be refused cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/sys/util/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i < size; ++i) text += static_cast<wchar_t>(data[i]);
    zqsys::TimeValue t;
    if (zqsys::ParseDateTime(text, t)) {
        zqsys::ToUtcFields(t);
        zqsys::GetLocalTime(t);
    }
    return 0;
}
