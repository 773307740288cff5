// CSimIvr: the local service's relay of IVR voice chats between signed-in users. A voice-chat INVITE (its body
// has "s=VoiceChat" and no message session) on a registered user's main link goes to the registered user named
// by T as an INVITE of the service's own numbering, from the sender's own address (never a From the client
// wrote); the invitee's 180, 200 and final refusals go back as answers to the inviter's INVITE. The inviter's
// ACK is recorded; its CANCEL of a pending invitation reaches the invitee (same Call-ID and From as the
// invitation) and the INVITE is answered 487. StartVoiceChat is recorded and answered 200. Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimIvr {
  public:
    explicit CSimIvr(CSimService::CImpl& service) : m_service(service) {}

    // Installs the INVITE, ACK, CANCEL and StartVoiceChat handlers; INVITEs and ACKs that are not voice-chat
    // ones go on to the handlers registered before.
    void Register();
    // A client's answer on a main link: the invitee's answer to a relayed invitation goes back to the inviter.
    void OnMainResponse(CQlpLink& link, const zqprotocol::qlp::CQlpResponse& response);
    const std::vector<TSimIvrRecord>& Records() const { return m_records; }

    static constexpr std::size_t kMaxRelays = 1000;
    static constexpr std::size_t kMaxRecords = 1000;
    // The relayed invitations take Call-IDs from here on, apart from the chat relay's.
    static constexpr int kFirstCallId = 60000;

  private:
    struct TRelay {
        std::weak_ptr<CQlpLink> inviterLink;
        std::string inviterId;
        std::string inviterUri;
        int inviterCallId = 0;
        std::string inviterHead;  // the F, I and Q lines of the inviter's INVITE
        std::weak_ptr<CQlpLink> inviteeLink;
        std::string inviteeId;
        std::string inviteeUri;
        bool accepted = false;  // the invitee answered 200: an ACK may follow
    };

    void OnInvite(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // False when the ACK belongs to no voice chat.
    bool OnAck(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void OnCancel(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void OnStartVoiceChat(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // The relay of the inviter's INVITE with that Call-ID on that link, or end.
    std::map<int, TRelay>::iterator FindByInviter(CQlpLink& link, int callId);
    // Answers the inviter's INVITE on its link.
    void AnswerInviter(const TRelay& relay, int code, const std::string& reason);
    void Record(const std::string& kind, const std::string& from, const std::string& to, const std::string& body);

    CSimService::CImpl& m_service;
    int m_nextCallId = kFirstCallId;
    std::map<int, TRelay> m_relays;  // by the relayed Call-ID
    std::vector<TSimIvrRecord> m_records;
};

}  // namespace quillo::sim
