// Agent: the inbox, SMS in all its forms, timed SMS on both services, WAP push, cast links and the secretary's
// mail settings.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_vcard.h"

#include <climits>

namespace pylink {

// The entry is a named local, so the agent stays marked busy until the closing brace. An unnamed
// temporary on a line of its own would end before the library call ran.
void VexaAgent::LoadInbox(const TextArg& file) {
    AgentEntry a(*this);
    imps_load_inbox(a.get(), file.c_str());
}

void VexaAgent::SaveInbox(const TextArg& file) {
    AgentEntry a(*this);
    imps_save_inbox(a.get(), file.c_str());
}

// The temporary entry lives until the whole return expression is done, so the count is still read
// with the agent marked busy.
int VexaAgent::GetMessageCount() const { return imps_get_message_count(AgentEntry(*this).get()); }

// The index goes to the library as given. The lookup and the making of the handle both happen
// under one entry, so no other thread can enter the agent between finding the message and wrapping
// it.
VexaMsg VexaAgent::GetMessageByIndex(int index) const {
    AgentEntry a(*this);
    return VexaMsg(AcquireHandle(link_, imps_get_message_by_index(a.get(), index)));
}

void VexaAgent::RemoveMessageByIndex(int index) {
    AgentEntry a(*this);
    imps_remove_message_by_index(a.get(), index);
}

// Only the low byte of visible reaches the library: 1 stays 1, but 256 would arrive as 0. The
// returned object wraps the library's own message record through a handle tied to this agent's
// link.
VexaMsg VexaAgent::SendSms(const TextArg& receivers, const TextArg& text, const OptTextArg& timer,
                           const TextArg& smstype, int visible) {
    AgentEntry a(*this);
    imps_msg* sent = imps_send_sms(a.get(), receivers.c_str(), text.c_str(), timer.get(), smstype.c_str(),
                                   static_cast<uint8_t>(visible));
    return VexaMsg(AcquireHandle(link_, sent));
}

// Sends one message made of typed pieces. The entry comes before the check of the pieces, so a
// missing or busy agent raises even when the list is empty.
VexaMsg VexaAgent::SendCustEmotionSms(const TextArg& receivers, const TextArg& smstype,
                                      const std::vector<std::pair<int32_t, const char*>>& pieces) {
    AgentEntry a(*this);
    // The library takes the count as an int, so a longer list could not be described to it. In
    // both refused cases nothing is sent and the caller gets a default VexaMsg instead of an
    // exception.
    if (pieces.empty() || pieces.size() > static_cast<size_t>(INT_MAX)) {
        return VexaMsg();
    }
    // The pairs are split into two parallel arrays, where the entry at one position in kinds
    // describes the text at the same position in texts. Pieces (0, "hi") and (1, "x") become kinds
    // {0, 1}, texts {"hi", "x"} and a count of 2. Only the text pointers are copied, so the
    // caller's strings must stay alive until the call returns.
    std::vector<int32_t> kinds;
    std::vector<const char*> texts;
    for (const auto& [kind, text] : pieces) {
        kinds.push_back(kind);
        texts.push_back(text);
    }
    std::string to = receivers.bytes;  // the library may edit the list in place
    // The local copy gives the library a writable buffer, and whatever it changes there is dropped
    // on return, so the caller's receivers keep their value.
    imps_msg* sent = imps_send_cust_emotion_sms(a.get(), to.data(), smstype.c_str(), static_cast<int>(pieces.size()),
                                                kinds.data(), texts.data());
    return VexaMsg(AcquireHandle(link_, sent));
}

void VexaAgent::SendWappush(const OptTextArg& receiver, const TextArg& name, const OptTextArg& mime,
                            uint32_t size, const TextArg& url) {
    AgentEntry a(*this);
    imps_send_wappush(a.get(), receiver.get(), name.c_str(), mime.get(), size, url.c_str());
}

VexaMsg VexaAgent::SendAwaySms(const TextArg& text, const TextArg& fromer) {
    AgentEntry a(*this);
    return VexaMsg(AcquireHandle(link_, imps_send_away_sms(a.get(), text.c_str(), fromer.c_str())));
}

// The ids are passed straight from the caller's vector, without a copy, so it must not change
// during the call.
void VexaAgent::CancelSmsTimer(const std::vector<uint32_t>& ids) {
    AgentEntry a(*this);
    // An empty list is a quiet no-op, and so is one whose length does not fit the int count. The
    // entry has already been made, so NoAgent and AgentBusy can still be raised first.
    if (ids.empty() || ids.size() > static_cast<size_t>(INT_MAX)) {
        return;
    }
    imps_cancel_sms_timer(a.get(), ids.data(), static_cast<int>(ids.size()));
}

// The call returns nothing, so the timed messages themselves do not come back from here. The Pe
// methods below do the same work through separate library functions, and a msgid given to one
// service is not tried on the other.
void VexaAgent::QueryTimingSms() {
    AgentEntry a(*this);
    imps_query_timing_sms(a.get());
}

void VexaAgent::QueryTimingSmsByMsgid(const TextArg& msgid) {
    AgentEntry a(*this);
    imps_query_timing_sms_by_msgid(a.get(), msgid.c_str());
}

void VexaAgent::DeleteTimingSms(const TextArg& msgid) {
    AgentEntry a(*this);
    imps_delete_timing_sms(a.get(), msgid.c_str());
}

// All five arguments end up as plain char pointers, so a swapped pair would still compile. Keep
// the order msgid, receivers, body, timer, timingsms the same as in the library call.
void VexaAgent::SetTimingsmsModify(const TextArg& msgid, const TextArg& receivers, const TextArg& body,
                                   const TextArg& timer, const TextArg& timingsms) {
    AgentEntry a(*this);
    imps_set_timingsms_modify(a.get(), msgid.c_str(), receivers.c_str(), body.c_str(), timer.c_str(),
                              timingsms.c_str());
}

void VexaAgent::SetTimingsmsLock(const TextArg& msgid, bool lock) {
    AgentEntry a(*this);
    imps_set_timingsms_lock(a.get(), msgid.c_str(), lock ? 1 : 0);
}

void VexaAgent::PeQueryTimingSms() {
    AgentEntry a(*this);
    imps_pe_query_timing_sms(a.get());
}

void VexaAgent::PeQueryTimingSmsByMsgid(const TextArg& msgid) {
    AgentEntry a(*this);
    imps_pe_query_timing_sms_by_msgid(a.get(), msgid.c_str());
}

void VexaAgent::PeDeleteTimingSms(const TextArg& msgid) {
    AgentEntry a(*this);
    imps_pe_delete_timing_sms(a.get(), msgid.c_str());
}

// Unlike SendSms, this hands back no message object. The uuid is supplied by the caller and is not
// made or checked here.
void VexaAgent::PeSendTimingSms(const TextArg& receivers, const TextArg& body, const TextArg& timer,
                                const TextArg& smstype, const TextArg& uuid) {
    AgentEntry a(*this);
    imps_pe_send_timing_sms(a.get(), receivers.c_str(), body.c_str(), timer.c_str(), smstype.c_str(), uuid.c_str());
}

VexaMsg VexaAgent::PeSendGroupSms(const TextArg& receivers, const TextArg& body, const TextArg& smstype) {
    AgentEntry a(*this);
    return VexaMsg(AcquireHandle(link_, imps_pe_send_group_sms(a.get(), receivers.c_str(), body.c_str(),
                                                               smstype.c_str())));
}

// The presence is widened to int for this library function, while SetMyPresence passes the same
// enum as a single byte.
void VexaAgent::PeSetSmsleft(PresenceShow show, const TextArg& smsleft) {
    AgentEntry a(*this);
    imps_pe_set_smsleft(a.get(), static_cast<int>(show), smsleft.c_str());
}

void VexaAgent::GetCastUrl(const TextArg& userid) {
    AgentEntry a(*this);
    imps_get_cast_url(a.get(), userid.c_str());
}

// The texts are matched to the library's parameters by position alone, so a new setting has to be
// added at the same place in both lists. The two flags are reduced to 0 or 1: ssl given as 2 or -1
// arrives as 1.
void VexaAgent::EditSecretaryMailSetting(int id, const OptTextArg& title, const OptTextArg& user,
                                         const OptTextArg& passwd, const OptTextArg& protocol,
                                         const OptTextArg& server, const OptTextArg& port,
                                         const OptTextArg& address, const OptTextArg& freq, int ssl,
                                         int remind) {
    AgentEntry a(*this);
    imps_edit_secretary_mail_setting(a.get(), id, title.get(), user.get(), passwd.get(), protocol.get(), server.get(),
                                     port.get(), address.get(), freq.get(), ssl != 0 ? 1 : 0,
                                     remind != 0 ? 1 : 0);
}

void VexaAgent::DeleteSecretaryMailSetting(int id) {
    AgentEntry a(*this);
    imps_delete_secretary_mail_setting(a.get(), id);
}

void VexaAgent::GetSecretaryMailSettingList() {
    AgentEntry a(*this);
    imps_get_secretary_mail_setting_list(a.get());
}

}  // namespace pylink
