/*
 * Each Execute raises the attempt count first and then passes the completion on to the manager
 * that does the work, so even a step that reports at once is judged by CanRetry with this attempt
 * included.
 */
#include "zqlib/biz/login/LoginActions.h"

#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"

namespace zqbiz {

void CNavAction::Execute(const AsyncCompletion& completion) {
    ++m_attempts;
    CAccountManager& manager = *m_owner->GetAccountManager();
    manager.GetConfigurationManager().AsyncFetchNavigation(
        m_owner->GetContext().GetGlobalConfiguration().appSettings.navigatorUrl, completion);
}

bool CNavAction::LoadCache() { return m_owner->GetAccountManager()->GetConfigurationManager().HasCachedNavigation(); }

void CSsiAction::Execute(const AsyncCompletion& completion) {
    ++m_attempts;
    CAccountManager& manager = *m_owner->GetAccountManager();
    manager.GetSsiManager().Start(completion, manager.GetLoginManager().GetAccount());
}

// The user id is tested first, so without one no cache is read. Saved user information alone
// decides the result.
bool CSsiAction::LoadCache() {
    CAccountManager& manager = *m_owner->GetAccountManager();
    if (manager.GetUserManager().GetUser()->GetUserId().empty() || !manager.GetUserManager().LoadCachedUserInfo()) {
        return false;
    }
    manager.GetContactManager().LoadCachedContacts();
    manager.GetCapabilityManager().LoadCache();
    return true;
}

// With no LoadCache of its own, this step keeps the base answer of false.
void CQlpConnSelfAdaptAction::Execute(const AsyncCompletion& completion) {
    ++m_attempts;
    m_owner->GetAccountManager()->GetSapManager().ConnectSelfAdapt(completion);
}

}  // namespace zqbiz
