/*
 * Wraps one conversation session: readers query the record directly, while actions go through Act,
 * which checks the session, holds an AgentCall and hands the agent and the session to a lambda.
 * Actions that produce a message pass the library's raw record to MsgOf, which wraps it as a
 * VexaMsg. Required texts are passed with c_str() and so are never null, whereas optional ones use
 * get(), which turns an empty text into a null pointer.
 */
#include "pylink/binding/VexaQ_Session.h"

#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/imps/imps_audio.h"
#include "pylink/imps/imps_av.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_ivr.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_tg.h"

namespace pylink {

// The return type is deduced from the body, so this definition must stay above the methods that
// call it.
template <typename Fn>
auto VexaQ_Session::Act(Fn fn) {
    // Bound() comes first: it throws for a missing session before handle_ is followed and before
    // the link is entered.
    imps_dorlan_session* s = Bound();
    // Lives until fn has returned or thrown, so the whole library operation runs inside the link.
    AgentCall call(handle_->link);
    return fn(handle_->link->agent, s);
}

// Uses record() where the readers below use Bound(), so this method does not itself throw
// StaleObject for a session that is gone.
Text VexaQ_Session::GetIdString() const { return imps_dorlan_session_get_id_string(record()); }
// The type is a single character, which becomes a text of length one.
Text VexaQ_Session::GetType() const { return std::string(1, imps_dorlan_session_get_type(Bound())); }
int VexaQ_Session::GetParticipantCount() const { return imps_dorlan_session_get_participant_count(Bound()); }
bool VexaQ_Session::IsGroupChat() const { return imps_dorlan_session_is_group_chat(Bound()) != 0; }
bool VexaQ_Session::IsIvrSession() const { return imps_dorlan_session_is_ivr_session(Bound()) != 0; }
int VexaQ_Session::IvrStatus() const { return imps_dorlan_session_ivr_status(Bound()); }
Text VexaQ_Session::GetParticipantId(int index) const {
    return imps_dorlan_session_get_participant_id(Bound(), index);
}

// The contact or stranger of the participant's id; invalid when no list holds one.
VexaBuddy VexaQ_Session::GetParticipantBuddy(int index) const {
    const char* id = imps_dorlan_session_get_participant_id(Bound(), index);
    // A null id skips the lookup and gives the buddy a null handle, which makes it invalid.
    return VexaBuddy(id != nullptr ? Reach(imps_find_buddy_or_stranger(Agent(), id)) : nullptr);
}

Text VexaQ_Session::GetParticipantFid(int index) const {
    return imps_dorlan_session_get_participant_fid(Bound(), index);
}
Text VexaQ_Session::GetParticipantNickname(int index) const {
    return imps_dorlan_session_get_participant_nickname(Bound(), index);
}
bool VexaQ_Session::GetParticipantVM(int index) const {
    const imps_dorlan_session* s = Bound();
    // The answer comes from the library's poc query, and a nonzero result reads as true.
    return imps_dorlan_session_get_participant_poc(Agent(), s, index) != 0;
}
int VexaQ_Session::GetParticipantIvrStatus(int index) const {
    const imps_dorlan_session* s = Bound();
    return imps_dorlan_session_get_participant_ivr_status(Agent(), s, index);
}
bool VexaQ_Session::IsClusterSession() const { return imps_dorlan_session_is_cluster_session(Bound()) != 0; }

VexaCluster VexaQ_Session::GetParticipantCluster() const {
    const imps_dorlan_session* s = Bound();
    // The session's own id serves twice: it selects the cluster list, then finds the cluster in
    // it. If there is no list, the lookup is skipped and the result is an invalid cluster.
    imps_clusterlist* list = imps_clusterlist_of(Agent(), s->id);
    return VexaCluster(Reach(list != nullptr ? imps_clusterlist_find(list, s->id) : nullptr));
}

uint32_t VexaQ_Session::GetCreatingTime() const { return imps_dorlan_session_get_created(Bound()); }
ImpsClientType VexaQ_Session::GetClientType() const {
    return static_cast<ImpsClientType>(imps_dorlan_session_get_client_type(Bound()));
}
// Kinds 1 and 2 are the same numbers that AudioChatRequest and VideoChatRequest pass to the
// library; for other kinds both tests are false.
bool VexaQ_Session::IsAudioSession() const { return Bound()->av_kind == 1; }
bool VexaQ_Session::IsVideoSession() const { return Bound()->av_kind == 2; }
// A caller walking the sessions should stop at the first invalid object, because calling GetNext
// on that one throws.
VexaQ_Session VexaQ_Session::GetNext() const { return VexaQ_Session(Reach(Bound()->next)); }

void VexaQ_Session::Invite(const VexaBuddy& buddy) {
    // Checked before Act, so an invalid buddy throws without entering the link, even when the
    // session is invalid too.
    if (!buddy.IsValid()) {
        throw StaleObject();
    }
    auto* ref = static_cast<imps_buddy_ref*>(buddy.handle()->record);
    // The library takes an array of buddy pointers with a count; the address of the local pointer
    // serves as an array of one.
    Act([&](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_invite(a, s, &ref, 1); });
}

// Ids that no list holds are skipped; nothing is sent when none is found.
void VexaQ_Session::InviteBuddyList(const std::vector<std::string>& ids) {
    // With three ids of which one is unknown, refs ends with two entries and the count passed is
    // 2. An id given twice is looked up and added twice. Act runs even for an empty list, so an
    // invalid session still throws.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        std::vector<imps_buddy_ref*> refs;
        refs.reserve(ids.size());
        for (const std::string& id : ids) {
            if (imps_buddy_ref* ref = imps_find_buddy_or_stranger(a, id.c_str())) {
                refs.push_back(ref);
            }
        }
        if (!refs.empty()) {
            imps_dorlan_session_invite(a, s, refs.data(), static_cast<int>(refs.size()));
        }
    });
}

VexaMsg VexaQ_Session::SendAttachment(const TextArg& name, uint32_t size, const TextArg& url, const TextArg& text,
                                      const OptTextArg& preview) {
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        // The argument after the name is always null, so callers of this method cannot supply it.
        return imps_dorlan_session_send_attachment(a, s, name.c_str(), nullptr, size, url.c_str(), text.c_str(),
                                                   preview.get());
    }));
}

VexaMsg VexaQ_Session::SendText(const TextArg& text) {
    // When the library returns null, MsgOf yields an invalid VexaMsg; callers must test the
    // result, as no exception reports it.
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        return imps_dorlan_session_send_text(a, s, text.c_str());
    }));
}

VexaMsg VexaQ_Session::SendOffChatMessage(const TextArg& text) {
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        return imps_dorlan_session_send_off_chat_message(a, s, text.c_str());
    }));
}

VexaMsg VexaQ_Session::BeginSpeech() {
    return MsgOf(Act([](imps_agent* a, imps_dorlan_session* s) { return imps_dorlan_session_begin_speech(a, s); }));
}

VexaMsg VexaQ_Session::SendAutoReply(const TextArg& text) {
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        return imps_dorlan_session_send_auto_reply(a, s, text.c_str());
    }));
}

VexaMsg VexaQ_Session::SendCustEmotionText(const std::vector<int32_t>& kinds,
                                           const std::vector<std::optional<std::string>>& texts) {
    // The return type is spelled out because the lambda returns both nullptr and a message
    // pointer, which would not deduce to one type.
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) -> imps_msg* {
        // The library gets one count for both arrays, so their lengths must match; otherwise it
        // could read past the shorter one. A mismatch gives an invalid message, not an exception.
        if (kinds.empty() || kinds.size() != texts.size()) {
            return nullptr;
        }
        std::vector<const char*> pointers;
        pointers.reserve(texts.size());
        for (const auto& t : texts) {
            // The pointers borrow from texts, which outlives the call. An absent text becomes null
            // but an empty one stays "", unlike OptTextArg, where both become null.
            pointers.push_back(t ? t->c_str() : nullptr);
        }
        return imps_dorlan_session_send_cust_emotion_text(a, s, static_cast<int>(kinds.size()), kinds.data(),
                                                          pointers.data());
    }));
}

void VexaQ_Session::ShareContentRequest(const TextArg& type, const TextArg& name, uint32_t size, const TextArg& url,
                                        const OptTextArg& preview, const OptTextArg& pub, const OptTextArg& priv,
                                        const OptTextArg& port, const OptTextArg& file_id, const OptTextArg& modes,
                                        uint32_t max_size, const OptTextArg& session_id, const OptTextArg& md5,
                                        const OptTextArg& file_type) {
    // Only type, name and url reach the library as empty strings when empty; the other texts then
    // become null.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_request(a, s, type.c_str(), name.c_str(), size, url.c_str(), preview.get(),
                                                  pub.get(), priv.get(), port.get(), file_id.get(), modes.get(),
                                                  max_size, session_id.get(), md5.get(), file_type.get());
    });
}

void VexaQ_Session::ShareContentAck(const OptTextArg& file_id, const OptTextArg& modes, uint32_t max_size,
                                    const OptTextArg& pub, const OptTextArg& priv, const OptTextArg& port,
                                    const OptTextArg& cseq_method, uint32_t cseq_id) {
    // No text is required here: each one becomes null when empty, while max_size and cseq_id are
    // passed even when zero.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_ack(a, s, file_id.get(), modes.get(), max_size, pub.get(), priv.get(),
                                              port.get(), cseq_method.get(), cseq_id);
    });
}

void VexaQ_Session::ShareContentInfo(const OptTextArg& type, const OptTextArg& session_id, const OptTextArg& file_id,
                                     const OptTextArg& name, uint32_t size, const OptTextArg& url,
                                     const OptTextArg& md5, const OptTextArg& preview, const OptTextArg& file_type) {
    // Type, name and url are optional here, unlike in ShareContentRequest, and session_id and
    // file_id come before name. The texts share one type, so the compiler will not notice two that
    // are swapped.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_info(a, s, type.get(), session_id.get(), file_id.get(), name.get(), size,
                                               url.get(), md5.get(), preview.get(), file_type.get());
    });
}

void VexaQ_Session::ShareContentAccept(const TextArg& url, const OptTextArg& pub, const OptTextArg& priv,
                                       const OptTextArg& port, const OptTextArg& file_id,
                                       const OptTextArg& file_type) {
    // The url is the only required text; the address parts and file fields may be absent.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_accept(a, s, url.c_str(), pub.get(), priv.get(), port.get(),
                                                 file_id.get(), file_type.get());
    });
}

void VexaQ_Session::ShareContentCancel(const TextArg& url, const OptTextArg& file_id, const OptTextArg& reason,
                                       const OptTextArg& file_type) {
    // An empty reason reaches the library as null, so it cannot be told apart from no reason at
    // all.
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_cancel(a, s, url.c_str(), file_id.get(), reason.get(), file_type.get());
    });
}

void VexaQ_Session::ShareContentComplete(const TextArg& url, const OptTextArg& file_id,
                                         const OptTextArg& file_type) {
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_share_content_complete(a, s, url.c_str(), file_id.get(), file_type.get());
    });
}

VexaMsg VexaQ_Session::SendClusterSms(const TextArg& text) {
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        return imps_dorlan_session_send_cluster_sms(a, s, text.c_str());
    }));
}

void VexaQ_Session::SendNudge(const TextArg& style) {
    Act([&](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_send_nudge(a, s, style.c_str()); });
}

VexaMsg VexaQ_Session::SendSecretaryText(const TextArg& text, bool flag) {
    return MsgOf(Act([&](imps_agent* a, imps_dorlan_session* s) {
        // The library takes the flag as a number, so true becomes 1 and false 0.
        return imps_dorlan_session_send_secretary_text(a, s, text.c_str(), flag ? 1 : 0);
    }));
}

void VexaQ_Session::AudioChatRequest(const OptTextArg& sid, const OptTextArg& receiver,
                                     const OptTextArg& disc_state) {
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        // Audio and video requests share one library function; the kind, 1 here and 2 in
        // VideoChatRequest, is all that differs.
        imps_dorlan_session_audio_chat_request(a, s, 1, sid.get(), receiver.get(), disc_state.get());
    });
}

void VexaQ_Session::VideoChatRequest(const OptTextArg& sid, const OptTextArg& receiver,
                                     const OptTextArg& disc_state) {
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_audio_chat_request(a, s, 2, sid.get(), receiver.get(), disc_state.get());
    });
}

void VexaQ_Session::AVCancelChat(const OptTextArg& sid) {
    Act([&](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_av_cancel_chat(a, s, sid.get()); });
}

// The status goes out as one byte.
void VexaQ_Session::AVChatAck(const OptTextArg& sid, int status) {
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        // The cast keeps the low 8 bits: 256 goes out as 0 and -1 as 255.
        imps_dorlan_session_av_chat_ack(a, s, sid.get(), static_cast<uint8_t>(status));
    });
}

void VexaQ_Session::CancelIvr() {
    Act([](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_cancel_ivr(a, s); });
}

void VexaQ_Session::StartIvr() {
    Act([](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_start_ivr(a, s); });
}

void VexaQ_Session::DeleteIvrParticipant(const TextArg& participant) {
    Act([&](imps_agent* a, imps_dorlan_session* s) {
        imps_dorlan_session_delete_ivr_participant(a, s, participant.c_str());
    });
}

void VexaQ_Session::Close() {
    // The other actions throw through Bound() when the session is gone; this test avoids that, so
    // closing a session that has already ended is harmless to the caller.
    if (IsValid()) {
        Act([](imps_agent* a, imps_dorlan_session* s) { imps_dorlan_session_close(a, s); });
    }
}

std::string VexaQ_Session::Repr() const {
    // GetType needs a valid session, so the text is built in a lambda and not before ReprOf is
    // called.
    return ReprOf("QSession", [this] { return GetIdString().bytes + " " + GetType().bytes; });
}

}  // namespace pylink
