// _ZqLogonIdentity: the logon identity the host passes to agent initialisation: seven words, the texts as wide
// strings that may be null.
#pragma once

#include <cstdint>

struct _ZqLogonIdentity {
    const wchar_t* sid;
    const wchar_t* mobileNo;
    int32_t idType;  // low 16 bits: 1 sid, 2 mobile
    const wchar_t* uri;
    const wchar_t* internalId;
    const wchar_t* password;  // the host's digest of the password; a secret
    int32_t presence;
};
