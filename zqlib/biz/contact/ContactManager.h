// CContactManager: the agent's contact list as the sign-in sees it. The request frame that every contact-list
// request of the service shares (event header, body under "args", the result code from the outcome) and the
// presence subscription are built; the contact collection itself is not kept yet, so the list operations the
// sign-in calls are shells (virtual, so tests can record them) that the contact-list work fills in.
// Host thread only.
#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <string>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/protocol/qlp/QlpConnection.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CContactManager;

// How an outcome other than a final answer becomes a result code (base B): switch: time-out B + 2, anything
// else B + 1; range: negative B + 1, time-out or failure B + 2, above 2 B + 1; pair: time-out or failure B + 2,
// anything else B + 1.
enum class EContactOutcome { Switch, Range, Pair };

// One member of the contact-list request family.
struct TContactRequestKind {
    const wchar_t* event;   // the N header
    const wchar_t* method;  // the QLP method
    int32_t base;           // result base B
    EContactOutcome outcome;
};

inline constexpr TContactRequestKind kPresenceV4Request{L"PresenceV4", L"SUB", 30032000, EContactOutcome::Switch};

// The result code of an outcome: -1 for a final answer with status 200 (the member decides), B + status for
// another final answer, otherwise by the member's outcome pattern.
int32_t ContactOutcomeCode(const TContactRequestKind& kind, const zqprotocol::qlp::TUplinkQlpPackage& package);

class CContactManagerImpl : public biz_manager_impl_base<CContactManager> {
  public:
    // The subscription dialog: -1 while none is kept (every subscription is a new request).
    int32_t subscriptionCallId = -1;
    int32_t subscriptionCSeq = -1;
};

class CContactManager : public biz_manager_base<CContactManager, CContactManagerImpl> {
  public:
    // code: -1 for a 200 answer, otherwise the computed result code.
    using AnswerHandler = boost::function<void(const zqprotocol::qlp::TUplinkQlpPackage&, int32_t code)>;

    using biz_manager_base::biz_manager_base;

    // Builds the member's request to the user's own address with its event header and body, sends it on the
    // main connection and hands the outcome, with its code, to the handler once.
    void SendContactRequest(const TContactRequestKind& kind, const std::wstring& body, const AnswerHandler& handler);

    // Subscribes to the presence of the user's contacts and the user's own status: 0, 30032001 (not sent),
    // 30032002 (time-out) or 30032000 + status. Every call sends a new subscription.
    void SubscribePresenceV4(const AsyncCompletion& completion);
    // The subscription body for the client edition.
    static std::wstring BuildPresenceSubscription(uint8_t clientEdition);

    // Shells the contact-list work replaces.
    virtual void ApplyRegisteredContactList(const zqsys::xml::CXmlElement* results) { (void)results; }
    virtual bool LoadCachedContacts() { return false; }
    virtual void SaveContactsInfoCache() {}
    virtual void SetAllContactsOffline() {}
};

}  // namespace zqbiz
