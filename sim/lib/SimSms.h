// CSimSms: the local service's SMS commands. A registered user's MESSAGE with event SendSMS, SendCatSMS, PGSendSMS
// or PGSendCatSMS is answered as a test scripted for its target (a status, the reason of a 486, or silence), else
// 200 with the date (D) and a message id (XI). Every send is recorded; one answered 200 or 280 whose target is a
// registered user reaches that user's client as a MESSAGE from the sender. Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimSms {
  public:
    explicit CSimSms(CSimService::CImpl& service) : m_service(service) {}

    // Installs the four MESSAGE handlers.
    void Register();
    void SetAnswer(const std::string& target, const TSimSmsAnswer& answer) { m_answers[target] = answer; }
    void ClearAnswers() { m_answers.clear(); }
    const std::vector<TSimSms>& Sent() const { return m_sent; }
    // Keeps a send made elsewhere in the service (the chat server's CCToSms) with the others.
    void Record(const TSimSms& sms);

    // Bounds: sends kept for tests, scripted targets.
    static constexpr std::size_t kMaxSent = 10000;

  private:
    void OnSend(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, const std::string& event);
    // Hands the text to the receiver's client as a plain-text MESSAGE from the sender.
    bool Deliver(const TUserState& sender, TUserState& receiver, const std::string& text);

    CSimService::CImpl& m_service;
    std::map<std::string, TSimSmsAnswer> m_answers;  // by the T value
    std::vector<TSimSms> m_sent;
    int m_cseq = 0;
};

}  // namespace quillo::sim
