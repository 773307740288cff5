// Agent: the signed-in user's own side: presence, cards, password, permissions, links, display settings, mail
// and the parameter files.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_ent_pmt.h"
#include "pylink/imps/imps_params.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_pmt.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_sms.h"

namespace pylink {

// The enum is narrowed to one byte, so its values have to stay within 0 to 255; a value of 256
// would arrive as 0.
void VexaAgent::SetMyPresence(PresenceShow presence, const TextArg& status) {
    AgentEntry a(*this);
    imps_set_my_presence(a.get(), static_cast<uint8_t>(presence), status.c_str());
}

// Goes through its own library function. Neither presence setter calls the other, so a caller that
// wants both services changed has to make both calls.
void VexaAgent::PeSetMyPresence(PresenceShow presence, const TextArg& status) {
    AgentEntry a(*this);
    imps_pe_set_my_presence(a.get(), static_cast<uint8_t>(presence), status.c_str());
}

// In these one-line getters the Text is built before the temporary entry ends, so the library's
// answer is turned into the result while the agent is still marked busy. Splitting the expression
// into separate statements would need a named entry to keep that.
Text VexaAgent::QGetSelfPrsStatus() const { return imps_q_get_self_prs_status(AgentEntry(*this).get()); }
Text VexaAgent::QGetPeSelfPrsStatus() const { return imps_q_get_pe_self_prs_status(AgentEntry(*this).get()); }
Text VexaAgent::QGetSelfPool() const { return imps_q_get_self_pool(AgentEntry(*this).get()); }
Text VexaAgent::GetPeSelfPoolValue() const { return imps_get_pe_self_pool_value(AgentEntry(*this).get()); }

// The sex is a plain int among texts that go through get(), so a value for it is passed on every
// call, whatever else the caller wants to set.
void VexaAgent::SetMyVcard(const MaybeTextArg& nickname, int sex, const MaybeTextArg& impresa,
                           const MaybeTextArg& portrait, const MaybeTextArg& birthday, const MaybeTextArg& bloodtype,
                           const MaybeTextArg& smsleft, const MaybeTextArg& name, const MaybeTextArg& title,
                           const MaybeTextArg& phone, const MaybeTextArg& email, const MaybeTextArg& company,
                           const MaybeTextArg& companyhomepage) {
    AgentEntry a(*this);
    imps_set_my_vcard(a.get(), nickname.get(), sex, impresa.get(), portrait.get(), birthday.get(), bloodtype.get(),
                      smsleft.get(), name.get(), title.get(), phone.get(), email.get(), company.get(),
                      companyhomepage.get());
}

// The order differs from SetMyVcard: impresa comes first here and portrait last, where the other
// has nickname first and portrait fourth. Both lists hold arguments of one type, so a mix-up would
// not be caught at compile time.
void VexaAgent::SetMyEntVcard(const MaybeTextArg& impresa, const MaybeTextArg& birthday, const MaybeTextArg& bloodtype,
                              const MaybeTextArg& phone, const MaybeTextArg& email, const MaybeTextArg& otherphone,
                              const MaybeTextArg& hobby, const MaybeTextArg& major, const MaybeTextArg& focus,
                              const MaybeTextArg& portrait) {
    AgentEntry a(*this);
    imps_set_my_ent_vcard(a.get(), impresa.get(), birthday.get(), bloodtype.get(), phone.get(), email.get(),
                          otherphone.get(), hobby.get(), major.get(), focus.get(), portrait.get());
}

// The new password comes before the old one, and both have the same type, so a caller that swaps
// them still compiles.
void VexaAgent::SetMyPassword(const TextArg& new_password, const TextArg& old_password) {
    AgentEntry a(*this);
    imps_set_my_password(a.get(), new_password.c_str(), old_password.c_str());
}

void VexaAgent::Recommend(const TextArg& number, const TextArg& text) {
    AgentEntry a(*this);
    imps_recommend(a.get(), number.c_str(), text.c_str());
}

void VexaAgent::SetSmsStatus(int status) {
    AgentEntry a(*this);
    imps_set_sms_status(a.get(), status);
}

// The result is built straight from what the library returns, with no handle tied to the link,
// unlike the messages and sessions that go through AcquireHandle.
VexaQ_Pmt VexaAgent::QGetGlbpmt() const { return VexaQ_Pmt(imps_q_get_glbpmt(AgentEntry(*this).get())); }

// In spite of the Get in its name this returns nothing; it only passes the request for the jid to
// the library.
void VexaAgent::QGetPsnpmt(const TextArg& jid) {
    AgentEntry a(*this);
    imps_q_get_psnpmt(a.get(), jid.c_str());
}

// An empty jid is turned into a null pointer, so the library sees no jid at all instead of an
// empty text. The ten settings follow by position, and all are passed on every call; there is no
// way here to leave one out.
void VexaAgent::QPeSetPmt(const TextArg& jid, int identity, int phone, int email, int business, int ivr,
                          int birthday, int presence, int contact, int buddy, int location) {
    AgentEntry a(*this);
    // Keeps the low byte of a setting: 1 stays 1, 256 becomes 0 and -1 becomes 255. Values outside
    // 0 to 255 are therefore folded without an error.
    auto b = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    imps_q_pe_set_pmt(a.get(), jid.empty() ? nullptr : jid.c_str(), b(identity), b(phone), b(email), b(business),
                      b(ivr), b(birthday), b(presence), b(contact), b(buddy), b(location));
}

Text VexaAgent::QGetPortraitDownloadUrl(const TextArg& user_id, int size) const {
    return imps_q_get_portrait_download_url(AgentEntry(*this).get(), user_id.c_str(), size);
}

// The library answers with a number, and whatever is not zero counts as changed.
bool VexaAgent::QGetSelfPortraitChanged() const {
    return imps_q_get_self_portrait_changed(AgentEntry(*this).get()) != 0;
}

// The Set belongs to the address that is asked for: this is a const method that returns a text,
// and GetGetCportraitUrl is its counterpart with a size.
Text VexaAgent::GetSetCportraitUrl(const TextArg& cluster) const {
    return imps_get_set_cportrait_url(AgentEntry(*this).get(), cluster.c_str());
}

Text VexaAgent::GetGetCportraitUrl(const TextArg& cluster, int size) const {
    return imps_get_get_cportrait_url(AgentEntry(*this).get(), cluster.c_str(), size);
}

Text VexaAgent::GetUploadLink(const TextArg& file) const {
    return imps_get_upload_link(AgentEntry(*this).get(), file.c_str());
}

Text VexaAgent::GetUploadBaseUrl() const { return imps_get_upload_base_url(AgentEntry(*this).get()); }

void VexaAgent::SetMsgDisplayStyle(const TextArg& style) {
    AgentEntry a(*this);
    imps_set_msg_display_style(a.get(), style.c_str());
}

void VexaAgent::SetMsgDisplayColor(const TextArg& color) {
    AgentEntry a(*this);
    imps_set_msg_display_color(a.get(), color.c_str());
}

// The related message is optional, and a null one is passed on as a null record. Its pointer is
// fetched after the entry is made, while the agent is marked busy. The library takes the message
// before the mode, the reverse of this method's order.
void VexaAgent::SetReplyMode(ReplyMode mode, const VexaMsg* related) {
    AgentEntry a(*this);
    imps_set_reply_mode(a.get(), related != nullptr ? related->GetMsgPtr() : nullptr, static_cast<uint8_t>(mode));
}

// The value is passed on as given and not reduced to 0 or 1 as flags elsewhere in the binding are.
void VexaAgent::BindEmail(int bind) {
    AgentEntry a(*this);
    imps_bind_email(a.get(), bind);
}

void VexaAgent::GetUnreadEmail() {
    AgentEntry a(*this);
    imps_get_unread_email(a.get());
}

void VexaAgent::SubscribeUnreadEmail() {
    AgentEntry a(*this);
    imps_subscribe_unread_email(a.get());
}

// Goes with QLoadParameters. SavePeParameters and LoadPeParameters form a second pair with library
// functions of their own, so the two sets are saved and loaded by separate calls. No result is
// reported to the caller by these four methods.
void VexaAgent::QSaveParameters(const TextArg& file) {
    AgentEntry a(*this);
    imps_q_save_parameters(a.get(), file.c_str());
}

void VexaAgent::QLoadParameters(const TextArg& file) {
    AgentEntry a(*this);
    imps_q_load_parameters(a.get(), file.c_str());
}

void VexaAgent::SavePeParameters(const TextArg& file) {
    AgentEntry a(*this);
    imps_save_pe_parameters(a.get(), file.c_str());
}

void VexaAgent::LoadPeParameters(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_pe_parameters(a.get(), file.c_str());
}

}  // namespace pylink
