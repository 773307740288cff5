// CSimSys: the local service's notices and announcements and its weather application. System notices go to a
// registered user as MESSAGE requests with event "system-message" (the body as a test gives it); endpoint
// announcements as BN "UpdateEndpoint" with an "EndpointChanged" event naming the own endpoint. The weather
// application (GET <web>/gws/GetWeatherInfo.aspx?Region=...&c=...) answers a live credential with the forecast
// set for the query's region, else the one set by the test, else a built-in one, and records each query's region.
// Service thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

class CSimSys {
  public:
    explicit CSimSys(CSimService::CImpl& service) : m_service(service) {}

    // Installs the weather application's web handler.
    void Register();
    bool PushSystemMessage(const std::string& userId, const std::string& body);
    bool PushEndpoints(const std::string& userId, const std::string& self, const std::vector<TSimEndpoint>& endpoints);
    void SetWeather(const std::string& body) { m_weather = body; }
    void SetRegionWeather(const std::string& region, const std::string& body);
    const std::vector<std::string>& WeatherRegions() const { return m_regions; }

    static constexpr std::size_t kMaxRegions = 1000;
    static constexpr std::size_t kMaxEndpoints = 64;

  private:
    THttpReply Weather(const THttpHead& head);
    // The user's live link, or null.
    std::shared_ptr<CQlpLink> LinkOf(const std::string& userId);

    CSimService::CImpl& m_service;
    std::string m_weather;
    std::map<std::string, std::string> m_regionWeather;  // at most kMaxRegions
    std::vector<std::string> m_regions;
    int m_cseq = 0;
};

}  // namespace quillo::sim
