// Sending SMS: one target, a chain of receivers, the error filter and the history note of a sent SMS.
#include "zqlib/biz/sms/SmsManager.h"

#include <cwchar>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/tagparser/TagDocument.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

// Sends an SMS to one target or to a chain of receivers, and stores each accepted one in the
// history. Requests go through Send, whose filter completes transport failures and some statuses
// itself and passes the remaining answers to the handler. A chain sends to one receiver at a time:
// the completion of one send starts the next, and the first failure ends it. SendSms reports an
// unknown group by its return value without calling completion, so its callers must check both.
template class biz_manager_base<CSmsManager, CSmsManagerImpl>;

using zqprotocol::qlp::CQlpEventHeader;
using zqprotocol::qlp::CQlpToHeader;
using zqprotocol::qlp::TUplinkQlpPackage;

namespace {

// A response's body read as a document: none for an empty body; a document without root element (the error
// case) for a body that is not XML.
std::shared_ptr<zqsys::xml::CXmlDocument> BodyDocument(const zqprotocol::qlp::CQlpResponse& response) {
    if (auto document = response.GetXmlDocument()) return document;
    if (response.body.empty()) return nullptr;
    return std::make_shared<zqsys::xml::CXmlDocument>();
}

}  // namespace

// Calls either next or completion, not both. A package let through is a received one with a
// response, which is what lets the handlers dereference package.response.
void CSmsManagerImpl::FilterFailedResponse(const Package& package, const PackageHandler& next,
                                           const SmsCompletion& completion, int32_t operation, int32_t category) {
    // Without a usable response the status is 1, or 2 for a timeout. These share the number range
    // with response codes, so a response with code 1 or 2 is stopped as well.
    int32_t status = 1;
    bool stop = true;
    if (package.kind == TUplinkQlpPackage::TimeOut) {
        status = 2;
    } else if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        status = package.response->code;
        stop = status == 1 || status == 2 || status == 400 || status == 406 || status == 500;
    }
    if (!stop) {
        next(package);
        return;
    }
    CAsyncSmsResult result;
    // For operation 3, category 2 and a timeout this gives 30000 + 2000 + 2 = 32002. Category 0
    // counts as 2.
    result.code = operation * 10000 + (category == 0 ? 2 : category) * 1000 + status;
    if (completion) completion(result);
}

void CSmsManagerImpl::Send(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request, const PackageHandler& handler,
                           const SmsCompletion& completion, int32_t operation) {
    // The callback does not capture this; the handler and completion it copies are all it needs
    // when the answer comes.
    m_owner->GetAccountManager()->GetSapManager().SendRequest(
        request, [handler, completion, operation](const Package& package) {
            FilterFailedResponse(package, handler, completion, operation, 2);
        });
}

int CSmsManagerImpl::SendSms(const std::wstring& target, const std::wstring& content, bool longSms,
                             const SmsCompletion& completion) {
    CAccountManager& manager = *m_owner->GetAccountManager();
    // The text "PG" anywhere in the target, in capitals, makes it a group. This picks the lookup,
    // the event name and whether the body is escaped.
    const bool group = target.find(L"PG") != std::wstring::npos;
    CParticipantPtr participant;
    if (group) {
        participant = manager.GetPGroupManager().FindGroupByUri(target);
        if (!participant) return -5;
    } else {
        participant = manager.GetContactManager().GetCollection().FindContactByUri(target);
        // For a target that is not a contact the user's own entry becomes the participant of the
        // history message. The request still goes to target.
        if (!participant) participant = manager.GetUserManager().GetUser();
    }
    auto request = manager.GetSapManager().CreateRequest(L"M");
    request->AddHeader(new CQlpToHeader(target));
    request->AddHeader(new CQlpEventHeader(group ? (longSms ? L"PGSendCatSMS" : L"PGSendSMS")
                                                 : (longSms ? L"SendCatSMS" : L"SendSMS")));
    // Only the group body is escaped for XML. The history message below is made from the unescaped
    // content in both cases.
    request->body = group ? zqtagparser::EscapeXmlText(content) : content;
    auto message = std::make_shared<CSmsMessage>(content, manager.GetUserManager().GetUser());
    message->AddParticipant(participant);
    // The callback's copy of this pointer keeps the message alive until the answer arrives, when
    // it is completed and saved.
    CMessagePtr held = message;
    Send(request, [this, completion, held](const Package& package) { OnSendSmsResponse(package, completion, held); },
         completion, SmsOpSend);
    return 0;
}

void CSmsManagerImpl::OnSendSmsResponse(const Package& package, const SmsCompletion& completion,
                                        const CMessagePtr& message) {
    CAsyncSmsResult result;
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    const int status = response.code;
    if (status == 200 || status == 280) {
        SaveSentSms(package, message);
        result.code = 0;
    } else if (status == 403 || status == 488) {
        // These two statuses also complete with code 0, but no history entry is written for them.
        result.code = 0;
    }
    if (status == 280 || status == 486) {
        const auto document = BodyDocument(response);
        if (document && !document->FirstChildElement()) {
            // Logged and completed with the result so far; the send is not left without its completion.
            zqsys::LogBizInfo(L"发送短信AsyncSendSMS返回消息体为空。");
        } else if (document && status == 486) {
            const zqsys::xml::CXmlElement* error =
                ChildElement(ChildElement(document.get(), L"results"), L"error");
            const wchar_t* reason = error ? error->Attribute(L"reason") : nullptr;
            // The kinds here are 1 for daily and 2 for monthly; another reason leaves limitKind as
            // it was. ScheduleLimitKind numbers the same reasons 2 and 3, so the value has to be
            // read together with the operation.
            if (reason && std::wcscmp(reason, L"sms-daily-limit") == 0) result.limitKind = 1;
            if (reason && std::wcscmp(reason, L"sms-monthly-limit") == 0) result.limitKind = 2;
        }
    }
    // A refusal carries the send's base plus the status, so that callers can tell a limit from a missing receiver.
    if (result.code != 0 && status >= 100 && status < 1000) result.code = SmsOpSend * 10000 + 2000 + status;
    if (completion) completion(result);
}

void CSmsManagerImpl::SaveSentSms(const Package& package, const CMessagePtr& message) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    // The local time is the fallback for an answer without a Date header.
    zqsys::TimeValue time = zqsys::GetTickCountMs();
    if (const auto date = response.GetDateHeader()) zqsys::ParseDateTime(date->GetValueText(), time);
    message->time = time.GetCount();
    const auto messageId = response.GetMessageIDHeader();
    // The id given by the service wins; one is computed only when the header is missing or empty.
    if (messageId && !messageId->GetValueText().empty()) {
        message->messageId = messageId->GetValueText();
    } else {
        const _ZqDateTime t = zqsys::GetLocalTime(time);
        wchar_t stamp[96];
        // The widths pad with spaces, so March becomes " 3". The stamp only feeds the hash below
        // and is not parsed again.
        std::swprintf(stamp, std::size(stamp), L"%4d%2d%2d%2d%2d%2d%4d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second, t.milliseconds);
        // The sender, the microsecond time and this agent's counter join the input, so two equal texts sent in
        // one second stay two history entries.
        const std::wstring sender = message->sender ? message->sender->Uri().GetText() : std::wstring();
        const std::string input = zqsys::WideToUtf8(message->text + stamp) + "#" + zqsys::WideToUtf8(sender) + "#" +
                                  std::to_string(message->time) + "#" + std::to_string(++m_messageCounter);
        message->messageId = zqsys::BytesToHex(zqsys::Md5(input), 1);
    }
    // The message must be complete before SaveMessage is called, so time, id, status and kind are
    // all set first.
    message->status = 1;
    message->SetKind(MessageTypeSmsStored);
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
}

int CSmsManagerImpl::SendSmsToReceivers(const std::vector<std::wstring>& receivers, const std::wstring& content,
                                        bool longSms, const SmsCompletion& completion) {
    // SendToReceiver indexes the list without a check, so an empty one is turned away here,
    // without a call to completion. After this point failures come through completion and the
    // return value is 0.
    if (receivers.empty()) return -5;
    SendToReceiver(receivers, 0, content, longSms, completion);
    return 0;
}

void CSmsManagerImpl::SendToReceiver(const std::vector<std::wstring>& receivers, size_t index,
                                     const std::wstring& content, bool longSms, const SmsCompletion& completion) {
    const int sent = SendSms(receivers[index], content, longSms,
                             [this, receivers, index, content, longSms, completion](const CAsyncSmsResult& r) {
                                 OnReceiverSmsSent(receivers, index, content, longSms, r, completion);
                             });
    // A non-zero return means SendSms did not call its completion, so the failure is passed on by
    // hand; otherwise the chain would stop without telling the caller.
    if (sent != 0) {
        // A receiver that names an unknown personal group cannot go out: the chain ends with a failure there.
        CAsyncSmsResult failed;
        failed.code = SmsOpSend * 10000 + 2000 + 1;
        OnReceiverSmsSent(receivers, index, content, longSms, failed, completion);
    }
}

void CSmsManagerImpl::OnReceiverSmsSent(const std::vector<std::wstring>& receivers, size_t index,
                                        const std::wstring& content, bool longSms, const CAsyncSmsResult& result,
                                        const SmsCompletion& completion) {
    const bool last = index + 1 >= receivers.size();
    if (result.code != 0 || last) {
        CAsyncSmsResult copy = result;
        // With five receivers and a failure at index 2, "Index" is "2": 0 and 1 succeeded, 3 and 4
        // are not tried. A failure at the last receiver carries no "Index", so its code alone
        // shows it.
        if (!last) copy.values[L"Index"] = std::to_wstring(index);
        if (completion) completion(copy);
        return;
    }
    SendToReceiver(receivers, index + 1, content, longSms, completion);
}

}  // namespace zqbiz
