// CWeatherReportManager: the weather report of the user's region. Not built yet: the query that a registration
// starts when the host asks for weather reports is a shell (virtual, so tests can record the call) that the
// weather work replaces. Host thread only.
#pragma once

#include "zqlib/biz/core/BizManager.h"

namespace zqbiz {

class CWeatherReportManager;

class CWeatherReportManagerImpl : public biz_manager_impl_base<CWeatherReportManager> {};

class CWeatherReportManager : public biz_manager_base<CWeatherReportManager, CWeatherReportManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Asks for the weather of the user's region.
    virtual void QueryWeather() {}
};

}  // namespace zqbiz
