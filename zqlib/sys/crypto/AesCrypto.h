// CAesCrypto: AES-CBC decryption with PKCS #7 padding, used for the credentials that arrive at sign-on.
#pragma once

#include <string>

namespace zqsys {
namespace crypto {

class CAesCrypto {
public:
    CAesCrypto() = default;
    virtual ~CAesCrypto();

    // key: 16, 24 or 32 bytes (AES-128/192/256); iv: 16 bytes.
    void SetKey(const std::string& key, const std::string& iv);

    // The plain text, or empty when the key or IV has a wrong length, the input is empty or not a multiple of
    // 16 bytes, or the padding is not valid PKCS #7 (a wrong key or damaged data).
    std::string Decrypt(const std::string& cipherText) const;

private:
    std::string m_key;
    std::string m_iv;
};

}  // namespace crypto
}  // namespace zqsys
