// MemberVcard: the card of a cluster member (a reference object over an imps_member_vcard).
#pragma once

#include "pylink/binding/PylinkRecordRef.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>

struct imps_member_vcard;

namespace pylink {

class VexaMemberVcard : public RecordRef<imps_member_vcard> {
public:
    using RecordRef::RecordRef;
    Text GetNickname() const;
    int32_t GetSex() const;  // 0 unknown, 1 male, 2 female
    Text GetDescription() const;
    Text GetEmail() const;
    Text GetTeleNumber() const;
    imps_member_vcard* GetVcardPtr() const { return GetRecordPtr(); }
    std::string Repr() const;
};

}  // namespace pylink
