/*
 * Obtains the navigation configuration from a web service, a per-user cache file or a shared
 * default file, and parses it section by section into the current set. A fetch runs from
 * AsyncFetchNavigation to OnNavigationResponse, which merges the answer over older copies, parses
 * the result and stores it. While the user's file cannot be written, the merged document waits in
 * pendingDocument until SavePendingNavigation or the destructor tries again. Both files carry the
 * Navigator-Url they came from, and a file from another address is not applied.
 */
#include "zqlib/biz/config/ConfigurationManager.h"

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRedact.h"
#include "zqlib/sys/xml/XmlException.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

template class biz_manager_base<CConfigurationManager, CConfigurationManagerImpl>;

using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

const wchar_t* const kLog = L"Config";

// Reads a section's keyed children into a text model.
void ParseTextSection(const CXmlElement* section, CTextFieldsModel& model, size_t knownKeys = SIZE_MAX) {
    // Works on top of what the model already holds: a key that is absent here, or has no text,
    // keeps its earlier value. That is how the user's configuration can overlay the default one.
    for (const CXmlNode* child = section->FirstChild(); child; child = child->NextSibling()) {
        if (!child->ToElement()) continue;
        std::wstring text;
        if (ReadXmlText(child, text)) model.SetByKey(child->GetValue(), text, knownKeys);
    }
}

void ParseParameters(const CXmlElement* section, CParametersConfiguration& parameters) {
    for (const CXmlNode* child = section->FirstChild(); child; child = child->NextSibling()) {
        if (!child->ToElement()) continue;
        if (child->GetValue() == L"score-config") {
            // Starts at the first "level" but then steps over all siblings, so later elements
            // count by their attributes, whatever their name.
            for (const CXmlNode* level = ChildElement(child, L"level"); level; level = level->NextSibling()) {
                const CXmlElement* entry = level->ToElement();
                if (!entry) continue;
                int value = 0, score = 0;
                // An entry counts only when both numbers can be read; otherwise it is skipped
                // without ending the loop.
                if (entry->QueryIntAttribute(L"value", value) && entry->QueryIntAttribute(L"score", score)) {
                    parameters.scoreConfig.emplace(value, score);  // an existing level keeps its first score
                }
            }
            continue;
        }
        std::wstring text;
        if (ReadXmlText(child, text)) parameters.SetByKey(child->GetValue(), text);
    }
}

void ParseHints(const CXmlElement* section, CHintsConfiguration& hints) {
    // This pass also meets addbuddy-phrases, but an element whose first child is not text yields
    // nothing there, so the phrase list is read separately below.
    ParseTextSection(section, hints);
    if (const CXmlElement* phrases = ChildElement(section, L"addbuddy-phrases")) {
        // The list is replaced as a whole, and only when the section has the element; without it
        // the earlier phrases stay.
        hints.addbuddyPhrases.clear();
        for (const CXmlNode* phrase = phrases->FirstChild(); phrase; phrase = phrase->NextSibling()) {
            // Nodes without children are skipped, which covers empty elements. A phrase whose
            // first child is not text is still added, as an empty string.
            if (!phrase->FirstChild()) continue;
            std::wstring text;
            ReadXmlText(phrase, text);
            hints.addbuddyPhrases.push_back(text);
        }
    }
}

void ParseClient(const CXmlElement* section, CClientConfiguration& client) {
    for (const CXmlNode* child = section->FirstChild(); child; child = child->NextSibling()) {
        const CXmlElement* element = child->ToElement();
        if (!element) continue;
        const std::wstring& name = element->GetValue();
        if (name == L"compatible") {
            ReadXmlText(element, client.compatible);
        } else if (name == L"date") {
            ReadXmlText(element, client.date);
        } else if (name == L"install-uri" || name == L"file-uri") {
            // Both addresses share this branch. The size is read from the attribute even when the
            // element has no text, and a size that is not a number leaves the old one.
            const bool install = name == L"install-uri";
            ReadXmlText(element, install ? client.installUri : client.fileUri);
            if (const wchar_t* size = element->Attribute(L"size")) {
                ParseTrimmedInt(size, install ? client.installSize : client.fileSize);
            }
        } else if (name == L"pc-live-update") {
            if (const wchar_t* value = element->Attribute(L"value")) client.liveUpdate = value;
        }
    }
}

// A section's version: always when present, or only when not empty.
void ReadVersion(const CXmlElement* section, CBizVersion& model, bool evenEmpty) {
    // With evenEmpty false, version="" keeps the version the model already has; with true it
    // clears it. A missing attribute changes nothing in either case.
    const wchar_t* version = section->Attribute(L"version");
    if (version && (evenEmpty || *version)) model.SetVersion(version);
}

}  // namespace

// The last attempt to store a held document. It goes through m_owner to the user and the settings,
// so those must still be alive when this object is destroyed. Without a signed-in user-id the save
// returns false and the held document is dropped.
CConfigurationManagerImpl::~CConfigurationManagerImpl() {
    if (!pendingDocument) return;
    try {
        SaveUserNavigation(*pendingDocument);
    } catch (...) {
        // Nothing can be reported from a destructor; the copy is fetched again at the next sign-in.
    }
}

CGlobalConfiguration& CConfigurationManagerImpl::Global() const {
    return m_owner->GetContext().GetGlobalConfiguration();
}

std::wstring CConfigurationManagerImpl::NavigatorUrl() const { return Global().appSettings.navigatorUrl; }

// Cache files are looked up under this id, taken from the login account; SaveUserNavigation writes
// under SignedInUserId, taken from the user object. One can be known while the other is still
// empty, so the two are not interchangeable.
std::wstring CConfigurationManagerImpl::LoginUserId() const {
    return m_owner->GetLoginManager()->GetAccount().internalId;
}

std::wstring CConfigurationManagerImpl::SignedInUserId() const {
    return m_owner->GetUserManager()->GetUser()->GetUserId();
}

bool CConfigurationManagerImpl::ResetConfiguration() {
    // The fresh set comes first, so nothing of the previous configuration shines through, and a
    // held document is dropped unsaved. The default is loaded before the user's configuration so
    // that the latter wins. A missing or unusable default is no failure: only LoadUserConfig
    // decides the result.
    set = std::make_unique<CConfigurationSet>();
    pendingDocument.reset();
    LoadDefaultNavigation();
    return LoadUserConfig();
}

bool CConfigurationManagerImpl::LoadDefaultNavigation() {
    zqsys::LogBizInfo3(kLog, L"加载默认的导航配置", L"");
    const std::wstring text = LoadGlobalFile(GlobalFileConfiguration);
    if (text.empty()) return false;
    try {
        CXmlDocument document;
        document.Parse(text);
        // Without version attributes, ReadVersion leaves the set's versions untouched, so the
        // shared default never passes for a versioned configuration of the user.
        StripVersionAttributes(&document);
        const CXmlElement* config = ChildElement(&document, L"config");
        if (!config) return false;
        const wchar_t* url = config->Attribute(L"Navigator-Url");
        // Compares the characters, since one side is a std::wstring. A default without an address
        // or from another navigator is ignored, yet this counts as success.
        if (!url || url != NavigatorUrl()) return true;
        return ParseNavigationConfig(config);
    } catch (...) {
        return false;
    }
}

bool CConfigurationManagerImpl::LoadUserNavigation() {
    zqsys::LogBizInfo3(kLog, L"开始加载用户导航配置", L"");
    const std::wstring userId = LoginUserId();
    const std::wstring text = LoadUserDataFile(userId, UserFileConfiguration);
    // No cache file is the normal case of a first sign-in and not an error.
    if (text.empty()) return true;
    try {
        CXmlDocument document;
        document.Parse(text);
        const CXmlElement* config = ChildElement(&document, L"config");
        // A document without a config element has no address either, so it is treated like a copy
        // from another navigator and deleted.
        const wchar_t* url = config ? config->Attribute(L"Navigator-Url") : nullptr;
        if (url && url == NavigatorUrl()) return ParseNavigationConfig(config);
        // A copy of another navigation service: nothing of it applies.
        DeleteUserDataFile(userId, UserFileConfiguration);
        return true;
    } catch (const zqsys::zq_exception& e) {
        zqsys::LogBizError3(kLog, e.ToString(),
                            L"length " + std::to_wstring(text.size()) + L": " + zqsys::RedactCredentials(text));
        return false;
    }
}

bool CConfigurationManagerImpl::SaveUserNavigation(CXmlDocument& document) {
    const std::wstring userId = SignedInUserId();
    // The file belongs to a user, so nothing is written without an id. OnNavigationResponse takes
    // the false as a sign to hold the document for later.
    if (userId.empty()) {
        zqsys::LogBizError3(kLog, L"保存导航配置失败", L"UserId为空！");
        return false;
    }
    zqsys::LogBizInfo3(kLog, L"保存导航配置", L"");
    CXmlElement* config = ChildElement(&document, L"config");
    // Stamps the caller's document itself. LoadUserNavigation compares this attribute at the next
    // load and deletes a file where it does not match.
    if (config) config->SetAttribute(L"Navigator-Url", NavigatorUrl().c_str());
    // The shared default follows only after the user's own file was written; its result does not
    // affect this one.
    if (!SaveUserDataFile(userId, UserFileConfiguration, document.ToString())) return false;
    if (config) SaveDefaultNavigation(*config);
    return true;
}

bool CConfigurationManagerImpl::SaveDefaultNavigation(CXmlNode& node) {
    // The shared default is written only in the offline state, so calls made during or after a
    // sign-in leave it as it is.
    if (m_owner->GetLoginManager()->GetLoginState() != LoginStateOffline) return false;
    // Works on a copy, because stripping the versions from the caller's node would change the
    // user's document too.
    std::unique_ptr<CXmlNode> copy(node.Clone());
    // SaveUserNavigation passes the config element itself, OnNavigationResponse a whole document;
    // both are accepted.
    CXmlElement* config = copy->ToElement() && copy->GetValue() == L"config" ? copy->ToElement()
                                                                              : ChildElement(copy.get(), L"config");
    if (config) {
        config->SetAttribute(L"Navigator-Url", NavigatorUrl().c_str());
        config->SetAttribute(L"ClientVersion", Global().appSettings.clientVersion.c_str());
    }
    StripVersionAttributes(copy.get());
    return SaveGlobalFile(copy->ToString(), GlobalFileConfiguration);
}

bool CConfigurationManagerImpl::SavePendingNavigation() {
    if (!pendingDocument) return true;
    // On failure the document stays held, so a later call can try again. Nothing held counts as
    // success.
    if (!SaveUserNavigation(*pendingDocument)) return false;
    pendingDocument.reset();
    return true;
}

bool CConfigurationManagerImpl::HasCachedNavigation() const {
    // Both addresses are needed; one alone does not count as a usable cached navigation.
    return set && !set->servers.GetQlpProxy().empty() && !set->servers.GetHttpTunnel().empty();
}

void CConfigurationManagerImpl::AsyncFetchNavigation(const std::wstring& url, const AsyncCompletion& completion) {
    zqsys::LogBizInfo3(kLog, L"异步获取导航配置", L"");
    const AccountRecord& account = m_owner->GetLoginManager()->GetAccount();
    std::wstring body;
    zqsys::xml::CXmlTextWriter writer(body);
    writer.WriteStartElement(L"config");
    writer.WriteStartElement(L"user");
    // The user element names the account by one number only: idType 2 sends mobile-no, 1 sends
    // sid, and any other value leaves the element without attributes.
    if (account.idType == 2) {
        writer.WriteAttributeString(L"mobile-no", account.mobile);
    } else if (account.idType == 1) {
        writer.WriteAttributeString(L"sid", account.id);
    }
    writer.WriteEndElement();
    WriteNavigationClient(writer, L"4.0.0");
    // Each section is requested with version "0", whatever versions the set or the cache holds.
    for (const wchar_t* section :
         {L"servers", L"service-no", L"parameters", L"hints", L"http-applications", L"client-config", L"services"}) {
        writer.WriteStartElement(section);
        writer.WriteAttributeString(L"version", L"0");
        writer.WriteEndElement();
    }
    writer.WriteEndElement();

    auto request = m_owner->GetAccountManager()->GetWebRequestFactory().CreateRequest(
        m_owner->Guard([this, completion, url](zqprotocol::web::THttpResponseResult& result) {
            OnNavigationResponse(result, completion, url);
        }),
        zqprotocol::web::HttpExpectXml);
    // A request that cannot be created or sent takes the same path as a failed answer, including
    // the retry at the candidate address. The completion can therefore run before
    // AsyncFetchNavigation returns, and callers must be ready for that.
    zqprotocol::web::THttpResponseResult failed;
    failed.resultCode = zqprotocol::web::HttpResultFailed;
    if (!request) {
        OnNavigationResponse(failed, completion, url);
        return;
    }
    request->SetBodyText(body, L"text/xml");
    if (!request->Send(url, 1)) OnNavigationResponse(failed, completion, url);
}

void CConfigurationManagerImpl::HoldPending(const CXmlDocument& work) {
    auto copy = std::make_unique<CXmlDocument>();
    // Merging into an empty document yields a full copy. It is needed because work is a local of
    // OnNavigationResponse and ends with it. An earlier held document is replaced.
    MergeXml(copy.get(), &work);
    pendingDocument = std::move(copy);
}

void CConfigurationManagerImpl::OnNavigationResponse(zqprotocol::web::THttpResponseResult& result,
                                                     const AsyncCompletion& completion, const std::wstring& url) {
    CAsyncResult outcome;
    const EWebOutcome kind = GetWebOutcome(result);
    if (kind != WebOutcomeAnswer) {
        const AppSettings& settings = Global().appSettings;
        // Only a failure of the main address is retried. The second round arrives with the
        // candidate as url, so where the two differ a further failure is reported instead of tried
        // again. The completion is passed on, not called, so it still runs once.
        if (url == settings.navigatorUrl && !settings.navigatorUrlCandidateIp.empty()) {
            zqsys::LogBizInfo3(kLog, L"获取导航信息失败，开始重试！", L"");
            AsyncFetchNavigation(settings.navigatorUrlCandidateIp, completion);
            return;
        }
        if (kind == WebOutcomeTimeout) {
            zqsys::LogBizError3(kLog, L"异步获取导航信息超时", L"");
            outcome.code = NavResultTimeout;
        } else if (kind == WebOutcomeHttpError) {
            zqsys::LogBizErrorCode(kLog, L"异步获取导航信息失败", result.status);
            // The status is kept readable inside the code: 404 becomes NavResultHttpBase + 404.
            outcome.code = NavResultHttpBase + result.status;
        } else {
            zqsys::LogBizErrorCode(kLog, L"异步获取导航信息失败", static_cast<int>(result.errorCode));
            outcome.code = NavResultFailed;
        }
        if (completion) completion(outcome);
        return;
    }

    outcome.code = 0;
    std::wstring cachedText;
    // The cache is merged only when the set already has a navigation version; otherwise the answer
    // stands without it.
    if (set->HasNavigationVersion()) cachedText = LoadUserDataFile(LoginUserId(), UserFileConfiguration);
    try {
        CXmlDocument work;
        // With an empty body work stays empty, ParseNavigationConfig gets null and changes
        // nothing, and nothing is saved. The set keeps what was loaded earlier and is still
        // checked for its proxies below.
        const bool hasBody = !result.text.empty();
        if (hasBody) {
            if (!result.document || !result.document->FirstChild()) {
                // A body that gave no XML tree ends in the handler below with NavResultUnusable,
                // before the set or a file is touched.
                throw zqsys::xml::CXmlException(zqsys::xml::XML_ERROR_NO_CONTENT);
            }
            // Held copy first, then the cache, then the answer: what the service says now wins, and elements
            // known only to the cache stay.
            if (pendingDocument) {
                MergeXml(&work, pendingDocument.get());
                // Its content is now part of work, which is held again below if it still cannot be
                // saved.
                pendingDocument.reset();
            }
            if (!cachedText.empty()) {
                CXmlDocument cached;
                cached.Parse(cachedText);
                MergeXml(&work, &cached);
            }
            // For example, with a and b under servers in the cache and only b in the answer, a
            // stays and b takes the answer's text. Where an element is repeated, such as several
            // items under client-config, the answer's list replaces the cached one entirely.
            MergeXml(&work, result.document.get());
        }
        ParseNavigationConfig(ChildElement(&work, L"config"));
        if (hasBody) {
            // Three cases. With a login id the document goes to the user's file, or is held if
            // that fails, for instance while the user object has no id yet. During a sign-in whose
            // id is still unknown it is held. Otherwise there is no user to store it for, and only
            // the shared default is considered.
            if (!LoginUserId().empty()) {
                if (!SaveUserNavigation(work)) HoldPending(work);
            } else if (m_owner->GetLoginManager()->GetLoginState() == LoginStateSigningIn) {
                HoldPending(work);
            } else {
                SaveDefaultNavigation(work);
            }
        }
    } catch (const zqsys::zq_exception& e) {
        // The answer is outside input: logged by length, with anything that looks like a credential masked.
        zqsys::LogBizError3(kLog, e.ToString(),
                            L"length " + std::to_wstring(result.text.size()) + L": " +
                                zqsys::RedactCredentials(result.text));
        outcome.code = NavResultUnusable;
    } catch (const std::exception& e) {
        // Other exceptions are logged with the length alone, without any of the text.
        zqsys::LogBizError3(kLog, zqsys::DescribeException(e), L"length " + std::to_wstring(result.text.size()));
        outcome.code = NavResultUnusable;
    }
    // Looks at the set and not at the answer, so addresses from an earlier load count as well. An
    // error code set above is not overwritten.
    if (outcome.code == 0 && (set->servers.GetQlpSslProxy().empty() || set->servers.GetQlpProxy().empty())) {
        outcome.code = NavResultIncomplete;
    }
    if (completion) completion(outcome);
}

bool CConfigurationManagerImpl::ParseNavigationConfig(const CXmlElement* config) {
    // No config element means nothing to apply, which counts as success.
    if (!config || !set) return true;
    // Sections go straight into the live set in document order. If one throws, those before it
    // stay applied, the rest are skipped and the result is false. Unknown section names are
    // ignored.
    for (const CXmlNode* node = config->FirstChild(); node; node = node->NextSibling()) {
        const CXmlElement* section = node->ToElement();
        if (!section) continue;
        const std::wstring& name = section->GetValue();
        try {
            if (name == L"servers") {
                // The first three sections keep their version when the new one is empty; hints,
                // http-applications, client and services take over an empty one.
                ReadVersion(section, set->servers, false);
                ParseTextSection(section, set->servers);
            } else if (name == L"service-no") {
                ReadVersion(section, set->serviceNo, false);
                ParseTextSection(section, set->serviceNo);
            } else if (name == L"parameters") {
                ReadVersion(section, set->parameters, false);
                ParseParameters(section, set->parameters);
            } else if (name == L"hints") {
                ReadVersion(section, set->hints, true);
                ParseHints(section, set->hints);
            } else if (name == L"http-applications") {
                ReadVersion(section, set->httpApplications, true);
                ParseTextSection(section, set->httpApplications);
            } else if (name == L"client") {
                ReadVersion(section, set->client, true);
                ParseClient(section, set->client);
            } else if (name == L"services") {
                ReadVersion(section, set->services, true);
            } else if (name == L"client-config") {
                // The key count limits this to the keys a navigation document may set.
                ParseClientConfigItems(section, set->clientConfig, CClientConfig::kNavigationKeyCount);
                if (const CXmlNode* item = ChildElement(section, L"item")) {
                    for (; item; item = item->NextSibling()) {
                        const CXmlElement* entry = item->ToElement();
                        const wchar_t* key = entry ? entry->Attribute(L"key") : nullptr;
                        const wchar_t* value = entry ? entry->Attribute(L"value") : nullptr;
                        // This one value goes to the global configuration instead of the set, so
                        // ResetConfiguration, which replaces the set, does not clear it.
                        if (key && value && std::wstring(key) == L"mobile-no-dist") Global().SetMobileNoDist(value);
                    }
                }
            }
        } catch (const zqsys::zq_exception& e) {
            zqsys::LogBizError3(kLog, L"ParseNavigationConfig", e.ToString());
            return false;
        } catch (const std::exception& e) {
            zqsys::LogBizError3(kLog, L"ParseNavigationConfig", zqsys::DescribeException(e));
            return false;
        }
    }
    return true;
}

}  // namespace zqbiz
