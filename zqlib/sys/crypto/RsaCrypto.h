// CRsaCrypto: RSA public-key operations with the service's key (modulus and exponent handed in as big-endian
// bytes): encryption of the login password digest, and recovery of data signed with the private key.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace zqsys {
namespace crypto {

class CRsaCrypto {
public:
    CRsaCrypto() = default;
    CRsaCrypto(const CRsaCrypto&) = delete;
    CRsaCrypto& operator=(const CRsaCrypto&) = delete;
    virtual ~CRsaCrypto() = default;

    // padding: OpenSSL's padding constant (1 = PKCS #1 v1.5, which every caller uses).
    void SetRemoteKey(const std::string& modulus, const std::string& exponent, int padding);

    // A new public key from modulus and exponent (the caller frees it with EVP_PKEY_free), or null when either is
    // empty (the local key, which nothing provides) or the key cannot be built.
    EVP_PKEY* GenerateRemoteKey();

    // Public-key encryption with the stored padding; empty on failure (no key, input too long).
    std::string Encrypt(const std::string& plain);
    // Public-key decryption (recovers what the private key's holder encrypted); empty on failure.
    std::string Decrypt(const std::string& data);

private:
    std::string Run(const std::string& input, bool encrypt);

    static constexpr int kDefaultPadding = 1;

    std::string m_modulus;
    std::string m_exponent;
    int m_padding = kDefaultPadding;
    bool m_useLocalKey = false;
};

}  // namespace crypto
}  // namespace zqsys
