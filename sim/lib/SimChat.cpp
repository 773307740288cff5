/*
 * Runs multi-party chats over links of their own and passes one-to-one requests between users'
 * main links. A credential issued by OnStartChat or InviteBuddy is traded in Register for a place
 * in a chat; from then on OnRequest finds the chat through m_links, finds the sender by its link,
 * and sends requests on with new addressing, call id and sequence number. A request whose answer
 * must travel back leaves an entry in m_offers or m_invites, which OnResponse or OnMainResponse
 * uses up. Members hold weak links, so a sender has to lock the link first and skip one that is
 * gone.
 */
#include "sim/lib/SimChat.h"

#include "sim/lib/SimSms.h"

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

using zqprotocol::qlp::CQlpRequest;

// The credential of "TICKS auth="..."".
std::string TicksCredential(const std::string& value) {
    // The header parser may re-render the value, so take the quoted text after auth= wherever it stands.
    static const std::string kAuth = "auth=\"";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (value.rfind("TICKS", 0) != 0) return {};
    const size_t start = value.find(kAuth);
    if (start == std::string::npos) return {};
    const size_t begin = start + kAuth.size();
    const size_t end = value.find('"', begin);
    // A missing closing quote and an empty value both count as no credential. In TICKS auth="ab12"
    // the marker stands at 6, so begin is 12, end is 16 and the result is ab12.
    if (end == std::string::npos || end == begin) return {};
    return value.substr(begin, end - begin);
}

// The quoted value of key="..." in an authorization text; empty when missing.
std::string QuotedParam(const std::string& text, const std::string& key) {
    // The first place where this plain text stands counts; the opening quote is part of the
    // marker, so an unquoted value is not found.
    const std::string marker = key + "=\"";
    const size_t start = text.find(marker);
    if (start == std::string::npos) return {};
    const size_t begin = start + marker.size();
    const size_t end = text.find('"', begin);
    // An unclosed quote gives the same empty result as a missing key, so callers have one failure
    // case to handle.
    return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// A request may carry several N headers, so each is compared; the whole value has to be equal, not
// just a part of it.
bool HasEventValue(const CQlpRequest& request, const wchar_t* value) {
    for (const auto& header : request.GetHeaders(L"N")) {
        if (header->GetValueText() == value) return true;
    }
    return false;
}

}  // namespace

// Text that may stand in a header value: no line breaks.
std::string HeaderSafe(std::string text) {
    // A line break would end the header line and let the rest of the text stand as a header of its
    // own. Each one becomes a blank, so the length does not change.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // The bound counts bytes of the UTF-8 text, not characters.
    return text.substr(0, 256);
}

std::string CSimChat::Address() const {
    // Looks up with find because operator[] would add a missing listener and cannot be used in a
    // const method; port 0 stands for a listener that is not there.
    auto it = m_service.m_listeners.find(ESimListener::Chat);
    const uint16_t port = it == m_service.m_listeners.end() ? 0 : it->second.port;
    // A client whose main connection is on port 443 (the way through a CONNECT proxy) takes a later entry on
    // port 443; a test's proxy leads that address to the chat listener.
    return "127.0.0.1:" + std::to_string(port) + ";127.0.0.1:443";
}

std::string CSimChat::IssueCredential(int chat, const std::string& userId) {
    // Makes room for the new entry. The map is ordered by the credential text and not by age, so
    // the one dropped need not be the oldest; whoever holds it gets 403 from Register.
    if (m_credentials.size() >= kMaxCredentials) m_credentials.erase(m_credentials.begin());
    const std::string credential = m_service.RandomHex(16);
    m_credentials[credential] = {chat, userId};
    return credential;
}

// Built from the chat id alone, so each call for one chat gives the same address: chat 3 is
// TG7003, while its call id in outgoing requests is 5003.
std::string CSimChat::TempGroupUri(const TChat& chat) const {
    return "sip:TG" + std::to_string(7000 + chat.id) + "@" + m_service.m_serviceDomain;
}

void CSimChat::OnStartChat(CQlpLink& link, const CQlpRequest& request) {
    TUserState* user = m_service.RegisteredUser(link);
    if (user == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    // Checked before an id is drawn or a credential issued, so a refused start leaves no trace.
    if (m_chats.size() >= kMaxChats) {
        m_service.Answer(link, request, 503, "Service Unavailable");
        return;
    }
    TChat chat;
    chat.id = ++m_nextChat;
    // The chat begins without members: its starter, too, joins only by registering on a chat link
    // with the credential below. It counts towards kMaxChats from here until Leave finds it empty.
    m_chats[chat.id] = chat;
    const std::string credential = IssueCredential(chat.id, user->seed->userId);
    m_service.Answer(link, request, 200, "OK",
                     {{"A", "CS address=\"" + Address() + "\",credential=\"" + credential + "\""}});
}

void CSimChat::OnRequest(CQlpLink& link, const CQlpRequest& request) {
    const std::string method = zqsys::WideToUtf8(request.GetMethod());
    // Has to come before the membership checks, since a link that is registering is not in m_links
    // yet and would be refused there.
    if (method == "R") {
        Register(link, request);
        return;
    }
    // Two lookups, link to chat id and id to chat; a miss in either leaves chat at end(), so one
    // test covers both.
    auto joined = m_links.find(&link);
    auto chat = joined == m_links.end() ? m_chats.end() : m_chats.find(joined->second);
    if (chat == m_chats.end()) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    TMember* from = nullptr;
    for (TMember& member : chat->second.members) {
        // The sender is settled by the link the request came in on, not by what its F header says.
        // An expired member link locks to null and so matches nobody.
        if (member.link.lock().get() == &link) from = &member;
    }
    if (from == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    if (method == "S" && RawHeader(request, L"N") == "InviteBuddy") {
        InviteBuddy(chat->second, *from, link, request);
    } else if (method == "M") {
        // The answer goes out before the relaying and says only that the server took the message;
        // Relay passes over members whose link is gone without telling the sender.
        m_service.Answer(link, request, 200, "OK", {{"XI", m_service.RandomHex(16, false)}});
        Relay(chat->second, *from, request);
    } else if (method == "IN") {
        m_service.Answer(link, request, 200, "OK");
        // Keep-alives stay with the server.
        if (request.body.find(L"keep-alive") == std::wstring::npos) Relay(chat->second, *from, request);
    } else if (method == "O" && chat->second.members.size() == 2) {
        // Only for exactly two members, because RelayOffer notes a single target and number per
        // offer. In a chat of another size an O falls through to the 501 below.
        RelayOffer(chat->second, *from, link, request);
    } else if (method == "S" && RawHeader(request, L"N") == "StartTransfer" && chat->second.members.size() == 2) {
        StartTransfer(chat->second, *from, link, request);
    } else if (method == "B") {
        m_service.Answer(link, request, 200, "OK");
        // Leave may erase the chat, so neither chat nor from may be used after this call.
        Leave(chat->first, &link);
    } else {
        m_service.Answer(link, request, 501, "Not Implemented");
    }
}

void CSimChat::Register(CQlpLink& link, const CQlpRequest& request) {
    const auto it = m_credentials.find(TicksCredential(RawHeader(request, L"A")));
    // A link can be in one chat only. A link that has already joined is refused before the
    // credential is used up, so that credential still works on another link.
    if (it == m_credentials.end() || m_links.count(&link) > 0) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    // Copies both values, because the erase below destroys the entry they come from.
    const auto [chatId, userId] = it->second;
    // Used up before the checks that follow: a user refused because the chat is full or gone needs
    // a new credential for the next try.
    m_credentials.erase(it);
    auto chat = m_chats.find(chatId);
    TUserState* user = m_service.FindUser(userId);
    if (chat == m_chats.end() || user == nullptr || chat->second.members.size() >= kMaxMembers) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    TMember member{userId, user->uri, link.shared_from_this()};
    m_links[&link] = chatId;
    // The chat server supports what the client announced.
    std::vector<std::pair<std::string, std::string>> headers{{"X", "600"}};
    for (const auto& supported : request.GetHeaders(L"K")) {
        headers.emplace_back("K", zqsys::WideToUtf8(supported->GetValueText()));
        // The list starts with the X header, so it stops at nine entries: X and at most eight K
        // values.
        if (headers.size() > 8) break;
    }
    // Sent before the events, so the newcomer sees its registration accepted before it hears of
    // the other members.
    m_service.Answer(link, request, 200, "OK", headers);
    // The members meet: each hears of the other's entry.
    for (const TMember& other : chat->second.members) {
        SendEvent(chat->second, other, "USERENTERED", member.uri);
        SendEvent(chat->second, member, "USERENTERED", other.uri);
    }
    // Joins the list only after the loop, which would otherwise announce the newcomer to itself;
    // growing the vector during the loop would also invalidate its iterators.
    chat->second.members.push_back(member);
}

void CSimChat::InviteBuddy(TChat& chat, TMember& from, CQlpLink& link, const CQlpRequest& request) {
    auto document = request.GetXmlDocument();
    const zqsys::xml::CXmlElement* contacts = XmlChild(XmlChild(document.get(), L"args"), L"contacts");
    if (contacts == nullptr) {
        m_service.Answer(link, request, 400, "Bad Request");
        return;
    }
    int invited = 0;
    // The limit of 20 counts contacts invited or already present; unknown and signed-out ones are
    // passed over without using it up.
    for (const zqsys::xml::CXmlNode* node = contacts->FirstChild(L"contact"); node && invited < 20;
         node = node->NextSibling(L"contact")) {
        const std::string uri = XmlAttr(node->ToElement(), L"uri");
        TUserState* invitee = uri.empty() ? nullptr : m_service.FindUserByUri(uri);
        if (invitee == nullptr || !invitee->registered) continue;
        // The list names every invitee of the chat so far: members already in it are not invited again.
        bool member = false;
        for (const TMember& present : chat.members) member = member || present.userId == invitee->seed->userId;
        if (member) {
            // Counted as a success, so a list that names only present members is answered 200 and
            // not 404.
            ++invited;
            continue;
        }
        auto target = invitee->link.lock();
        if (!target) continue;
        ++invited;
        // Issued only once a live link is in hand, so contacts who cannot be reached take no place
        // in m_credentials.
        const std::string credential = IssueCredential(chat.id, invitee->seed->userId);
        const std::string body = " s=session m=message \r\na=user:" + from.uri + "\r\n";
        // Travels on the invitee's main link but carries the chat's call id. It gets no entry in
        // m_invites: the invitee accepts by registering on a chat link with the credential, not
        // through a relayed answer.
        const std::string text = "I " + invitee->uri + " QLP/4.0\r\nF: " + from.uri + "\r\nI: " +
                                 std::to_string(5000 + chat.id) + "\r\nQ: 1 I\r\nXI: " + m_service.RandomHex(16, false) +
                                 "\r\nA: CS address=\"" + Address() + "\",credential=\"" + credential + "\"\r\nL: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        m_service.SendQlp(*target, text);
    }
    // Waits for the end of the loop, since the status depends on whether at least one contact
    // counted.
    m_service.Answer(link, request, invited > 0 ? 200 : 404, invited > 0 ? "OK" : "Not Found");
}

void CSimChat::Relay(TChat& chat, const TMember& from, const CQlpRequest& request) {
    // The count includes the sender: with two members F names the sender itself, with three or
    // more it names the group and SO tells who wrote.
    const bool group = chat.members.size() >= 3;
    const std::string method = zqsys::WideToUtf8(request.GetMethod());
    const std::string body = zqsys::WideToUtf8(request.body);
    for (const TMember& member : chat.members) {
        // Compares addresses, so from has to be the element inside chat.members; a copy would get
        // its own message back.
        if (&member == &from) continue;
        auto target = member.link.lock();
        if (!target) continue;
        // The counter belongs to the chat and moves on for each recipient. With cseq at 4 and
        // three members, the two others receive 5 and 6; RelayOffer builds on this.
        std::string text = method + " " + member.uri + " QLP/4.0\r\nF: " + (group ? TempGroupUri(chat) : from.uri) +
                           "\r\nI: " + std::to_string(5000 + chat.id) + "\r\nQ: " + std::to_string(++chat.cseq) + " " +
                           method + "\r\n";
        if (group) text += "SO: " + from.uri + "\r\n";
        // Only C and K are copied from the request; the other header lines are written anew, so
        // nothing else the client put there reaches the members.
        for (const wchar_t* name : {L"C", L"K"}) {
            for (const auto& header : request.GetHeaders(name)) {
                const std::string line = header->ToUtf8String();
                text += line + "\r\n";
            }
        }
        // L counts the bytes of the UTF-8 body, which can be more than the characters of the wide
        // text.
        if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        m_service.SendQlp(*target, text);
    }
}

std::shared_ptr<CQlpLink> CSimChat::OtherMemberLink(TChat& chat, const TMember& from, CQlpLink& link,
                                                  const CQlpRequest& request, const TMember*& to) {
    to = nullptr;
    for (const TMember& member : chat.members) {
        // Keeps the last member that is not the sender, which is the other one only in a chat of
        // two; OnRequest checks the size before either caller runs.
        if (&member != &from) to = &member;
    }
    auto target = to ? to->link.lock() : nullptr;
    // The request is answered here, so a caller that gets null must not answer again. The returned
    // pointer keeps the link alive while the caller works, and to points into chat.members, so it
    // holds only until that list changes.
    if (!target) m_service.Answer(link, request, 480, "Temporarily Unavailable");
    return target;
}

void CSimChat::StartTransfer(TChat& chat, const TMember& from, CQlpLink& link, const CQlpRequest& request) {
    const TMember* to = nullptr;
    auto target = OtherMemberLink(chat, from, link, request, to);
    if (!target) return;
    // Draws its number from the same counter as relayed requests and events, so the members do not
    // see it twice in this chat.
    m_service.StartTransfer(link, request, *target, to->uri, from.uri, std::to_string(5000 + chat.id), ++chat.cseq);
}

void CSimChat::RelayOffer(TChat& chat, const TMember& from, CQlpLink& link, const CQlpRequest& request) {
    const TMember* to = nullptr;
    auto target = OtherMemberLink(chat, from, link, request, to);
    if (!target) return;
    // The order is by link address and number, not by age, so the dropped offer may be a recent
    // one; its answer then finds no entry in OnResponse and goes nowhere.
    if (m_offers.size() >= kMaxCredentials) m_offers.erase(m_offers.begin());
    Relay(chat, from, request);
    m_offers[{target.get(), chat.cseq}] = TPendingOffer{link.shared_from_this(), RawHeader(request, L"I"), RawHeader(request, L"Q")};
}

void CSimChat::OnResponse(CQlpLink& link, const zqprotocol::qlp::CQlpResponse& response) {
    const auto cseq = response.GetCSeqHeader();
    if (!cseq) return;
    // The link is part of the key, so a member can answer only an offer that was sent to that
    // member.
    const auto it = m_offers.find({&link, cseq->number});
    if (it == m_offers.end()) return;
    // Copied because the erase destroys the entry. The first response uses it up, and a later one
    // with the same number finds nothing.
    const TPendingOffer offer = it->second;
    m_offers.erase(it);
    auto origin = offer.origin.lock();
    if (!origin) return;
    const std::string body = zqsys::WideToUtf8(response.body);
    std::string text = "QLP/4.0 " + std::to_string(response.code) + " " + zqsys::WideToUtf8(response.GetReason()) +
                       "\r\nI: " + offer.callId + "\r\nQ: " + offer.cseq + "\r\n";
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    m_service.SendQlp(*origin, text + "\r\n" + body);
}

void CSimChat::SendEvent(TChat& chat, const TMember& to, const std::string& type, const std::string& uri) {
    auto target = to.link.lock();
    if (!target) return;
    // The address stands inside an attribute, where a quote or an ampersand would break the XML;
    // type needs no escaping, being one of two fixed words.
    const std::string body = "<events><event type=\"" + type + "\"><member uri=\"" + XmlEscape(uri) +
                             "\"/></event></events>";
    // Events come from the group address even in a chat of two, unlike relayed messages, and take
    // their number from the chat's counter.
    const std::string text = "N " + to.uri + " QLP/4.0\r\nF: " + TempGroupUri(chat) + "\r\nI: " +
                             std::to_string(5000 + chat.id) + "\r\nQ: " + std::to_string(++chat.cseq) +
                             " N\r\nN: conversation\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    m_service.SendQlp(*target, text);
}

void CSimChat::Leave(int chatId, CQlpLink* link) {
    // Done first, so the link loses its entry even when its chat is already gone.
    m_links.erase(link);
    auto chat = m_chats.find(chatId);
    if (chat == m_chats.end()) return;
    auto& members = chat->second.members;
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Passes over members whose link is alive and is not this one. The first member that
        // remains is taken out, be it the one of this link or one whose link has already ended.
        if (it->link.lock().get() != link && !it->link.expired()) continue;
        // Copied before the erase, since the members who stay are still to be told who left.
        const std::string uri = it->uri;
        members.erase(it);
        for (const TMember& other : members) SendEvent(chat->second, other, "USERLEFT", uri);
        // The erase has made the iterator invalid, so the loop must not go on.
        break;
    }
    if (members.empty()) m_chats.erase(chat);
}

void CSimChat::RegisterMainHandlers() {
    // The handlers capture this, so the chat object has to live as long as the service may call
    // them.
    m_service.m_qlpHandlers[{"O", "DivoIM"}] = [this](CQlpLink& link, const CQlpRequest& r) { OnDivoIm(link, r); };
    m_service.m_qlpHandlers[{"S", "CCToSms"}] = [this](CQlpLink& link, const CQlpRequest& r) { OnCCToSms(link, r); };
    const CSimService::CImpl::QlpHandler relay = [this](CQlpLink& link, const CQlpRequest& r) { OnMainMessage(link, r); };
    const CSimService::CImpl::QlpHandler invite = [this](CQlpLink& link, const CQlpRequest& r) { OnMainInvite(link, r); };
    const CSimService::CImpl::QlpHandler ack = [](CQlpLink&, const CQlpRequest&) {};
    // With and without an event: handlers registered later for one event (or for none) keep these for the rest.
    for (const char* event : {"", "*"}) {
        m_service.m_qlpHandlers[{"M", event}] = relay;
        m_service.m_qlpHandlers[{"IN", event}] = relay;
        m_service.m_qlpHandlers[{"B", event}] = relay;
        m_service.m_qlpHandlers[{"I", event}] = invite;
        m_service.m_qlpHandlers[{"A", event}] = ack;
    }
}

// The checks run in a fixed order and the first that fails answers the request, so a caller that
// gets nothing must send no further answer.
std::optional<CSimChat::TRelayPair> CSimChat::ResolvePair(CQlpLink& link, const CQlpRequest& request,
                                                          int strangerAnswer) {
    TRelayPair pair;
    pair.sender = m_service.RegisteredUser(link);
    if (pair.sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return std::nullopt;
    }
    pair.target = m_service.FindUserByUri(RawHeader(request, L"T"));
    if (pair.target == nullptr || pair.target == pair.sender) {
        m_service.Answer(link, request, 404, "Not Found");
        return std::nullopt;
    }
    // Held as a shared pointer in the pair, so the link cannot vanish between this check and the
    // caller's send.
    pair.targetLink = pair.target->link.lock();
    if (!pair.target->registered || !pair.targetLink) {
        m_service.Answer(link, request, 480, "Temporarily Unavailable");
        return std::nullopt;
    }
    // OnMainMessage passes 202 and OnMainInvite 403 for strangers; 0 leaves the question out
    // altogether.
    if (strangerAnswer != 0 && !MayTalk(*pair.sender, *pair.target)) {
        m_service.Answer(link, request, strangerAnswer, strangerAnswer == 202 ? "Accepted" : "Forbidden");
        return std::nullopt;
    }
    return pair;
}

void CSimChat::OnMainInvite(CQlpLink& link, const CQlpRequest& request) {
    const auto pair = ResolvePair(link, request, 403);
    if (!pair) return;
    const auto& [sender, target, targetLink] = *pair;
    // The counter is shared with OnMainMessage and OnDivoIm, so each relayed main-link request has
    // its own call id, beginning with 9001.
    const int callId = 9000 + ++m_mainCallId;
    const std::string body = zqsys::WideToUtf8(request.body);
    std::string text = "I " + target->uri + " QLP/4.0\r\nF: " + sender->uri + "\r\nI: " + std::to_string(callId) +
                       "\r\nQ: 1 I\r\n";
    for (const auto& header : request.GetHeaders(L"K")) text += header->ToUtf8String() + "\r\n";
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    // Ordered by link address and call id, so the entry dropped need not be the oldest; its
    // inviter then gets no relayed answer.
    if (m_invites.size() >= kMaxInvites) m_invites.erase(m_invites.begin());
    std::string head;
    // Kept from the inviter's request because the relayed one has its own call id and number;
    // OnMainResponse sets these lines under the status line. A header the request lacks is left
    // out.
    for (const wchar_t* name : {L"F", L"I", L"Q"}) {
        const std::string value = RawHeader(request, name);
        if (!value.empty()) head += zqsys::WideToUtf8(name) + ": " + value + "\r\n";
    }
    // Stored before the request is sent, so the answer cannot come in ahead of its entry. The
    // inviter gets no answer from this method.
    m_invites[{targetLink.get(), callId}] = TPendingInvite{link.shared_from_this(), head};
    m_service.SendQlp(*targetLink, text);
}

void CSimChat::OnMainResponse(CQlpLink& link, const zqprotocol::qlp::CQlpResponse& response) {
    const std::string cseq = RawHeader(response, L"Q");
    if (cseq.size() < 2 || cseq.compare(cseq.size() - 2, 2, " I") != 0) return;
    int callId = 0;
    try {
        // Throws on a missing or non-numeric value and on one too large for int; the catch turns
        // each into a response that is ignored.
        callId = std::stoi(RawHeader(response, L"I"));
    } catch (const std::exception&) {
        return;
    }
    const auto it = m_invites.find({&link, callId});
    if (it == m_invites.end()) return;
    // A provisional answer is not passed on and leaves the entry in place, so the final one still
    // finds its inviter.
    if (response.code >= 100 && response.code < 200) return;
    const TPendingInvite pending = it->second;
    m_invites.erase(it);
    auto inviter = pending.inviter.lock();
    if (!inviter || !inviter->IsOpen()) return;
    // The reason is text from the invitee's client, so its line breaks are taken out before it
    // enters the status line. Of the rest only the K headers go on, without a body.
    std::string text = "QLP/4.0 " + std::to_string(response.code) + " " +
                       HeaderSafe(zqsys::WideToUtf8(response.GetReason())) + "\r\n" + pending.head;
    for (const auto& header : response.GetHeaders(L"K")) text += header->ToUtf8String() + "\r\n";
    m_service.SendQlp(*inviter, text + "\r\n");
}

bool CSimChat::MayTalk(const TUserState& from, const TUserState& to) const {
    if (m_allowed.count({from.seed->userId, to.seed->userId}) > 0) return true;
    for (const TSimContact& contact : from.seed->contacts) {
        // Looks only at the contact list of from, so the result can differ when the two users are
        // swapped.
        if (contact.userId == to.seed->userId && contact.relation == 1) return true;
    }
    return false;
}

void CSimChat::OnDivoIm(CQlpLink& link, const CQlpRequest& request) {
    TUserState* sender = m_service.RegisteredUser(link);
    if (sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    TUserState* target = m_service.FindUserByUri(RawHeader(request, L"T"));
    if (target == nullptr || target == sender) {
        m_service.Answer(link, request, 404, "Not Found");
        return;
    }
    const std::string authorization = RawHeader(request, L"A");
    // The exchange has two steps: a request without A only asks whether the pair may talk, and one
    // with A brings the picture answer checked below.
    if (authorization.empty()) {
        if (MayTalk(*sender, *target)) {
            m_service.Answer(link, request, 200, "OK", {{"X", "600"}});
        } else {
            m_service.Answer(link, request, 202, "Accepted");
        }
        return;
    }
    // The tests stop at the first failure, so CheckPicture sees only answers with the right scheme
    // and algorithm.
    if (authorization.rfind("DivoIM", 0) != 0 || QuotedParam(authorization, "algorithm") != "picc" ||
        !m_service.CheckPicture(QuotedParam(authorization, "chid"), QuotedParam(authorization, "response"))) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    // Leaves room for the two inserts: at 9998 entries they still fit, at 9999 the set is emptied
    // first. Stranger pairs then need a new picture answer, while agreed contacts are untouched.
    if (m_allowed.size() + 2 > kMaxAllowed) m_allowed.clear();
    m_allowed.insert({sender->seed->userId, target->seed->userId});
    m_allowed.insert({target->seed->userId, sender->seed->userId});
    // The target hears first that the service vouches for the sender, so the sender's messages find a chat.
    if (auto targetLink = target->link.lock(); targetLink && target->registered) {
        std::string text = "O " + target->uri + " QLP/4.0\r\nF: " + sender->uri + "\r\nI: " +
                           std::to_string(9000 + ++m_mainCallId) +
                           "\r\nQ: 1 O\r\nA: DivoIM auth=\"server\"\r\nN: DivoIM\r\nSO: " + sender->uri + "\r\n";
        // Taken from the sender's stored profile and not from the request; a missing or empty
        // nickname leaves the SN line out.
        const auto nickname = sender->seed->profile.find("nickname");
        if (nickname != sender->seed->profile.end() && !nickname->second.empty()) {
            text += "SN: " + HeaderSafe(nickname->second) + "\r\n";
        }
        text += "X: 600\r\n\r\n";
        m_service.SendQlp(*targetLink, text);
    }
    m_service.Answer(link, request, 200, "OK", {{"X", "600"}});
}

void CSimChat::OnMainMessage(CQlpLink& link, const CQlpRequest& request) {
    const auto pair = ResolvePair(link, request, 202);
    if (!pair) return;
    const auto& [sender, target, targetLink] = *pair;
    // The same id goes to the target and back in the sender's answer, so both know the message by
    // one value.
    const std::string id = m_service.RandomHex(16, false);
    const std::string body = zqsys::WideToUtf8(request.body);
    const std::string method = zqsys::WideToUtf8(request.GetMethod());
    std::string text = method + " " + target->uri + " QLP/4.0\r\nF: " + sender->uri + "\r\nI: " +
                       std::to_string(9000 + ++m_mainCallId) + "\r\nQ: 1 " + method + "\r\n";
    for (const wchar_t* name : {L"C", L"K"}) {
        for (const auto& header : request.GetHeaders(name)) text += header->ToUtf8String() + "\r\n";
    }
    // N is not among the copied headers, so the event reaches the target only through this branch.
    if (HasEventValue(request, L"DivoIM")) {
        // The service names the sender itself: whatever SO the client wrote is not passed on.
        text += "N: DivoIM\r\nSO: " + sender->uri + "\r\n";
        const std::string nickname = RawHeader(request, L"SN");
        if (!nickname.empty()) text += "SN: " + HeaderSafe(nickname) + "\r\n";
    }
    text += "XI: " + id + "\r\n";
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    m_service.SendQlp(*targetLink, text);
    m_service.Answer(link, request, 200, "OK", {{"XI", id}});
}

void CSimChat::OnCCToSms(CQlpLink& link, const CQlpRequest& request) {
    TUserState* sender = m_service.RegisteredUser(link);
    if (sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    auto document = request.GetXmlDocument();
    const zqsys::xml::CXmlElement* arg = XmlChild(document.get(), L"arg");
    const zqsys::xml::CXmlElement* msg = XmlChild(arg, L"msg");
    if (msg == nullptr) {
        m_service.Answer(link, request, 400, "Bad Request");
        return;
    }
    TSimSms sms;
    sms.from = sender->seed->userId;
    sms.target = "tel:" + sender->seed->mobile;
    sms.event = "CCToSms";
    std::wstring content;
    msg->GetTextInto(content);
    sms.text = zqsys::WideToUtf8(content);
    sms.status = 200;
    m_service.Answer(link, request, 200, "OK");
    // The SMS part may be absent; the request has been answered 200 either way, and only the
    // record is left out.
    if (m_service.m_sms) m_service.m_sms->Record(sms);
}

void CSimChat::OnLinkClosed(CQlpLink& link) {
    // Drops offers waiting for this link's answer, since a later link could get the same address
    // and match their keys. Offers made by this link may stay: their weak origin no longer locks
    // once the link is destroyed, and OnResponse then stops.
    for (auto it = m_offers.begin(); it != m_offers.end();) {
        it = it->first.first == &link ? m_offers.erase(it) : std::next(it);
    }
    auto joined = m_links.find(&link);
    if (joined != m_links.end()) Leave(joined->second, &link);
}

}  // namespace quillo::sim
