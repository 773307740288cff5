// SMS exports: to contacts and the own phone, scheduled SMS and direct SMS.
#include "zqlib/ZqSms.h"

#include <cwctype>
#include <string>
#include <vector>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/SendTime.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/directsms/DirectSmsManager.h"
#include "zqlib/biz/sms/SmsManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"

using zqapi::CallExport;
using zqapi::FindAgent;
using zqapi::Text;

namespace {

// Null and an empty string count alike; the null test must come first because text[0] reads
// through the pointer.
bool Empty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

// The user's SMS is blocked by the carrier: the exports then answer 1 and send nothing.
bool SmsBlocked(zqbiz::CAccountManager& manager) {
    // Any nonzero carrier status counts as blocked. The callers ask after their checks of agent
    // and receivers, so a bad argument is reported even for a blocked user.
    return manager.GetUserManager().GetUser()->m_carrierStatus != 0;
}

// The addresses of the receivers in the host's order (the own address last when toSelf); false when an id names
// no contact.
bool Receivers(zqbiz::CAccountManager& manager, int32_t count, const int32_t* ids, bool toSelf,
               std::vector<std::wstring>& out) {
    // The caller must make sure that ids is not null when count is above 0; with count 0 it is not
    // read.
    const zqbiz::CContactCollection& collection = manager.GetContactManager().GetCollection();
    for (int32_t i = 0; i < count; ++i) {
        // Id 0 is refused without a lookup. The first id without a contact ends the walk, and out
        // then holds the addresses before it, so callers must drop the list on false.
        const zqbiz::CContactPtr contact = ids[i] != 0 ? collection.GetContact(ids[i]) : nullptr;
        if (!contact) return false;
        out.push_back(contact->Uri().GetText());
    }
    // The own address has to come last: ZqSendSms maps a failed index back to the host's ids by
    // position, and an address placed earlier would shift them.
    if (toSelf) out.push_back(manager.GetUserManager().GetUser()->Uri().GetText());
    return true;
}

// The receiver list of a record: null with a count above 0 counts as no list.
bool HasList(int32_t count, const int32_t* ids) { return count > 0 && ids != nullptr; }

// A decimal index of at most nine digits; -1 otherwise.
int64_t ReadIndex(const std::wstring& text) {
    // Nine digits reach at most 999999999, so the sum cannot overflow. An empty text, a sign or
    // any other character gives -1: both "-3" and "12a" do.
    if (text.empty() || text.size() > 9) return -1;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
    }
    return value;
}

// A missing value and an empty one look the same to the caller. The lookup uses find because the
// result is const and operator[] would insert.
std::wstring ValueOf(const zqbiz::CAsyncSmsResult& result, const wchar_t* name) {
    const auto it = result.values.find(name);
    return it == result.values.end() ? std::wstring() : it->second;
}

zqbiz::SmsCompletion SetCompletion(ZqSetScheduleSmsCompletion completion, const _ZqAsyncArgs& args) {
    return [completion, args](const zqbiz::CAsyncSmsResult& result) {
        // The agent is tested when the answer arrives, not when the request is made, so a host
        // that has deleted its agent meanwhile is not called.
        if (completion == nullptr || !zqapi::AgentAlive(args.agent)) return;
        _ZqAsyncArgs out = args;
        out.result = result.code;
        // This local owns the text that the host's record points at. It must live until the
        // completion returns, and the host must copy the id if it wants to keep it.
        const std::wstring id = ValueOf(result, L"Id");
        zqapi::CCallbackScope scope;
        // The id is given just on success and is null for any other code; the limit kind is passed
        // on in both cases.
        completion(out, _ZqSetScheduleSmsOut{result.code == 0 ? id.c_str() : nullptr, result.limitKind});
    };
}

zqbiz::SmsCompletion CodeCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args) {
    // Adapts a plain completion to the SMS manager's signature: the host hears the common result,
    // and the named values of the SMS answer are left out.
    const zqbiz::AsyncCompletion bound = zqapi::BindCompletion(completion, args);
    return [bound](const zqbiz::CAsyncSmsResult& result) { bound(result); };
}

// The host hears the quota answer's status: 200 when the quota is not used up, 486 when it is. The manager
// reports both answers as 0 with an "ExceedsLimit" value; other failures keep the manager's code.
zqbiz::SmsCompletion QuotaCompletion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args) {
    const zqbiz::AsyncCompletion bound = zqapi::BindCompletion(completion, args);
    return [bound](const zqbiz::CAsyncSmsResult& result) {
        // The copy takes just the common part of the SMS result, so the code can be replaced
        // without touching the manager's const result.
        zqbiz::CAsyncResult answered = result;
        if (result.code == 0) {
            // Only the exact text "1" means used up; a missing "ExceedsLimit" value counts as not
            // used up.
            const int32_t status = ValueOf(result, L"ExceedsLimit") == L"1" ? 486 : 200;
            // The last four digits are 2000 plus the status: 2200 while quota is left, 2486 when
            // it is used up, with the operation number in front. A successful query therefore does
            // not reach the host as 0.
            answered.code = zqbiz::SmsOpScheduleQuota * 10000 + 2000 + status;
        }
        bound(answered);
    };
}

}  // namespace

extern "C" {

ZQ_API int32_t ZQ_CALL ZqSendSms(_ZqAsyncArgs args, int32_t count, const int32_t* receivers, const wchar_t* text,
                                 uint8_t toSelf, ZqSendSmsCompletion completion) {
    return CallExport<int32_t>(L"ZqSendSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // A null list is refused only with a count above 0, so a message to the own phone alone
        // may pass null.
        if (count > 0 && receivers == nullptr) return ZQ_E_MISSING;
        if ((count <= 0 && toSelf == 0) || Empty(text)) return ZQ_E_MISSING;
        // A negative count gets this far only with toSelf set and is then treated as 0.
        const int32_t n = count > 0 ? count : 0;
        std::vector<std::wstring> addresses;
        if (!Receivers(*manager, n, receivers, toSelf != 0, addresses)) return ZQ_E_MISSING;
        if (SmsBlocked(*manager)) return 1;
        // The ids are copied because the answer may come after the export has returned, when the
        // host's array may be gone. With n 0 the range is empty, even for a null pointer.
        const std::vector<int32_t> handles(receivers, receivers + n);
        const _ZqAsyncArgs request = args;
        auto done = [completion, request, handles](const zqbiz::CAsyncSmsResult& result) {
            if (completion == nullptr || !zqapi::AgentAlive(request.agent)) return;
            _ZqAsyncArgs out = request;
            out.result = result.code;
            // Receiver 0 means that no single contact is to blame; it stays so on success and when
            // the failed index cannot be mapped.
            _ZqSendSmsOut failed{0, result.limitKind};
            if (result.code != 0) {
                // With receivers {7, 9} and toSelf set, index "1" names receiver 9. Index "2" is
                // the own phone: it is not below the size 2, so the receiver stays 0. An
                // unreadable index gives -1 and is skipped too.
                const int64_t index = ReadIndex(ValueOf(result, L"Index"));
                // The own phone (after the contacts) or an index out of range gives no receiver.
                if (index >= 0 && index < static_cast<int64_t>(handles.size())) failed.receiver = handles[index];
            }
            zqapi::CCallbackScope scope;
            completion(out, failed);
        };
        // The manager's own return value becomes the export's, so a refusal there reaches the host
        // directly.
        return manager->GetSmsManager().SendSms(addresses, text, zqapi::UseLongSms(*manager), done);
    });
}

ZQ_API int32_t ZQ_CALL ZqSetScheduleSms(_ZqAsyncArgs args, _ZqScheduleSms sms, ZqSetScheduleSmsCompletion completion) {
    return CallExport<int32_t>(L"ZqSetScheduleSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (sms.count > 0 && sms.receivers == nullptr) return ZQ_E_MISSING;
        // Contacts or the own phone must be given, the text must not be empty, and a type above 1
        // is refused.
        if ((sms.count <= 0 && sms.toSelf == 0) || Empty(sms.text) || sms.type > 1) return ZQ_E_MISSING;
        std::vector<std::wstring> addresses;
        if (!Receivers(*manager, sms.count > 0 ? sms.count : 0, sms.receivers, sms.toSelf != 0, addresses)) {
            return ZQ_E_MISSING;
        }
        if (SmsBlocked(*manager)) return 1;
        // Any nonzero answer of the time check is handed to the host as it is; 0 lets the message
        // through. The time is judged against the local clock, after the receivers and the carrier
        // status.
        if (const int32_t refused = zqapi::CheckSendTime(sms.sendTime, zqsys::GetLocalTime())) return refused;
        return manager->GetSmsManager().SetScheduleSms(addresses, sms.sendTime, sms.text, sms.type,
                                                       zqapi::UseLongSms(*manager), SetCompletion(completion, args));
    });
}

ZQ_API int32_t ZQ_CALL ZqGetScheduleSms(_ZqAsyncArgs args, ZqGetScheduleSmsCompletion completion) {
    return CallExport<int32_t>(L"ZqGetScheduleSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (SmsBlocked(*manager)) return 1;
        const _ZqAsyncArgs request = args;
        auto done = [completion, request](const zqbiz::CAsyncSmsResult& result) {
            if (completion == nullptr) return;
            // The manager is looked up again by agent instead of being captured, because the agent
            // may have been deleted before the answer came.
            zqbiz::CAccountManager* owner = FindAgent(request.agent);
            if (owner == nullptr) return;
            const std::wstring self = owner->GetUserManager().GetUser()->Uri().GetText();
            zqbiz::CContactCollection& collection = owner->GetContactManager().GetCollection();
            // The list is built from the manager's cache, not from the result; the result supplies
            // the code alone.
            const auto& cache = owner->GetSmsManager().GetImpl()->GetScheduleCache();
            std::vector<_ZqScheduleSmsItem> items;
            // Each entry gets its own id list, kept here until the completion returns because the
            // items point into these lists.
            std::vector<std::vector<int32_t>> receivers;
            items.reserve(cache.size());
            receivers.reserve(cache.size());
            for (const auto& entry : cache) {
                const zqbiz::CScheduleSmsMessage& sms = entry.second;
                _ZqScheduleSmsItem item{};
                receivers.emplace_back();
                for (const std::wstring& address : sms.receivers) {
                    // The own address becomes the toSelf flag and is not counted. A message to one
                    // contact and the own phone gives count 1 and toSelf 1, matching what
                    // ZqSetScheduleSms takes.
                    if (address == self) {
                        item.toSelf = 1;
                    } else if (const zqbiz::CContactPtr contact = collection.FindOrCreateContact(address)) {
                        // An address not yet known may get a contact created for it, so listing
                        // can enlarge the collection. An address that yields no contact is left
                        // out of the ids and the count.
                        receivers.back().push_back(contact->m_contactId);
                    }
                }
                // Id and text point straight into the cache entry and are not copied, so the host
                // may use them only during its completion.
                item.id = sms.id.c_str();
                item.count = static_cast<int32_t>(receivers.back().size());
                // A message without contacts gets a null list along with its count of 0.
                item.receivers = receivers.back().empty() ? nullptr : receivers.back().data();
                item.text = sms.content.c_str();
                item.type = sms.type;
                item.sendTime = sms.sendTime;
                items.push_back(item);
            }
            _ZqAsyncArgs out = request;
            out.result = result.code;
            zqapi::CCallbackScope scope;
            completion(out, _ZqGetScheduleSmsOut{items.empty() ? nullptr : items.data(),
                                                 static_cast<int32_t>(items.size())});
        };
        return manager->GetSmsManager().GetScheduleSms(done);
    });
}

ZQ_API int32_t ZQ_CALL ZqUpdateScheduleSms(_ZqAsyncArgs args, _ZqScheduleSmsItem sms,
                                           ZqSetScheduleSmsCompletion completion) {
    return CallExport<int32_t>(L"ZqUpdateScheduleSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // At least one contact is required here, and the text is tested only for null, so an empty
        // text passes, unlike in ZqSetScheduleSms.
        if (!HasList(sms.count, sms.receivers) || sms.text == nullptr) return ZQ_E_MISSING;
        std::vector<std::wstring> addresses;
        if (!Receivers(*manager, sms.count, sms.receivers, false, addresses)) return ZQ_E_MISSING;
        if (SmsBlocked(*manager)) return 1;
        if (const int32_t refused = zqapi::CheckSendTime(sms.sendTime, zqsys::GetLocalTime())) return refused;
        zqbiz::CScheduleSmsMessage record;
        record.content = sms.text;
        record.receivers = addresses;
        record.sendTime = sms.sendTime;
        // The id selects the scheduled message to change; it is stored in the record and also
        // passed separately below.
        record.id = Text(sms.id);
        return manager->GetSmsManager().UpdateScheduleSms(record.id, record, SetCompletion(completion, args));
    });
}

ZQ_API int32_t ZQ_CALL ZqDeleteScheduleSms(_ZqAsyncArgs args, int32_t count, const wchar_t* const* ids,
                                           ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqDeleteScheduleSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (ids == nullptr || count <= 0) return ZQ_E_MISSING;
        if (SmsBlocked(*manager)) return 1;
        std::vector<std::wstring> list;
        // The host's texts are copied into own strings, so the list does not depend on the host's
        // array after the export returns.
        for (int32_t i = 0; i < count; ++i) list.push_back(Text(ids[i]));
        return manager->GetSmsManager().DeleteScheduleSms(list, CodeCompletion(completion, args));
    });
}

ZQ_API int32_t ZQ_CALL ZqScheduleSmsIsExceedsLimit(_ZqAsyncArgs args, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqScheduleSmsIsExceedsLimit", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (SmsBlocked(*manager)) return 1;
        // The return value tells only how the request started; whether the quota is used up comes
        // through the completion, translated by QuotaCompletion.
        return manager->GetSmsManager().ScheduleSmsIsExceedsLimit(QuotaCompletion(completion, args));
    });
}

ZQ_API int32_t ZQ_CALL ZqSendDirectSms(_ZqAsyncArgs args, const wchar_t* const* numbers, int32_t count,
                                       const wchar_t* text, ZqDirectSmsCompletion completion) {
    return CallExport<int32_t>(L"ZqSendDirectSms", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        // The count is tested before the pointers, so count 0 with a null list answers -16 and not
        // ZQ_E_MISSING.
        if (count <= 0) return -16;
        if (numbers == nullptr || text == nullptr) return ZQ_E_MISSING;
        std::vector<std::wstring> list;
        for (int32_t i = 0; i < count; ++i) list.push_back(Text(numbers[i]));
        const _ZqAsyncArgs request = args;
        // This manager reports a bare code and kind instead of an SMS result, so the shared
        // completion helpers do not fit and the agent test is repeated here.
        auto done = [completion, request](int32_t code, int32_t kind) {
            if (completion == nullptr || !zqapi::AgentAlive(request.agent)) return;
            _ZqAsyncArgs out = request;
            out.result = code;
            zqapi::CCallbackScope scope;
            completion(out, static_cast<uint32_t>(kind));
        };
        return manager->GetDirectSmsManager().GetImpl()->SendDirectSms(text, list, zqapi::UseLongSms(*manager),
                                                                       done);
    });
}

ZQ_API int32_t ZQ_CALL ZqGetDirectSmsAbility(_ZqAsyncArgs args, ZqAsyncCompletion completion) {
    return CallExport<int32_t>(L"ZqGetDirectSmsAbility", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        zqbiz::CDirectSmsManagerImpl& direct = *manager->GetDirectSmsManager().GetImpl();
        if (direct.IsAllowed()) {
            // The grant is known: the completion runs now, inside the export.
            zqbiz::CAsyncResult granted;
            granted.code = 0;
            // The host must be ready for its completion to run before this export has returned to
            // it.
            zqapi::BindCompletion(completion, args)(granted);
            return ZQ_OK;
        }
        direct.GetDirectSmsAbility(zqapi::BindCompletion(completion, args));
        return ZQ_E_ARGUMENT;
    });
}

}  // extern "C"
