// Feeds arbitrary bytes to the add-ins' reading of what a movie sends: a FlashCall request (its name and strings)
// and a CallFunction answer, as UTF-8 turned into the BSTR the player hands over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FlashEvent.h"

namespace {

class Reader : public DeferredDelete, public FlashEvent {
public:
    Reader() : FlashEvent(this) {}
    IShockwaveFlash* GetControl() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length > 0 ? length : 0));
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    Reader reader;
    size_t strings = 0;
    reader.flashCallHandler = [&](const std::string&, const std::vector<std::string>& arguments) {
        strings = arguments.size();
    };
    reader.OnFlashCall(bstr);
    if (strings > 64) __builtin_trap();
    reader.ParseReturnValue(bstr);
    SysFreeString(bstr);
    return 0;
}
