// CDirectSmsManager: SMS to any mobile numbers, contacts or not, once the service grants the ability. The first
// send asks for the ability ("O" DirectSMS) and waits with every send made meanwhile; a grant sends them in
// order, any other answer completes each of them once with the ability's code. A send completes once with
// (code, limit kind): 0, or 32092000 + status (32092002 time-out, 32092001 failure, 32092500 no answer object).
// A sent direct SMS leaves a history note of kind 0x1000000. Host thread only.
#pragma once

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/Contact.h"
#include "zqlib/biz/entity/Message.h"

namespace zqprotocol {
namespace qlp {
class CQlpRequest;
struct TUplinkQlpPackage;
}  // namespace qlp
}  // namespace zqprotocol

namespace zqbiz {

// History kind of a direct SMS.
inline constexpr EMessageType kMessageKindDirectSms = 0x1000000;

using DirectSmsCompletion = boost::function<void(int32_t code, int32_t limitKind)>;

struct TSendDSMSContext {
    std::shared_ptr<zqprotocol::qlp::CQlpRequest> request;
    DirectSmsCompletion completion;
    bool requeued = false;  // queued again once after a 422
};

using TSendDSMSContextPtr = std::shared_ptr<TSendDSMSContext>;

class CDirectSmsManager;

class CDirectSmsManagerImpl : public biz_manager_impl_base<CDirectSmsManager> {
  public:
    using Package = zqprotocol::qlp::TUplinkQlpPackage;
    enum EAbilityState : int32_t { AbilityNotAsked = 0, AbilityGranted = 1, AbilityQuerying = 2 };

    // Receivers: at least one mobile number (the exported function refuses an empty list). Returns 0.
    int SendDirectSms(const std::wstring& content, const std::vector<std::wstring>& receivers, bool longSms,
                      const DirectSmsCompletion& completion);
    // Asks the service for the ability; the completion (may be empty) gets 0 or the query's failure code.
    void GetDirectSmsAbility(const AsyncCompletion& completion);
    // The contact of a mobile number: a contact with that number, else the contact or a new stranger of its tel
    // address (given the number).
    CContactPtr GetReceiverContact(const std::wstring& mobileNo);

    bool IsAllowed() const { return m_allowed; }
    int32_t GetAbilityState() const { return m_abilityState; }
    size_t GetPendingCount() const { return m_pending.size(); }

    // After every ability answer, with the allowed flag.
    boost::signals2::signal<void(bool)> AbilityChanged;
    // The service answered 415: the user must change the password.
    boost::signals2::signal<void()> PasswordChangeRequired;

    // The limit kind a refusal's reason names (0 for any other).
    static int32_t ToDirectSmsLimitKind(const std::wstring& reason);

  private:
    void Dispatch(const TSendDSMSContextPtr& context);
    void SendNow(const TSendDSMSContextPtr& context);
    void OnDirectSmsAbilityResponse(const Package& package, const AsyncCompletion& completion);
    void SendPendingSms();
    // Completes every queued send with code (the ability was not granted).
    void FailPendingSms(int32_t code);
    void OnSendDirectSmsResponse(const Package& package, const TSendDSMSContextPtr& context);
    // The receivers of a sent request (single: its To; several: its contacts).
    std::vector<CContactPtr> GetSentReceivers(const zqprotocol::qlp::CQlpRequest& request, std::wstring& content);
    void SaveDirectSms(const Package& package, const std::wstring& content, const std::vector<CContactPtr>& receivers);

    bool m_allowed = false;
    int32_t m_abilityState = AbilityNotAsked;
    std::list<TSendDSMSContextPtr> m_pending;
    uint64_t m_messageCounter = 0;
};

class CDirectSmsManager : public biz_manager_base<CDirectSmsManager, CDirectSmsManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;
    CContactPtr GetReceiverContact(const std::wstring& mobileNo) { return m_impl->GetReceiverContact(mobileNo); }
};

}  // namespace zqbiz
