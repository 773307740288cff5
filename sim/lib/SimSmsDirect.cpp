/*
 * Handles the ability query and the single and list forms of direct SMS. A test sets a user's
 * status, the user's query turns a 200 into a grant, and the send handlers check that grant before
 * each send. Both forms go through SendTo, which takes the scripted answer from CSimSms, delivers
 * through it and records there. Only the shape of the reply differs: one status for a single send,
 * an XML list of statuses for many.
 */
#include "sim/lib/SimSmsDirect.h"

#include "sim/lib/SimSms.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

using zqsys::xml::CXmlElement;

// The number of a "tel:<digits>" address; empty for anything else.
std::string TelNumber(const std::string& uri) {
    // The size limits leave room for 1 to 20 characters after the four of "tel:". So "tel:12345"
    // gives "12345", while "tel:+123" gives an empty string because of the plus sign.
    if (uri.rfind("tel:", 0) != 0 || uri.size() < 5 || uri.size() > 24) return {};
    const std::string number = uri.substr(4);
    return number.find_first_not_of("0123456789") == std::string::npos ? number : std::string();
}

}  // namespace

void CSimDirectSms::Register() {
    auto& handlers = m_service.m_qlpHandlers;
    handlers[{"O", "DirectSMS"}] = [this](CQlpLink& l, const Request& r) { OnAbility(l, r); };
    for (const char* name : {"SendDirectSMS", "SendDirectCatSMS"}) {
        const std::string event = name;
        // The same event name is registered under two methods: M carries one receiver in its T
        // header, S a contact list in its XML body.
        handlers[{"M", event}] = [this, event](CQlpLink& l, const Request& r) { OnSendOne(l, r, event); };
        handlers[{"S", event}] = [this, event](CQlpLink& l, const Request& r) { OnSendMany(l, r, event); };
    }
}

void CSimDirectSms::SetAbility(const std::string& userId, int status) {
    m_ability[userId] = status;
    // Setting 200 doesn't grant anything yet; the user must query again. Any other status takes
    // effect at once, so the next send is answered 422.
    if (status != 200) m_granted.erase(userId);
}

void CSimDirectSms::OnAbility(CQlpLink& link, const Request& request) {
    TUserState* user = m_service.RegisteredUser(link);
    if (user == nullptr) return m_service.Answer(link, request, 403, "Forbidden");
    const auto set = m_ability.find(user->seed->userId);
    // A user for whom no status was set gets 403, the same as a refused one.
    const int status = set == m_ability.end() ? 403 : set->second;
    if (status == 200) {
        m_granted.insert(user->seed->userId);
    } else {
        m_granted.erase(user->seed->userId);
    }
    m_service.Answer(link, request, status, CSimSms::Reason(status));
}

TUserState* CSimDirectSms::Sender(CQlpLink& link, const Request& request) {
    TUserState* user = m_service.RegisteredUser(link);
    if (user == nullptr) m_service.Answer(link, request, 403, "Forbidden");
    return user;
}

bool CSimDirectSms::Granted(const TUserState& user) const { return m_granted.count(user.seed->userId) != 0; }

int CSimDirectSms::SendTo(const TUserState& sender, const std::string& event, const std::string& uri,
                          const std::string& text, TSimSmsAnswer& answer) {
    TSimSms sms;
    sms.from = sender.seed->userId;
    sms.target = uri.substr(0, 256);
    sms.event = event;
    sms.text = text;
    const std::string number = TelNumber(uri);
    // An address that isn't a tel number gets 400 without consulting the script, yet it's still
    // recorded below. The answer goes back through the reference so that the caller can also read
    // its reason.
    answer = number.empty() ? TSimSmsAnswer{400, {}, false} : m_sms.AnswerFor(uri);
    sms.status = answer.silent ? 0 : answer.status;
    if (sms.status == 200 || sms.status == 280) {
        if (TUserState* receiver = m_service.FindUserByUri(uri)) {
            const std::string from = "tel:" + sender.seed->mobile;
            // The receiver sees the sender's mobile number as the origin, not the sender's own uri
            // as in the ordinary SMS path.
            sms.delivered = m_sms.Deliver(from, *receiver, text, "N: DirectSMS\r\nSO: " + from + "\r\n");
        }
    }
    m_sms.Record(sms);
    return sms.status;
}

void CSimDirectSms::OnSendOne(CQlpLink& link, const Request& request, const std::string& event) {
    TUserState* sender = Sender(link, request);
    if (sender == nullptr) return;
    const std::string text = zqsys::WideToUtf8(request.body);
    // The content is checked before the ability, so an empty or oversized text gets 400 even from
    // a user without a grant. Neither this refusal nor the 422 below is recorded.
    if (text.empty() || text.size() > kMaxContentBytes) return m_service.Answer(link, request, 400, "Bad Request");
    if (!Granted(*sender)) return m_service.Answer(link, request, 422, CSimSms::Reason(422));
    TSimSmsAnswer answer;
    const int status = SendTo(*sender, event, RawHeader(request, L"T"), text, answer);
    // Status 0 means a silent script: the send is already recorded, but the client gets no reply.
    if (status == 0) return;
    std::string body;
    if (!answer.reason.empty()) body = "<results><error reason=\"" + XmlEscape(answer.reason) + "\"/></results>";
    m_service.Answer(link, request, status, CSimSms::Reason(status),
                     status == 200 || status == 280 ? m_sms.AcceptedHeaders()
                                                    : std::vector<std::pair<std::string, std::string>>{},
                     body);
}

void CSimDirectSms::OnSendMany(CQlpLink& link, const Request& request, const std::string& event) {
    TUserState* sender = Sender(link, request);
    if (sender == nullptr) return;
    const auto document = ParseXml(zqsys::WideToUtf8(request.body));
    const CXmlElement* args = XmlChild(document.get(), L"args");
    const CXmlElement* content = XmlChild(args, L"content");
    const std::string text =
        content != nullptr && content->GetText() != nullptr ? zqsys::WideToUtf8(content->GetText()) : std::string();
    bool tooMany = false;
    const auto contacts = Children(XmlChild(args, L"contacts"), L"contact", kMaxReceivers, tooMany);
    if (text.empty() || text.size() > kMaxContentBytes || contacts.empty()) {
        return m_service.Answer(link, request, tooMany ? 486 : 400, tooMany ? "Busy Here" : "Bad Request");
    }
    std::string body = "<results><contacts>";
    bool silent = false;
    for (const CXmlElement* contact : contacts) {
        const std::string uri = XmlAttr(contact, L"uri");
        TSimSmsAnswer answer;
        // Without the ability every receiver is answered 422: the client asks for it again.
        const int status = Granted(*sender) ? SendTo(*sender, event, uri, text, answer) : 422;
        // The loop goes on after a silent contact. With one contact scripted 200 and the next
        // silent, the first still gets the text and both are recorded, though the sender hears
        // nothing.
        silent = silent || status == 0;
        body += "<contact uri=\"" + XmlEscape(uri) + "\" status-code=\"" + std::to_string(status == 0 ? 500 : status) +
                "\"";
        if (!answer.reason.empty()) body += " error-reason=\"" + XmlEscape(answer.reason) + "\"";
        body += "/>";
    }
    // A receiver scripted to stay silent withholds the whole answer.
    if (silent) return;
    // The outer status is 200 even if every contact failed; the client must read each status-code
    // in the body.
    m_service.Answer(link, request, 200, "OK", m_sms.AcceptedHeaders(), body + "</contacts></results>");
}

}  // namespace quillo::sim
