// Scheduled SMS: set, update, list (a list request and pages of details), delete and the quota query, with the
// cache of the scheduled SMS the service keeps.
#include <algorithm>
#include <cwchar>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/sms/SmsManager.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::CQlpEventHeader;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Builds the scheduled-SMS requests as XML, hands them to Send and turns each answer into a
// CAsyncSmsResult, keeping the id-to-message map m_schedule in step. Listing runs in two phases:
// an answer with a changed list version rebuilds m_schedule with ids and types, then the details
// are fetched page by page, each page requested from the answer to the one before. Handlers run
// only for packages that FilterFailedResponse lets through, so they use package.response without a
// null test. The callbacks hold a plain this pointer, so the manager must still exist when an
// answer arrives.
const wchar_t* const kScheduleLimitReasons[] = {L"sms-send-time",      L"sms-daily-limit",    L"sms-monthly-limit",
                                                L"sms-non-send-limit", L"receiver-num-limit", L"sms-send-time-range-out"};

// The next sibling element of the same name.
const CXmlElement* NextNamed(const CXmlElement* element) {
    // The name search compares node values, so a node that is not an element can match too.
    // ToElement weeds it out and the loop goes on from that node. The element passed in must not
    // be null.
    for (const CXmlNode* node = element->NextSibling(element->GetValue().c_str()); node;
         node = node->NextSibling(element->GetValue().c_str())) {
        if (const CXmlElement* next = node->ToElement()) return next;
    }
    return nullptr;
}

// A null element, a missing attribute and an empty attribute all come back as an empty string, so
// callers can pass the result of a failed lookup straight in.
std::wstring AttributeText(const CXmlElement* element, const wchar_t* name) {
    const wchar_t* value = element ? element->Attribute(name) : nullptr;
    return value ? value : L"";
}

int32_t IntAttribute(const CXmlElement* element, const wchar_t* name) {
    int value = 0;
    // Zero stands for a missing element and for an attribute that cannot be read, as well as for a
    // real 0. A caller that must tell them apart has to query the attribute itself, as the
    // page-size code does.
    return element && element->QueryIntAttribute(name, value) ? value : 0;
}

// A listed send-time fills the same wall-clock fields (no zone shift); all zeros when it forms no date.
_ZqDateTime ParseSendTime(const std::wstring& text) {
    _ZqDateTime fields{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Three converted numbers are enough, so a bare date is accepted: "2024-5-6" gives midnight,
    // and "2024-5-6 7:30" leaves the seconds at 0. With fewer than three the all-zero fields go
    // back.
    if (std::swscanf(text.c_str(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 3) {
        return fields;
    }
    // The initializer is positional: the day is the fourth member, after one that is set to 0, so
    // the order must follow the struct and not the text.
    const _ZqDateTime read{year, month, 0, day, hour, minute, second, 0};
    const zqsys::TimeValue value = zqsys::FromUtcFields(read);
    if (value.IsEmpty()) return fields;
    return zqsys::ToUtcFields(value);
}

// The document of a response body: none for an empty body, one without root for a body that is not XML.
std::shared_ptr<zqsys::xml::CXmlDocument> AnswerDocument(const zqprotocol::qlp::CQlpResponse& response) {
    if (auto document = response.GetXmlDocument()) return document;
    if (response.body.empty()) return nullptr;
    // The fresh document has no root element, so the caller's FirstChildElement test fails and it
    // can tell a body that is not XML from an empty one, which gives null.
    return std::make_shared<zqsys::xml::CXmlDocument>();
}

const CXmlElement* ResultsOf(const zqprotocol::qlp::CQlpResponse& response) {
    const auto document = response.GetXmlDocument();
    return document ? ChildElement(document.get(), L"results") : nullptr;
}

// The result of an answer to operation: 0 for a 200, else operation * 10000 + 2000 + the status.
CAsyncSmsResult AnswerResult(const zqprotocol::qlp::CQlpResponse& response, int32_t operation) {
    CAsyncSmsResult result;
    // For an operation numbered 7, a 486 gives 7 * 10000 + 2000 + 486 = 72486. The 2000 matches
    // the category that Send passes to FilterFailedResponse, so both paths build codes of the same
    // form.
    result.code = response.code == 200 ? 0 : operation * 10000 + 2000 + response.code;
    return result;
}

// Writes the ids in the half-open range from begin to end. Equal bounds give an empty
// schedule-sms-list element, and end must not exceed ids.size() because the index is not checked.
void WriteIdList(zqsys::xml::CXmlTextWriter& writer, const std::vector<std::wstring>& ids, size_t begin, size_t end) {
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"schedule-sms-list");
    for (size_t i = begin; i < end; ++i) {
        writer.WriteStartElement(L"schedule-sms");
        writer.WriteAttributeString(L"id", ids[i]);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    writer.WriteEndElement();
}

}  // namespace

std::wstring CSmsManagerImpl::FormatSendTime(const _ZqDateTime& t) {
    wchar_t text[96];
    // Zero padding gives fixed-width parts, such as "2024-03-05 07:04:09", in the order
    // ParseSendTime reads back. The size passed is a count of wide characters, not bytes.
    std::swprintf(text, std::size(text), L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Gives the 1-based position in kScheduleLimitReasons, so reordering that table changes the values
// callers see: "sms-daily-limit" is 2 and "sms-monthly-limit" is 3. An unknown or empty reason
// gives 0. OnSendSmsResponse fills the same limitKind field with its own numbering, 1 for daily
// and 2 for monthly.
int32_t CSmsManagerImpl::ScheduleLimitKind(const std::wstring& reason) {
    for (size_t i = 0; i < std::size(kScheduleLimitReasons); ++i) {
        if (reason == kScheduleLimitReasons[i]) return static_cast<int32_t>(i) + 1;
    }
    return 0;
}

// Packs the arguments into a record with an empty id, since the id comes from the service's
// answer. longSms changes only the event name; the request body is built the same way for both.
int CSmsManagerImpl::SetScheduleSms(const std::vector<std::wstring>& receivers, const _ZqDateTime& sendTime,
                                    const std::wstring& content, uint8_t type, bool longSms,
                                    const SmsCompletion& completion) {
    CScheduleSmsMessage record;
    record.content = content;
    record.receivers = receivers;
    record.sendTime = sendTime;
    record.type = type;
    return SendScheduleSms(longSms ? L"SSSetScheduleCatSms" : L"SSSetScheduleSms", SmsOpScheduleSet, L"", record,
                           completion);
}

// The id argument is what goes into the request; record.id is not read when the body is written.
// The answer is handled by the same method as that of a set.
int CSmsManagerImpl::UpdateScheduleSms(const std::wstring& id, const CScheduleSmsMessage& record,
                                       const SmsCompletion& completion) {
    return SendScheduleSms(L"SSUpdateScheduleSms", SmsOpScheduleUpdate, id, record, completion);
}

int CSmsManagerImpl::SendScheduleSms(const std::wstring& event, int32_t operation, const std::wstring& id,
                                     const CScheduleSmsMessage& record, const SmsCompletion& completion) {
    // The fields go out as the wall-clock time they hold (no zone shift); fields that form no date are refused
    // before anything is sent, instead of going out as the zero time.
    const zqsys::TimeValue value = zqsys::FromUtcFields(record.sendTime);
    // This refusal is reported by the return value alone: completion is not called. A return of 0
    // means the request was handed to Send and the outcome comes through completion.
    if (value.IsEmpty()) return -5;
    const std::wstring sendTime = FormatSendTime(zqsys::ToUtcFields(value));
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(event));
    zqsys::xml::CXmlTextWriter writer(request->body);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"schedule-sms");
    // Attributes belong to the element opened last, so id, send-time and type must be written
    // before the message element starts. A set carries no id.
    if (operation == SmsOpScheduleUpdate) writer.WriteAttributeString(L"id", id);
    writer.WriteAttributeString(L"send-time", sendTime);
    // Only 0 and 1 are put on the wire; with another type value the attribute is left out and the
    // request still goes.
    if (record.type == 0 || record.type == 1) writer.WriteAttributeString(L"type", record.type == 1 ? L"1" : L"0");
    writer.WriteStartElement(L"message");
    writer.WriteString(record.content);
    writer.WriteEndElement();
    writer.WriteStartElement(L"receivers");
    for (const std::wstring& receiver : record.receivers) {
        writer.WriteStartElement(L"receiver");
        writer.WriteAttributeString(L"uri", receiver);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    // The callback holds its own copy of the record, because the answer brings back ids and
    // versions but the content to cache is what was sent. completion is passed twice: the handler
    // uses it for answers let through, and the filter for failures, so one request takes only one
    // of the two paths.
    Send(request,
         [this, record, completion, operation](const Package& package) {
             OnSetScheduleSmsResponse(package, record, completion, operation);
         },
         completion, operation);
    return 0;
}

void CSmsManagerImpl::OnSetScheduleSmsResponse(const Package& package, CScheduleSmsMessage record,
                                               const SmsCompletion& completion, int32_t operation) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    CAsyncSmsResult result;
    // Starts as a failure code, and the branches below replace it only for a success or an
    // unreadable body. A 486 therefore keeps its code and gains a limitKind.
    result.code = operation * 10000 + 2000 + response.code;
    const auto document = AnswerDocument(response);
    if (!document) {
        if (response.code == 200) result.code = 0;  // an answer without body is a success like any other 200
    } else if (!document->FirstChildElement()) {
        // A body that is not XML overrides the status, even a 200, with the fixed ending 2001.
        result.code = operation * 10000 + 2001;
        zqsys::LogBizError3(L"ScheduleSmsList.Set.XML", L"the answer is not XML",
                            L"length " + std::to_wstring(response.body.size()));
    } else if (response.code == 200) {
        result.code = 0;
        const CXmlElement* results = ChildElement(document.get(), L"results");
        const CXmlElement* list = ChildElement(results, L"schedule-sms-list");
        const CXmlElement* sms = ChildElement(results, L"schedule-sms");
        // The cache entry and the "Id" value need both elements. If one is missing the result is
        // still a success, but without an "Id" for the caller.
        if (list && sms) {
            const std::wstring version = AttributeText(list, L"version");
            record.id = AttributeText(sms, L"id");
            result.values[L"Id"] = record.id;
            record.type = static_cast<uint8_t>(IntAttribute(sms, L"type"));
            record.version = version;
            m_schedule.emplace(record.id, record);
        }
    } else if (response.code == 486) {
        const CXmlElement* error = ChildElement(ChildElement(document.get(), L"results"), L"error");
        result.limitKind = ScheduleLimitKind(AttributeText(error, L"reason"));
    }
    if (completion) completion(result);
}

int CSmsManagerImpl::GetScheduleSms(const SmsCompletion& completion) {
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(L"SSGetScheduleSmsList"));
    zqsys::xml::CXmlTextWriter writer(request->body);
    writer.WriteStartElement(L"args");
    writer.WriteStartElement(L"schedule-sms-list");
    // Sends the version last seen so that the service can compare it with its own; "0" goes out as
    // an empty string. The version is stored when a list answer brings a different one.
    writer.WriteAttributeString(L"version", m_listVersion == L"0" ? std::wstring() : m_listVersion);
    writer.WriteEndElement();
    writer.WriteEndElement();
    // This wrapper serves both as the handler's continuation and as the completion for filtered
    // failures, so each outcome of the list request passes through OnScheduleSmsListLoaded, which
    // decides whether the details follow.
    const SmsCompletion loaded = [this, completion](const CAsyncSmsResult& result) {
        OnScheduleSmsListLoaded(result, completion);
    };
    Send(request, [this, loaded](const Package& package) { OnGetScheduleSmsListResponse(package, loaded); }, loaded,
         SmsOpScheduleList);
    return 0;
}

void CSmsManagerImpl::OnGetScheduleSmsListResponse(const Package& package, const SmsCompletion& completion) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    CAsyncSmsResult result = AnswerResult(response, SmsOpScheduleList);
    if (response.code == 200) {
        const CXmlElement* list = ChildElement(ResultsOf(response), L"schedule-sms-list");
        const std::wstring version = AttributeText(list, L"version");
        // The cache is rebuilt only for a non-empty version that differs from the stored one.
        // Otherwise the cached entries stay, and the details phase works on them.
        if (list && !version.empty() && version != m_listVersion) {
            m_listVersion = version;
            m_schedule.clear();
            int pageSize = 0;
            // A page size below 1 would never end the details chain: the default stays then.
            if (list->QueryIntAttribute(L"page-size", pageSize) && pageSize >= 1) m_pageSize = pageSize;
            for (const CXmlElement* sms = ChildElement(list, L"schedule-sms"); sms; sms = NextNamed(sms)) {
                CScheduleSmsMessage entry;
                entry.id = AttributeText(sms, L"id");
                entry.type = static_cast<uint8_t>(IntAttribute(sms, L"type"));
                // The entry has no version yet, which makes ParseScheduleSmsList fill it from the
                // first details that carry one.
                m_schedule.emplace(entry.id, entry);
            }
        }
    }
    // Called without a null test because GetScheduleSms passes its own wrapper here, which is
    // never empty; the caller's completion is tested later.
    completion(result);
}

void CSmsManagerImpl::OnScheduleSmsListLoaded(const CAsyncSmsResult& result, const SmsCompletion& completion) {
    if (result.code != 0) {
        if (completion) completion(result);
        return;
    }
    // The ids are copied out first because m_schedule can change between two page answers, while
    // the paging needs a fixed order and length.
    std::vector<std::wstring> ids;
    for (const auto& entry : m_schedule) ids.push_back(entry.first);
    // With an empty cache one request with an empty list still goes out, and its answer is what
    // runs completion.
    GetScheduleSmsDetails(ids, 0, completion);
}

void CSmsManagerImpl::GetScheduleSmsDetails(const std::vector<std::wstring>& ids, size_t start,
                                            const SmsCompletion& completion) {
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(L"SSGetScheduleSms"));
    zqsys::xml::CXmlTextWriter writer(request->body);
    // Both bounds are clamped to the number of ids. With 45 ids and a page size of 20 the pages
    // are 0 to 20, 20 to 40 and 40 to 45, the end not included.
    WriteIdList(writer, ids, std::min(start, ids.size()),
                std::min(start + static_cast<size_t>(m_pageSize), ids.size()));
    Send(request,
         [this, ids, start, completion](const Package& package) {
             OnGetScheduleSmsDetailsResponse(package, ids, start, completion);
         },
         completion, SmsOpScheduleList);
}

void CSmsManagerImpl::OnGetScheduleSmsDetailsResponse(const Package& package, const std::vector<std::wstring>& ids,
                                                      size_t start, const SmsCompletion& completion) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    CAsyncSmsResult result = AnswerResult(response, SmsOpScheduleList);
    if (response.code == 200) {
        // A 200 without a list element ends the paging at this page and completes with code 0.
        if (const CXmlElement* list = ChildElement(ResultsOf(response), L"schedule-sms-list")) {
            ParseScheduleSmsList(list);
            const size_t next = start + static_cast<size_t>(m_pageSize);
            // completion waits until the last page: with 45 ids and pages of 20, start 40 gives
            // next 60 and the chain ends. A failed page ends it too, with that page's code, and
            // the pages already parsed stay in the cache.
            if (next < ids.size()) {
                GetScheduleSmsDetails(ids, next, completion);
                return;
            }
        }
    }
    if (completion) completion(result);
}

void CSmsManagerImpl::ParseScheduleSmsList(const CXmlElement* list) {
    for (const CXmlElement* sms = ChildElement(list, L"schedule-sms"); sms; sms = NextNamed(sms)) {
        const std::wstring version = AttributeText(sms, L"version");
        const std::wstring id = AttributeText(sms, L"id");
        // Indexing adds an entry when the id is not cached, so details can extend the map as well
        // as fill it.
        CScheduleSmsMessage& entry = m_schedule[id];
        entry.id = id;
        // Details are taken over only when they carry a version that differs from the cached one:
        // cached "3" and listed "3" leaves the entry alone, while "4" rewrites it. Without a
        // version the entry keeps what it had.
        if (version.empty() || (version == entry.version && !entry.version.empty())) continue;
        entry.version = version;
        entry.sendTime = ParseSendTime(AttributeText(sms, L"send-time"));
        entry.type = static_cast<uint8_t>(IntAttribute(sms, L"type"));
        // Cleared first, so an answer without a message element leaves an empty text instead of
        // the old one.
        entry.content.clear();
        if (const CXmlElement* message = ChildElement(sms, L"message")) message->GetTextInto(entry.content);
        // The loop below appends, so without this the receivers of the earlier version would stay
        // in the list.
        entry.receivers.clear();
        for (const CXmlElement* receiver = ChildElement(ChildElement(sms, L"receivers"), L"receiver"); receiver;
             receiver = NextNamed(receiver)) {
            entry.receivers.push_back(AttributeText(receiver, L"uri"));
        }
    }
}

int CSmsManagerImpl::DeleteScheduleSms(const std::vector<std::wstring>& ids, const SmsCompletion& completion) {
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(L"SSDeleteScheduleSms"));
    zqsys::xml::CXmlTextWriter writer(request->body);
    // All ids go into one request; m_pageSize applies only to the details.
    WriteIdList(writer, ids, 0, ids.size());
    Send(request, [this, completion](const Package& package) { OnDeleteScheduleSmsResponse(package, completion); },
         completion, SmsOpScheduleDelete);
    return 0;
}

void CSmsManagerImpl::OnDeleteScheduleSmsResponse(const Package& package, const SmsCompletion& completion) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    CAsyncSmsResult result = AnswerResult(response, SmsOpScheduleDelete);
    if (response.code == 200) {
        const CXmlElement* list = ChildElement(ResultsOf(response), L"schedule-sms-list");
        for (const CXmlElement* sms = ChildElement(list, L"schedule-sms"); sms; sms = NextNamed(sms)) {
            // Drops just the ids the answer names, not the ones requested, so an SMS the service
            // does not confirm stays cached. An id that is not cached is ignored.
            m_schedule.erase(AttributeText(sms, L"id"));
        }
    }
    if (completion) completion(result);
}

int CSmsManagerImpl::QueryScheduleSmsQuota(const SmsCompletion& completion) {
    auto request = m_owner->GetAccountManager()->GetSapManager().CreateRequest(L"S");
    request->AddHeader(new CQlpEventHeader(L"SSQueryScheduleSmsQuota"));
    // The request goes out with the event header alone; no body is written.
    Send(request,
         [this, completion](const Package& package) { OnQueryScheduleSmsQuotaResponse(package, completion); },
         completion, SmsOpScheduleQuota);
    return 0;
}

void CSmsManagerImpl::OnQueryScheduleSmsQuotaResponse(const Package& package, const SmsCompletion& completion) {
    const zqprotocol::qlp::CQlpResponse& response = *package.response;
    CAsyncSmsResult result = AnswerResult(response, SmsOpScheduleQuota);
    if (response.code == 200) {
        result.values[L"ExceedsLimit"] = L"0";
    } else if (response.code == 486) {
        if (const CXmlElement* results = ResultsOf(response)) {
            const std::wstring reason = AttributeText(ChildElement(results, L"error"), L"reason");
            // For this query a reached limit is a valid answer and not an error, so the code
            // becomes 0 and "ExceedsLimit" tells the two cases apart. Another reason, or a 486
            // without a results element, keeps the failure code and sets no value.
            if (reason == L"sms-non-send-limit") {
                result.code = 0;
                result.values[L"ExceedsLimit"] = L"1";
                zqsys::LogBizErrorCode(L"ScheduleSms.Quota.Query", L"达到上限", 1);
            } else {
                zqsys::LogBizErrorCode(L"ScheduleSms.Quota.Query", L"SC_486_Error", result.code);
            }
        }
    }
    if (completion) completion(result);
}

}  // namespace zqbiz
