/*
 * Fills the process-wide configuration from the local settings files, the saved proxy document and
 * the client-config answer of the navigation service. The local settings come first because they
 * hold the navigation address to which the client-config request is sent, and the web request
 * factory has to run before that request is made. The answer arrives in a callback that fills
 * clientConfig and then raises clientConfigAvailable, the flag that gates the mobile-number check.
 * An element that is absent or unknown changes nothing, so the defaults set at construction stay
 * in force.
 */
#include "zqlib/biz/config/GlobalConfiguration.h"

#include <memory>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/FileUtil.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/IEProxySettings.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlException.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Reported alike when the request cannot be created, cannot be sent or brings no client-config
// element, so a caller cannot tell these cases apart.
constexpr int32_t kClientConfigFailed = 11012001;

// The result tells whether the name matched, not whether the value was readable: the comma
// operator drops the reader's result. A matching element with an unusable value therefore still
// ends the search in ReadAppSetting.
bool ReadBoolSetting(const CXmlNode* node, const wchar_t* name, bool& field) {
    return node->GetValue() == name && (ReadXmlBool(node, field), true);
}

bool ReadTextSetting(const CXmlNode* node, const wchar_t* name, std::wstring& field) {
    return node->GetValue() == name && (ReadXmlText(node, field), true);
}

// Elements with side effects or a special number form are handled first, the plain ones through
// the two tables below. A name found in neither is ignored.
void ReadAppSetting(const CXmlNode* node, AppSettings& s) {
    const std::wstring& name = node->GetValue();
    if (name == L"NavigatorUrl") {
        ReadXmlText(node, s.navigatorUrl);
        // A configured navigation address never gets a candidate IP from the settings files.
        s.navigatorUrlCandidateIp.clear();
        // Makes the order of the two elements irrelevant: a candidate IP read earlier was just
        // cleared, and a later one is stopped by the check of this flag.
        s.navigatorUrlFixed = true;
        return;
    }
    if (name == L"NavigatorUriCandidateIP") {
        if (!s.navigatorUrlFixed) ReadXmlText(node, s.navigatorUrlCandidateIp);
        return;
    }
    if (name == L"HTKeepAliveInterval") {
        ReadXmlInt(node, s.HTKeepAliveInterval);
        return;
    }
    if (name == L"ShareContentType") {
        std::wstring text;
        if (!ReadXmlText(node, text)) return;
        zqsys::TrimString(text, L" \t");
        unsigned value = 0;
        const std::string bytes = zqsys::WideToUtf8(text);
        // Eight hex digits are the most that fit the 32 bits of value. Empty or longer text keeps
        // the previous setting.
        if (bytes.empty() || bytes.size() > 8) return;
        for (char c : bytes) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // One foreign character drops the whole value, so 0x10 is refused because of its x.
            if (digit < 0) return;
            // Moves the earlier digits up by four bits: ffff grows through 15, 255 and 4095 to
            // 65535, the same number as the default.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        s.ShareContentType = static_cast<int32_t>(value);
        return;
    }
    // The pointers lead into the object being filled, so a further plain text setting needs only
    // its field and a row here.
    const std::pair<const wchar_t*, std::wstring*> texts[] = {
        {L"TestConnectionUrl", &s.testConnectionUrl},
        {L"TestConnectionUrlCandidateIP", &s.testConnectionUrlCandidateIp},
        {L"TraceServerUrl", &s.traceServerUrl},
        {L"HelpPageUrl", &s.helpPageUrl},
        {L"SelfServiceUrl", &s.selfServiceUrl},
        {L"ChangePasswordNo", &s.changePasswordNo},
        {L"DefaultLanguage", &s.DefaultLanguage},
        {L"LiveUpdateSwitch", &s.LiveUpdateSwitch},
        {L"HTMode", &s.HTMode},
        {L"Debug_ConnectionType", &s.Debug_ConnectionType},
        {L"PwdDomain", &s.pwdDomain},
        {L"ExtraCaFile", &s.extraCaFile},
    };
    for (const auto& [element, field] : texts) {
        if (ReadTextSetting(node, element, *field)) return;
    }
    const std::pair<const wchar_t*, bool*> flags[] = {
        {L"SupportVodafone", &s.SupportVodafone}, {L"ShowChatTime", &s.ShowChatTime},
        {L"ContactTipMode", &s.ContactTipMode},   {L"SingleInstance", &s.SingleInstance},
        {L"DebugEdition", &s.DebugEdition},       {L"TraceEnabled", &s.TraceEnabled},
        {L"TestHttpConnection", &s.TestHttpConnection},
    };
    for (const auto& [element, field] : flags) {
        if (ReadBoolSetting(node, element, *field)) return;
    }
}

}  // namespace

// Sets only the members that depend on the deployment; the others have their initialisers in the
// class or start empty. A settings file can still replace them through ReadAppSetting.
AppSettings::AppSettings()
    : navigatorUrl(DeploymentUrl(L"nav", L"/nav/getsystemconfig.aspx")),
      testConnectionUrl(DeploymentUrl(L"nav", L"/nav/tc.aspx")),
      helpPageUrl(DeploymentUrl(L"www", L"/pchelp0.aspx")),
      selfServiceUrl(DeploymentUrl(L"www", L"/account_jbzl.aspx")),
      changePasswordNo(GetDeploymentSettings().changePasswordNo),
      pwdDomain(GetDeploymentSettings().pwdDomain) {}

// Adds to config and resets nothing first. A null element is accepted, so the result of a lookup
// can be passed in directly.
void ParseClientConfigItems(const CXmlElement* element, CClientConfig& config, size_t knownKeys) {
    if (!element) return;
    if (const wchar_t* version = element->Attribute(L"version")) config.SetVersion(version);
    const CXmlNode* item = ChildElement(element, L"item");
    for (; item; item = item->NextSibling()) {
        // The walk visits every kind of sibling, so comments and text between the items are passed
        // over here.
        const CXmlElement* entry = item->ToElement();
        if (!entry) continue;
        const wchar_t* key = entry->Attribute(L"key");
        const wchar_t* value = entry->Attribute(L"value");
        // Only the pointers are tested: an item without one of the attributes is ignored, while an
        // empty value is still stored.
        if (key && value) config.SetByKey(key, value, knownKeys);
    }
}

void CGlobalConfiguration::LoadLocalConfiguration(const std::wstring& baseText, const std::wstring& overlayText) {
    zqsys::LogBizInfo3(L"Config", L"开始加载本地Local配置", L"");
    CXmlDocument document;
    try {
        document.Parse(baseText);
        if (!overlayText.empty()) {
            CXmlDocument overlay;
            // When this parse throws, MergeXml is not reached and the base settings are used
            // alone.
            overlay.Parse(overlayText);
            MergeXml(&document, &overlay);
        }
    } catch (const zqsys::zq_exception& e) {
        // The error ends here: reading goes on with what the document holds, and settings not
        // found there keep their present values.
        zqsys::LogBizError3(L"Config", L"LoadLocalConfiguration", e.ToString());
    }
    StripVersionAttributes(&document);
    const CXmlElement* root = ChildElement(&document, L"ImpsConfiguration");
    if (!root) return;
    if (const CXmlElement* settings = ChildElement(root, L"AppSettings")) {
        for (const CXmlNode* node = settings->FirstChild(); node; node = node->NextSibling()) {
            if (node->ToElement()) ReadAppSetting(node, appSettings);
        }
    }
    zqsys::LogBizInfo3(L"Config", L"加载本地Local配置完成", L"");
}

// An empty path gives empty text without any file access, and LoadLocalConfiguration skips the
// merge for an empty overlay.
void CGlobalConfiguration::ReadStartupFiles(const std::wstring& basePath, const std::wstring& overlayPath,
                                            const std::wstring& dataFolder) {
    const std::wstring base = basePath.empty() ? std::wstring() : ReadTextFile(zqsys::WideToPath(basePath));
    const std::wstring overlay = overlayPath.empty() ? std::wstring() : ReadTextFile(zqsys::WideToPath(overlayPath));
    LoadLocalConfiguration(base, overlay);
    SetDataFolder(dataFolder);
}

// A call while the factory runs returns true and starts nothing, so callers need no check of their
// own.
bool CGlobalConfiguration::InitGlobalWebRequestFactory() {
    if (webRequestFactory.IsStarted()) return true;
    return webRequestFactory.Start(L"OVT2.0/PC 4.0.0");
}

// Trims a copy because TrimRight changes its argument. Only line ends go, so a trailing blank
// still changes the key.
void CGlobalConfiguration::SetClientKey(const std::wstring& text) {
    std::wstring trimmed = text;
    zqsys::TrimRight(trimmed, L"\r\n");
    clientKey = zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(trimmed)), 0);
}

// Collects the values in local copies and assigns them at the end, so each early return leaves
// userConfig.proxy as it was.
void CGlobalConfiguration::LoadGlobalUserConfig() {
    const std::wstring text = LoadGlobalFile(GlobalFileSetting);
    if (text.empty()) return;
    zqsys::TProxySetting proxy = userConfig.proxy;
    // Kept in 32 bits so that a saved 70000 is caught by the range check below instead of being
    // cut to 4464 by the 16-bit cast.
    int32_t port = proxy.port;
    try {
        CXmlDocument document;
        document.Parse(text);
        const CXmlElement* root = ChildElement(&document, L"UserConfiguration");
        if (!root) return;
        if (const wchar_t* version = root->Attribute(L"version")) userConfig.SetVersion(version);
        for (const CXmlNode* node = root->FirstChild(); node; node = node->NextSibling()) {
            const std::wstring& name = node->GetValue();
            if (!node->ToElement()) continue;
            if (name == L"ServerUri") {
                ReadXmlText(node, proxy.server);
                // A saved server alone means mode 1; a UserProxy element further down replaces
                // this.
                if (!proxy.server.empty()) proxy.mode = 1;
            } else if (name == L"ServerPort") {
                ReadXmlInt(node, port);
            } else if (name == L"Type") {
                ReadXmlInt(node, proxy.proxyType);
            } else if (name == L"UserProxy") {
                ReadXmlInt(node, proxy.mode);
            } else if (name == L"UserName") {
                ReadXmlText(node, proxy.user);
            } else if (name == L"Password") {
                ReadXmlText(node, proxy.password);
            }
        }
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"GlobalUserConfig.Load", L"Load", e.ToString());
        return;
    }
    if (proxy.mode == 1) {
        // The system's proxy, keeping the saved credentials where the system has none.
        const zqsys::TProxySetting saved = proxy;
        uint32_t flags = 0;
        // The saved port is only the starting value for the call, and whatever systemPort holds
        // afterwards is taken. If that is 0, the check below turns the proxy off.
        uint16_t systemPort = port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
        std::wstring user, password;
        zqsys::GetIEProxySettings(flags, proxy.server, systemPort, user, password);
        port = systemPort;
        proxy.user = user.empty() ? saved.user : user;
        proxy.password = password.empty() ? saved.password : password;
    }
    // Applies to each mode, so a proxy entered by the user without a port is switched off too,
    // while its server and credentials are kept.
    if (port < 1 || port > 65535) {
        port = 0;
        proxy.mode = 0;
    }
    proxy.port = static_cast<uint16_t>(port);
    userConfig.proxy = proxy;
}

bool CGlobalConfiguration::SaveGlobalUserConfig() {
    std::wstring text;
    zqsys::xml::CXmlTextWriter writer(text);
    const zqsys::TProxySetting& proxy = userConfig.proxy;
    writer.WriteStartElement(L"UserConfiguration");
    writer.WriteAttributeString(L"version", userConfig.GetVersion());
    writer.WriteElementString(L"ServerUri", proxy.server);
    writer.WriteElementString(L"ServerPort", std::to_wstring(proxy.port & 0xFFFF));
    writer.WriteElementString(L"UserName", proxy.user);
    writer.WriteElementString(L"Password", proxy.password);
    writer.WriteElementString(L"Type", std::to_wstring(proxy.proxyType));
    // Has to follow ServerUri: on loading, a non-empty server first sets mode 1, and this element
    // then restores a saved 0 or 2.
    writer.WriteElementString(L"UserProxy", std::to_wstring(proxy.mode));
    writer.WriteEndElement();
    return SaveGlobalFile(text, GlobalFileSetting);
}

// The completion can run before this method returns, when the request cannot be created or sent,
// so callers must be ready for that.
void CGlobalConfiguration::AsyncFetchClientConfig(const AsyncCompletion& completion) {
    // Copies the completion, since the answer comes after the reference passed in has ended.
    auto finish = [completion](int32_t code) {
        if (!completion) return;
        CAsyncResult result;
        result.code = code;
        completion(result);
    };
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body);
    writer.WriteStartElement(L"config");
    WriteNavigationClient(writer, L"4.0.0");
    writer.WriteStartElement(L"client-config");
    writer.WriteAttributeString(L"version", L"0");
    writer.WriteEndElement();
    writer.WriteEndElement();

    // The answer may arrive after this object's owner is gone only at process end, when the factory has stopped
    // and no callback runs.
    auto request = webRequestFactory.CreateRequest(
        [this, finish](zqprotocol::web::THttpResponseResult& result) {
            const CXmlElement* items = nullptr;
            if (result.resultCode == zqprotocol::web::HttpResultOk && result.document &&
                result.document->FirstChild()) {
                // Relies on ChildElement giving null for a null parent, so an answer without a
                // config root ends in the same failure as one without client-config.
                items = ChildElement(ChildElement(result.document.get(), L"config"), L"client-config");
            }
            if (!items) {
                finish(kClientConfigFailed);
                return;
            }
            ParseClientConfigItems(items, clientConfig);
            // A later failed request does not lower this flag, so items received earlier stay in
            // use.
            clientConfigAvailable = true;
            // Comes last so that the handler already finds the new items and the flag.
            finish(0);
        },
        zqprotocol::web::HttpExpectXml);
    if (!request) {
        finish(kClientConfigFailed);
        return;
    }
    request->SetBodyText(body, L"text/xml");
    if (!request->Send(appSettings.navigatorUrl, 1)) finish(kClientConfigFailed);
}

// Test the return value first: on false, isOperatorNumber is left untouched.
bool CGlobalConfiguration::IsKrvnMobileNo(const std::wstring& number, bool& isOperatorNumber) const {
    if (!clientConfigAvailable) return false;
    isOperatorNumber = false;
    const std::wstring& ranges = clientConfig.Get(L"mobile-no-dist");
    // The ranges are compared as text, which matches numeric order only for equal lengths. Without
    // this check 135 would count as lying between 13000000000 and 13999999999.
    if (number.size() != 11 || ranges.empty()) return true;
    try {
        CXmlDocument document;
        document.Parse(ranges);
        const CXmlNode* first = document.FirstChild();
        while (first && !first->ToElement() && first->ToDeclaration()) first = first->NextSibling();
        if (!first || !first->ToElement()) return true;
        const CXmlElement* c = ChildElement(first, L"c");
        for (const CXmlNode* d = c ? c->FirstChild(L"d") : nullptr; d; d = d->NextSibling(L"d")) {
            const CXmlElement* range = d->ToElement();
            if (!range) continue;
            const wchar_t* s = range->Attribute(L"s");
            const wchar_t* e = range->Attribute(L"e");
            // Both bounds belong to the range. The ranges may overlap and stand in any order,
            // because a match is never taken back by a later range.
            if (s && e && std::wstring(s) <= number && number <= std::wstring(e)) isOperatorNumber = true;
        }
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(L"MobileNoDist.Load", L"Load", e.ToString());
        // A list that cannot be parsed counts as known but matches no number.
        isOperatorNumber = false;
    }
    return true;
}

// The flag is raised for an empty value too; IsKrvnMobileNo then returns true with no match.
void CGlobalConfiguration::SetMobileNoDist(const std::wstring& value) {
    clientConfig.SetByKey(L"mobile-no-dist", value);
    clientConfigAvailable = true;
}

// The check lets clean-up run even when the factory was never started.
void CGlobalConfiguration::Stop() {
    if (webRequestFactory.IsStarted()) webRequestFactory.Stop();
}

std::wstring CGlobalConfiguration::GetSsiDomains() const { return GetDeploymentSettings().ssiDomains; }

}  // namespace zqbiz
