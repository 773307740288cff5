// Scripted group and member records of the fake core for the groups UI's tests. Header-only.
#pragma once

#include "tests/support/fakezq/FakeZqCore.h"

#include <cstdint>
#include <string>

namespace quillo::test {

inline FakeZqCore::PGroupRecord GroupRecord(int32_t handle, uint32_t number, const std::wstring& name,
                                            uint8_t identity) {
    FakeZqCore::PGroupRecord r;
    r.groupHandle = handle;
    r.number = number;
    r.name = name;
    r.uri = L"sip:PG" + std::to_wstring(number) + L"@q";
    r.identity = identity;
    return r;
}

// A member whose number is 360000 + its handle.
inline FakeZqCore::PGroupMemberRecord MemberRecord(int32_t group, int32_t handle, const std::wstring& nickname,
                                                   uint8_t identity, bool online) {
    FakeZqCore::PGroupMemberRecord r;
    r.groupHandle = group;
    r.memberHandle = handle;
    r.nickname = nickname;
    r.sid = std::to_wstring(360000 + handle);
    r.uri = L"sip:" + r.sid + L"@q";
    r.identity = identity;
    r.stateFlag = online ? 1 : 0;
    return r;
}

}  // namespace quillo::test
