// MemberVcard: the card of a cluster member (a reference object over an imps_member_vcard).
#pragma once

#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaVcard.h"

#include <cstdint>

struct imps_member_vcard;

namespace pylink {

class VexaMemberVcard : public RefObject<imps_member_vcard> {
public:
    using RefObject::RefObject;
    Text GetNickname() const;
    SexType GetSex() const;
    Text GetDescription() const;
    Text GetEmail() const;
    Text GetTeleNumber() const;
    imps_member_vcard* GetVcardPtr() const { return record(); }
    std::string Repr() const;
};

}  // namespace pylink
