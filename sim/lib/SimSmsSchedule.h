// CSimScheduleSms: the local service's scheduled-SMS commands (method "S"): set, update, list (a versioned id
// list with its page size, then details a page of ids at a time), delete and the quota query, on a store per
// user with a version that every change moves. Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimScheduleSms {
  public:
    explicit CSimScheduleSms(CSimService::CImpl& service) : m_service(service) {}

    // Installs the handlers of the seven events.
    void Register();
    std::vector<TSimScheduledSms> Of(const std::string& userId) const;
    void SetLimit(std::size_t perUser) { m_limit = perUser; }
    void SetDailyLimit(std::size_t perDay) { m_dailyLimit = perDay; }

    // Ids a list answer says a details request may carry; receivers of one scheduled SMS; texts.
    static constexpr std::size_t kPageSize = 20;
    static constexpr std::size_t kMaxReceivers = 100;
    static constexpr std::size_t kMaxContentBytes = 4096;
    static constexpr std::size_t kMaxLimit = 10000;

  private:
    struct TStore {
        std::map<std::string, TSimScheduledSms> items;  // by id
        unsigned long version = 1;
    };
    using Request = zqprotocol::qlp::CQlpRequest;

    void OnSet(CQlpLink& link, const Request& request, bool update);
    void OnList(CQlpLink& link, const Request& request);
    void OnDetails(CQlpLink& link, const Request& request);
    void OnDelete(CQlpLink& link, const Request& request);
    void OnQuota(CQlpLink& link, const Request& request);
    // The registered user's store; null (answered 403) when the link has no user.
    TStore* StoreOf(CQlpLink& link, const Request& request);
    // The ids of args / schedule-sms-list / schedule-sms; false (answered 400) when the body has no such list
    // or more than limit ids.
    bool ReadIds(CQlpLink& link, const Request& request, std::size_t limit, std::vector<std::string>& ids);
    void Refuse(CQlpLink& link, const Request& request, int status, const std::string& reason = {});

    CSimService::CImpl& m_service;
    std::map<std::string, TStore> m_stores;  // by user id
    std::size_t m_limit = 50;
    std::size_t m_dailyLimit = kMaxLimit;
    unsigned long m_nextId = 1;
};

}  // namespace quillo::sim
