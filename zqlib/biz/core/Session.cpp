/*
 * Turns a caller's logon identity into an account record and builds the agent's account manager
 * around it. The manager getters reach through that one owned object, so they give null while it
 * does not exist. Init therefore has to come before any use of the managers, and Teardown does
 * nothing without it.
 */
#include "zqlib/biz/core/Session.h"

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/sys/log/Log.h"

namespace zqbiz {

namespace {

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

AccountRecord RecordFromIdentity(const _ZqLogonIdentity& identity) {
    AccountRecord record;
    record.id = Text(identity.sid);
    record.mobile = Text(identity.mobileNo);
    record.idType = identity.idType;
    record.uri = Text(identity.uri);
    record.internalId = Text(identity.internalId);
    record.password = Text(identity.password);
    record.presence = identity.presence;
    if (!record.uri.empty()) {
        const COvtUri uri(record.uri);
        record.domain = uri.GetDomain();
        // A plain tel address supplies the mobile number only when the identity gave none; a
        // number given explicitly wins.
        if (record.mobile.empty() && uri.IsPlainTel()) record.mobile = uri.GetNumber();
    }
    return record;
}

}  // namespace

CSession::CSession(int32_t agentId, CProcessContext* context) : m_agentId(agentId), m_context(context) {}

CProcessContext& CSession::GetContext() const { return m_context ? *m_context : GetGlobalContext(); }

CConfigurationManager* CSession::GetConfigurationManager() const {
    return m_accountManager ? &m_accountManager->GetConfigurationManager() : nullptr;
}

// Defined here because destroying the unique_ptr needs the complete CAccountManager, which the
// header only declares.
CSession::~CSession() = default;

CLoginManager* CSession::GetLoginManager() const {
    return m_accountManager ? &m_accountManager->GetLoginManager() : nullptr;
}

CUserManager* CSession::GetUserManager() const {
    return m_accountManager ? &m_accountManager->GetUserManager() : nullptr;
}

int CSession::Init(const _ZqLogonIdentity& identity) {
    if (m_accountManager) {
        zqsys::LogBizError3(L"Agent", L"Init", L"Agent " + std::to_wstring(m_agentId) + L" is initialised already");
        return -1;
    }
    try {
        m_accountManager = std::make_unique<CAccountManager>(m_agentId, this);
        // The account is set before the manager's own Init, so it is in place for whatever that
        // starts.
        m_accountManager->GetLoginManager().SetAccount(RecordFromIdentity(identity));
        if (!m_accountManager->Init()) {
            zqsys::LogBizError3(L"Agent", L"Init", L"The web request factory did not start");
            return -1;
        }
    } catch (...) {
        // Without the reset the getters would hand out a half-built manager, and a later Init
        // would be refused as a repeat.
        m_accountManager.reset();
        throw;
    }
    return 0;
}

void CSession::Teardown() {
    if (m_accountManager) m_accountManager->Teardown();
}

}  // namespace zqbiz
