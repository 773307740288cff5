/*
 * Builds direct SMS requests, holds them until the service has granted the ability, and turns each
 * answer into a completion and a history note. A send passes through Dispatch, which either sends
 * it at once or queues it behind an ability query; the query's answer then sends or fails the
 * whole queue. The request itself is the record of what was sent: receivers and text are read back
 * from it when the answer comes. Completions and signals may run caller code that deletes the
 * agent, so the deleting flag is tested before signals are raised after them.
 */
#include "zqlib/biz/directsms/DirectSmsManager.h"

#include <cwchar>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// Instantiates the base's members for this pair of classes here, where BizManagerBase.h is
// included.
template class biz_manager_base<CDirectSmsManager, CDirectSmsManagerImpl>;

using zqprotocol::qlp::CQlpEventHeader;
using zqprotocol::qlp::CQlpRequest;
using zqprotocol::qlp::CQlpSVHeader;
using zqprotocol::qlp::CQlpToHeader;
using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Result codes are a base plus a status. A single send refused with 486 gives 32092486, and an
// ability query refused with 415 gives 32122415. The small offsets 1 and 2 stand for a failure and
// a time-out, where no service status exists.
constexpr int32_t kSendBase = 32092000;
constexpr int32_t kAbilityBase = 32122000;
const wchar_t* const kSendLog = L"DirectSms.Send";
const wchar_t* const kAbilityLog = L"DSmsAbility.Query";

// A null element and an absent attribute both give an empty text, so callers can pass the result
// of a lookup unchecked.
std::wstring AttributeText(const CXmlElement* element, const wchar_t* name) {
    const wchar_t* value = element ? element->Attribute(name) : nullptr;
    return value ? value : L"";
}

// The "contact" elements of results / contacts in an answer body.
std::vector<const CXmlElement*> AnsweredContacts(const zqprotocol::qlp::CQlpResponse& response) {
    // Stays empty when the answer has no document or no contact list; the caller does not take
    // that for success.
    std::vector<const CXmlElement*> contacts;
    const auto document = response.GetXmlDocument();
    const CXmlElement* list = document ? ChildElement(ChildElement(document.get(), L"results"), L"contacts") : nullptr;
    for (const CXmlNode* node = list ? list->FirstChild(L"contact") : nullptr; node;
         node = node->NextSibling(L"contact")) {
        if (const CXmlElement* contact = node->ToElement()) contacts.push_back(contact);
    }
    return contacts;
}

}  // namespace

// The match is exact, and an empty reason gives 0 like any unknown one.
int32_t CDirectSmsManagerImpl::ToDirectSmsLimitKind(const std::wstring& reason) {
    if (reason == L"sms-daily-limit") return 1;
    if (reason == L"sms-monthly-limit") return 2;
    if (reason == L"sms-minute-limit") return 3;
    if (reason == L"sms-hour-limit") return 4;
    return 0;
}

CContactPtr CDirectSmsManagerImpl::GetReceiverContact(const std::wstring& mobileNo) {
    CContactCollection& collection = m_owner->GetAccountManager()->GetContactManager().GetCollection();
    CContactPtr contact = collection.FindContactByMobileNo(mobileNo);
    if (!contact) {
        contact = collection.FindOrCreateContact(MakeTelUri(mobileNo).GetText());
        // A contact found by its address may carry another number or none; it is given the one
        // asked for.
        if (contact && contact->GetMobileNo() != mobileNo) contact->SetMobileNo(mobileNo);
    }
    return contact;
}

// One receiver makes an "M" request with the bare text as body and the address in To; any other
// count makes an "S" request with an XML body of args, contacts and content. GetSentReceivers
// reads both forms back after the answer, so a change to either form has to be made there too. The
// return value says nothing about delivery, which is reported through the completion alone.
int CDirectSmsManagerImpl::SendDirectSms(const std::wstring& content, const std::vector<std::wstring>& receivers,
                                         bool longSms, const DirectSmsCompletion& completion) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const wchar_t* event = longSms ? L"SendDirectCatSMS" : L"SendDirectSMS";
    std::shared_ptr<CQlpRequest> request;
    if (receivers.size() == 1) {
        request = manager.GetSapManager().CreateRequest(L"M");
        request->AddHeader(new CQlpToHeader(MakeTelUri(receivers[0]).GetText()));
        request->AddHeader(new CQlpSVHeader(L"1"));
        request->AddHeader(new CQlpEventHeader(event));
        request->body = content;
    } else {
        request = manager.GetSapManager().CreateRequest(L"S");
        request->AddHeader(new CQlpSVHeader(L"1"));
        request->AddHeader(new CQlpEventHeader(event));
        zqsys::xml::CXmlTextWriter writer(request->body);
        writer.WriteStartElement(L"args");
        writer.WriteStartElement(L"contacts");
        for (const std::wstring& number : receivers) {
            // Empty numbers are left out, so the request may hold fewer contacts than the caller's
            // list.
            if (number.empty()) continue;
            bool identity = false;
            if (const CContactPtr contact = GetReceiverContact(number)) {
                const auto permission = manager.GetContactManager().GetContactPermission(*contact);
                // The attribute is "1" only when a permission is found and its identity is exactly
                // 1; an absent permission counts as "0".
                identity = permission && permission->identity == 1;
            }
            writer.WriteStartElement(L"contact");
            writer.WriteAttributeString(L"permission", identity ? L"1" : L"0");
            writer.WriteAttributeString(L"uri", MakeTelUri(number).GetText());
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
        writer.WriteStartElement(L"content");
        writer.WriteString(content);
        writer.WriteEndElement();
        writer.WriteEndElement();
    }
    auto context = std::make_shared<TSendDSMSContext>();
    context->request = request;
    context->completion = completion;
    Dispatch(context);
    return 0;
}

// Sends at once only with a granted ability. Otherwise the send waits, and at most the first
// waiting one starts a query: with three sends in a row before the answer, one query runs and
// three contexts are queued.
void CDirectSmsManagerImpl::Dispatch(const TSendDSMSContextPtr& context) {
    if (m_abilityState == AbilityGranted && m_allowed) {
        SendNow(context);
        return;
    }
    // Queued before the query starts, so that even an answer arriving during that call would find
    // it.
    m_pending.push_back(context);
    if (m_abilityState != AbilityQuerying) GetDirectSmsAbility({});
}

// The handler holds the context, which keeps the request and the completion alive until the answer
// is handled.
void CDirectSmsManagerImpl::SendNow(const TSendDSMSContextPtr& context) {
    m_owner->GetAccountManager()->GetSapManager().SendRequest(
        context->request, [this, context](const Package& package) { OnSendDirectSmsResponse(package, context); });
}

void CDirectSmsManagerImpl::GetDirectSmsAbility(const AsyncCompletion& completion) {
    // Set before the request goes out, so that sends made from now on join the queue and start no
    // query of their own.
    m_abilityState = AbilityQuerying;
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"O");
    request->AddHeader(new CQlpEventHeader(L"DirectSMS"));
    m_owner->GetAccountManager()->GetSapManager().SendRequest(
        request, [this, completion](const Package& package) { OnDirectSmsAbilityResponse(package, completion); });
}

void CDirectSmsManagerImpl::OnDirectSmsAbilityResponse(const Package& package, const AsyncCompletion& completion) {
    // Both are reset first, so every path but the grant leaves the state at not asked and the next
    // send queries again.
    m_allowed = false;
    m_abilityState = AbilityNotAsked;
    CAsyncResult result;
    if (package.kind == TUplinkQlpPackage::TimeOut) {
        result.code = kAbilityBase + 2;
        zqsys::LogBizErrorCode(kAbilityLog, L"发送超时", result.code);
    } else if (package.kind != TUplinkQlpPackage::Receive || !package.response) {
        result.code = kAbilityBase + 1;
        zqsys::LogBizErrorCode(kAbilityLog, package.kind == TUplinkQlpPackage::Failed ? L"发送失败" : L" Unknown Error",
                               result.code);
    } else if (package.response->code == 200) {
        m_allowed = true;
        m_abilityState = AbilityGranted;
        result.code = 0;
        // Takes these sends off the queue, so the FailPendingSms call below, reached with code 0
        // on this path, does not complete them as if they had been sent.
        SendPendingSms();
    } else {
        result.code = kAbilityBase + package.response->code;
        if (package.response->code == 415) {
            zqsys::LogBizErrorCode(kAbilityLog, L"要求更改密码", result.code);
        } else {
            zqsys::LogBizErrorCode(kAbilityLog, L"服务器错误", result.code);
        }
    }
    // Sends that waited for a refused or failed query complete with its code instead of being dropped.
    FailPendingSms(result.code);
    // A completion run by FailPendingSms may have begun the deletion of the agent; then neither
    // the signals nor the query's own completion may run.
    if (m_owner->IsDeleting()) return;
    if (result.code == kAbilityBase + 415) PasswordChangeRequired();
    AbilityChanged(m_allowed);
    if (completion) completion(result);
}

void CDirectSmsManagerImpl::SendPendingSms() {
    std::list<TSendDSMSContextPtr> pending;
    // The queue is swapped out before the walk, because a send may put a context back into
    // m_pending, which must not change the list being walked.
    pending.swap(m_pending);
    for (const TSendDSMSContextPtr& context : pending) SendNow(context);
}

void CDirectSmsManagerImpl::FailPendingSms(int32_t code) {
    std::list<TSendDSMSContextPtr> pending;
    // Swapped out as above: a completion may start a new send, which then waits for the next query
    // instead of being failed in this pass.
    pending.swap(m_pending);
    for (const TSendDSMSContextPtr& context : pending) {
        if (context->completion) context->completion(code, 0);
    }
}

// Handles one answer in three steps: transport failures first, then success by the rules of the
// request's form, then the refusals by status. Each path completes the send once, except a first
// 422, which queues it again and leaves the completion for the later answer.
void CDirectSmsManagerImpl::OnSendDirectSmsResponse(const Package& package, const TSendDSMSContextPtr& context) {
    // The value an answer without a response object ends with, 32092500; the other paths overwrite
    // it.
    int32_t code = kSendBase + 500;
    int32_t limitKind = 0;
    // Captures by reference, so it reports the code and limit kind as they stand when it is
    // called; both must be set before that.
    auto complete = [&] {
        if (context->completion) context->completion(code, limitKind);
    };
    if (package.kind == TUplinkQlpPackage::TimeOut) {
        code = kSendBase + 2;
        zqsys::LogBizErrorCode(kSendLog, L"Send Timeout", code);
        complete();
        return;
    }
    if (package.kind != TUplinkQlpPackage::Receive) {
        code = kSendBase + 1;
        zqsys::LogBizErrorCode(kSendLog, L"Send Failed", code);
        complete();
        return;
    }
    if (!package.response) {
        zqsys::LogBizErrorCode(kSendLog, L"Send Failed", 500);
        complete();
        return;
    }
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    const int status = response.code;
    code = kSendBase + status;
    std::wstring method = response.GetCSeqMethod();
    // An answer that names no method is judged by the method of the request it belongs to.
    if (method.empty()) method = context->request->GetMethod();
    const bool single = method == L"M";
    if (!single && method != L"S") {
        code = kSendBase + 500;
        zqsys::LogBizErrorCode(kSendLog, L"Send Failed", 500);
        complete();
        return;
    }

    int judged = status;  // the status the table below acts on
    std::wstring reason;
    if (single) {
        if (status == 200 || status == 280) {
            std::wstring content;
            // Only the receiver is taken from the request here; the text is the body itself, so
            // the returned content goes unused. The note is saved before the completion, so it has
            // been handed to the history by the time the caller hears of success.
            SaveDirectSms(package, context->request->body, GetSentReceivers(*context->request, content));
            code = 0;
            complete();
            return;
        }
        // The reason is read for these two statuses alone because only their case below uses it.
        if (status == 486 || status == 503) {
            const auto document = response.GetXmlDocument();
            reason = AttributeText(ChildElement(ChildElement(document.get(), L"results"), L"error"), L"reason");
        }
    } else {
        // For several receivers the switch below is reached only through a contact's own status.
        // An overall 486 therefore completes here as 32092486 with limit kind 0, and an overall
        // 422 is not queued again.
        if (status != 200) {
            complete();  // the code as computed, no log
            return;
        }
        // Judged by every contact: success only when each has 200 or 280; else the first failing contact gives
        // the code and the limit kind. The note lists the receivers that succeeded.
        std::wstring content;
        const std::vector<CContactPtr> sent = GetSentReceivers(*context->request, content);
        const std::vector<const CXmlElement*> answered = AnsweredContacts(response);
        std::vector<CContactPtr> succeeded;
        const CXmlElement* failing = nullptr;
        for (size_t i = 0; i < answered.size(); ++i) {
            // Starts at 0, which counts as a failure unless the query fills in a status.
            int contactStatus = 0;
            answered[i]->QueryIntAttribute(L"status-code", contactStatus);
            if (contactStatus == 200 || contactStatus == 280) {
                COvtUri uri;
                // The answered address decides which receiver succeeded. Without a usable one the
                // position does: the second answered contact is taken for the second receiver read
                // back from the request.
                if (const wchar_t* text = answered[i]->Attribute(L"uri"); text && uri.Assign(text)) {
                    if (CContactPtr contact = GetReceiverContact(uri.GetNumber())) succeeded.push_back(contact);
                } else if (i < sent.size()) {
                    succeeded.push_back(sent[i]);
                }
            } else if (!failing) {
                failing = answered[i];
            }
        }
        // A partial success leaves a note too. With the statuses 200 and 486 the note lists the
        // first receiver, while the second contact's 486 and its reason go on to the switch.
        if (!succeeded.empty()) SaveDirectSms(package, content, succeeded);
        if (!answered.empty() && !failing) {
            code = 0;
            complete();
            return;
        }
        // With no answered contact at all this stays 0 and ends in the default case, so an empty
        // answer is never reported as success.
        judged = 0;
        if (failing) {
            failing->QueryIntAttribute(L"status-code", judged);
            reason = AttributeText(failing, L"error-reason");
        }
    }

    switch (judged) {
        case 415: {
            zqsys::LogBizErrorCode(kAbilityLog, L"要求更改密码", code);
            // The waiting sends complete with this code as well, ahead of the send that met the
            // refusal. The signal comes last, and only if none of these completions began the
            // agent's deletion.
            FailPendingSms(code);
            complete();
            if (!m_owner->IsDeleting()) PasswordChangeRequired();
            return;
        }
        case 422:
            // The first 422 returns without completing. The new query moves the state away from
            // granted, so later sends wait as well, and a grant sends the same request again. The
            // flag stays set on the context, which stops a service that keeps answering 422 from
            // causing an endless loop.
            if (!context->requeued) {
                // Queued again once behind a new ability query; a second 422 completes.
                context->requeued = true;
                m_pending.push_back(context);
                if (m_abilityState != AbilityQuerying) GetDirectSmsAbility({});
                return;
            }
            code = kSendBase + 422;
            break;
        case 486:
        case 503:
            // For example, "sms-hour-limit" gives 4; a refusal with another reason or none still
            // completes, with 0.
            limitKind = ToDirectSmsLimitKind(reason);
            zqsys::LogBizErrorCode(kSendLog, L"客户端请求太频繁", code);
            break;
        default:
            zqsys::LogBizErrorCode(kSendLog, L"Send Failed", code);
            break;
    }
    complete();
}

// Rebuilds the receivers from the request's own body and headers, so the context need not carry a
// second list. Looking a number up through GetReceiverContact may create a stranger contact, so
// this is not a pure read. For several receivers the content is taken from the XML.
std::vector<CContactPtr> CDirectSmsManagerImpl::GetSentReceivers(const CQlpRequest& request, std::wstring& content) {
    std::vector<CContactPtr> receivers;
    if (request.GetMethod() == L"M") {
        content = request.body;
        COvtUri uri;
        if (const auto to = request.GetToHeader(); to && uri.Assign(to->GetValueText())) {
            if (CContactPtr contact = GetReceiverContact(uri.GetNumber())) receivers.push_back(contact);
        }
        return receivers;
    }
    zqsys::xml::CXmlDocument document;
    try {
        document.Parse(request.body);
    } catch (...) {
        // A body that does not parse gives no receivers and leaves content as the caller passed
        // it.
        return receivers;
    }
    const CXmlElement* args = ChildElement(&document, L"args");
    if (const CXmlElement* text = ChildElement(args, L"content")) text->GetTextInto(content);
    const CXmlElement* contacts = ChildElement(args, L"contacts");
    for (const CXmlNode* node = contacts ? contacts->FirstChild(L"contact") : nullptr; node;
         node = node->NextSibling(L"contact")) {
        const CXmlElement* contact = node->ToElement();
        COvtUri uri;
        // Entries without a usable address are skipped, so the result can be shorter than the
        // request's contact list.
        if (const wchar_t* text = contact ? contact->Attribute(L"uri") : nullptr; text && uri.Assign(text)) {
            if (CContactPtr receiver = GetReceiverContact(uri.GetNumber())) receivers.push_back(receiver);
        }
    }
    return receivers;
}

// Needs a package with a response object, since the Date header is read without a check; the
// answer handler has already turned away packages without one.
void CDirectSmsManagerImpl::SaveDirectSms(const Package& package, const std::wstring& content,
                                          const std::vector<CContactPtr>& receivers) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    auto message = std::make_shared<CMessage>();
    message->text = content;
    message->status = 1;
    message->kind = kMessageKindDirectSms;
    message->sender = manager.GetUserManager().GetUser();
    // The local time is the starting value, for an answer that carries no Date header.
    zqsys::TimeValue time = zqsys::GetTickCountMs();
    if (const auto date = package.response->GetDateHeader()) zqsys::ParseDateTime(date->GetValueText(), time);
    message->time = time.GetCount();
    // The sender, the microsecond time and this agent's counter join the digest, so equal texts sent in one
    // second stay two history entries.
    const std::string input = zqsys::WideToUtf8(content + zqsys::FormatDateTime(zqsys::GetLocalTime(time), 3)) +
                              "#" + zqsys::WideToUtf8(message->sender->Uri().GetText()) + "#" +
                              std::to_string(message->time) + "#" + std::to_string(++m_messageCounter);
    message->messageId = zqsys::BytesToHex(zqsys::Md5(input), 1);
    for (const CContactPtr& contact : receivers) {
        auto person = std::make_shared<CPerson>();
        const std::wstring& mobile = contact->GetMobileNo();
        const std::wstring name = contact->GetDisplayName();
        // A contact without a display name is shown in the history by its number.
        person->SetName(name.empty() ? mobile : name);
        person->SetUri(std::make_shared<COvtUri>(MakeTelUri(mobile)));
        person->SetUserId(mobile);
        person->GetParticipantType() = 2;
        message->AddParticipant(person);
    }
    // Saved last, once the time, the id and the participants are all in place.
    manager.GetHistoryManager().SaveMessage(message);
}

}  // namespace zqbiz
