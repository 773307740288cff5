// CSimDirectSms: the local service's direct SMS to mobile numbers. The ability query ("O" DirectSMS) is answered
// with the status set for the user (200 grants it; 403 until a test grants it). A send ("M" with one tel
// receiver, or "S" with a contact list; event SendDirectSMS or SendDirectCatSMS) from a user without a granted
// ability is answered 422 (the list form: 200 with 422 for every contact), so the client asks again; else each
// receiver is answered as scripted for its tel address (CSimSms), 200 by default, and a receiver whose number is
// a registered user's mobile gets the text as a "DirectSMS" MESSAGE from the sender's number. Every receiver
// is recorded as a send. Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimSms;

class CSimDirectSms {
  public:
    CSimDirectSms(CSimService::CImpl& service, CSimSms& sms) : m_service(service), m_sms(sms) {}

    void Register();
    // Any status but 200 also withdraws a granted ability.
    void SetAbility(const std::string& userId, int status);

    static constexpr std::size_t kMaxReceivers = 100;
    static constexpr std::size_t kMaxContentBytes = 4096;

  private:
    using Request = zqprotocol::qlp::CQlpRequest;

    void OnAbility(CQlpLink& link, const Request& request);
    void OnSendOne(CQlpLink& link, const Request& request, const std::string& event);
    void OnSendMany(CQlpLink& link, const Request& request, const std::string& event);
    // The registered sender, or null (answered 403).
    TUserState* Sender(CQlpLink& link, const Request& request);
    bool Granted(const TUserState& user) const;
    // One receiver's send: its scripted status, the delivery, the record. The status, 0 when silent.
    int SendTo(const TUserState& sender, const std::string& event, const std::string& uri, const std::string& text,
               TSimSmsAnswer& answer);

    CSimService::CImpl& m_service;
    CSimSms& m_sms;
    std::map<std::string, int> m_ability;  // by user id
    std::set<std::string> m_granted;       // user ids whose query was answered 200
};

}  // namespace quillo::sim
