/*
 * Decrypts AES-CBC data through OpenSSL with the key and IV last given to SetKey. The key length
 * selects the AES variant at each call, and every failure comes back as an empty string.
 */
#include "zqlib/sys/crypto/AesCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace zqsys {
namespace crypto {

CAesCrypto::~CAesCrypto() {
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

void CAesCrypto::SetKey(const std::string& key, const std::string& iv) {
    // Wiped first, since the assignment may overwrite only part of the old key or move to another
    // buffer.
    OPENSSL_cleanse(m_key.data(), m_key.size());
    m_key = key;
    m_iv = iv;
}

std::string CAesCrypto::Decrypt(const std::string& cipherText) const {
    const EVP_CIPHER* cipher = nullptr;
    switch (m_key.size()) {
        case 16:
            cipher = EVP_aes_128_cbc();
            break;
        case 24:
            cipher = EVP_aes_192_cbc();
            break;
        case 32:
            cipher = EVP_aes_256_cbc();
            break;
        default:
            return {};
    }
    // OpenSSL reads 16 IV bytes whatever the string holds, and CBC works on whole blocks only.
    if (m_iv.size() != 16 || cipherText.empty() || cipherText.size() % 16 != 0) return {};

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return {};
    const auto* key = reinterpret_cast<const unsigned char*>(m_key.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(m_iv.data());
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv) != 1) return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // the padding is checked below, all of it

    std::string plain(cipherText.size(), '\0');
    int n = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
                          reinterpret_cast<const unsigned char*>(cipherText.data()),
                          static_cast<int>(cipherText.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &tail) != 1) {
        return {};
    }
    plain.resize(static_cast<size_t>(n + tail));

    const auto pad = static_cast<unsigned char>(plain.back());
    bool valid = pad >= 1 && pad <= 16 && pad <= plain.size();
    // Each of the last pad bytes must equal pad: 11 bytes of text in one block are followed by
    // five bytes of value 5.
    for (size_t i = 0; valid && i < pad; ++i) valid = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
    if (!valid) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return {};
    }
    // A block made up of 16 bytes of value 16 is valid and gives an empty text, which callers
    // cannot tell from a failure.
    plain.resize(plain.size() - pad);
    return plain;
}

}  // namespace crypto
}  // namespace zqsys
