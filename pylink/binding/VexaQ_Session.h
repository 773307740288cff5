// QSession: one conversation session of the agent (a reference object over an imps_dorlan_session): one-to-one,
// temporary group, cluster, IVR or audio/video. Besides reading the record it acts: every action calls one
// library operation inside the agent link (AgentCall), which builds the stanza, addresses it by the session's
// kind and sends it; the library refuses what a kind does not serve and sends nothing then.
#pragma once

#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaCluster.h"
#include "pylink/binding/VexaMsg.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct imps_dorlan_session;

namespace pylink {

// An optional text argument: absent when None or empty.
struct OptTextArg {
    std::string bytes;
    const char* get() const { return bytes.empty() ? nullptr : bytes.c_str(); }
};

class VexaQ_Session : public RefObject<imps_dorlan_session> {
public:
    using RefObject::RefObject;

    Text GetIdString() const;
    Text GetType() const;
    int GetParticipantCount() const;
    bool IsGroupChat() const;
    bool IsIvrSession() const;
    int IvrStatus() const;
    Text GetParticipantId(int index) const;
    VexaBuddy GetParticipantBuddy(int index) const;
    Text GetParticipantFid(int index) const;
    Text GetParticipantNickname(int index) const;
    bool GetParticipantVM(int index) const;
    int GetParticipantIvrStatus(int index) const;
    bool IsClusterSession() const;
    VexaCluster GetParticipantCluster() const;
    uint32_t GetCreatingTime() const;
    ImpsClientType GetClientType() const;
    bool IsAudioSession() const;
    bool IsVideoSession() const;
    VexaQ_Session GetNext() const;

    void Invite(const VexaBuddy& buddy);
    void InviteBuddyList(const std::vector<std::string>& ids);
    VexaMsg SendAttachment(const TextArg& name, uint32_t size, const TextArg& url, const TextArg& text,
                           const OptTextArg& preview);
    VexaMsg SendText(const TextArg& text);
    VexaMsg SendOffChatMessage(const TextArg& text);
    VexaMsg BeginSpeech();
    VexaMsg SendAutoReply(const TextArg& text);
    // Pieces in order: kind 0 text, kind 1 an element; a text may be absent. Nothing is sent for no pieces.
    VexaMsg SendCustEmotionText(const std::vector<int32_t>& kinds, const std::vector<std::optional<std::string>>& texts);
    void ShareContentRequest(const TextArg& type, const TextArg& name, uint32_t size, const TextArg& url,
                             const OptTextArg& preview, const OptTextArg& pub, const OptTextArg& priv,
                             const OptTextArg& port, const OptTextArg& file_id, const OptTextArg& modes,
                             uint32_t max_size, const OptTextArg& session_id, const OptTextArg& md5,
                             const OptTextArg& file_type);
    void ShareContentAck(const OptTextArg& file_id, const OptTextArg& modes, uint32_t max_size,
                         const OptTextArg& pub, const OptTextArg& priv, const OptTextArg& port,
                         const OptTextArg& cseq_method, uint32_t cseq_id);
    void ShareContentInfo(const OptTextArg& type, const OptTextArg& session_id, const OptTextArg& file_id,
                          const OptTextArg& name, uint32_t size, const OptTextArg& url, const OptTextArg& md5,
                          const OptTextArg& preview, const OptTextArg& file_type);
    void ShareContentAccept(const TextArg& url, const OptTextArg& pub, const OptTextArg& priv,
                            const OptTextArg& port, const OptTextArg& file_id, const OptTextArg& file_type);
    void ShareContentCancel(const TextArg& url, const OptTextArg& file_id, const OptTextArg& reason,
                            const OptTextArg& file_type);
    void ShareContentComplete(const TextArg& url, const OptTextArg& file_id, const OptTextArg& file_type);
    VexaMsg SendClusterSms(const TextArg& text);
    void SendNudge(const TextArg& style);
    VexaMsg SendSecretaryText(const TextArg& text, bool flag);
    void AudioChatRequest(const OptTextArg& sid, const OptTextArg& receiver, const OptTextArg& disc_state);
    void VideoChatRequest(const OptTextArg& sid, const OptTextArg& receiver, const OptTextArg& disc_state);
    void AVCancelChat(const OptTextArg& sid);
    void AVChatAck(const OptTextArg& sid, int status);
    void CancelIvr();
    void StartIvr();
    void DeleteIvrParticipant(const TextArg& participant);
    // Closes the session; nothing for an object without a session.
    void Close();

    imps_dorlan_session* GetSessionPtr() const { return record(); }
    std::string Repr() const;

private:
    // Enters the agent link for an action on the session (StaleObject when there is none).
    template <typename Fn>
    auto Act(Fn fn);
    VexaMsg MsgOf(void* record) const { return VexaMsg(Reach(record)); }
};

}  // namespace pylink
