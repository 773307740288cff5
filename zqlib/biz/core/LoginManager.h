// CLoginManager: the agent's sign-in. It keeps the account record the agent was initialised with (the signed-in
// identity every other manager reads), the login state and the credentials the service hands out at sign-in: the
// kernel credential of the service's own session and one credential per domain. Host thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/store/Accounts.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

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
    // Secrets: never logged.
    std::wstring kernelCredential;
    std::map<std::wstring, std::wstring> credentials;  // domain -> credential
};

class CLoginManager : public biz_manager_base<CLoginManager, CLoginManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    const AccountRecord& GetAccount() const { return m_impl->account; }
    void SetAccount(const AccountRecord& account) { m_impl->account = account; }
    int32_t GetLoginState() const { return m_impl->loginState; }
    void SetLoginState(int32_t state) { m_impl->loginState = state; }

    // The credential of the service domain (the ssic value of web requests); a missing entry is created empty.
    std::wstring GetMainCredential();
    // The same without creating the entry.
    std::wstring GetSessionCredential() const;
    // Stores the credential of the service domain.
    void SetSessionCredential(const std::wstring& credential);
    const std::wstring& GetKernelCredential() const { return m_impl->kernelCredential; }
    void SetKernelCredential(const std::wstring& credential) { m_impl->kernelCredential = credential; }
    const std::map<std::wstring, std::wstring>& GetCredentials() const { return m_impl->credentials; }
    // Empties the kernel credential and the credential map.
    void ClearCredentials();

    // A copy of url in which every "[c:<domain>]" of a domain in the map is replaced by its credential,
    // percent-encoded, when the address's host is that domain or lies below it; other tokens stay (a warning is
    // logged for a credential withheld from a foreign host).
    std::wstring FillCredentialTokens(const std::wstring& url) const;

    // Takes the credentials element of a sign-on (plain) or registration answer (encrypted with the session
    // key): the kernel attribute and every child with domain and c. A value that does not decrypt is dropped.
    // Then hands the main credential to the main connection.
    void ParseCredentials(const zqsys::xml::CXmlElement* credentials, bool encrypted);
    // Base64, then AES-CBC with the session key and the configured credential IV; false (and nothing stored)
    // when there is no session key or the data does not decrypt.
    bool DecryptCredential(const std::wstring& text, std::wstring& plain) const;
};

}  // namespace zqbiz
