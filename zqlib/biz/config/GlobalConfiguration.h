// CGlobalConfiguration: the configuration shared by every agent of the process: the local application settings
// (navigation and test addresses, help pages, flags), the HTTP proxy settings kept in Setting.dat, the
// process-wide copy of the service's client-config items (among them the operator's mobile-number ranges), the
// process-wide web request factory and the values fixed by the client edition. The process context holds it;
// the host's start-up fills it in order: local settings, web request factory, client key, proxy settings, then
// the start-up client-config request. Host thread only.
#pragma once

#include <cstdint>
#include <string>

#include "zqlib/biz/config/ConfigurationModels.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/util/ProxySetting.h"
#include "zqlib/sys/xml/XmlNode.h"

namespace zqbiz {

// The local application settings (files of root ImpsConfiguration / AppSettings), with their defaults.
struct AppSettings {
    AppSettings();

    std::wstring navigatorUrl;                  // NavigatorUrl: https://nav.<domain>/nav/getsystemconfig.aspx
    std::wstring navigatorUrlCandidateIp;       // NavigatorUriCandidateIP: empty
    std::wstring testConnectionUrl;             // TestConnectionUrl: https://nav.<domain>/nav/tc.aspx
    std::wstring testConnectionUrlCandidateIp;  // TestConnectionUrlCandidateIP: empty
    std::wstring clientVersion;                 // set by the host; written as ClientVersion of the navigation copy
    std::wstring secondVersion;
    std::wstring traceServerUrl;   // TraceServerUrl
    std::wstring helpPageUrl;      // HelpPageUrl: https://www.<domain>/pchelp0.aspx
    std::wstring selfServiceUrl;   // SelfServiceUrl: https://www.<domain>/account_jbzl.aspx
    bool SupportVodafone = false;
    bool ShowChatTime = true;
    bool ContactTipMode = true;
    bool SingleInstance = true;
    bool DebugEdition = false;
    bool TraceEnabled = false;
    bool TestHttpConnection = true;
    std::wstring changePasswordNo;  // ChangePasswordNo: the deployment's password-service number
    std::wstring DefaultLanguage = L"zh-CN";
    std::wstring LiveUpdateSwitch = L"Default";
    std::wstring unnamedText = L"Default";
    std::wstring HTMode = L"Nav";
    int32_t HTKeepAliveInterval = 30;  // base 10
    int32_t ShareContentType = 0xffff;  // read base 16
    std::wstring Debug_ConnectionType;
    std::wstring unnamedText2;
    std::wstring pwdDomain;  // PwdDomain: the deployment's password domain
    std::wstring extraCaFile;  // ExtraCaFile: a PEM file of one more trusted CA for TLS; empty: none
    // Set once NavigatorUrl was read: the candidate-IP navigation address then stays empty.
    bool navigatorUrlFixed = false;
};

// The proxy settings of Setting.dat. proxy.mode is the use-proxy flag (1: take the system's proxy, 2: the one the
// user entered); the password is kept because the user saved it, in the clear form Basic authentication needs.
class CGlobalUserConfig : public CBizVersion {
  public:
    zqsys::TProxySetting proxy;
};

class CGlobalConfiguration {
  public:
    CGlobalConfiguration() = default;
    CGlobalConfiguration(const CGlobalConfiguration&) = delete;
    CGlobalConfiguration& operator=(const CGlobalConfiguration&) = delete;

    // Fills the application settings from the base text with the overlay merged over it.
    void LoadLocalConfiguration(const std::wstring& baseText, const std::wstring& overlayText);
    // At start-up: reads the two local settings files (base, overlay) in full, decoded as the data files, into the
    // application settings; then sets the data folder.
    void ReadStartupFiles(const std::wstring& basePath, const std::wstring& overlayPath, const std::wstring& dataFolder);
    // Starts the process-wide factory once; whether it runs.
    bool InitGlobalWebRequestFactory();
    // The client key: the upper-case hex MD5 of the text's UTF-8 form, trailing CR and LF removed first.
    void SetClientKey(const std::wstring& text);
    // Fills the proxy settings from Setting.dat (the system's proxy for use-proxy 1). A port outside 1 to 65535
    // leaves the proxy off.
    void LoadGlobalUserConfig();
    // Writes Setting.dat (mode 0600).
    bool SaveGlobalUserConfig();
    // The start-up client-config request to the navigation address: 0, or 11012001 for any failure.
    void AsyncFetchClientConfig(const AsyncCompletion& completion);
    // False while the ranges are unknown; otherwise true with isOperatorNumber set when the 11-character number
    // lies within one of the operator's ranges.
    bool IsKrvnMobileNo(const std::wstring& number, bool& isOperatorNumber) const;
    // A navigation document's "mobile-no-dist" item: stored in the global copy, ranges then known.
    void SetMobileNoDist(const std::wstring& value);
    // Stops the process-wide factory (library clean-up).
    void Stop();

    std::wstring GetPresenceDevice() const { return L"PC"; }
    std::wstring GetProtocolClientVersion() const { return L"4.0.0000"; }
    std::wstring GetSsiDomains() const;

    uint32_t featureFlags = 0;
    AppSettings appSettings;
    CGlobalUserConfig userConfig;
    CClientConfig clientConfig;
    bool clientConfigAvailable = false;
    zqprotocol::web::CWebRequestFactory webRequestFactory;
    std::wstring clientKey;
    uint8_t clientEdition = 1;
};

// Fills the client-config items of element (its version, then each item with key and value, up to knownKeys of
// the model's keys) into config.
void ParseClientConfigItems(const zqsys::xml::CXmlElement* clientConfigElement, CClientConfig& config,
                            size_t knownKeys = SIZE_MAX);

}  // namespace zqbiz
