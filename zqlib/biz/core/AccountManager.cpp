/*
 * Builds an agent's managers, starts and stops them, and runs two web requests against addresses
 * taken from the configuration. Both requests take the same path: without an address they complete
 * at once, otherwise the web request factory sends them and a handler wrapped by the owner's Guard
 * turns the outcome, sorted by GetWebOutcome, into one result code. A request that cannot be
 * created or sent reports through the same completion, before the method returns.
 */
#include "zqlib/biz/core/AccountManager.h"

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

// Members are built in the order the header declares them, whatever the order of this list, and
// are destroyed in reverse. A manager's constructor must therefore not reach for a sibling
// declared after it; work between siblings belongs in Init, when all of them exist. Members not
// listed here, such as the timers, are default-constructed at their declared place.
CAccountManager::CAccountManager(int32_t agentId, CSession* owner)
    : biz_manager_base(agentId, owner),
      m_qlpStack(std::make_unique<zqprotocol::qlp::CQlpStack>()),
      m_configurationManager(agentId, owner),
      m_contactManager(std::make_unique<CContactManager>(agentId, owner)),
      m_loginManager(agentId, owner),
      m_multiClientManager(agentId, owner),
      m_ssiManager(agentId, owner),
      m_sapManager(agentId, owner),
      m_userManager(agentId, owner),
      m_historyManager(std::make_unique<CHistoryManager>(agentId, owner)),
      m_conversationManager(std::make_unique<CConversationManager>(agentId, owner)),
      m_portraitManager(agentId, owner),
      m_weatherReportManager(std::make_unique<CWeatherReportManager>(agentId, owner)),
      m_capabilityManager(std::make_unique<CCapabilityManager>(agentId, owner)),
      m_smsManager(agentId, owner),
      m_ivrManager(agentId, owner),
      m_pgroupManager(std::make_unique<CPGroupManager>(agentId, owner)),
      m_fileShareManager(std::make_unique<CFileShareManager>(agentId, owner)),
      m_systemMessageManager(agentId, owner),
      m_directSmsManager(agentId, owner) {}

CAccountManager::~CAccountManager() {
    // While every manager still exists: a navigation copy still held is written before the agent goes. One that
    // cannot be written (the user id never became known) is dropped here, before the managers it needs are gone.
    m_configurationManager.SavePendingNavigation();
    m_configurationManager.GetImpl()->pendingDocument.reset();
}

// The result is that of the web request factory alone. On false the managers above it have already
// been initialised.
bool CAccountManager::Init() {
    m_configurationManager.ResetConfiguration();
    m_userManager.Init();
    m_contactManager->Initialize();
    m_multiClientManager.Initialize();
    m_conversationManager->Initialize();
    m_fileShareManager->GetImpl()->Initialize();
    m_systemMessageManager.Initialize();
    m_pgroupManager->Initialize();
    m_ivrManager.Initialize();
    return m_webRequestFactory.Start(kWebUserAgent);
}

// File sharing, conversations, IVR and groups are shut down while the main connection is still up;
// only then is it disconnected and the user agent released. The managers themselves live on until
// the destructor.
void CAccountManager::Teardown() {
    m_fileShareManager->GetImpl()->Uninitialize();
    m_conversationManager->CloseAllConversations();
    m_ivrManager.GetImpl()->Teardown();
    m_pgroupManager->Uninitialize();
    m_sapManager.CloseRetiredConnections();
    // The user agent is null until SetUserAgent has supplied one, and it may hold no connection,
    // so both are checked.
    if (m_userAgent && m_userAgent->GetConnection()) m_userAgent->GetConnection()->Disconnect();
    m_sapManager.SetRegistered(false);
    m_userAgent.reset();
    // Init may have failed or never run, so the factory is stopped only if it did start.
    if (m_webRequestFactory.IsStarted()) m_webRequestFactory.Stop();
}

void CAccountManager::SaveOwnUserDataFile(int32_t kind, const std::wstring& text) {
    const std::wstring& userId = m_userManager.GetUser()->GetUserId();
    if (!userId.empty()) SaveUserDataFile(userId, kind, text);
}

void CAccountManager::DeleteUserCacheFiles() {
    const std::wstring& internalId = m_loginManager.GetAccount().internalId;
    if (internalId.empty()) return;
    for (int32_t kind : {UserFileUserInfo, UserFileContactsInfo, UserFileContacts, UserFileSetting,
                         UserFileConfiguration, UserFileSetting, UserFileCapability}) {
        DeleteUserDataFile(internalId, kind);
    }
}

void CAccountManager::NavGetPicCode(const std::wstring& algorithm, const PicCodeCompletion& completion) {
    const std::wstring address = m_configurationManager.GetSet().servers.GetPicCodeUrl();
    // Holds its own copy of the completion, because the answer arrives after this method has
    // returned and the caller's reference may be gone by then. An empty completion is accepted.
    auto finish = [completion](const CAsyncGetPicCodeResult& result) {
        if (completion) completion(result);
    };
    CAsyncGetPicCodeResult unavailable;
    unavailable.code = 25031001;
    if (address.empty()) {
        finish(unavailable);
        return;
    }
    auto request = m_webRequestFactory.CreateRequest(
        m_owner->Guard([finish](zqprotocol::web::THttpResponseResult& answer) {
            CAsyncGetPicCodeResult result;
            switch (GetWebOutcome(answer)) {
                case WebOutcomeTimeout: result.code = 25021002; break;
                // Status 404, for example, gives 25021404.
                case WebOutcomeHttpError: result.code = 25021000 + answer.status; break;
                // Leaves the code at 1, the value a new result starts with.
                case WebOutcomeFailed: break;
                case WebOutcomeAnswer: {
                    const zqsys::xml::CXmlElement* results =
                        answer.document ? ChildElement(answer.document.get(), L"results") : nullptr;
                    if (!results) {
                        result.code = 25021001;
                        break;
                    }
                    const zqsys::xml::CXmlElement* certificate = ChildElement(results, L"pic-certificate");
                    // Results without a certificate also keep the code 1, whereas a certificate
                    // without a picture gets 25031001 below.
                    if (!certificate) break;
                    const wchar_t* id = certificate->Attribute(L"id");
                    const wchar_t* pic = certificate->Attribute(L"pic");
                    if (pic && *pic) {
                        result.code = 0;
                        // Success depends on the picture alone. A missing id becomes an empty
                        // session id, since a wstring must not be built from a null pointer.
                        result.sessionId = id ? id : L"";
                        result.picture = pic;
                    } else {
                        result.code = 25031001;
                    }
                    break;
                }
            }
            finish(result);
        }),
        zqprotocol::web::HttpExpectXml);
    // Untouched, so it carries the code 1 for a request that could not be created or sent. The
    // null test has to come first, as Send is called on the same pointer.
    CAsyncGetPicCodeResult failed;
    if (!request || !request->Send(address + L"?algorithm=" + zqsys::UrlEncode(algorithm), 0)) finish(failed);
}

// Asks for the answer as text and parses it here, and only after an HTTP error, whose body may
// name the service's own error. The body of a successful answer is not read.
void CAccountManager::NavGetSmsCode(const std::wstring& sessionId, const std::wstring& code,
                                    const std::wstring& mobileNo, const AsyncCompletion& completion) {
    auto finish = [completion](int32_t value) {
        if (!completion) return;
        CAsyncResult result;
        result.code = value;
        completion(result);
    };
    const std::wstring address = m_configurationManager.GetSet().servers.GetApplySubService();
    if (address.empty()) {
        finish(25041001);
        return;
    }
    auto request = m_webRequestFactory.CreateRequest(
        m_owner->Guard([finish](zqprotocol::web::THttpResponseResult& answer) {
            switch (GetWebOutcome(answer)) {
                case WebOutcomeAnswer: finish(0); return;
                case WebOutcomeTimeout: finish(25041002); return;
                case WebOutcomeFailed: finish(1); return;
                case WebOutcomeHttpError: break;
            }
            // The HTTP status stands unless the body yields one of the known error numbers.
            int32_t number = answer.status;
            try {
                zqsys::xml::CXmlDocument document;
                document.Parse(answer.text);
                const zqsys::xml::CXmlElement* error = ChildElement(ChildElement(&document, L"results"), L"error");
                const wchar_t* errorCode = error ? error->Attribute(L"code") : nullptr;
                const std::wstring text = errorCode ? errorCode : L"";
                // These codes arrive negative and are negated before being added to the base:
                // "-401" gives 401 and so 25041401. With another code the status remains, so 500
                // gives 25041500.
                if (text == L"-104" || text == L"-400" || text == L"-401" || text == L"-402") {
                    number = -zqsys::WStringToInt(text);
                }
            } catch (const zqsys::zq_exception&) {
                // An unreadable body keeps the HTTP status.
            }
            finish(25041000 + number);
        }),
        zqprotocol::web::HttpExpectText);
    if (!request) {
        finish(1);
        return;
    }
    // Each value is encoded separately, so an "&" or "=" inside one cannot split the form into
    // other fields.
    request->SetBodyText(L"PicCertSessionId=" + zqsys::UrlEncode(sessionId) + L"&PicCertCode=" +
                             zqsys::UrlEncode(code) + L"&MobileNo=" + zqsys::UrlEncode(mobileNo),
                         L"application/x-www-form-urlencoded; charset=utf-8");
    if (!request->Send(address, 1)) finish(1);
}

}  // namespace zqbiz
