/*
 * Serves weather requests over the web listener and pushes system messages and endpoint lists to
 * users who are registered and still linked. The CSimSys methods work directly on the service's
 * users and links, while the CSimService methods at the end wrap them in Call and do nothing, or
 * return false or an empty list, when there is no m_sys. Forecasts set through the control calls
 * are what later weather requests are answered with.
 */
#include "sim/lib/SimSys.h"

#include "sim/lib/SimHttpParse.h"

namespace quillo::sim {
namespace {

const char* const kWeatherPath = "/gws/GetWeatherInfo.aspx";

const char* const kDefaultWeather =
    "<weather-info><display><time>2031-3-1 8:00:00</time><city>北京</city></display>"
    "<weather><date>2031-3-1</date><code>1;2;</code><description>晴转多云</description>"
    "<temperature>-2~8℃</temperature><wind-direction>北风</wind-direction><wind-power>3-4级</wind-power></weather>"
    "<weather><date>2031-3-2</date><code>7;</code><description>小雨</description><temperature>1~6℃</temperature>"
    "<wind-direction>南风</wind-direction><wind-power>微风</wind-power></weather></weather-info>";

}  // namespace

void CSimSys::Register() {
    m_service.m_webHandlers[kWeatherPath] = [this](ESimListener listener, const THttpHead& head,
                                                   const std::string&) {
        // The credential travels in the query: over TLS only.
        if (listener != ESimListener::Https) return PlainReply(403);
        return head.method == "GET" ? Weather(head) : PlainReply(405);
    };
}

// Checks the query first and the credential second, and records the region only after both, so
// refused requests do not show up in WeatherRegions.
THttpReply CSimSys::Weather(const THttpHead& head) {
    const auto query = DecodeForm(head.query);
    if (!query || query->count("Region") == 0 || query->count("c") == 0) return PlainReply(400, "Region and c");
    if (!m_service.IsLiveCredential(query->at("c"))) return PlainReply(401);
    // Drops the oldest entry when full, so the list holds the latest 1000 regions in the order
    // they were asked for, repeats included.
    if (m_regions.size() >= kMaxRegions) m_regions.erase(m_regions.begin());
    m_regions.push_back(query->at("Region"));
    THttpReply reply;
    auto regional = m_regionWeather.find(query->at("Region"));
    // A forecast set for the region wins even when its text is empty, whereas an empty general
    // forecast counts as not set and gives way to the built-in one.
    reply.body = regional != m_regionWeather.end() ? regional->second : m_weather.empty() ? kDefaultWeather : m_weather;
    return reply;
}

void CSimSys::SetRegionWeather(const std::string& region, const std::string& body) {
    // When the map is full, a region it already holds can still be replaced; a new one is ignored
    // without notice.
    if (m_regionWeather.size() >= kMaxRegions && m_regionWeather.count(region) == 0) return;
    m_regionWeather[region] = body;
}

// Gives null for an unknown user, for one who is not registered, and for one whose link object is
// gone. The returned pointer keeps the link alive while the caller sends.
std::shared_ptr<CQlpLink> CSimSys::LinkOf(const std::string& userId) {
    auto user = m_service.m_users.find(userId);
    if (user == m_service.m_users.end() || !user->second.registered) return nullptr;
    return user->second.link.lock();
}

bool CSimSys::PushSystemMessage(const std::string& userId, const std::string& body) {
    auto link = LinkOf(userId);
    if (!link) return false;
    // at cannot throw here, because LinkOf has just found this user.
    const TUserState& user = m_service.m_users.at(userId);
    m_service.SendQlp(*link, "M " + user.uri + " QLP/4.0\r\nF: " + m_service.m_serviceDomain + "\r\nI: " +
                                 std::to_string(9000 + ++m_cseq) + "\r\nQ: 1 M\r\nN: system-message\r\n" +
                                 "C: text/xml\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return true;
}

bool CSimSys::PushEndpoints(const std::string& userId, const std::string& self,
                            const std::vector<TSimEndpoint>& endpoints) {
    auto link = LinkOf(userId);
    // More than 64 endpoints are refused as a whole; the list is not shortened.
    if (!link || endpoints.size() > kMaxEndpoints) return false;
    std::string body = "<events><event type=\"EndpointChanged\" self=\"" + XmlEscape(self) + "\"><endpoints>";
    for (const TSimEndpoint& endpoint : endpoints) {
        body += "<endpoint device-id=\"" + XmlEscape(endpoint.deviceId) + "\" device-type=\"" +
                XmlEscape(endpoint.deviceType) + "\" device-caps=\"" + XmlEscape(endpoint.deviceCaps) + "\"/>";
    }
    m_service.SendBenotify(*link, "UpdateEndpoint", body + "</endpoints></event></events>");
    return true;
}

// The control calls (declared with the service).
bool CSimService::PushSystemMessage(const std::string& userId, const std::string& body) {
    bool sent = false;
    // The lambda writes to a local through a reference and the result is read right afterwards, so
    // this relies on Call having finished the lambda when it returns.
    m_impl->Call([&] { sent = m_impl->m_sys && m_impl->m_sys->PushSystemMessage(userId, body); });
    return sent;
}

bool CSimService::PushEndpoints(const std::string& userId, const std::string& self,
                                const std::vector<TSimEndpoint>& endpoints) {
    bool sent = false;
    m_impl->Call([&] { sent = m_impl->m_sys && m_impl->m_sys->PushEndpoints(userId, self, endpoints); });
    return sent;
}

void CSimService::SetWeather(const std::string& body) {
    m_impl->Call([&] {
        if (m_impl->m_sys) m_impl->m_sys->SetWeather(body);
    });
}

void CSimService::SetRegionWeather(const std::string& region, const std::string& body) {
    m_impl->Call([&] {
        if (m_impl->m_sys) m_impl->m_sys->SetRegionWeather(region, body);
    });
}

// An unknown user gets an empty string and nothing is remembered. Otherwise the new credential is
// registered for the user before it is returned.
std::string CSimService::SeedCredential(const std::string& userId) {
    std::string credential;
    m_impl->Call([&] {
        if (m_impl->m_users.count(userId) == 0) return;
        credential = m_impl->RandomHex(20);
        m_impl->RememberCredential(userId, credential);
    });
    return credential;
}

std::vector<std::string> CSimService::WeatherRegions() const {
    std::vector<std::string> regions;
    m_impl->Call([&] {
        // The list is copied inside Call, so the caller's copy is not touched by later weather
        // requests.
        if (m_impl->m_sys) regions = m_impl->m_sys->WeatherRegions();
    });
    return regions;
}

}  // namespace quillo::sim
