#include "pylink/binding/VexaMemberVcard.h"

#include "pylink/imps/imps_cluster.h"

namespace pylink {

Text VexaMemberVcard::GetNickname() const { return imps_member_vcard_get_nickname(Record()); }
int32_t VexaMemberVcard::GetSex() const { return imps_member_vcard_get_sex(Record()); }
Text VexaMemberVcard::GetDescription() const { return imps_member_vcard_get_description(Record()); }
Text VexaMemberVcard::GetEmail() const { return imps_member_vcard_get_email(Record()); }
Text VexaMemberVcard::GetTeleNumber() const { return imps_member_vcard_get_telephone(Record()); }

std::string VexaMemberVcard::Repr() const {
    return ReprOf("MemberVcard", [this] { return GetNickname().bytes; });
}

}  // namespace pylink
