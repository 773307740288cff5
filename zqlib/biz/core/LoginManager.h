// CLoginManager: the agent's sign-in. It keeps the account record the agent was initialised with (the signed-in
// identity every other manager reads), the login state and the session credential. The sign-in chain itself is
// added by the sign-in work. Host thread only.
#pragma once

#include <cstdint>
#include <string>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/store/Accounts.h"

namespace zqbiz {

class CLoginManager;

// Login states.
enum ELoginState : int32_t {
    LoginStateOffline = 0,
    LoginStateSigningIn = 2,
    LoginStateSignedIn = 4,
    LoginStateSigningOut = 8,
    LoginStateConnectionLost = 16,
};

class CLoginManagerImpl : public biz_manager_impl_base<CLoginManager> {
  public:
    AccountRecord account;
    int32_t loginState = LoginStateOffline;
    std::wstring sessionCredential;  // a secret: never logged
};

class CLoginManager : public biz_manager_base<CLoginManager, CLoginManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    const AccountRecord& GetAccount() const { return m_impl->account; }
    void SetAccount(const AccountRecord& account) { m_impl->account = account; }
    int32_t GetLoginState() const { return m_impl->loginState; }
    void SetLoginState(int32_t state) { m_impl->loginState = state; }
    const std::wstring& GetSessionCredential() const { return m_impl->sessionCredential; }
    void SetSessionCredential(const std::wstring& credential) { m_impl->sessionCredential = credential; }
};

}  // namespace zqbiz
