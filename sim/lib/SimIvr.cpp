/*
 * Carries a voice-chat invitation between two links, keeping one TRelay per open invitation in
 * m_relays. OnInvite stores the entry under a fresh Call-ID and sends the invitation on;
 * OnMainResponse finds it again by that Call-ID when the invitee answers. ACK and CANCEL come from
 * the inviter, who knows only its own Call-ID, so they go through FindByInviter. An entry ends
 * with a final refusal, an ACK after acceptance, a CANCEL before it, or eviction when the map is
 * full.
 */
#include "sim/lib/SimIvr.h"

#include "sim/lib/SimChat.h"

#include <charconv>

#include "zqlib/sys/util/StringUtil.h"

namespace quillo::sim {
namespace {

using zqprotocol::qlp::CQlpRequest;
using zqprotocol::qlp::CQlpResponse;

// The number of a Call-ID (I) header; 0 when it is missing or not a number.
int CallIdNumber(const zqprotocol::qlp::CQlpMessage& message) {
    // The whole text must be a number that fits an int: "12a" and an overflowing value both give
    // 0.
    const std::string text = RawHeader(message, L"I");
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

bool IsVoiceChat(const CQlpRequest& request) {
    return request.body.find(L"s=VoiceChat") != std::wstring::npos &&
           request.body.find(L"m=message") == std::wstring::npos;
}

}  // namespace

// Earlier handlers are copied into the new lambdas before being replaced, so this must run after
// those handlers are installed. The lambdas hold this, so the object must outlive them.
void CSimIvr::Register() {
    auto& handlers = m_service.m_qlpHandlers;
    const std::pair<std::string, std::string> inviteKey{"I", ""};
    const CSimService::CImpl::QlpHandler inviteBefore = handlers.count(inviteKey) ? handlers[inviteKey] : nullptr;
    handlers[inviteKey] = [this, inviteBefore](CQlpLink& link, const CQlpRequest& request) {
        // With no earlier handler, other INVITEs also reach OnInvite, which answers 400 once the
        // pair is resolved.
        if (IsVoiceChat(request) || !inviteBefore) return OnInvite(link, request);
        inviteBefore(link, request);
    };
    const std::pair<std::string, std::string> ackKey{"A", ""};
    const CSimService::CImpl::QlpHandler ackBefore = handlers.count(ackKey) ? handlers[ackKey] : nullptr;
    handlers[ackKey] = [this, ackBefore](CQlpLink& link, const CQlpRequest& request) {
        // An ACK is matched by Call-ID and link, not by its body, so OnAck tries first and passes
        // on what it does not own.
        if (!OnAck(link, request) && ackBefore) ackBefore(link, request);
    };
    handlers[{"C", ""}] = [this](CQlpLink& link, const CQlpRequest& request) { OnCancel(link, request); };
    handlers[{"S", "StartVoiceChat"}] = [this](CQlpLink& link, const CQlpRequest& request) {
        OnStartVoiceChat(link, request);
    };
}

void CSimIvr::OnInvite(CQlpLink& link, const CQlpRequest& request) {
    // Voice chats have no stranger rule.
    const auto pair = m_service.m_chat->ResolvePair(link, request, 0);
    if (!pair) return;
    const int inviterCallId = CallIdNumber(request);
    // 0 stands for an unreadable Call-ID; storing it would let a later ACK or CANCEL with a broken
    // Call-ID match this relay.
    if (inviterCallId == 0 || !IsVoiceChat(request)) {
        m_service.Answer(link, request, 400, "Bad Request");
        return;
    }
    const auto& [sender, target, targetLink] = *pair;
    // Converted once, because the L header below must count UTF-8 bytes and not wide characters.
    const std::string body = zqsys::WideToUtf8(request.body);
    Record("I", sender->seed->userId, target->seed->userId, body);

    TRelay relay;
    relay.inviterLink = link.shared_from_this();
    relay.inviterId = sender->seed->userId;
    relay.inviterUri = sender->uri;
    relay.inviterCallId = inviterCallId;
    // These lines are kept as the client wrote them, so that AnswerInviter can repeat them and the
    // client can match the answer to its INVITE.
    for (const wchar_t* name : {L"F", L"I", L"Q"}) {
        const std::string value = RawHeader(request, name);
        if (!value.empty()) relay.inviterHead += zqsys::WideToUtf8(name) + ": " + value + "\r\n";
    }
    relay.inviteeLink = targetLink;
    relay.inviteeId = target->seed->userId;
    relay.inviteeUri = target->uri;
    // Call-IDs only rise, so the first map entry is the oldest. An answer to an evicted invitation
    // is then ignored.
    if (m_relays.size() >= kMaxRelays) m_relays.erase(m_relays.begin());
    // Incremented before use, so the first relayed Call-ID is kFirstCallId + 1, 60001.
    const int callId = ++m_nextCallId;
    m_relays[callId] = relay;
    // From the signed-in sender, whatever From the client wrote.
    m_service.SendQlp(*targetLink, "I " + target->uri + " QLP/4.0\r\nF: " + sender->uri + "\r\nI: " +
                                       std::to_string(callId) + "\r\nQ: 1 I\r\nL: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body);
}

void CSimIvr::OnMainResponse(CQlpLink& link, const CQlpResponse& response) {
    // Relayed invitations are sent with "1 I"; answers to other requests are left alone.
    if (RawHeader(response, L"Q") != "1 I") return;
    const auto it = m_relays.find(CallIdNumber(response));
    // Only the invitee's own link answers its invitation.
    if (it == m_relays.end() || it->second.inviteeLink.lock().get() != &link || it->second.accepted) return;
    // A copy, because the erase below would leave a reference dangling before AnswerInviter uses
    // it.
    const TRelay relay = it->second;
    const int code = response.code;
    Record(std::to_string(code), relay.inviteeId, relay.inviterId, {});
    // A 180 takes neither branch and stays pending, a 200 keeps the entry for the ACK, and a 486
    // removes it. All three are passed on to the inviter.
    if (code == 200) {
        it->second.accepted = true;
    } else if (code >= 200) {
        m_relays.erase(it);
    }
    AnswerInviter(relay, code, HeaderSafe(zqsys::WideToUtf8(response.GetReason())));
}

// An ACK before acceptance also returns false and leaves the relay in place. A matching one ends
// the relay and is not sent to the invitee.
bool CSimIvr::OnAck(CQlpLink& link, const CQlpRequest& request) {
    const auto it = FindByInviter(link, CallIdNumber(request));
    if (it == m_relays.end() || !it->second.accepted) return false;
    Record("A", it->second.inviterId, it->second.inviteeId, {});
    m_relays.erase(it);
    return true;
}

void CSimIvr::OnCancel(CQlpLink& link, const CQlpRequest& request) {
    TUserState* sender = m_service.RegisteredUser(link);
    if (sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    const auto it = FindByInviter(link, CallIdNumber(request));
    // Once the invitee has accepted, there is no pending invitation left to cancel, so the answer
    // is 481 as for an unknown call.
    if (it == m_relays.end() || it->second.accepted) {
        m_service.Answer(link, request, 481, "Call/Transaction Does Not Exist");
        return;
    }
    const int callId = it->first;
    const TRelay relay = it->second;
    // Removed before anything is sent, so a late answer from the invitee finds no entry and the
    // inviter gets no second final answer.
    m_relays.erase(it);
    Record("C", relay.inviterId, relay.inviteeId, {});
    // The invitee's dialog is the relayed INVITE's: its Call-ID and the inviter's address as From.
    if (auto invitee = relay.inviteeLink.lock(); invitee && invitee->IsOpen()) {
        m_service.SendQlp(*invitee, "C " + relay.inviteeUri + " QLP/4.0\r\nF: " + relay.inviterUri + "\r\nI: " +
                                        std::to_string(callId) + "\r\nQ: 1 C\r\n\r\n");
    }
    // Two answers go to the inviter: 200 for the CANCEL itself, then 487 for the INVITE. Both are
    // sent even when the invitee's link is gone.
    m_service.Answer(link, request, 200, "OK");
    AnswerInviter(relay, 487, "Request Terminated");
}

void CSimIvr::OnStartVoiceChat(CQlpLink& link, const CQlpRequest& request) {
    TUserState* sender = m_service.RegisteredUser(link);
    if (sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    // Nothing is relayed, so the record's recipient stays empty.
    Record("StartVoiceChat", sender->seed->userId, {}, zqsys::WideToUtf8(request.body));
    m_service.Answer(link, request, 200, "OK");
}

// The map is keyed by the relayed Call-ID, hence the scan. The link is compared too, as two
// clients may pick the same number; an expired link locks to null and cannot match.
std::map<int, CSimIvr::TRelay>::iterator CSimIvr::FindByInviter(CQlpLink& link, int callId) {
    for (auto it = m_relays.begin(); it != m_relays.end(); ++it) {
        if (it->second.inviterCallId == callId && it->second.inviterLink.lock().get() == &link) return it;
    }
    return m_relays.end();
}

void CSimIvr::AnswerInviter(const TRelay& relay, int code, const std::string& reason) {
    auto inviter = relay.inviterLink.lock();
    if (!inviter || !inviter->IsOpen()) return;
    // inviterHead already ends each line with a line break, so the last "\r\n" forms the empty
    // line that closes the answer.
    m_service.SendQlp(*inviter, "QLP/4.0 " + std::to_string(code) + " " + reason + "\r\n" + relay.inviterHead + "\r\n");
}

void CSimIvr::Record(const std::string& kind, const std::string& from, const std::string& to, const std::string& body) {
    // At the limit the oldest record goes, so positions in the list shift from then on.
    if (m_records.size() >= kMaxRecords) m_records.erase(m_records.begin());
    m_records.push_back({kind, from, to, body});
}

std::vector<TSimIvrRecord> CSimService::IvrRecords() const {
    std::vector<TSimIvrRecord> records;
    // The copy is made inside Call, so the caller gets its own list rather than a view of
    // m_records. Without a CSimIvr the list is empty.
    m_impl->Call([&] {
        if (m_impl->m_ivr) records = m_impl->m_ivr->Records();
    });
    return records;
}

}  // namespace quillo::sim
