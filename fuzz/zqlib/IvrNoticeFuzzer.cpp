// Scans arbitrary text as a voice-chat invitation's SDP body and reads it as a notice's id and style text: the
// scan keeps at most its limit of addresses, each of which parses, and the notice keeps its id after the marker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"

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
    const std::wstring text = Decode(data, size);
    const auto uris = zqbiz::CIvrManagerImpl::ScanSdpUsers(text, zqbiz::CIvrManagerImpl::kMaxSdpUsers);
    if (uris.size() > zqbiz::CIvrManagerImpl::kMaxSdpUsers) __builtin_trap();
    for (const std::wstring& uri : uris) {
        if (!zqbiz::COvtUri().Assign(uri)) __builtin_trap();
    }
    zqbiz::CSystemMessage message(text, L"content", text, 0);
    message.ApplyStyle(text);
    if (message.GetMessageId().rfind(zqbiz::CSystemMessage::kIdMarker, 0) != 0) __builtin_trap();
    if (message.miniFlag > 1 || message.autoFlag > 1) __builtin_trap();
    return 0;
}
