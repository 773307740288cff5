// A peer's file name of any characters (all planes, separators, dots, control characters) through the rule that
// names a received file: the name left is one path component inside the folder, never empty, "." or "..", without
// control characters, at most kMaxSafeNameBytes bytes of UTF-8, and stays the same when the rule runs again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"
#include "fuzz/QuilloPAx/FuzzInput.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

size_t Utf8Bytes(const std::wstring& text) {
    size_t bytes = 0;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo::fuzz::FuzzInput in(data, size);
    static const wchar_t* const kPieces[] = {L"/", L"\\", L".", L"..", L"\x01", L"\x7F", L"\x85", L" ", L"a"};
    std::wstring name;
    while (in.More()) {
        const uint8_t kind = in.Byte();
        if (kind < 100) name += kPieces[kind % (sizeof kPieces / sizeof *kPieces)];
        else if (kind < 200) name.push_back(in.MixedChar(true));
        else name.append(in.Byte() % 64 + 1, static_cast<wchar_t>(0x4E00 + in.Byte()));
    }
    const std::wstring safe = SafeFileName(name);
    Check(!safe.empty() && safe != L"." && safe != L"..");
    Check(safe.find_first_of(L"/\\") == std::wstring::npos);
    for (wchar_t c : safe) Check(static_cast<uint32_t>(c) >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0));
    Check(Utf8Bytes(safe) <= kMaxSafeNameBytes);
    Check(SafeFileName(safe) == safe);
    return 0;
}
