// Reports a signed-in user makes through the web applications: a contact (a form) and an illegal link (an XML
// document). Each needs a live ssic cookie; a contact report must name its own sender. Every report is recorded.
#include <string>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimService.h"
#include "sim/lib/SimServiceImpl.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::sim {

namespace {

// With 256 reports held, the next one pushes out the oldest.
constexpr std::size_t kMaxReports = 256;

// The outcome travels in the body's status-code attribute; the HTTP status stays what a fresh
// THttpReply carries. Verdict(403) therefore does not set a 403 on the reply itself.
THttpReply Verdict(int status) {
    THttpReply reply;
    reply.body = "<results status-code=\"" + std::to_string(status) + "\" />";
    return reply;
}

// A missing child and a child without text both come back as an empty string, so callers cannot
// tell them apart.
std::string ChildText(const zqsys::xml::CXmlElement* parent, const wchar_t* name) {
    const zqsys::xml::CXmlElement* child = XmlChild(parent, name);
    const wchar_t* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? zqsys::WideToUtf8(text) : std::string();
}

}  // namespace

void CSimService::CImpl::RegisterReportHandlers() {
    // The handler captures a bare this, so it may run only while this object lives.
    m_webHandlers[std::string(kContactReportPath)] = [this](ESimListener, const THttpHead& head,
                                                          const std::string& body) {
        return head.method == "POST" ? ContactReport(head, body) : PlainReply(405);
    };
    m_webHandlers[std::string(kUrlReportPath)] = [this](ESimListener, const THttpHead& head, const std::string& body) {
        return head.method == "POST" ? UrlReport(head, body) : PlainReply(405);
    };
}

void CSimService::CImpl::KeepReport(TSimReport report) {
    // Erasing before appending keeps the list at 256 or fewer, oldest first.
    if (m_reports.size() >= kMaxReports) m_reports.erase(m_reports.begin());
    m_reports.push_back(std::move(report));
}

THttpReply CSimService::CImpl::ContactReport(const THttpHead& head, const std::string& body) {
    TUserState* user = CredentialOwner(head);
    if (user == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    const auto form = DecodeForm(body);
    // Undecodable forms and missing fields count as HTTP errors; a missing credential, checked
    // earlier, does not.
    if (!form || form->count("SourceUri") == 0 || form->count("SS") == 0) {
        m_counters.httpErrors++;
        return PlainReply(400, "SourceUri and SS are expected");
    }
    // The reporter is the cookie's owner; a report in another user's name is refused.
    if (FindUserByUri(form->at("SS")) != user) return Verdict(403);
    if (FindUserByUri(form->at("SourceUri")) == nullptr) return Verdict(404);
    // The whole decoded form is kept, including fields not checked here.
    KeepReport(TSimReport{"contact", user->seed->userId, *form});
    Log("contact report from user " + user->seed->userId);
    return Verdict(200);
}

THttpReply CSimService::CImpl::UrlReport(const THttpHead& head, const std::string& body) {
    TUserState* user = CredentialOwner(head);
    if (user == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    auto document = ParseXml(body);
    const zqsys::xml::CXmlElement* args = document ? XmlChild(document.get(), L"args") : nullptr;
    if (args == nullptr) {
        m_counters.httpErrors++;
        return PlainReply(400, "an args document is expected");
    }
    TSimReport report{"url", user->seed->userId, {}};
    // An absent child is stored as an empty text, so all four keys exist by the time the check
    // below looks them up.
    for (const wchar_t* name : {L"touri", L"tousertype", L"msg", L"url"}) {
        report.fields[zqsys::WideToUtf8(name)] = ChildText(args, name);
    }
    // An unknown touri gives 400 here, whereas an unknown SourceUri in a contact report gives 404.
    if (report.fields["url"].empty() || FindUserByUri(report.fields["touri"]) == nullptr) return Verdict(400);
    KeepReport(std::move(report));
    Log("link report from user " + user->seed->userId);
    return Verdict(200);
}

std::vector<TSimReport> CSimService::Reports() const {
    std::vector<TSimReport> reports;
    // The lambda writes to a local by reference, so Call has to finish running it before
    // returning. The caller gets a copy.
    m_impl->Call([&] { reports = m_impl->m_reports; });
    return reports;
}

}  // namespace quillo::sim
