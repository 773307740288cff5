// CSmsManager: SMS to the mobile phones of contacts, of a list of receivers (one after another) and of a personal
// group's members, and the SMS the service keeps scheduled for a later send time. Every request goes through the
// error filter (FilterFailedResponse) and completes once with a CAsyncSmsResult whose code is 0, 1 (answered, not
// accepted) or operation * 10000 + 2000 + status part (a send the service refused carries its status there). A sent SMS leaves a history note (kind 4). Host thread only.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/sys/util/ZqDateTime.h"

namespace zqprotocol {
namespace qlp {
class CQlpRequest;
struct TUplinkQlpPackage;
}  // namespace qlp
}  // namespace zqprotocol
namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CAsyncResultEx : public CAsyncResult {
  public:
    int32_t limitKind = 0;  // which service limit refused the request; 0 for none
};

class CAsyncSmsResult : public CAsyncResultEx {
  public:
    // "Index" (the failing receiver of a list), "Id" and "ExceedsLimit" (scheduled SMS).
    std::map<std::wstring, std::wstring> values;
};

using SmsCompletion = boost::function<void(const CAsyncSmsResult&)>;

// One SMS the service keeps for a later send time.
class CScheduleSmsMessage {
  public:
    virtual ~CScheduleSmsMessage() = default;

    std::wstring content;
    std::vector<std::wstring> receivers;
    _ZqDateTime sendTime{};
    std::wstring id;
    std::wstring version;
    uint8_t type = 0;
};

// Operation numbers of the result codes.
enum ESmsOperation : int32_t {
    SmsOpScheduleList = 3201,
    SmsOpScheduleUpdate = 3203,
    SmsOpScheduleDelete = 3204,
    SmsOpSend = 3205,
    SmsOpScheduleSet = 3206,
    SmsOpScheduleQuota = 3207,
};

class CSmsManager;

class CSmsManagerImpl : public biz_manager_impl_base<CSmsManager> {
  public:
    using Package = zqprotocol::qlp::TUplinkQlpPackage;
    using PackageHandler = boost::function<void(const Package&)>;

    // Scheduled SMS requests carry at most this many ids until a list answer names its page size.
    static constexpr int32_t kDefaultPageSize = 20;

    // One MESSAGE to one target (a contact's or a personal group's address): 0, or -5 (completion dropped) when
    // the target names a personal group that is not known.
    int SendSms(const std::wstring& target, const std::wstring& content, bool longSms, const SmsCompletion& completion);
    // The receivers one after another; the first failure ends the chain (with "Index" unless it was the last).
    int SendSmsToReceivers(const std::vector<std::wstring>& receivers, const std::wstring& content, bool longSms,
                           const SmsCompletion& completion);

    // Scheduled SMS.
    int SetScheduleSms(const std::vector<std::wstring>& receivers, const _ZqDateTime& sendTime,
                       const std::wstring& content, uint8_t type, bool longSms, const SmsCompletion& completion);
    int GetScheduleSms(const SmsCompletion& completion);
    int UpdateScheduleSms(const std::wstring& id, const CScheduleSmsMessage& record, const SmsCompletion& completion);
    int DeleteScheduleSms(const std::vector<std::wstring>& ids, const SmsCompletion& completion);
    int QueryScheduleSmsQuota(const SmsCompletion& completion);

    const std::map<std::wstring, CScheduleSmsMessage>& GetScheduleCache() const { return m_schedule; }
    const std::wstring& GetListVersion() const { return m_listVersion; }
    int32_t GetPageSize() const { return m_pageSize; }

    // The send-time text "%04d-%02d-%02d %02d:%02d:%02d".
    static std::wstring FormatSendTime(const _ZqDateTime& fields);
    // The limit kind a scheduled-SMS refusal's reason names (0 for any other).
    static int32_t ScheduleLimitKind(const std::wstring& reason);

  private:
    void SendToReceiver(const std::vector<std::wstring>& receivers, size_t index, const std::wstring& content,
                        bool longSms, const SmsCompletion& completion);
    void OnReceiverSmsSent(const std::vector<std::wstring>& receivers, size_t index, const std::wstring& content,
                           bool longSms, const CAsyncSmsResult& result, const SmsCompletion& completion);
    // Completes filtered outcomes (time-out, failure, 1, 2, 400, 406, 500) with their codes and passes the rest on.
    static void FilterFailedResponse(const Package& package, const PackageHandler& next,
                                     const SmsCompletion& completion, int32_t operation, int32_t category);
    void Send(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request, const PackageHandler& handler,
              const SmsCompletion& completion, int32_t operation);
    void OnSendSmsResponse(const Package& package, const SmsCompletion& completion, const CMessagePtr& message);
    void SaveSentSms(const Package& package, const CMessagePtr& message);

    int SendScheduleSms(const std::wstring& event, int32_t operation, const std::wstring& id,
                        const CScheduleSmsMessage& record, const SmsCompletion& completion);
    void OnSetScheduleSmsResponse(const Package& package, CScheduleSmsMessage record, const SmsCompletion& completion,
                                  int32_t operation);
    void OnGetScheduleSmsListResponse(const Package& package, const SmsCompletion& completion);
    void OnScheduleSmsListLoaded(const CAsyncSmsResult& result, const SmsCompletion& completion);
    void GetScheduleSmsDetails(const std::vector<std::wstring>& ids, size_t start, const SmsCompletion& completion);
    void OnGetScheduleSmsDetailsResponse(const Package& package, const std::vector<std::wstring>& ids, size_t start,
                                         const SmsCompletion& completion);
    void ParseScheduleSmsList(const zqsys::xml::CXmlElement* list);
    void OnDeleteScheduleSmsResponse(const Package& package, const SmsCompletion& completion);
    void OnQueryScheduleSmsQuotaResponse(const Package& package, const SmsCompletion& completion);

    std::map<std::wstring, CScheduleSmsMessage> m_schedule;
    std::wstring m_listVersion;
    int32_t m_pageSize = kDefaultPageSize;
    uint64_t m_messageCounter = 0;  // joins the fallback message ids, so equal texts stay apart
};

class CSmsManager : public biz_manager_base<CSmsManager, CSmsManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Receivers: at least one address (the exported function refuses an empty list). Returns 0.
    int SendSms(const std::vector<std::wstring>& receivers, const std::wstring& content, bool longSms,
                const SmsCompletion& completion) {
        return m_impl->SendSmsToReceivers(receivers, content, longSms, completion);
    }
    // 0, or -5 (completion dropped) when no personal group has that address.
    int SendPGroupSms(const std::wstring& groupUri, const std::wstring& content, bool longSms,
                      const SmsCompletion& completion) {
        return m_impl->SendSms(groupUri, content, longSms, completion);
    }
    int SetScheduleSms(const std::vector<std::wstring>& receivers, const _ZqDateTime& sendTime,
                       const std::wstring& content, uint8_t type, bool longSms, const SmsCompletion& completion) {
        return m_impl->SetScheduleSms(receivers, sendTime, content, type, longSms, completion);
    }
    int GetScheduleSms(const SmsCompletion& completion) { return m_impl->GetScheduleSms(completion); }
    int UpdateScheduleSms(const std::wstring& id, const CScheduleSmsMessage& record, const SmsCompletion& completion) {
        return m_impl->UpdateScheduleSms(id, record, completion);
    }
    int DeleteScheduleSms(const std::vector<std::wstring>& ids, const SmsCompletion& completion) {
        return m_impl->DeleteScheduleSms(ids, completion);
    }
    int ScheduleSmsIsExceedsLimit(const SmsCompletion& completion) { return m_impl->QueryScheduleSmsQuota(completion); }
};

}  // namespace zqbiz
