/*
 * Answers the SMS send commands of the simulated service, records them and passes accepted texts
 * on to registered receivers. Register fills the service's handler table. A request then runs
 * through OnSend, which looks up the scripted answer, replies, delivers through Deliver and ends
 * in Record. The direct-SMS object shares the scripted answers, the record and Deliver through the
 * reference it gets here. The CSimService methods at the end reach the same state from outside,
 * each through the service's Call.
 */
#include "sim/lib/SimSms.h"

#include <algorithm>
#include <ctime>

#include "sim/lib/SimSmsDirect.h"
#include "sim/lib/SimSmsSchedule.h"

#include "zqlib/sys/util/StringUtil.h"

namespace quillo::sim {
namespace {

using zqprotocol::qlp::CQlpRequest;

// The wall-clock time as an HTTP date, as the service's D header carries it.
std::string HttpDate() {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    // gmtime_r gives UTC, which the literal GMT in the format needs, and fills the local struct
    // instead of shared static storage.
    gmtime_r(&now, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
    return text;
}

}  // namespace

// The direct-SMS object receives *this before construction has finished. That works because its
// constructor only stores the reference.
CSimSms::CSimSms(CSimService::CImpl& service)
    : m_service(service),
      m_schedule(std::make_unique<CSimScheduleSms>(service)),
      m_direct(std::make_unique<CSimDirectSms>(service, *this)) {}

// Defined here because the header only forward-declares the two owned classes, and unique_ptr
// needs their full types to delete them.
CSimSms::~CSimSms() = default;

const char* CSimSms::Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 280: return "Send SMS OK";
        case 403: return "Forbidden";
        case 406: return "Not Acceptable";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 486: return "Busy Here";
        case 488: return "Not Acceptable Here";
        case 500: return "Server Internal Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

TSimSmsAnswer CSimSms::AnswerFor(const std::string& target) const {
    const auto scripted = m_answers.find(target);
    return scripted == m_answers.end() ? TSimSmsAnswer{} : scripted->second;
}

void CSimSms::Record(const TSimSms& sms) {
    // The oldest record sits at the front, so at 10000 entries the first is dropped before the new
    // one is appended.
    if (m_sent.size() >= kMaxSent) m_sent.erase(m_sent.begin());
    m_sent.push_back(sms);
}

std::vector<std::pair<std::string, std::string>> CSimSms::AcceptedHeaders() {
    return {{"D", HttpDate()}, {"XI", m_service.RandomHex(16, false)}};
}

void CSimSms::Register() {
    m_schedule->Register();
    m_direct->Register();
    for (const char* event : {"SendSMS", "SendCatSMS", "PGSendSMS", "PGSendCatSMS"}) {
        const std::string name = event;
        // The handler outlives this loop, so it keeps its own copy of the event name. One OnSend
        // serves the four events and tells them apart by that name.
        m_service.m_qlpHandlers[{"M", name}] = [this, name](CQlpLink& link, const CQlpRequest& request) {
            OnSend(link, request, name);
        };
    }
}

void CSimSms::OnSend(CQlpLink& link, const CQlpRequest& request, const std::string& event) {
    TUserState* sender = m_service.RegisteredUser(link);
    if (sender == nullptr) {
        m_service.Answer(link, request, 403, "Forbidden");
        return;
    }
    TSimSms sms;
    sms.from = sender->seed->userId;
    // The cut to 256 bytes comes before the lookup, so a longer address is matched against the
    // scripted answers, and recorded, by its first 256 bytes only.
    sms.target = RawHeader(request, L"T").substr(0, 256);
    sms.event = event;
    sms.text = zqsys::WideToUtf8(request.body);
    // A send without a target is answered 400 but still reaches Record below, unlike one from an
    // unregistered sender, which returned earlier.
    if (sms.target.empty()) {
        sms.status = 400;
        m_service.Answer(link, request, 400, "Bad Request");
    } else {
        const TSimSmsAnswer answer = AnswerFor(sms.target);
        if (answer.silent) {
            // Status 0 marks a silent answer in the record. It also fails both 200/280 tests
            // below, so nothing is delivered.
            sms.status = 0;
        } else {
            sms.status = answer.status;
            std::vector<std::pair<std::string, std::string>> headers;
            std::string body;
            if (answer.status == 200 || answer.status == 280) {
                headers = AcceptedHeaders();
            }
            if (!answer.reason.empty()) body = "<results><error reason=\"" + XmlEscape(answer.reason) + "\"/></results>";
            m_service.Answer(link, request, answer.status, Reason(answer.status), headers, body);
        }
        // Only a personal-group address carries "PG"; anything else may name a user who gets the text.
        if ((sms.status == 200 || sms.status == 280) && event.rfind("PG", 0) != 0) {
            if (TUserState* receiver = m_service.FindUserByUri(sms.target)) {
                sms.delivered = Deliver(sender->uri, *receiver, sms.text);
            }
        } else if (sms.status == 200 || sms.status == 280) {
            // A group the sender belongs to: every other member who is a registered user gets the text.
            if (const TSimPersonalGroup* group = m_service.FindPersonalGroup(sms.target, sms.from)) {
                // One successful delivery is enough to set delivered. With three members of whom
                // one is the sender and one is offline, it becomes true through the third.
                for (const TSimPGroupMember& member : group->members) {
                    TUserState* receiver = member.userId == sms.from ? nullptr : m_service.FindUser(member.userId);
                    if (receiver != nullptr && Deliver(sender->uri, *receiver, sms.text)) sms.delivered = true;
                }
            }
        }
    }
    Record(sms);
}

bool CSimSms::Deliver(const std::string& fromUri, TUserState& receiver, const std::string& text,
                      const std::string& extraHead) {
    if (!receiver.registered) return false;
    // The locked pointer keeps the link alive until the message is sent. A link that has already
    // gone counts as no delivery.
    auto link = receiver.link.lock();
    if (!link) return false;
    const std::string message = "M " + receiver.uri + " QLP/4.0\r\nF: " + fromUri + "\r\nI: " +
                                std::to_string(8000 + ++m_cseq) + "\r\nQ: 1 M\r\n" + extraHead +
                                "C: text/plain\r\nL: " +
                                std::to_string(text.size()) + "\r\n\r\n" + text;
    m_service.SendQlp(*link, message);
    return true;
}

// The control calls of the SMS commands (declared with the service).
void CSimService::SetSmsAnswer(const std::string& target, const TSimSmsAnswer& answer) {
    // The lambda captures the arguments by reference, so it must have run before Call returns.
    m_impl->Call([&] {
        if (m_impl->m_sms) m_impl->m_sms->SetAnswer(target, answer);
    });
}

void CSimService::ClearSmsAnswers() {
    m_impl->Call([&] {
        if (m_impl->m_sms) m_impl->m_sms->ClearAnswers();
    });
}

std::vector<TSimSms> CSimService::SentSms() const {
    std::vector<TSimSms> sent;
    m_impl->Call([&] {
        // Copies the list inside the call, so the caller holds a snapshot that later sends don't
        // change. Without an SMS object it stays empty.
        if (m_impl->m_sms) sent = m_impl->m_sms->Sent();
    });
    return sent;
}

}  // namespace quillo::sim

namespace quillo::sim {

std::vector<TSimScheduledSms> CSimService::ScheduledSms(const std::string& userId) const {
    std::vector<TSimScheduledSms> out;
    m_impl->Call([&] {
        if (m_impl->m_sms) out = m_impl->m_sms->Schedule().Of(userId);
    });
    return out;
}

void CSimService::SetScheduleSmsLimit(int perUser) {
    m_impl->Call([&] {
        // A negative limit is ignored. The test must precede the conversion to size_t, where -1
        // would become a huge number and be clamped to kMaxLimit. Zero is passed on as a limit.
        if (m_impl->m_sms && perUser >= 0) {
            m_impl->m_sms->Schedule().SetLimit(std::min<std::size_t>(perUser, CSimScheduleSms::kMaxLimit));
        }
    });
}

void CSimService::SetScheduleSmsDailyLimit(int perDay) {
    m_impl->Call([&] {
        // Same rule as for the per-user limit: negative values change nothing, larger ones are
        // capped at kMaxLimit.
        if (m_impl->m_sms && perDay >= 0) {
            m_impl->m_sms->Schedule().SetDailyLimit(std::min<std::size_t>(perDay, CSimScheduleSms::kMaxLimit));
        }
    });
}

void CSimService::SetDirectSmsAbility(const std::string& userId, int status) {
    m_impl->Call([&] {
        if (m_impl->m_sms) m_impl->m_sms->Direct().SetAbility(userId, status);
    });
}

}  // namespace quillo::sim
