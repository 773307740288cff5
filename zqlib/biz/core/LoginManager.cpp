/*
 * Keeps the agent's credentials and hands them out. ParseCredentials fills the kernel credential
 * and the map by domain, decrypting values first when the answer was encrypted, and passes the
 * main credential on to the connection. FillCredentialTokens reads the same map to complete
 * addresses, but only for hosts inside a credential's domain. The main credential is the map entry
 * of the configured service domain. The SAP manager must hold the session key before encrypted
 * values arrive; without it they are dropped.
 */
#include "zqlib/biz/core/LoginManager.h"

#include "zqlib/biz/config/DeploymentSettings.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/sys/crypto/AesCrypto.h"
#include "zqlib/sys/crypto/CryptoSettings.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlNode.h"

namespace zqbiz {

// Instantiates the base's members in this unit, where both its template definitions and the
// complete CLoginManagerImpl are included.
template class biz_manager_base<CLoginManager, CLoginManagerImpl>;

namespace {

const wchar_t* const kLog = L"Login";

std::wstring ServiceDomain() { return GetDeploymentSettings().domain; }

// The lower-cased host of an absolute address; empty when it has none.
std::wstring HostOf(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return {};
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of(L"/?#", start);
    std::wstring authority = url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Cuts at the last @, so that user information holding another @ is not taken for the host:
    // "u@Host:80" becomes "host".
    const size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority.erase(0, at + 1);
    const size_t colon = authority.find(L':');
    if (colon != std::wstring::npos) authority.erase(colon);
    zqsys::ToLower(authority);
    return authority;
}

bool HostInDomain(const std::wstring& host, std::wstring domain) {
    zqsys::ToLower(domain);
    if (host.empty() || domain.empty()) return false;
    if (host == domain) return true;
    // The leading dot keeps the match on a label boundary: for the domain "b.c", "a.b.c" passes
    // and "ab.c" does not.
    const std::wstring suffix = L"." + domain;
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::wstring CLoginManager::GetMainCredential() { return m_impl->credentials[ServiceDomain()]; }

std::wstring CLoginManager::GetSessionCredential() const {
    const auto found = m_impl->credentials.find(ServiceDomain());
    return found == m_impl->credentials.end() ? std::wstring() : found->second;
}

void CLoginManager::SetSessionCredential(const std::wstring& credential) {
    m_impl->credentials[ServiceDomain()] = credential;
}

void CLoginManager::ClearCredentials() {
    m_impl->kernelCredential.clear();
    m_impl->credentials.clear();
}

std::wstring CLoginManager::FillCredentialTokens(const std::wstring& url) const {
    std::wstring result = url;
    if (url.find(L"[c:") == std::wstring::npos) return result;
    const std::wstring host = HostOf(url);
    for (const auto& [domain, credential] : m_impl->credentials) {
        const std::wstring token = L"[c:" + domain + L"]";
        if (result.find(token) == std::wstring::npos) continue;
        // The host comes from the address as passed in, so a filled-in credential cannot influence
        // this test. A withheld token stays in the result as text, and the loop goes on with the
        // other domains.
        if (!HostInDomain(host, domain)) {
            zqsys::LogBizError3(kLog, L"credential token for another host left unfilled", L"domain=" + domain);
            continue;
        }
        zqsys::ReplaceAll(result, token, zqsys::UrlEncode(credential));
    }
    return result;
}

bool CLoginManager::DecryptCredential(const std::wstring& text, std::wstring& plain) const {
    const std::string& key = m_owner->GetAccountManager()->GetSapManager().GetImpl()->sessionKey;
    if (key.empty()) return false;
    const std::string iv = zqsys::HexToBytes(zqsys::crypto::GetCryptoSettings().credentialIvHex);
    zqsys::crypto::CAesCrypto aes;
    aes.SetKey(key, iv);
    const std::string bytes = aes.Decrypt(zqsys::Base64DecodeWide(text));
    // An empty result counts as failure, so an encrypted credential can never be stored as an
    // empty one.
    if (bytes.empty()) return false;
    // Bytes that cannot be converted from UTF-8 are reported as a failed decryption instead of
    // throwing into the caller.
    try {
        plain = zqsys::Utf8ToWide(bytes);
    } catch (...) {
        return false;
    }
    return true;
}

// Adds to the map without clearing it: domains not named keep their credential, and a repeated
// domain takes the last value. The kernel value is also written to the sign-on manager.
void CLoginManager::ParseCredentials(const zqsys::xml::CXmlElement* credentials, bool encrypted) {
    if (credentials == nullptr) return;
    auto take = [&](const std::wstring& value, std::wstring& out, const std::wstring& what) {
        if (!encrypted) {
            out = value;
            return true;
        }
        if (DecryptCredential(value, out)) return true;
        zqsys::LogBizError3(kLog, L"credential does not decrypt; dropped", what);
        return false;
    };
    std::wstring kernel;
    if (credentials->QueryAttribute(L"kernel", kernel) && !kernel.empty()) {
        std::wstring plain;
        if (take(kernel, plain, L"kernel")) {
            m_impl->kernelCredential = plain;
            m_owner->GetAccountManager()->GetSsiManager().GetImpl()->ssic = plain;
        }
    }
    for (const zqsys::xml::CXmlNode* node = credentials->FirstChild(); node; node = node->NextSibling()) {
        const zqsys::xml::CXmlElement* child = node->ToElement();
        if (child == nullptr) continue;
        std::wstring domain, value;
        if (!child->QueryAttribute(L"domain", domain) || !child->QueryAttribute(L"c", value)) continue;
        std::wstring plain;
        if (take(value, plain, L"domain=" + domain)) m_impl->credentials[domain] = plain;
    }
    // Done after the loop so that the connection gets the new value; if the service domain has no
    // entry, it gets an empty one.
    if (const auto userAgent = m_owner->GetAccountManager()->GetUserAgent()) {
        if (const auto connection = userAgent->GetConnection()) connection->SetCredential(GetMainCredential());
    }
}

}  // namespace zqbiz
