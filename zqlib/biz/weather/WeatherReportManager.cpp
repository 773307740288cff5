/*
 * Asks the weather application for the forecast of one region over HTTP and hands the parsed
 * reports to the host. A query builds its address from the configuration and the current user and
 * goes out through the web request factory; its answer comes back to OnWeatherResponse. That
 * handler keeps the city and update time in the manager and raises WeatherReportReceived with the
 * list. The permission to repeat a failed query lives in the process context, not in the manager.
 */
#include "zqlib/biz/weather/WeatherReportManager.h"

#include <cwchar>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

template class biz_manager_base<CWeatherReportManager, CWeatherReportManagerImpl>;

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// The configured region with the characters that would change the query percent-encoded.
std::wstring EncodeQueryValue(const std::wstring& text) {
    // "A&B C" becomes "A%26B%20C"; characters outside the tested set pass through unchanged. '%'
    // is in the set so that a text that already holds "%26" is not taken for an escape.
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'&' || c == L'=' || c == L'#' || c == L'%' || c == L'+' || c == L' ') {
            wchar_t code[8];
            std::swprintf(code, std::size(code), L"%%%02X", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring ChildText(const CXmlNode* node, const wchar_t* name) {
    std::wstring text;
    ReadXmlText(ChildElement(node, name), text);
    return text;
}

}  // namespace

// Tests the feature bit in the process-wide configuration, then calls the virtual QueryWeather, so
// an override is reached from here too.
void CWeatherReportManager::QueryWeatherIfEnabled() {
    if ((m_owner->GetContext().GetGlobalConfiguration().featureFlags & CWeatherReportManagerImpl::kWeatherFeature) !=
        0) {
        QueryWeather();
    }
}

// The configured text wins only when the default is switched off and the text is not empty.
// Otherwise the profile decides: the carrier region for a user of the home carrier, the user
// region for others. Parts a, b and c give "a.b.c." with a closing dot.
std::wstring CWeatherReportManagerImpl::BuildRegion() const {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const CUserConfiguration& settings = manager.GetConfigurationManager().GetSet().user;
    if (!settings.WeatherDefault && !settings.weatherRegion.empty()) return EncodeQueryValue(settings.weatherRegion);
    const CUser& user = *manager.GetUserManager().GetUser();
    const TRegion& region = user.GetCarrier() == kHomeCarrier ? user.Profile().carrierRegion : user.Profile().userRegion;
    return region.parts[0] + L"." + region.parts[1] + L"." + region.parts[2] + L".";
}

std::wstring CWeatherReportManagerImpl::BuildQueryUrl() const {
    CAccountManager& manager = *m_owner->GetAccountManager();
    const std::wstring base = manager.GetConfigurationManager().GetSet().httpApplications.At(27);
    const std::wstring c = zqsys::UrlEncode(manager.GetSsiManager().GetSsicCookie());
    return base + L"GetWeatherInfo.aspx?Region=" + BuildRegion() + L"&c=" + c;
}

void CWeatherReportManagerImpl::QueryWeather() {
    CAccountManager& manager = *m_owner->GetAccountManager();
    // BuildQueryUrl takes its base from the same entry 27; without it the address would be a bare
    // page name and query.
    if (manager.GetConfigurationManager().GetSet().httpApplications.At(27).empty()) return;
    auto request = manager.GetWebRequestFactory().CreateRequest(
        m_owner->Guard([this](zqprotocol::web::THttpResponseResult& result) { OnWeatherResponse(result); }),
        zqprotocol::web::HttpExpectXml);
    if (request) request->Send(BuildQueryUrl(), 0);
}

void CWeatherReportManagerImpl::OnWeatherResponse(zqprotocol::web::THttpResponseResult& result) {
    std::vector<CWeatherReport> reports;
    if (result.resultCode != zqprotocol::web::HttpResultOk) {
        // A reference into the process context: the flag is cleared before the repeat, so a second
        // failure cannot start a third query.
        bool& retry = m_owner->GetContext().weatherRetryAllowed;
        if (retry) {
            retry = false;
            QueryWeather();
        }
        // Raised for a failure that has just started the repeat too, so the host may get an empty
        // list first and the reports later.
        GetFacade()->WeatherReportReceived(reports);
        return;
    }
    const CXmlElement* info = result.document ? ChildElement(result.document.get(), L"weather-info") : nullptr;
    if (info) {
        if (const CXmlElement* display = ChildElement(info, L"display")) {
            std::wstring text;
            zqsys::TimeValue time;
            // The previous update time stays when the new one does not parse.
            if (ReadXmlText(ChildElement(display, L"time"), text) && zqsys::ParseDateTime(text, time)) {
                m_updateTime = time.GetCount();
            }
            ReadXmlText(ChildElement(display, L"city"), m_city);
        }
        for (const CXmlNode* node = info->FirstChild(L"weather"); node; node = node->NextSibling(L"weather")) {
            if (!node->ToElement()) continue;
            CWeatherReport report;
            report.date = ChildText(node, L"date");
            zqsys::SplitString(ChildText(node, L"code"), L";", report.codes);
            report.description = ChildText(node, L"description");
            report.temperature = ChildText(node, L"temperature");
            report.windDirection = ChildText(node, L"wind-direction");
            report.windPower = ChildText(node, L"wind-power");
            reports.push_back(std::move(report));
        }
    }
    GetFacade()->WeatherReportReceived(reports);
}

}  // namespace zqbiz
