/*
 * Reads a cluster member's card through the library's accessors, fetching the record anew for each
 * question so that no text is cached here.
 */
#include "pylink/binding/VexaMemberVcard.h"

#include "pylink/imps/imps_cluster.h"

namespace pylink {

Text VexaMemberVcard::GetNickname() const { return imps_member_vcard_get_nickname(record()); }
// The library's number is cast as it stands, with no check that SexType names it.
SexType VexaMemberVcard::GetSex() const { return static_cast<SexType>(imps_member_vcard_get_sex(record())); }
Text VexaMemberVcard::GetDescription() const { return imps_member_vcard_get_description(record()); }
Text VexaMemberVcard::GetEmail() const { return imps_member_vcard_get_email(record()); }
Text VexaMemberVcard::GetTeleNumber() const { return imps_member_vcard_get_telephone(record()); }

std::string VexaMemberVcard::Repr() const {
    return ReprOf("MemberVcard", [this] { return GetNickname().bytes; });
}

}  // namespace pylink
