// Capability OPTIONS in a dialog, and the two reports to the service's web applications (a contact, an illegal
// URL).
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactWeak.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/conversation/ConversationWeak.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/http/HttpRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using namespace zqprotocol::qlp;
using zqprotocol::web::THttpResponseResult;

namespace {

// PostReport sends both report bodies under this type, the form-encoded contact report as well as
// the XML that UrlReportBody writes.
constexpr const wchar_t* kFormType = L"application/x-www-form-urlencoded; charset=utf-8";

std::wstring Lower(std::wstring text) {
    zqsys::ToLower(text);
    return text;
}

// The results element of an answer's XML body, parsed here when the request did not.
const zqsys::xml::CXmlElement* ResultsOf(const THttpResponseResult& answer,
                                         std::shared_ptr<zqsys::xml::CXmlDocument>& holder, std::wstring* error) {
    // The returned element points into the document, so the caller's holder must outlive every use
    // of the result. On a parse failure holder is reset to null, while a parsed document without a
    // results element leaves it set. ContactReportCode relies on that difference to tell the two
    // cases apart.
    holder = answer.document;
    if (!holder) {
        holder = std::make_shared<zqsys::xml::CXmlDocument>();
        try {
            holder->Parse(answer.text);
        } catch (const zqsys::zq_exception& e) {
            // The message is handed out only for the library's own exception. After any other
            // exception the error text stays as the caller left it, and the null holder is the
            // sign of failure.
            if (error) *error = e.GetMessage();
            holder.reset();
            return nullptr;
        } catch (...) {
            holder.reset();
            return nullptr;
        }
    }
    const zqsys::xml::CXmlElement* root = holder->FirstChildElement();
    if (!root) return nullptr;
    // The results element may be the root itself or a direct child of some other root; deeper
    // nesting is not searched here.
    return root->GetValue() == L"results" ? root : ChildElement(root, L"results");
}

// Returns false for a null element, a missing status-code attribute or text that is not a number,
// so a caller may pass the result of ResultsOf without checking it first.
bool StatusCodeOf(const zqsys::xml::CXmlElement* results, int32_t& code) {
    const wchar_t* text = results ? results->Attribute(L"status-code") : nullptr;
    return text && zqsys::StringToInt(text, code);
}

}  // namespace

// Splits in-dialog OPTIONS by the event header. The event text is lower-cased and searched for a
// substring, so "DivoIM" matches in whatever case it arrives. Everything else counts as a
// capability offer and needs a known conversation with a dialog; without one the request gets no
// reply from here.
void CConversationManagerImpl::OnOptions(const Request& request) {
    const auto event = request.GetEventHeader();
    if (event && Lower(event->GetValueText()).find(L"divoim") != std::wstring::npos) {
        OnDivoImRequest(request);
        return;
    }
    const CImConversationPtr conversation = ConversationOfRequest(request);
    const CImDialogPtr dialog = conversation ? conversation->GetFirstDialog() : CImDialogPtr();
    if (dialog) OnCapabilities(dialog, request);
}

void CConversationManagerImpl::OnCapabilities(const CImDialogPtr& dialog, const Request& request) {
    if (!dialog) return;
    // The K headers are read completely before anything is changed or answered. A ShareContent
    // value therefore stops the method wherever it stands in the list, with the dialog untouched
    // and no reply sent.
    bool html = false, plain = false, multiparty = false;
    for (const auto& header : request.GetHeaders(L"K")) {
        const std::wstring& value = header->GetValueText();
        // File sharing offers are the file-share manager's, which answers them.
        if (value == L"ShareContent") return;
        html = html || value == L"text/html-fragment";
        plain = plain || value == L"text/plain";
        multiparty = multiparty || value == L"multiparty";
    }
    auto response = CreateReplyInDialog(dialog, request, 200, L"OK");
    if (!response) return;
    // This sets richText both ways: an offer without text/html-fragment turns it off. It happens
    // after the reply was created, so a failed reply leaves the dialog as it was. The multiparty
    // value is echoed in the answer but not stored on the dialog.
    dialog->richText = html ? 1 : 0;
    if (html) response->AddHeader(new CQlpSupportedHeader(L"text/html-fragment"));
    if (plain) response->AddHeader(new CQlpSupportedHeader(L"text/plain"));
    if (multiparty) response->AddHeader(new CQlpSupportedHeader(L"multiparty"));
    SendReplyInDialog(dialog, response);
}

std::wstring ContactReportBody(const TContactReport& report) {
    std::wstring types;
    // Each bit of the types mask has its own digit in the Type field, joined by commas in table
    // order. A mask of 0x05 gives "1,3", a mask of 0 gives an empty field, and bits outside the
    // table are ignored.
    const std::pair<uint8_t, const wchar_t*> flags[] = {{0x01, L"1"}, {0x02, L"2"}, {0x04, L"3"}};
    for (const auto& [bit, name] : flags) {
        if (!(report.types & bit)) continue;
        if (!types.empty()) types += L",";
        types += name;
    }
    using zqsys::PercentEncodeUtf8;
    // Each value is encoded on its own while the field names and separators stay literal. An
    // ampersand or equals sign in the reported content would otherwise start a new form field.
    return L"SourceUri=" + PercentEncodeUtf8(report.sourceUri) + L"&Content=" + PercentEncodeUtf8(report.content) +
           L"&Type=" + PercentEncodeUtf8(types) + L"&SS=" + PercentEncodeUtf8(report.ss) +
           L"&Desc=" + PercentEncodeUtf8(report.description);
}

std::wstring UrlReportBody(const TUrlReport& report) {
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"args");
    // Every text is escaped, so the report is one well-formed document whatever it holds.
    const std::pair<const wchar_t*, const std::wstring*> children[] = {{L"touri", &report.targetUri},
                                                                       {L"tousertype", &report.targetUserType},
                                                                       {L"msg", &report.message},
                                                                       {L"url", &report.url}};
    // The table holds pointers to the report's own strings, which avoids copying them; they are
    // read before the method returns, while report is still alive. The children are written in
    // table order, and an empty text still gets its element.
    for (const auto& [name, text] : children) {
        writer.WriteStartElement(name);
        writer.WriteString(*text);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    return body;
}

// Turns an answer into the code the completion receives: 0 for success, otherwise
// kContactReportBase plus a detail. The detail is 1 for an unusable answer, 2 for a time-out, or
// the status itself, so a status-code of 403 gives kContactReportBase + 403. The signature must
// stay that of UrlReportCode, as PostReport takes either one as a function pointer.
int32_t ContactReportCode(const THttpResponseResult& answer) {
    std::shared_ptr<zqsys::xml::CXmlDocument> holder;
    switch (GetWebOutcome(answer)) {
        case WebOutcomeAnswer: {
            std::wstring error;
            const zqsys::xml::CXmlElement* results = ResultsOf(answer, holder, &error);
            // This test has to come before the one on results, because results is null in both
            // cases. A null holder means the body did not parse, and the log then carries the
            // parser's message and the raw text.
            if (!holder) {
                zqsys::LogBizError3(L"Conversation.HttpReportContact.XML", error, answer.text);
                return kContactReportBase + 1;
            }
            if (!results) {
                zqsys::LogBizError3(L"Conversation.HttpReportContact", L"Failed",
                                    L"HttpReportContact Response From Server Without Result Node");
                return kContactReportBase + 1;
            }
            int32_t status = 0;
            // A status-code that is absent or not a number is reported like an unparsable answer.
            // Without this check status would keep its initial 0 and the caller would get the bare
            // base.
            if (!StatusCodeOf(results, status)) return kContactReportBase + 1;
            return status == 200 ? 0 : kContactReportBase + status;
        }
        case WebOutcomeTimeout:
            zqsys::LogBizError3(L"Conversation.HttpReportContact", L"Failed",
                                L"HttpReportContact Response From Server Timeout");
            return kContactReportBase + 2;
        case WebOutcomeHttpError: {
            // An HTTP failure normally reports its own status. A 500 is looked into further: when
            // its body has an error element with code "-506", the detail becomes 506, so the
            // caller gets kContactReportBase + 506 instead of + 500.
            int32_t status = answer.status;
            if (status == 500) {
                const zqsys::xml::CXmlElement* error = ChildElement(ResultsOf(answer, holder, nullptr), L"error");
                const wchar_t* code = error ? error->Attribute(L"code") : nullptr;
                if (code && std::wstring(code) == L"-506") status = 506;
            }
            zqsys::LogBizError3(L"Conversation.HttpReportContact", L"Failed",
                                L"HttpReportContact Response From Server Failed");
            return kContactReportBase + status;
        }
        // Outcomes other than the three above give a plain 1 without the base, the same value
        // PostReport uses when the request could not be sent.
        default:
            return 1;
    }
}

// Unlike ContactReportCode this keeps no detail: the result is 0 for success and 1 for everything
// else, and the reason for a failure goes to the log.
int32_t UrlReportCode(const THttpResponseResult& answer) {
    std::shared_ptr<zqsys::xml::CXmlDocument> holder;
    switch (GetWebOutcome(answer)) {
        case WebOutcomeAnswer: {
            const zqsys::xml::CXmlElement* results = ResultsOf(answer, holder, nullptr);
            if (!results) {
                zqsys::LogBizError2(L"Biz.举报非法URL", L"举报非法URL失败：无效的返回信息！");
                return 1;
            }
            const wchar_t* status = results->Attribute(L"status-code");
            // The attribute is compared as text, so exactly "200" counts as success; a missing
            // attribute fails like a different value.
            return status && std::wstring(status) == L"200" ? 0 : 1;
        }
        case WebOutcomeTimeout:
            zqsys::LogBizError2(L"Biz.举报非法URL", L"举报非法URL失败：发送超时");
            return 1;
        default:
            zqsys::LogBizError2(L"Biz.举报非法URL", L"举报非法URL失败");
            return 1;
    }
}

// Sends one report and hands the outcome to completion. codeOf translates the web answer, which is
// the only step where the two reports differ. Each early exit reports 1 before returning, so the
// caller is not left waiting; InformContact's caller can therefore see a plain 1 besides codes
// above kContactReportBase.
void CConversationManagerImpl::PostReport(const std::wstring& url, const std::wstring& body,
                                          int32_t (*codeOf)(const THttpResponseResult&),
                                          const AsyncCompletion& completion) {
    // The completion is captured by value because the answer arrives after this method has
    // returned, when the reference parameter may no longer be valid.
    auto finish = [completion](int32_t code) { ReportCode(completion, code); };
    // The report carries the session cookie: it goes only over TLS, never in the clear to a plain http address.
    if (!zqsys::http::IsHttpsUrl(url)) {
        zqsys::LogBizError3(L"Biz.ConversationManager", L"PostReport", L"the report address is not https");
        finish(1);
        return;
    }
    CAccountManager& manager = *m_owner->GetAccountManager();
    // The callback receives the manager implementation as an argument and captures no this
    // pointer. It owns copies of codeOf and finish, so nothing in it refers to this stack frame.
    auto request = manager.GetWebRequestFactory().CreateRequest(
        ConversationWeak(m_owner, [codeOf, finish](CConversationManagerImpl&, THttpResponseResult& answer) {
            finish(codeOf(answer));
        }),
        zqprotocol::web::HttpExpectXml);
    if (!request) {
        finish(1);
        return;
    }
    // The cookie is read when the request is built, so a report carries the value current at that
    // moment. It must stay below the https check.
    request->AddHeader(L"Cookie", L"ssic=" + manager.GetSsiManager().GetSsicCookie());
    request->SetBodyText(body, kFormType);
    if (!request->Send(url, 1)) finish(1);
}

void CConversationManagerImpl::InformContact(const AsyncCompletion& completion, const TContactReport& report) {
    CConfigurationManager& configuration = m_owner->GetAccountManager()->GetConfigurationManager();
    // HasSet is asked first because GetSet is read only once a configuration exists. Without one
    // the address is empty and takes the same path as a missing application entry.
    const std::wstring url =
        configuration.HasSet() ? configuration.GetSet().httpApplications.Get(L"inform-xenoim-url") : std::wstring();
    if (url.empty()) {
        // Without the application the report fails at once instead of leaving its caller waiting.
        ReportCode(completion, kContactReportBase + 1);
        return;
    }
    PostReport(url, ContactReportBody(report), &ContactReportCode, completion);
}

void CConversationManagerImpl::InformUrl(const AsyncCompletion& completion, const TUrlReport& report) {
    CConfigurationManager& configuration = m_owner->GetAccountManager()->GetConfigurationManager();
    const std::wstring base =
        configuration.HasSet() ? configuration.GetSet().httpApplications.Get(L"complain-info-url") : std::wstring();
    // The page name is appended without a separator, so the configured address has to end with its
    // slash. With no configured address the page name stands alone, fails PostReport's https
    // check, and the completion gets 1.
    PostReport(base + L"SendUrlComplainInfo.aspx", UrlReportBody(report), &UrlReportCode, completion);
}

void CConversationManager::InformContact(const AsyncCompletion& completion, const TContactReport& report) {
    m_impl->InformContact(completion, report);
}

void CConversationManager::InformUrl(const AsyncCompletion& completion, const TUrlReport& report) {
    m_impl->InformUrl(completion, report);
}

}  // namespace zqbiz
