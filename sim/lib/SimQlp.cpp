// The QLP half of the local service: registration with its RSA-sealed digest and AES-sealed credentials,
// keep-alive, heartbeat, the presence subscription and its notices, deregistration, and the control calls that
// reach registered users. Headers are read as raw text by their compact names and answers are written as
// literal text, so a fault in the client's header classes cannot be agreed with here.
#include <boost/asio/steady_timer.hpp>
#include <zlib.h>

#include "sim/lib/SimChat.h"
#include "sim/lib/SimCrypto.h"
#include "sim/lib/SimDefaults.h"
#include "sim/lib/SimIvr.h"
#include "sim/lib/SimServiceImpl.h"
#include "sim/lib/SimSms.h"
#include "sim/lib/SimSys.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

using zqprotocol::qlp::CQlpMessage;
using zqprotocol::qlp::CQlpRequest;
using zqprotocol::qlp::CQlpResponse;

constexpr std::size_t kNonceBytes = 16;
// The length of a SHA-1 digest in raw bytes, not in hex characters.
constexpr std::size_t kDigestBytes = 20;
constexpr std::size_t kSessionKeyBytes = 32;
// A registration lives this long beyond its X before it expires.
constexpr int kExpiryGrace = 60;

// Text made only of characters from the set gives an empty string. The set can be changed so that
// the same function also strips quotes.
std::string Trim(const std::string& text, const char* set = " \t") {
    const std::size_t begin = text.find_first_not_of(set);
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(set) - begin + 1);
}

// The header's text after "NAME:", as received (parameters included).
std::string RawValue(const zqprotocol::qlp::CQlpHeader& header) {
    const std::string text = header.ToUtf8String();
    // The first colon ends the name, so a colon inside the value stays: "F: sip:900001@domain"
    // gives "sip:900001@domain".
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? std::string() : Trim(text.substr(colon + 1));
}


// An A or W value: "Scheme key="value",key="value"" (fields lower-cased by key, quotes dropped).
struct TAuthValue {
    std::string scheme;
    std::map<std::string, std::string> fields;
    // A missing field reads as empty, so callers can compare it directly and simply get a
    // mismatch.
    std::string Field(const char* key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

// Takes the scheme up to the first blank, then cuts the rest at commas. Digest
// algorithm="SHA1-sess-v4",response="ab" gives the scheme Digest and the fields algorithm and
// response. A value without a blank is all scheme, and a repeated key keeps its last value.
TAuthValue ReadAuthValue(const std::string& value) {
    TAuthValue out;
    const std::string text = Trim(value);
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        out.scheme = text;
        return out;
    }
    out.scheme = text.substr(0, blank);
    std::size_t start = blank + 1;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        start = comma + 1;
        // Only the first equals sign separates key from value, so one inside the value is kept.
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(piece.substr(0, eq));
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Blanks go first, so that the quotes are at the ends when the second Trim removes them.
        out.fields[key] = Trim(Trim(piece.substr(eq + 1)), "\"");
    }
    return out;
}

// Reduces an F value to the bare user: "sip:900001@domain;p=1" loses its parameters, then the
// scheme, then the domain, leaving "900001". A plain number passes through unchanged.
std::string UserPart(const std::string& from) {
    std::string text = Trim(from.substr(0, from.find(';')));
    // A URI form ("sip:900001@domain" or "tel:139...") names the user by its number.
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) text = text.substr(colon + 1);
    return text.substr(0, text.find('@'));
}

}  // namespace

// An absent header and an empty one both read as "", which is how a plain R request finds the
// handler stored under an empty event.
std::string RawHeader(const CQlpMessage& message, const wchar_t* name) {
    auto header = message.FindHeader(name);
    return header ? RawValue(*header) : std::string();
}

// Fills the table that OnQlpRequest searches by method and N value, where "*" stands for any event
// without an entry of its own. It has to run before requests are served, because requests on chat
// links go to m_chat with no null check.
void CSimService::CImpl::RegisterQlpHandlers() {
    m_qlpHandlers[{"R", ""}] = [this](CQlpLink& link, const CQlpRequest& r) { OnRegister(link, r); };
    m_qlpHandlers[{"R", "KeepAlive"}] = [this](CQlpLink& link, const CQlpRequest& r) { OnKeepAlive(link, r); };
    m_qlpHandlers[{"O", "*"}] = [this](CQlpLink& link, const CQlpRequest& r) {
        m_counters.heartbeats++;
        Answer(link, r, 200, "OK");
    };
    m_qlpHandlers[{"SUB", "PresenceV4"}] = [this](CQlpLink& link, const CQlpRequest& r) {
        OnSubscribePresence(link, r);
    };
    RegisterContactHandlers();
    RegisterUserInfoHandlers();
    m_chat = std::make_shared<CSimChat>(*this);
    m_qlpHandlers[{"S", "StartChat"}] = [this](CQlpLink& link, const CQlpRequest& r) { m_chat->OnStartChat(link, r); };
    // Before the personal groups, whose main-link chat handlers pass requests to other targets on to these.
    m_chat->RegisterMainHandlers();
    RegisterPGroupHandlers();
    m_sms = std::make_shared<CSimSms>(*this);
    m_sms->Register();
    m_sys = std::make_shared<CSimSys>(*this);
    m_sys->Register();
    // After the chat and group handlers, whose INVITEs and ACKs it passes on.
    m_ivr = std::make_shared<CSimIvr>(*this);
    m_ivr->Register();
}

// Connects the parser's three signals to the service. The slots hold the link weakly: they are
// stored in the link's own parser, so a shared pointer there would keep the link alive through
// itself. They also hold the bare service pointer, so the service must outlive its links.
void CSimService::CImpl::AttachParser(const std::shared_ptr<CQlpLink>& link) {
    std::weak_ptr<CQlpLink> weak = link;
    link->parser.OnRequest.connect([this, weak](const std::shared_ptr<CQlpRequest>& request) {
        if (auto l = weak.lock()) OnQlpRequest(l, request);
    });
    link->parser.OnResponse.connect([this, weak](const std::shared_ptr<CQlpResponse>& response) {
        auto l = weak.lock();
        if (!l) return;
        // The client's answers to notices need nothing further; an answer to a relayed INVITE or file offer goes
        // back.
        m_transcript.push_back({true, l->userId, l->transport, response->ToUtf8String()});
        if (m_transcript.size() > kMaxTranscript) m_transcript.pop_front();
        // The listener decides who sees an answer: chat links report to the chat part alone, while
        // other links report to both the chat and the voice part.
        if (m_chat && l->listener != ESimListener::Chat) m_chat->OnMainResponse(*l, *response);
        if (m_chat && l->listener == ESimListener::Chat) m_chat->OnResponse(*l, *response);
        if (m_ivr && l->listener != ESimListener::Chat) m_ivr->OnMainResponse(*l, *response);
    });
    link->parser.OnParseError.connect([this, weak] {
        m_counters.qlpParseErrors++;
        auto l = weak.lock();
        if (!l) return;
        Log(std::string("qlp ") + l->transport + " malformed message: link closed");
        // FeedLink tests this flag before it cuts the next message, so nothing buffered behind the
        // malformed one is parsed.
        l->parseFailed = true;
        l->Close();
    });
}

namespace {

// Raw deflate (no header), finished, as the custom configuration travels.
std::string RawDeflate(const std::string& text) {
    // Compresses in a single deflate call. A failure at either step gives an empty string, not
    // partial data.
    z_stream stream{};
    // Negative window bits make zlib leave out its header and checksum; 15 is the largest window,
    // 32 KB.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst-case size, so one call with Z_FINISH has room to complete.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // total_out must be read before deflateEnd; the buffer shrinks from the bound to the bytes
    // actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

// The methods the QLP codec carries; a request with another method is answered 501 without reaching it.
bool CodecMethod(const std::string& method) {
    static const char* const kMethods[] = {"A", "B", "BN", "C", "I", "IN", "M", "N", "NEG", "O", "R", "REF", "S", "SUB"};
    for (const char* known : kMethods) {
        if (method == known) return true;
    }
    return false;
}

// The value of a "Name: value" line of a raw head; false when the head has no such line.
bool RawHeadLine(const std::string& head, const std::string& name, std::string& value) {
    // Starting at the first line break skips the start line, which could contain a colon in its
    // URI.
    std::size_t pos = head.find("\r\n");
    // The size test ends the loop at the break that closes the head, where no further line
    // follows.
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const std::size_t begin = pos + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::size_t colon = line.find(':');
        // The name must match exactly, in case and with no blank before the colon. The first
        // matching line wins, and value is left as it was when none matches.
        if (colon != std::string::npos && line.substr(0, colon) == name) {
            value = line.substr(colon + 1);
            const std::size_t first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            return true;
        }
        pos = end;
    }
    return false;
}

}  // namespace

// Collects received bytes and cuts them into whole messages by the blank line and the L header. A
// request with an unknown method is answered here; everything else goes to the parser one message
// at a time. A call may complete several messages or none, and the unfinished rest waits in
// link->inbound.
void CSimService::CImpl::FeedLink(const std::shared_ptr<CQlpLink>& link, const char* bytes, std::size_t size) {
    constexpr std::size_t kMaxMessage = zqprotocol::qlp::CQlpStreamParser::kMaxMessageSize;
    // Once framing has been given up it is not resumed on this link, and the parser receives the
    // bytes as they arrive.
    if (link->passthrough) {
        link->parser.Feed(bytes, size);
        return;
    }
    link->inbound.append(bytes, size);
    // Hands all buffered bytes to the parser and leaves it to judge what could not be framed here.
    // The buffer is emptied before the parser runs its handlers.
    auto giveUpFraming = [&link] {
        link->passthrough = true;
        std::string rest;
        rest.swap(link->inbound);
        link->parser.Feed(rest.data(), rest.size());
    };
    // Checked again for each message, because handling one may close the link or mark it as failed
    // while more bytes are waiting.
    while (!link->inbound.empty() && link->IsOpen() && !link->parseFailed) {
        std::string& in = link->inbound;
        const std::size_t headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            // Without a blank line the head could grow without end, so the buffer is bounded by
            // the parser's own limit.
            if (in.size() > kMaxMessage) giveUpFraming();
            return;
        }
        // Two of the four bytes stay, so the last header line still ends with its line break.
        const std::string head = in.substr(0, headEnd + 2);
        std::size_t length = 0;
        std::string lengthText;
        if (RawHeadLine(head, "L", lengthText)) {
            // At most nine digits are accepted: 999999999 fits an unsigned long even at 32 bits,
            // so std::stoul below cannot throw.
            if (lengthText.empty() || lengthText.size() > 9 ||
                lengthText.find_first_not_of("0123456789") != std::string::npos) {
                return giveUpFraming();
            }
            length = std::stoul(lengthText);
        }
        // The 4 is the blank-line separator, so the limit covers head, separator and body
        // together.
        if (headEnd + 4 + length > kMaxMessage) return giveUpFraming();
        // The body is not complete yet. Nothing has been removed, so the next call finds the same
        // head again.
        if (in.size() < headEnd + 4 + length) return;
        // Copied out before the erase, because the message is still needed for the transcript or
        // the parser.
        const std::string message = in.substr(0, headEnd + 4 + length);
        in.erase(0, message.size());
        const std::string startLine = head.substr(0, head.find("\r\n"));
        const std::size_t blank = startLine.find(' ');
        const std::string method = startLine.substr(0, blank);
        // Only text shaped like a request is answered here: it has a blank, names the protocol
        // after the URI and does not begin with it, as "QLP/4.0 200 OK" would. Anything else,
        // malformed lines included, is left to the parser.
        if (blank != std::string::npos && startLine.find(" QLP/") != std::string::npos &&
            startLine.rfind("QLP/", 0) != 0 && !CodecMethod(method)) {
            m_counters.qlpRequests++;
            m_transcript.push_back({true, link->userId, link->transport, message});
            if (m_transcript.size() > kMaxTranscript) m_transcript.pop_front();
            std::string text = "QLP/4.0 501 Not Implemented\r\n";
            // The same three headers that Answer echoes, taken from the raw head because no parsed
            // request exists here.
            for (const char* name : {"F", "I", "Q"}) {
                std::string value;
                if (RawHeadLine(head, name, value)) text += std::string(name) + ": " + value + "\r\n";
            }
            text += "\r\n";
            Log(std::string("qlp ") + link->transport + " unknown method -> 501 out " + std::to_string(text.size()));
            SendQlp(*link, text);
            // Goes on with the next buffered message. This path skips OnQlpRequest, so neither
            // fault rules nor the registration check apply to it.
            continue;
        }
        link->parser.Feed(message.data(), message.size());
    }
}

// Returns the first rule that fires for this request, or null. The pointer refers into m_rules, so
// it holds only as long as that rule is kept there.
const TSimFaultRule* CSimService::CImpl::MatchQlpRule(ESimListener listener, const std::string& method,
                                                      const std::string& event) {
    const bool qlpListener = listener == ESimListener::Qlp || listener == ESimListener::QlpAlt;
    for (auto& [id, state] : m_rules) {
        const TSimFaultRule& rule = state.rule;
        if (rule.listener != listener || rule.action == TSimFaultRule::Refuse) continue;
        // On a web listener only rules that name a method or an event are QLP rules (for the tunnel).
        if (!qlpListener && rule.method.empty() && rule.event.empty()) continue;
        // An empty method or event in a rule matches any.
        if ((!rule.method.empty() && rule.method != method) || (!rule.event.empty() && rule.event != event)) continue;
        // Counts matching requests per rule: nth 2 fires on the second match only, nth 0 on every
        // one. A rule that matches without firing lets later rules be tried, while one that fires
        // hides the request from the rules after it, whose counts stay put.
        ++state.seen;
        if (rule.nth == 0 || state.seen == rule.nth) {
            m_counters.faultsApplied++;
            return &rule;
        }
    }
    return nullptr;
}

// Records and counts the request, then applies a fault rule or dispatches it. Recording comes
// first, so a withheld or delayed request still shows in the transcript.
void CSimService::CImpl::OnQlpRequest(const std::shared_ptr<CQlpLink>& link,
                                      const std::shared_ptr<CQlpRequest>& request) {
    // An earlier request from the same read may already have closed the link.
    if (!link->IsOpen()) return;
    m_counters.qlpRequests++;
    const std::string method = zqsys::WideToUtf8(request->GetMethod());
    const std::string event = RawHeader(*request, L"N");
    m_transcript.push_back({true, link->userId, link->transport, request->ToUtf8String()});
    if (m_transcript.size() > kMaxTranscript) m_transcript.pop_front();

    // The method and event are captured by value, because a delay rule runs this after
    // OnQlpRequest has returned.
    auto handle = [this, method, event](CQlpLink& l, const CQlpRequest& r) {
        if (l.listener == ESimListener::Chat) {
            m_chat->OnRequest(l, r);
            return;
        }
        // Before registration only R is let through. userId is set by a successful OnRegister and
        // cleared when the registration ends, so later requests on a link that stays open get 403
        // again.
        if (method != "R" && l.userId.empty()) {
            Answer(l, r, 403, "Forbidden");
            return;
        }
        auto it = m_qlpHandlers.find({method, event});
        // An exact entry wins over the wildcard: {"O", "*"} is reached by any O request whose
        // event has no entry.
        if (it == m_qlpHandlers.end()) it = m_qlpHandlers.find({method, "*"});
        if (it == m_qlpHandlers.end()) {
            Answer(l, r, 501, "Not Implemented");
            return;
        }
        it->second(l, r);
    };

    if (const TSimFaultRule* rule = MatchQlpRule(link->listener, method, event)) {
        Log(std::string("qlp ") + link->transport + " " + method + " " + event + ": fault rule applied");
        switch (rule->action) {
            case TSimFaultRule::Close:
                link->Close();
                return;
            case TSimFaultRule::Withhold:
                return;
            case TSimFaultRule::Status:
                Answer(*link, *request, rule->status, "Fault");
                return;
            case TSimFaultRule::Delay: {
                // The timer is captured by its own callback, which keeps it alive until it fires.
                // The link is held weakly, so a pending delay does not prolong its life. Requests
                // arriving meanwhile are handled at once and may overtake this one.
                auto timer = std::make_shared<asio::steady_timer>(m_io, rule->delay);
                std::weak_ptr<CQlpLink> weak = link;
                timer->async_wait([timer, weak, request, handle](const boost::system::error_code& ec) {
                    auto l = weak.lock();
                    if (!ec && l && l->IsOpen()) handle(*l, *request);
                });
                return;
            }
            case TSimFaultRule::CloseAfterAnswer:
                handle(*link, *request);
                link->Close();
                return;
            // MatchQlpRule passes over Refuse rules, so this case only completes the switch.
            case TSimFaultRule::Refuse:
                break;
        }
    }
    handle(*link, *request);
}

void CSimService::CImpl::OnLinkClosed(CQlpLink& link) {
    if (link.listener == ESimListener::Chat) {
        m_chat->OnLinkClosed(link);
        return;
    }
    if (link.userId.empty()) return;
    auto it = m_users.find(link.userId);
    // The registration ends only if the user still points to this very link; if a newer one has
    // taken over, it is left alone.
    if (it != m_users.end() && it->second.link.lock().get() == &link) {
        Log("qlp link of user " + link.userId + " closed: registration ended");
        it->second.registered = false;
        it->second.link.reset();
        // Called after the state is cleared, as in EndRegistration, so the user already counts as
        // unregistered by then.
        OnUserOffline(it->second);
    }
    link.userId.clear();
}

// Records the text before writing it, with false marking the outgoing direction. The transcript
// drops its oldest entry once it exceeds kMaxTranscript.
void CSimService::CImpl::SendQlp(CQlpLink& link, const std::string& text) {
    m_transcript.push_back({false, link.userId, link.transport, text});
    if (m_transcript.size() > kMaxTranscript) m_transcript.pop_front();
    link.Write(text);
}

// Builds the answer as text. Header values and the body are written as given, so callers escape
// XML themselves and must not pass line breaks in a header.
void CSimService::CImpl::Answer(CQlpLink& link, const CQlpRequest& request, int code, const std::string& reason,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body) {
    std::string text = "QLP/4.0 " + std::to_string(code) + " " + reason + "\r\n";
    // Echoed from the request so that the client can match the answer to it; a header the request
    // lacks is left out.
    for (const wchar_t* name : {L"F", L"I", L"Q"}) {
        auto header = request.FindHeader(name);
        if (header) text += zqsys::WideToUtf8(name) + ": " + RawValue(*header) + "\r\n";
    }
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    // The length counts bytes, not characters. An empty body has no L line, which FeedLink
    // likewise reads as length zero.
    if (!body.empty()) text += "L: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    Log(std::string("qlp ") + link.transport + " " + zqsys::WideToUtf8(request.GetMethod()) + " -> " +
        std::to_string(code) + " out " + std::to_string(text.size()));
    SendQlp(link, text);
}

// Sends a one-way BN notice and keeps nothing waiting for a reply. The call id is settled at the
// first notice on a link, and each notice takes the next sequence number. The target URI is looked
// up through link.userId, so that must still be set when this is called.
void CSimService::CImpl::SendBenotify(CQlpLink& link, const std::string& event, const std::string& body) {
    auto user = m_users.find(link.userId);
    const std::string uri = user != m_users.end() ? user->second.uri : m_serviceDomain;
    if (link.serverCallId == 0) link.serverCallId = 1;
    const int cseq = ++link.serverCSeq;
    std::string text = "BN " + uri + " QLP/4.0\r\nF: " + m_serviceDomain + "\r\nI: " +
                       std::to_string(link.serverCallId) + "\r\nQ: " + std::to_string(cseq) + " BN\r\nN: " + event +
                       "\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    SendQlp(link, text);
}

// Gives the user only when the registration is live and bound to this link. A link whose user has
// since registered elsewhere gets null, which callers answer with 403.
TUserState* CSimService::CImpl::RegisteredUser(CQlpLink& link) {
    auto it = m_users.find(link.userId);
    if (it == m_users.end() || !it->second.registered || it->second.link.lock().get() != &link) return nullptr;
    return &it->second;
}

// Starts a login attempt on this link. The new nonce replaces any earlier one, so an answer to an
// older challenge no longer fits, and a picture code passed before has to be passed again.
void CSimService::CImpl::Challenge(CQlpLink& link, const CQlpRequest& request, TUserState& user) {
    link.pendingUser = user.seed->userId;
    link.nonce = RandomHex(kNonceBytes);
    link.verified = false;
    Answer(link, request, 401, "Unauthorized",
           {{"W", "Digest algorithm=\"SHA1-sess-v4\",nonce=\"" + link.nonce + "\",key=\"" + m_keys->PublicKeyHex() +
                      "\""}});
}

// Runs the login over several requests on one link. An R without a digest is challenged with 401,
// and the digest answering it is checked against the stored nonce. If the user's policy asks for a
// picture code, 421 follows until the code is right, and then 200 carries user data and
// credentials. The state between the steps is the link's pendingUser, nonce and verified.
void CSimService::CImpl::OnRegister(CQlpLink& link, const CQlpRequest& request) {
    if (RawHeader(request, L"X") == "0") {
        // Deregistration: answered, then the link ends.
        Answer(link, request, 200, "OK", {{"X", "0"}});
        // EndRegistration clears link.userId, so the close below finds no user in OnLinkClosed and
        // the user goes offline only once.
        if (TUserState* user = RegisteredUser(link)) EndRegistration(*user, false);
        link.Close();
        return;
    }
    TAuthValue digest;
    TAuthValue verify;
    bool haveDigest = false;
    bool haveVerify = false;
    // The digest and the picture code travel in separate A headers, so the header may repeat. The
    // first of each scheme counts.
    for (const auto& header : request.GetHeaders(L"A")) {
        TAuthValue value = ReadAuthValue(RawValue(*header));
        if (value.scheme == "Digest" && !haveDigest) {
            digest = value;
            haveDigest = true;
        } else if (value.scheme == "Verify" && !haveVerify) {
            verify = value;
            haveVerify = true;
        }
    }
    if (!haveDigest) {
        TUserState* user = FindUser(UserPart(RawHeader(request, L"F")));
        if (user == nullptr) {
            Answer(link, request, 404, "Not Found");
            return;
        }
        Challenge(link, request, *user);
        return;
    }
    // The user is the one the challenge was issued for, not whoever the F header of this request
    // names.
    auto found = m_users.find(link.pendingUser);
    if (link.nonce.empty() || found == m_users.end()) {
        // No live challenge on this link (the nonce was used or never issued): a fresh one.
        TUserState* user = found != m_users.end() ? &found->second : FindUser(UserPart(RawHeader(request, L"F")));
        if (user == nullptr) {
            Answer(link, request, 404, "Not Found");
            return;
        }
        Challenge(link, request, *user);
        return;
    }
    TUserState& user = found->second;
    // A copy, because link.nonce is cleared below while its length is still needed to cut out the
    // session key.
    const std::string nonce = link.nonce;
    std::string plain;
    const std::string cipher = HexDecode(digest.Field("response"));
    // The plaintext is the nonce, the raw password digest and the session key, back to back. With
    // a nonce of 32 characters that makes 84 bytes, the digest starting at 32 and the key at 52.
    const bool decrypted = !cipher.empty() && m_keys->Decrypt(cipher, plain);
    const std::string expected =
        PasswordDigestStep2(PasswordDigestStep1(kDefaultPasswordDomain, user.seed->password), user.seed->userId);
    // The order matters: the size test comes before the slicing, since substr throws when its
    // start lies beyond the end of a short plaintext.
    const bool good = decrypted && digest.Field("algorithm") == "SHA1-sess-v4" &&
                      plain.size() == nonce.size() + kDigestBytes + kSessionKeyBytes &&
                      plain.compare(0, nonce.size(), nonce) == 0 &&
                      HexEncode(plain.substr(nonce.size(), kDigestBytes)) == expected;
    if (!good) {
        // A failed attempt uses up the nonce. This 401 carries no challenge; the next digest on
        // the link finds no nonce and gets a fresh one.
        link.nonce.clear();
        Log("qlp " + std::string(link.transport) + " REGISTER of user " + user.seed->userId + " not authorised");
        Answer(link, request, 401, "Unauthorized");
        return;
    }
    const TSimVerification& policy = user.seed->verification;
    if (policy.qlp && !link.verified) {
        // The code is checked only when the algorithm is the one the policy names. By this point
        // the password has already been accepted.
        if (haveVerify && verify.Field("algorithm") == policy.algorithm &&
            CheckPicture(verify.Field("chid"), verify.Field("response"))) {
            link.verified = true;
        } else {
            // The challenge stays live: the client sends the same REGISTER again with the code.
            Answer(link, request, 421, "Verification Required",
                   {{"W", "Verify algorithm=\"" + policy.algorithm + "\",type=\"" + policy.type + "\""}},
                   "<results><reason text=\"" + XmlEscape(policy.text) + "\" tips=\"" + XmlEscape(policy.tips) +
                       "\"/></results>");
            return;
        }
    }
    // One nonce gives at most one registration; from here on, sending the same digest again leads
    // to a new challenge.
    link.nonce.clear();
    // Sent only after the password and any picture code were accepted, and before the user or link
    // is marked as registered.
    if (user.seed->registerStatus == 494) {
        Answer(link, request, 494, "Refused", {},
               "<results><reason text=\"" + XmlEscape(user.seed->reasonText) + "\" refer-url=\"" +
                   XmlEscape(user.seed->reasonUrl) + "\"/></results>");
        return;
    }
    // A second registration of the user replaces the first: the old link ends.
    std::shared_ptr<CQlpLink> old = user.link.lock();
    link.userId = user.seed->userId;
    // Everything after the nonce and the digest; the size check above has fixed this at 32 bytes.
    link.sessionKey = plain.substr(nonce.size() + kDigestBytes);
    user.registered = true;
    user.link = link.shared_from_this();
    // With an expiry of 300 seconds the registration lasts 360, which leaves the client time to
    // send a late keep-alive.
    user.expiresAt = Now() + std::chrono::seconds(m_seed.service.expires + kExpiryGrace);
    // The old link loses its user id before it closes. Otherwise its closing would still be tied
    // to this user, who has just registered again. When the user registers anew on the same link,
    // that link stays open.
    if (old && old.get() != &link) {
        old->userId.clear();
        old->Close();
    }
    m_counters.registrations++;
    std::string domains;
    if (auto document = request.GetXmlDocument()) {
        domains = XmlAttr(XmlChild(XmlChild(document.get(), L"args"), L"credentials"), L"domains");
    }
    // Built after link.sessionKey is set, because the credentials are issued with that key.
    const std::string body = "<results>" + UserInfoXml(user, request) +
                             IssueCredentialsXml(user, link.sessionKey, DomainList(domains)) + "</results>";
    Answer(link, request, 200, "OK", {{"X", std::to_string(m_seed.service.expires)}}, body);
    // The presence the client publishes with its registration; the seed's when it sends none.
    int presence = user.seed->presence;
    if (auto document = request.GetXmlDocument()) {
        const std::string basic =
            XmlAttr(XmlChild(XmlChild(XmlChild(document.get(), L"args"), L"presence"), L"basic"), L"value");
        // Five characters at most keep the number well inside an int. "400" is taken as 400, while
        // "1e3" or an empty value leaves the seed's presence in place.
        if (!basic.empty() && basic.size() < 6 &&
            basic.find_first_not_of("-0123456789") == std::string::npos) {
            presence = std::atoi(basic.c_str());
        }
    }
    // Comes after the 200, so anything this sends on the link follows the answer to the
    // registration.
    OnUserOnline(user, presence);
}

void CSimService::CImpl::OnKeepAlive(CQlpLink& link, const CQlpRequest& request) {
    TUserState* user = RegisteredUser(link);
    if (user == nullptr) {
        Answer(link, request, 403, "Forbidden");
        return;
    }
    m_counters.keepAlives++;
    // Each keep-alive starts the full period again, counted from now and not added to what was
    // left.
    user->expiresAt = Now() + std::chrono::seconds(m_seed.service.expires + kExpiryGrace);
    std::string domains;
    if (auto document = request.GetXmlDocument()) {
        domains = XmlAttr(XmlChild(XmlChild(document.get(), L"args"), L"credentials"), L"domains");
    }
    // Fresh credentials use the session key agreed at registration, so no new key exchange is
    // needed.
    Answer(link, request, 200, "OK", {{"X", std::to_string(m_seed.service.expires)}},
           "<results>" + IssueCredentialsXml(*user, link.sessionKey, DomainList(domains)) + "</results>");
}

// Optional attributes are left out when empty or zero. The portrait value comes from the contact's
// own user state, if the service has such a user; the rest comes from the contact entry.
std::string CSimService::CImpl::PresenceEntryXml(const TSimContact& contact) {
    std::string out = "<c id=\"" + XmlEscape(contact.userId) + "\"><p v=\"0\"";
    if (!contact.nickname.empty()) out += " n=\"" + XmlEscape(contact.nickname) + "\"";
    if (!contact.impresa.empty()) out += " i=\"" + XmlEscape(contact.impresa) + "\"";
    auto known = m_users.find(contact.userId);
    if (known != m_users.end() && known->second.portraitCrc != 0) {
        out += " p=\"" + std::to_string(known->second.portraitCrc) + "\"";
    }
    if (contact.carrierStatus != 0) out += " cs=\"" + std::to_string(contact.carrierStatus) + "\"";
    if (!contact.carrier.empty()) out += " c=\"" + XmlEscape(contact.carrier) + "\"";
    // Presence is shown only to agreed contacts.
    const int basic = contact.relation == 1 ? contact.presence : 0;
    out += "/><pr b=\"" + std::to_string(basic) + "\" d=\"\"/></c>";
    return out;
}

void CSimService::CImpl::OnSubscribePresence(CQlpLink& link, const CQlpRequest& request) {
    TUserState* user = RegisteredUser(link);
    if (user == nullptr) {
        Answer(link, request, 403, "Forbidden");
        return;
    }
    // The answer goes out before the first notice, so the client sees its subscription accepted
    // first.
    Answer(link, request, 200, "OK");
    user->subscribed = true;
    const std::vector<TSimContact>& contacts = user->seed->contacts;
    const std::size_t batch = static_cast<std::size_t>(m_seed.service.presenceBatch);
    std::string entries;
    std::size_t count = 0;
    // Sends the collected entries and resets both text and count, so the next batch starts empty.
    auto flush = [&] {
        SendBenotify(link, "PresenceV4",
                     "<events><event type=\"PresenceChanged\"><contacts>" + entries + "</contacts></event></events>");
        m_counters.presenceBatches++;
        entries.clear();
        count = 0;
    };
    for (const TSimContact& contact : contacts) {
        if (contact.userId.empty()) continue;
        entries += PresenceEntryXml(contact);
        // With a batch of 2 and five contacts this sends two full notices, and the last contact
        // goes out after the loop. A batch of 0 is never reached, so all entries then share one
        // notice.
        if (++count == batch) flush();
    }
    if (count > 0) flush();
    DeliverApplications(*user);
}

// Compares the versions the client sent with the seed's and includes only the parts that differ.
// Score and capabilities have no version and are sent every time. Without a readable body the
// client's versions are empty, so a part is skipped only if the seed's version is empty too.
std::string CSimService::CImpl::UserInfoXml(const TUserState& user, const CQlpRequest& request) {
    const TSimUser& seed = *user.seed;
    std::string personalVersion;
    std::string listVersion;
    std::string configVersion;
    if (auto document = request.GetXmlDocument()) {
        const auto* info = XmlChild(XmlChild(document.get(), L"args"), L"user-info");
        personalVersion = XmlAttr(XmlChild(info, L"personal"), L"version");
        listVersion = XmlAttr(XmlChild(info, L"contact-list"), L"version");
        configVersion = XmlAttr(XmlChild(info, L"custom-config"), L"version");
    }
    std::string out = "<user-info>";
    if (personalVersion != seed.personalVersion) {
        out += "<personal version=\"" + XmlEscape(seed.personalVersion) + "\" user-id=\"" + XmlEscape(seed.userId) +
               "\" sid=\"" + XmlEscape(seed.sid) + "\" mobile-no=\"" + XmlEscape(seed.mobile) + "\" uri=\"" +
               XmlEscape(user.uri) + "\"";
        // Keys are written as attribute names without escaping, so each must be a valid XML name.
        for (const auto& [key, value] : seed.profile) out += " " + key + "=\"" + XmlEscape(value) + "\"";
        out += "/>";
    }
    out += "<score value=\"" + std::to_string(seed.scoreValue) + "\" level=\"" + std::to_string(seed.scoreLevel) +
           "\" level-score=\"" + std::to_string(seed.scoreLevelScore) + "\"/>";
    // Compressed first and then turned into Base64, because raw deflate bytes cannot stand in XML
    // text.
    if (!seed.customConfig.empty() && configVersion != seed.customConfigVersion) {
        out += "<custom-config version=\"" + XmlEscape(seed.customConfigVersion) + "\" type=\"PC\">" +
               Base64(RawDeflate(seed.customConfig)) + "</custom-config>";
    }
    out += "<capability-list basic-caps=\"" + seed.basicCaps + "\" extended-caps=\"" + seed.extendedCaps +
           "\" contact-caps=\"" + seed.contactCaps + "\">";
    for (const auto& [carrier, caps] : seed.carrierCaps) {
        out += "<contact carrier=\"" + XmlEscape(carrier) + "\" contact-caps=\"" + caps + "\"/>";
    }
    out += "</capability-list>";
    if (listVersion != seed.contactListVersion) {
        const bool longNames = m_seed.service.longNames;
        // Picks the compact or the long spelling of the same element or attribute; the content
        // does not depend on it.
        auto name = [longNames](const char* shortName, const char* longName) {
            return std::string(longNames ? longName : shortName);
        };
        out += "<contact-list version=\"" + XmlEscape(seed.contactListVersion) + "\"><buddy-lists>";
        for (const TSimGroup& group : seed.groups) {
            out += "<buddy-list id=\"" + std::to_string(group.id) + "\" name=\"" + XmlEscape(group.name) + "\"/>";
        }
        out += "</buddy-lists><buddies>";
        for (const TSimContact& c : seed.contacts) {
            std::string groups;
            // Joins the group ids with semicolons: groups 1 and 3 give "1;3", and a contact
            // without groups gives an empty attribute.
            for (std::size_t i = 0; i < c.groups.size(); ++i) groups += (i ? ";" : "") + std::to_string(c.groups[i]);
            out += "<" + name("b", "buddy") + " " + name("i", "user-id") + "=\"" + XmlEscape(c.userId) +
                   "\" " + name("u", "uri") + "=\"" + XmlEscape(c.uri) + "\" " + name("n", "local-name") +
                   "=\"" + XmlEscape(c.localName) + "\" " + name("l", "buddy-lists") + "=\"" + groups +
                   "\" " + name("f", "tarvo-read-version") + "=\"0\" " + name("r", "relation-status") +
                   "=\"" + std::to_string(c.relation) + "\" " + name("o", "online-notify") + "=\"" +
                   (c.onlineNotify ? "1" : "0") + "\" " + name("p", "permission-values") + "=\"" +
                   XmlEscape(c.permission) + "\"/>";
        }
        out += "</buddies><mobile-buddies/><chat-friends>";
        for (const TSimContact& c : seed.chatFriends) {
            out += "<" + name("c", "chat-friend") + " " + name("i", "user-id") + "=\"" + XmlEscape(c.userId) + "\" " +
                   name("u", "uri") + "=\"" + XmlEscape(c.uri) + "\" " + name("n", "local-name") + "=\"" +
                   XmlEscape(c.localName) + "\"/>";
        }
        out += "</chat-friends><blacklist>";
        for (const TSimContact& c : seed.blacklist) {
            out += "<" + name("k", "blocked") + " " + name("u", "uri") + "=\"" + XmlEscape(c.uri) + "\" " +
                   name("i", "user-id") + "=\"" + XmlEscape(c.userId) + "\" " + name("n", "local-name") + "=\"" +
                   XmlEscape(c.localName) + "\"/>";
        }
        out += "</blacklist><allow-list/></contact-list>";
    }
    return out + "</user-info>";
}

// Clears the binding from both sides, user to link and link to user. With closeLink false the
// connection stays open, but requests other than R get 403.
void CSimService::CImpl::EndRegistration(TUserState& user, bool closeLink) {
    const bool wasRegistered = user.registered;
    user.registered = false;
    std::shared_ptr<CQlpLink> link = user.link.lock();
    user.link.reset();
    if (link) {
        // Must come before Close, so that OnLinkClosed finds no user and does not end the
        // registration a second time.
        link->userId.clear();
        if (closeLink) link->Close();
    }
    // Reported only if the user was registered, so calling this twice gives one offline event.
    if (wasRegistered) OnUserOffline(user);
}

// Tells registered users with a live link who have this contact in their list. It only sends; the
// presence stored with the contact is not changed.
void CSimService::CImpl::PushPresence(const std::string& contactUserId, int basic, const std::string& description) {
    for (auto& [id, user] : m_users) {
        auto link = user.link.lock();
        if (!user.registered || !link) continue;
        for (const TSimContact& contact : user.seed->contacts) {
            if (contact.userId != contactUserId) continue;
            SendBenotify(*link, "PresenceV4",
                         "<events><event type=\"PresenceChanged\"><contacts><c id=\"" + XmlEscape(contactUserId) +
                             "\"><pr b=\"" + std::to_string(basic) + "\" d=\"" + XmlEscape(description) +
                             "\"/></c></contacts></event></events>");
            m_counters.presenceBatches++;
            // One notice per user is enough, even if the contact is listed twice.
            break;
        }
    }
}

void CSimService::CImpl::EndRegistrationWithNotice(const std::string& userId, const std::string& type) {
    auto it = m_users.find(userId);
    if (it == m_users.end() || !it->second.registered) return;
    if (auto link = it->second.link.lock()) {
        // Has to precede EndRegistration, which clears the link's user id that SendBenotify needs
        // to find the URI. The type is put into the XML as it stands.
        SendBenotify(*link, "registration", "<events><event type=\"" + type + "\"/></events>");
    }
    // The link stays: the client hears the notice and ends it itself.
    EndRegistration(it->second, false);
}

void CSimService::CImpl::DropLink(const std::string& userId) {
    auto it = m_users.find(userId);
    if (it == m_users.end()) return;
    // Unlike EndRegistration, this leaves the user id on the link, so OnLinkClosed ends the
    // registration as it would for a connection lost by itself.
    if (auto link = it->second.link.lock()) link->Close();
}

}  // namespace quillo::sim
