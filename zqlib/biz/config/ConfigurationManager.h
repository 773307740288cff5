// CConfigurationManager: the agent's configuration. It owns the agent's CConfigurationSet, fetches the navigation
// document, merges the answer with the per-user copy on disk and parses it into the models, keeps the copy, and
// holds the user's settings: loading and saving them, uploading them to the service as the custom configuration
// and applying what the service sends back (custom configuration, configs values, quotas). The facade is the
// first of the agent's managers. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/biz/config/ConfigurationModels.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqprotocol {
namespace web {
struct THttpResponseResult;
}
}  // namespace zqprotocol

namespace zqbiz {

class CConfigurationManager;
class CGlobalConfiguration;

// Largest custom configuration accepted once inflated.
inline constexpr size_t kMaxCustomConfigSize = 1u << 20;

// Result codes of the navigation request.
enum : int32_t {
    NavResultHttpBase = 11011000,       // + HTTP status
    NavResultUnusable = 11011001,       // answer not XML or an empty document
    NavResultTimeout = 11011002,
    NavResultFailed = 11013001,         // failed without an answer
    NavResultIncomplete = 11013002,     // no qlp-ssl-proxy or qlp-proxy
};

// Result codes of the custom configuration upload.
enum : int32_t {
    UserConfigResultBase = 11022000,  // + status
    UserConfigResultUnusable = 11022001,
    UserConfigResultTimeout = 11022002,
};

class CConfigurationManagerImpl : public biz_manager_impl_base<CConfigurationManager> {
  public:
    ~CConfigurationManagerImpl() override;

    // Navigation.
    bool ResetConfiguration();
    bool LoadDefaultNavigation();
    bool LoadUserNavigation();
    bool SaveUserNavigation(zqsys::xml::CXmlDocument& document);
    bool SaveDefaultNavigation(zqsys::xml::CXmlNode& node);
    bool SavePendingNavigation();
    bool HasCachedNavigation() const;
    void AsyncFetchNavigation(const std::wstring& url, const AsyncCompletion& completion);
    bool ParseNavigationConfig(const zqsys::xml::CXmlElement* config);

    // User settings.
    bool LoadUserConfig();
    bool SaveUserConfig();
    bool IsUserConfigChanged(const CUserConfiguration& settings) const;
    void AsyncUpdateUserConfig(const CUserConfiguration& settings, const AsyncCompletion& completion, bool force);
    bool ApplyCustomConfig(const zqsys::xml::CXmlElement* customConfig);
    void ApplyUserInfoResults(const zqsys::xml::CXmlElement* results);
    void ApplyUserConfigs(const zqsys::xml::CXmlElement* configs);
    bool ParseUserConfig(const zqsys::xml::CXmlElement* element);
    bool ParseLegacyUserConfig(const zqsys::xml::CXmlNode* parent);

    std::unique_ptr<CConfigurationSet> set;
    std::unique_ptr<zqsys::xml::CXmlDocument> pendingDocument;
    // Set once legacy content was uploaded again in the current form: it is never uploaded twice per agent.
    bool legacyUploaded = false;

  private:
    CGlobalConfiguration& Global() const;
    std::wstring NavigatorUrl() const;
    std::wstring LoginUserId() const;
    std::wstring SignedInUserId() const;
    void OnNavigationResponse(zqprotocol::web::THttpResponseResult& result, const AsyncCompletion& completion,
                              const std::wstring& url);
    void HoldPending(const zqsys::xml::CXmlDocument& work);
    void OnUpdateUserConfigResponse(const zqprotocol::qlp::TUplinkQlpPackage& package,
                                    const AsyncCompletion& completion);
    void SaveSettingsFile();
};

class CConfigurationManager : public biz_manager_base<CConfigurationManager, CConfigurationManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    bool ResetConfiguration() { return m_impl->ResetConfiguration(); }
    bool LoadDefaultNavigation() { return m_impl->LoadDefaultNavigation(); }
    bool LoadUserNavigation() { return m_impl->set && m_impl->LoadUserNavigation(); }
    bool SavePendingNavigation() { return m_impl->SavePendingNavigation(); }
    bool HasCachedNavigation() const { return m_impl->HasCachedNavigation(); }
    void AsyncFetchNavigation(const std::wstring& url, const AsyncCompletion& completion) {
        m_impl->AsyncFetchNavigation(url, completion);
    }
    bool ParseNavigationConfig(const zqsys::xml::CXmlElement* config) { return m_impl->ParseNavigationConfig(config); }

    bool LoadUserConfig() { return m_impl->LoadUserConfig(); }
    bool SaveUserConfig() { return m_impl->SaveUserConfig(); }
    bool IsUserConfigChanged(const CUserConfiguration& settings) const {
        return m_impl->IsUserConfigChanged(settings);
    }
    void AsyncUpdateUserConfig(const CUserConfiguration& settings, const AsyncCompletion& completion, bool force) {
        m_impl->AsyncUpdateUserConfig(settings, completion, force);
    }
    bool ApplyCustomConfig(const zqsys::xml::CXmlElement* customConfig) {
        return m_impl->ApplyCustomConfig(customConfig);
    }
    void ApplyUserInfoResults(const zqsys::xml::CXmlElement* results) { m_impl->ApplyUserInfoResults(results); }
    void ApplyUserConfigs(const zqsys::xml::CXmlElement* configs) { m_impl->ApplyUserConfigs(configs); }

    // The agent's configuration (created by ResetConfiguration at agent initialisation).
    CConfigurationSet& GetSet() { return *m_impl->set; }
    bool HasSet() const { return m_impl->set != nullptr; }
};

// The settings XML of the current form: UserConfiguration (created when missing) under node with its version
// and the 16 written settings.
bool WriteUserConfig(const CUserConfiguration& settings, zqsys::xml::CXmlNode& node);
void WriteUserConfigDocument(zqsys::xml::CXmlNode& node, const CUserConfiguration& settings);
// The custom-configuration text of a settings XML text (UTF-8, raw deflate, Base64), and back (false when it does
// not decode or inflates beyond kMaxCustomConfigSize).
std::wstring EncodeCustomConfig(const std::wstring& settingsXml);
bool DecodeCustomConfig(const std::wstring& text, std::string& utf8);

}  // namespace zqbiz
