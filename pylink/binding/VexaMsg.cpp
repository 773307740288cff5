/*
 * Answers questions about one message by fetching its record anew on each call, then reading a
 * field directly or passing the record to a library function. Most methods fetch through Bound(),
 * which throws on an object that is not valid; GetSenderName and IsRelatedTo use record() and test
 * for null instead. Nothing read is kept between calls, so two getters may see different states of
 * the record.
 */
#include "pylink/binding/VexaMsg.h"

#include "pylink/binding/VexaBuddy.h"
#include "pylink/imps/imps_message.h"

namespace pylink {

// MsgType has a fixed underlying type of int, so a type number without an enumerator survives the
// cast.
MsgType VexaMsg::GetType() const { return static_cast<MsgType>(imps_msg_get_type(Bound())); }
uint32_t VexaMsg::GetFlag() const { return imps_msg_get_flag(Bound()); }
void VexaMsg::SetFlag(uint32_t bits) { imps_msg_set_flag(Bound(), bits); }
Text VexaMsg::GetDisplayColor() const { return Bound()->display_color; }
Text VexaMsg::GetClusterMemberSenderId() const { return imps_msg_get_cluster_member_sender_id(Bound()); }
Text VexaMsg::GetClusterMemberNickname() const { return imps_msg_get_cluster_member_nickname(Bound()); }
Text VexaMsg::GetSenderFid() const { return Bound()->sender_fid; }
Text VexaMsg::GetSenderPvalue() const { return Bound()->sender_pvalue; }
Text VexaMsg::GetSessionId() const { return imps_msg_get_session_id(Bound()); }
Text VexaMsg::GetXoobHead() const { return Bound()->xoob_head; }
Text VexaMsg::GetXoobBody() const { return Bound()->xoob_body; }
Text VexaMsg::GetXoobUrl() const { return Bound()->xoob_url; }
Text VexaMsg::GetXoobName() const { return Bound()->xoob_name; }
Text VexaMsg::GetXoobMime() const { return imps_msg_get_xoob_mime(Bound()); }
int32_t VexaMsg::GetXoobSize() const { return Bound()->xoob_size; }
int VexaMsg::GetSize() const { return imps_msg_get_size(Bound()); }
Text VexaMsg::GetLink() const { return imps_msg_get_link(Bound()); }
void VexaMsg::SetLink(const TextArg& link) { imps_msg_set_link(Bound(), link.c_str()); }

Text VexaMsg::GetLocalLink() const {
    // Bound() has a statement of its own because C++ does not fix the order in which arguments are
    // evaluated; an invalid object thus throws before Agent() is called.
    const imps_msg* msg = Bound();
    return imps_msg_get_local_link(Agent(), msg);
}

Text VexaMsg::GetSenderName() const {
    const imps_msg* msg = record();
    return msg != nullptr ? Text(imps_msg_get_sender_name(Agent(), msg)) : Text();
}

Text VexaMsg::GetSenderUserId() const { return imps_msg_get_sender_user_id(Bound()); }
Text VexaMsg::GetText() const { return imps_msg_get_text(Bound()); }
int VexaMsg::GetOtherReceiverCount() const { return imps_msg_get_receiver_count(Bound()); }

Text VexaMsg::GetOtherReceiverName(int index) const {
    const imps_msg* msg = Bound();
    return imps_msg_get_other_receiver_name(Agent(), msg, index);
}

Text VexaMsg::GetOtherReceiverUserId(int index) const {
    const imps_msg* msg = Bound();
    return imps_msg_get_other_receiver_user_id(Agent(), msg, index);
}

int VexaMsg::GetOtherReceiverResult(int index) const {
    const imps_msg* msg = Bound();
    return imps_msg_get_other_receiver_result(Agent(), msg, index);
}

uint32_t VexaMsg::GetSendTime() const { return imps_msg_get_send_time(Bound()); }
uint32_t VexaMsg::GetReceiveTime() const { return imps_msg_get_receive_time(Bound()); }

bool VexaMsg::IsRelatedTo(const VexaBuddy& buddy) const {
    const imps_msg* msg = record();
    // The handle is followed only after IsValid(), since an unbound buddy may have none. The
    // record is untyped, so this cast relies on a buddy's handle holding an imps_buddy_ref.
    const imps_buddy_ref* ref = static_cast<const imps_buddy_ref*>(buddy.IsValid() ? buddy.handle()->record : nullptr);
    return msg != nullptr && ref != nullptr && imps_msg_is_related_to(Agent(), msg, ref) != 0;
}

int VexaMsg::FindIndex() const {
    const imps_msg* msg = Bound();
    return imps_msg_find_index(Agent(), msg);
}

VexaMsg VexaMsg::Store() const {
    imps_msg* msg = Bound();
    return VexaMsg(Reach(imps_msg_store(Agent(), msg)));
}

Text VexaMsg::GetDisplayStyle() const { return Bound()->display_style; }
bool VexaMsg::IsRouterError() const { return Bound()->router_error != 0; }
Text VexaMsg::GetRouterErrCode() const { return Bound()->router_err_code; }
Text VexaMsg::GetRouterErrDesc() const { return Bound()->router_err_desc; }
ImpsClientType VexaMsg::GetClientType() const { return static_cast<ImpsClientType>(imps_msg_get_client_type(Bound())); }
// The type is narrowed to one byte, so a value of 257 would reach the library as 1.
void VexaMsg::SetClientType(ImpsClientType type) { imps_msg_set_client_type(Bound(), static_cast<uint8_t>(type)); }
Text VexaMsg::GetPreview() const { return Bound()->preview; }
Text VexaMsg::GetSenderNickname() const { return imps_msg_get_sender_nickname(Bound()); }
int VexaMsg::GetBySMS() const { return imps_msg_get_by_sms(Bound()); }

std::string VexaMsg::Repr() const {
    // These getters go through Bound() and throw on an invalid object, so they are passed as a
    // lambda that ReprOf can run or leave alone.
    return ReprOf("Message", [this] {
        return GetSenderUserId().bytes + " type " + std::to_string(GetType()) + " flag " + std::to_string(GetFlag());
    });
}

}  // namespace pylink
