#pragma once
// UUIDs: version 4 (random) UUIDs from the system's random source and their text form.

#include <cstdint>

#include "platform/com/Guid.h"

typedef GUID UUID;
typedef long RPC_STATUS;
typedef wchar_t* RPC_WSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_UUID_NO_ADDRESS 1739L

#define RPC_ENTRY

// A new random UUID (version 4, variant 1); RPC_S_UUID_NO_ADDRESS when no random bytes could be had.
RPC_STATUS RPC_ENTRY UuidCreate(UUID* uuid);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case, allocated; free it with RpcStringFreeW.
RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* uuid, RPC_WSTR* text);
// Frees a text of UuidToStringW and sets the pointer to null.
RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* text);
