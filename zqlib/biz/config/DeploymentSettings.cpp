/*
 * Keeps one process-wide settings object, created on first use, and builds addresses from the
 * domain it holds at the time of the call, so strings built earlier keep their old domain.
 */
#include "zqlib/biz/config/DeploymentSettings.h"

#include "zqlib/sys/util/ProcessSettings.h"

namespace zqbiz {

namespace {

zqsys::CProcessSettings<TDeploymentSettings>& Settings() {
    static zqsys::CProcessSettings<TDeploymentSettings> settings;
    return settings;
}

}  // namespace

TDeploymentSettings GetDeploymentSettings() { return Settings().Get(); }

void SetDeploymentSettings(const TDeploymentSettings& settings) { Settings().Set(settings); }

std::wstring DeploymentUrl(const wchar_t* host, const wchar_t* path) {
    return L"https://" + std::wstring(host) + L"." + Settings().Get().domain + path;
}

}  // namespace zqbiz
