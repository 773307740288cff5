/*
 * Makes random UUIDs from the kernel's generator and turns them into text. The text is allocated
 * here with new[], so the caller gives it back through RpcStringFreeW.
 */
#include <rpc.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <new>

RPC_STATUS RPC_ENTRY UuidCreate(UUID* uuid) {
    if (uuid == nullptr) return RPC_S_INVALID_ARG;
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
    // until all 16 are there.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return RPC_S_UUID_NO_ADDRESS;
        }
        got += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    // The bytes are joined high byte first: 12 34 56 78 gives 0x12345678, and the version digit
    // leads the third group of the text.
    uuid->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    uuid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    uuid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) uuid->Data4[i] = bytes[8 + i];
    return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
    if (uuid == nullptr || text == nullptr) return RPC_S_INVALID_ARG;
    // 32 hex digits, 4 hyphens and the terminator.
    auto* out = new (std::nothrow) wchar_t[37];
    if (out == nullptr) return RPC_S_OUT_OF_MEMORY;
    std::swprintf(out, 37, L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1, uuid->Data2, uuid->Data3,
                  uuid->Data4[0], uuid->Data4[1], uuid->Data4[2], uuid->Data4[3], uuid->Data4[4], uuid->Data4[5],
                  uuid->Data4[6], uuid->Data4[7]);
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* text) {
    if (text == nullptr) return RPC_S_INVALID_ARG;
    // A null string is fine, and clearing the pointer makes a second call harmless.
    delete[] *text;
    *text = nullptr;
    return RPC_S_OK;
}
