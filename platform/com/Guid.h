// GUID: the 16-byte identifier record (32-bit, 16-bit, 16-bit, 8 bytes) in its Windows layout and names.
#pragma once

#include <stdint.h>
#include <string.h>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
