#pragma once
// The system event notification service: the event classes it publishes on and their sink interfaces.

#include "sensevts.h"

inline constexpr GUID SENSGUID_EVENTCLASS_NETWORK = quillo::com::MakeGuid("D5978620-5B9F-11D1-8DD2-00AA004ABD5E");
inline constexpr GUID SENSGUID_EVENTCLASS_LOGON = quillo::com::MakeGuid("D5978630-5B9F-11D1-8DD2-00AA004ABD5E");
inline constexpr GUID SENSGUID_EVENTCLASS_ONNOW = quillo::com::MakeGuid("D5978640-5B9F-11D1-8DD2-00AA004ABD5E");
inline constexpr GUID SENSGUID_EVENTCLASS_LOGON2 = quillo::com::MakeGuid("D5978650-5B9F-11D1-8DD2-00AA004ABD5E");
