// The local service's cryptography, all on OpenSSL directly: password digests, the registration key (RSA 1024,
// PKCS #1 v1.5), credential encryption (AES-256-CBC), Base64 and hexadecimal, and the files of the data folder:
// the service CA, the TLS server key and certificate for 127.0.0.1 and localhost, and the registration key,
// each made once and reused, keys readable by the user only.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillo::sim {

// Fills the bytes with random data; the service's random source (OpenSSL RAND_bytes unless a test sets one).
using SimRandom = std::function<void(unsigned char*, std::size_t)>;
void OpenSslRandom(unsigned char* bytes, std::size_t count);

std::string Sha1(const std::string& bytes);
std::string HexEncode(const std::string& bytes, bool upper = false);
// Empty for an odd length or a non-hex character.
std::string HexDecode(const std::string& hex);
std::string Base64(const std::string& bytes);

// The first digest stage: SHA-1 of "<domain>:<password>" in lower-case hex.
std::string PasswordDigestStep1(const std::string& domain, const std::string& password);
// The second stage: SHA-1 of the user id as four little-endian bytes and the decoded first stage, lower-case
// hex; empty when the user id is not a 32-bit number.
std::string PasswordDigestStep2(const std::string& step1Hex, const std::string& userId);

// AES-256-CBC with PKCS #7 padding; empty when key or iv has the wrong size.
std::string AesCbcEncrypt(const std::string& key, const std::string& iv, const std::string& plain);

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

class CSimDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The key material of one data folder.
class CSimKeys {
  public:
    // Reads the folder's files, making those that are missing; throws CSimDataError.
    explicit CSimKeys(const std::filesystem::path& dataDir);

    const std::string& CaFile() const { return m_caFile; }
    const std::string& ServerCertFile() const { return m_serverCertFile; }
    const std::string& ServerKeyFile() const { return m_serverKeyFile; }
    // TLS server context with the certificate for 127.0.0.1 and localhost.
    SSL_CTX* ServerContext() const { return m_server.get(); }
    // The registration key's public half as the wire gives it: the 128-byte modulus, then the exponent, in
    // upper-case hex.
    const std::string& PublicKeyHex() const { return m_publicHex; }
    // SHA-256 of PublicKeyHex, lower-case hex: what a client may pin.
    const std::string& PublicKeyPin() const { return m_pin; }
    // PKCS #1 v1.5 decryption; false when the cipher text does not decrypt.
    bool Decrypt(const std::string& cipher, std::string& plain) const;

  private:
    struct CtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    std::string m_caFile;
    std::string m_serverCertFile;
    std::string m_serverKeyFile;
    std::unique_ptr<SSL_CTX, CtxFree> m_server;
    PkeyPtr m_rsa;
    std::string m_publicHex;
    std::string m_pin;
};

}  // namespace quillo::sim
