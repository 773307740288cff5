#include "zqlib/biz/core/AccountManager.h"

#include "zqlib/biz/store/DataFile.h"

namespace zqbiz {

CAccountManager::CAccountManager(int32_t agentId, CSession* owner)
    : biz_manager_base(agentId, owner),
      m_qlpStack(std::make_unique<zqprotocol::qlp::CQlpStack>()),
      m_loginManager(agentId, owner),
      m_sapManager(agentId, owner),
      m_userManager(agentId, owner) {}

CAccountManager::~CAccountManager() = default;

bool CAccountManager::Init() {
    m_userManager.Init();
    return m_webRequestFactory.Start(kWebUserAgent);
}

void CAccountManager::Teardown() {
    if (m_userAgent && m_userAgent->GetConnection()) m_userAgent->GetConnection()->Disconnect();
    m_sapManager.SetRegistered(false);
    m_userAgent.reset();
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

}  // namespace zqbiz
