// ServiceKeys: the service's side of the sign-in crypto for scripted peers: an RSA-1024 key pair whose public half
// is written as the registration's key parameter (the 128-byte modulus, then the exponent, in upper-case hex) and
// whose private half decrypts the client's response, and AES-256-CBC encryption of credentials with the client's
// session key. OpenSSL directly. Header-only.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillo::test {

class ServiceKeys {
  public:
    // A fresh key pair with exponent 65537 (made once per process and shared: key generation is slow under the
    // sanitizers).
    static ServiceKeys& Get() {
        static ServiceKeys keys;
        return keys;
    }

    // Modulus (128 bytes) followed by the exponent, upper-case hex.
    std::string PublicKeyHex() const { return Hex(m_modulus + m_exponent); }
    const std::string& Modulus() const { return m_modulus; }

    // PKCS #1 v1.5 private decryption; empty on failure.
    std::string Decrypt(const std::string& cipher) const {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr),
                                                                        EVP_PKEY_CTX_free);
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
            return {};
        }
        size_t size = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
        if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()) <= 0) return {};
        std::string out(size, '\0');
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in, cipher.size()) <= 0)
            return {};
        out.resize(size);
        return out;
    }

    // AES-256-CBC with PKCS #7 padding.
    static std::string AesEncrypt(const std::string& key, const std::string& iv, const std::string& plain) {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
        std::string out(plain.size() + 32, '\0');
        int n = 0, m = 0;
        if (key.size() != 32 || iv.size() != 16 ||
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()),
                               reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
            EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) !=
                1 ||
            EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1) {
            throw std::runtime_error("AES encryption failed");
        }
        out.resize(static_cast<size_t>(n + m));
        return out;
    }

    static std::string Hex(const std::string& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        return out;
    }

  private:
    ServiceKeys() : m_key(EVP_RSA_gen(1024), EVP_PKEY_free) {
        if (!m_key) throw std::runtime_error("RSA key generation failed");
        m_modulus = Param(OSSL_PKEY_PARAM_RSA_N);
        m_exponent = Param(OSSL_PKEY_PARAM_RSA_E);
    }

    std::string Param(const char* name) const {
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(m_key.get(), name, &value) != 1) throw std::runtime_error("RSA parameter");
        std::string out(static_cast<size_t>(BN_num_bytes(value)), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(value);
        return out;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
    std::string m_modulus;
    std::string m_exponent;
};

}  // namespace quillo::test
