/*
 * Exposes a cluster's card, mostly through the library's card getters. Whether a name works on an
 * object that is not valid depends on which pointer it passes: record() for the neutral reads,
 * Bound() for those that need a valid card. The two member counts are read straight from the
 * record's fields.
 */
#include "pylink/binding/VexaClusterVcard.h"

#include "pylink/imps/imps_cluster.h"

#include <cstdint>

namespace pylink {

// The library's getters answer null or 0 for a null card: the neutral reads pass record().
Text VexaClusterVcard::GetOwner() const { return imps_cluster_vcard_get_owner(record()); }
Text VexaClusterVcard::GetId() const { return imps_cluster_vcard_get_id(record()); }
ClusterAuthType VexaClusterVcard::GetAuthType() const {
    // For a null card this is the enum value of 0, as the cast leaves the number unchanged.
    return static_cast<ClusterAuthType>(imps_cluster_vcard_get_auth_type(record()));
}
Text VexaClusterVcard::GetPortraitId() const { return imps_cluster_vcard_get_portrait(Bound()); }
Text VexaClusterVcard::GetBulletin() const { return imps_cluster_vcard_get_bulletin(Bound()); }
Text VexaClusterVcard::GetCreateTime() const { return imps_cluster_vcard_get_create_time(Bound()); }
// Counts of 0 to 65535, kept in 16 bits.
int VexaClusterVcard::GetMembers() const { return static_cast<uint16_t>(Bound()->members); }
// Going through uint16_t keeps large counts positive: the 16 bits 0xC350 read as 50000, where a
// signed reading would give -15536. Bound() is needed because the field is dereferenced here.
int VexaClusterVcard::GetMemberLimit() const { return static_cast<uint16_t>(Bound()->member_limit); }
bool VexaClusterVcard::GetSearchable() const { return imps_cluster_vcard_is_searchable(Bound()) != 0; }
Text VexaClusterVcard::GetCategory() const { return imps_cluster_vcard_get_category(record()); }
Text VexaClusterVcard::GetNickname() const { return imps_cluster_vcard_get_nickname(record()); }
Text VexaClusterVcard::GetDescription() const { return imps_cluster_vcard_get_description(record()); }
Text VexaClusterVcard::GetPortraitUrl() const { return imps_cluster_vcard_get_get_portrait_url(Bound()); }
// A read despite its name: it returns the address text the card holds for setting a portrait and
// changes nothing.
Text VexaClusterVcard::SetPortraitUrl() const { return imps_cluster_vcard_get_set_portrait_url(Bound()); }
int VexaClusterVcard::GetSmsSetting() const { return imps_cluster_vcard_get_sms_setting(Bound()); }
int VexaClusterVcard::GetMsgSetting() const { return imps_cluster_vcard_get_msg_setting(Bound()); }
// Neutral on a card that is not valid, unlike GetDestroyTime below.
Text VexaClusterVcard::GetPValue() const { return imps_cluster_vcard_get_pvalue(record()); }
Text VexaClusterVcard::GetDestroyTime() const { return imps_cluster_vcard_get_destroy_time(Bound()); }

std::string VexaClusterVcard::Repr() const {
    // Uses two neutral reads, so building the text does not itself demand a valid card.
    return ReprOf("ClusterVcard", [this] { return GetId().bytes + " " + GetNickname().bytes; });
}

}  // namespace pylink
