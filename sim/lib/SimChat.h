// The local service's chat server: StartChat on a user's main link hands out the chat listener's address and a
// one-use credential; a chat link registers with it ("TICKS auth=") and joins that chat; InviteBuddy sends the
// invitees an INVITE with their own credential on their main links; members hear of each other through
// participant events (USERENTERED, USERLEFT), and MESSAGE and INFO are relayed to the other members (with SO for
// chats of three or more, which travel under a temporary-group address). A one-to-one chat's S StartTransfer
// hands both members the TCP relay. BYE or a closed link leaves the chat.
// Service thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimChat {
  public:
    explicit CSimChat(CSimService::CImpl& service) : m_service(service) {}

    // The S StartChat handler of a registered user's main link.
    void OnStartChat(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // A request on a chat link.
    void OnRequest(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // A chat link ended: its member leaves.
    void OnLinkClosed(CQlpLink& link);
    // A response on a chat link: the answer to a relayed file offer goes back to the offering member.
    void OnResponse(CQlpLink& link, const zqprotocol::qlp::CQlpResponse& response);

    // The main-link requests of conversations without a chat server: DivoIM OPTIONS, MESSAGE to a user and
    // CCToSms.
    void RegisterMainHandlers();
    // A client's answer on a main link: the answer to a relayed INVITE goes back to the inviter.
    void OnMainResponse(CQlpLink& link, const zqprotocol::qlp::CQlpResponse& response);

    // The two users of a request relayed on main links: the registered user of the link as sender, the
    // registered, signed-in user named by T (not the sender) as target, with the target's link.
    struct TRelayPair {
        TUserState* sender = nullptr;
        TUserState* target = nullptr;
        std::shared_ptr<CQlpLink> targetLink;
    };
    // The pair of the request, or nothing once the request is answered: 403 without a registered sender, 404 for
    // an unknown target or the sender itself, 480 for a target signed out, and strangerAnswer (when not 0) for
    // a pair that may not talk.
    std::optional<TRelayPair> ResolvePair(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request,
                                          int strangerAnswer);

    // Bounds: chats kept, members of one chat, credentials waiting for their REGISTER.
    static constexpr std::size_t kMaxChats = 1000;
    static constexpr std::size_t kMaxMembers = 50;
    static constexpr std::size_t kMaxCredentials = 2000;

  private:
    struct TMember {
        std::string userId;
        std::string uri;
        std::weak_ptr<CQlpLink> link;
    };
    struct TChat {
        int id = 0;
        std::vector<TMember> members;
        int cseq = 0;
    };

    std::string Address() const;
    // A new one-use credential that lets userId join chat id.
    std::string IssueCredential(int chat, const std::string& userId);
    void Register(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void InviteBuddy(TChat& chat, TMember& from, CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void Relay(TChat& chat, const TMember& from, const zqprotocol::qlp::CQlpRequest& request);
    // A file offer (O with K ShareContent) of a one-to-one chat goes to the other member, whose answer returns.
    void RelayOffer(TChat& chat, const TMember& from, CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // The other member of a one-to-one chat and its live link; without one the request is answered 480.
    std::shared_ptr<CQlpLink> OtherMemberLink(TChat& chat, const TMember& from, CQlpLink& link,
                                              const zqprotocol::qlp::CQlpRequest& request, const TMember*& to);
    // S StartTransfer of a one-to-one chat: the TCP relay for the sender and the other member.
    void StartTransfer(TChat& chat, const TMember& from, CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    void Leave(int chat, CQlpLink* link);
    void SendEvent(TChat& chat, const TMember& to, const std::string& type, const std::string& uri);
    std::string TempGroupUri(const TChat& chat) const;

    // DivoIM: an ability query is answered 200 between agreed contacts and users already allowed to talk, else
    // 202; a picture answer ("picc") with the right code allows the pair both ways (200) and the service vouches
    // for the sender to the target with a DivoIM OPTIONS of its own (auth="server").
    void OnDivoIm(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // A MESSAGE (INFO, BYE) on a main link goes to the registered user named by T when the two may talk (agreed contacts or an
    // allowed stranger pair); a DivoIM one names its sender in SO.
    void OnMainMessage(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // INVITE, ACK, INFO and BYE of a chat on the main links (the tunnel, or after the chat-server path failed):
    // INVITE goes to the registered user named by T and that user's answer comes back as its answer; ACK stays
    // here; INFO and BYE go on like MESSAGE.
    void OnMainInvite(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    // CCToSms: answered 200 and recorded with the SMS commands as the message text to the user's own mobile.
    void OnCCToSms(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request);
    bool MayTalk(const TUserState& from, const TUserState& to) const;

    CSimService::CImpl& m_service;
    int m_nextChat = 0;
    std::map<int, TChat> m_chats;
    std::map<std::string, std::pair<int, std::string>> m_credentials;  // credential -> chat, user id
    std::map<CQlpLink*, int> m_links;                                   // chat link -> chat
    // Stranger pairs (user id, user id) allowed to talk, both ways.
    std::set<std::pair<std::string, std::string>> m_allowed;
    int m_mainCallId = 0;
    // Relayed INVITEs waiting for the invitee's answer: (invitee link, call id) -> the inviter's link and request.
    struct TPendingInvite {
        std::weak_ptr<CQlpLink> inviter;
        std::string head;  // the F, I and Q lines of the inviter's request
    };
    std::map<std::pair<CQlpLink*, int>, TPendingInvite> m_invites;
    static constexpr std::size_t kMaxInvites = 1000;
    static constexpr std::size_t kMaxAllowed = 10000;
    struct TPendingOffer {
        std::weak_ptr<CQlpLink> origin;
        std::string callId;
        std::string cseq;
    };
    std::map<std::pair<CQlpLink*, int>, TPendingOffer> m_offers;  // (member link, relayed CSeq) -> offerer
};

}  // namespace quillo::sim
