// CSimSms: the local service's SMS commands. A registered user's MESSAGE with event SendSMS, SendCatSMS, PGSendSMS
// or PGSendCatSMS is answered as a test scripted for its target (a status, the reason of a 486, or silence), else
// 200 with the date (D) and a message id (XI). Every send is recorded; one answered 200 or 280 whose target is a
// registered user reaches that user's client as a MESSAGE from the sender; one to a personal group the sender
// belongs to reaches every other member who is a registered user. It also owns the scheduled-SMS store
// (SimSmsSchedule.h) and the direct SMS (SimSmsDirect.h). Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimScheduleSms;
class CSimDirectSms;

class CSimSms {
  public:
    explicit CSimSms(CSimService::CImpl& service);
    ~CSimSms();

    // Installs the MESSAGE handlers, the scheduled-SMS and the direct-SMS ones.
    void Register();
    void SetAnswer(const std::string& target, const TSimSmsAnswer& answer) { m_answers[target] = answer; }
    void ClearAnswers() { m_answers.clear(); }
    const std::vector<TSimSms>& Sent() const { return m_sent; }
    CSimScheduleSms& Schedule() { return *m_schedule; }
    CSimDirectSms& Direct() { return *m_direct; }

    // The answer scripted for a target, else 200.
    TSimSmsAnswer AnswerFor(const std::string& target) const;
    // Keeps a send for the tests (the oldest go beyond the bound); also one made elsewhere in the service (the
    // chat server's CCToSms).
    void Record(const TSimSms& sms);
    // The headers of an accepted send: the date (D) and a fresh message id (XI).
    std::vector<std::pair<std::string, std::string>> AcceptedHeaders();
    static const char* Reason(int status);
    // Hands the text to the receiver's client as a plain-text MESSAGE from the sender, with extra head lines
    // (each ending in CR LF); false when the receiver has no live registration.
    bool Deliver(const std::string& fromUri, TUserState& receiver, const std::string& text,
                 const std::string& extraHead = {});

    // Bounds: sends kept for tests, scripted targets.
    static constexpr std::size_t kMaxSent = 10000;

  private:
    void OnSend(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, const std::string& event);

    CSimService::CImpl& m_service;
    std::map<std::string, TSimSmsAnswer> m_answers;  // by the T value
    std::vector<TSimSms> m_sent;
    int m_cseq = 0;
    std::unique_ptr<CSimScheduleSms> m_schedule;
    std::unique_ptr<CSimDirectSms> m_direct;
};

}  // namespace quillo::sim
