// CWeatherReportManager: the weather forecast of the user's region from the service's weather application, asked
// after registration and after the user configuration changed (when the host wants weather reports), and handed
// to the host through WeatherReportReceived (an empty list after a failure). A failed query is repeated once per
// process. The region is the configured text or the user's (carrier) region; the query carries the user's
// sign-on credential, which is never logged. Host thread only; the exchange runs on the web request factory.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "zqlib/biz/core/BizManager.h"

namespace zqprotocol {
namespace web {
struct THttpResponseResult;
}
}  // namespace zqprotocol

namespace zqbiz {

class CWeatherReport {
  public:
    std::wstring date;
    std::wstring description;
    std::wstring temperature;
    std::wstring windDirection;
    std::wstring windPower;
    std::vector<std::wstring> codes;  // the "code" text split at ";"
};

class CWeatherReportManager;

class CWeatherReportManagerImpl : public biz_manager_impl_base<CWeatherReportManager> {
  public:
    static constexpr uint32_t kWeatherFeature = 0x1000000;

    // Starts one query (nothing when there is no base address or the factory is stopped).
    void QueryWeather();
    // The query address for the current settings.
    std::wstring BuildQueryUrl() const;
    // The region text of the query (percent-encoded when it is the configured text).
    std::wstring BuildRegion() const;
    void OnWeatherResponse(zqprotocol::web::THttpResponseResult& result);

    const std::wstring& GetCity() const { return m_city; }
    int64_t GetUpdateTime() const { return m_updateTime; }

  private:
    int64_t m_updateTime = 0;
    std::wstring m_city;
};

class CWeatherReportManager : public biz_manager_base<CWeatherReportManager, CWeatherReportManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Asks for the weather of the user's region. (Virtual, so tests can record the sign-in's call.)
    virtual void QueryWeather() { m_impl->QueryWeather(); }
    // QueryWeather when the host wants weather reports (process feature 0x1000000).
    void QueryWeatherIfEnabled();

    boost::signals2::signal<void(const std::vector<CWeatherReport>&)> WeatherReportReceived;
};

}  // namespace zqbiz
