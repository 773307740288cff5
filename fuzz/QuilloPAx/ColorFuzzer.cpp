// Reads arbitrary bytes (as UTF-8) as the value of a markup element's Color attribute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QuilloPAx/Main/util/HostText.h"
#include "RichEdit/ColorConvert.h"
#include "RichEdit/ColorNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = Util::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    (void)ColorFromHtml(text);
    DWORD value = 0;
    (void)ParseNumericColor(text, &value);
    return 0;
}
