// _ZqLogonIdentity: the logon identity the host passes to agent initialisation: seven fields, the texts as wide
// strings that may be null. The public header zqlib/ZqTypes.h declares the same record under the same guard, so
// either may come first.
#pragma once

#include <cstdint>

#ifndef ZQ_LOGON_IDENTITY_DEFINED
#define ZQ_LOGON_IDENTITY_DEFINED
struct _ZqLogonIdentity {
    const wchar_t* sid;
    const wchar_t* mobileNo;
    int16_t idType;  // 1 sid, 2 mobile
    const wchar_t* uri;
    const wchar_t* internalId;
    const wchar_t* password;  // the host's digest of the password; a secret
    int32_t presence;
};
#endif
