/*
 * Loads or creates the key material of a data folder and supplies the digest, encoding and
 * encryption helpers around it. The CSimKeys constructor drives the file: it reads the stored PEM
 * files, replaces what it can't use through MakeCertificate and the write helpers, then derives
 * the TLS context, the public key text and its pin. The read helpers answer with null, which the
 * constructor takes as a reason to generate, while a failed write throws. The digest, hex, Base64
 * and AES functions keep no state and work on std::string as a byte container.
 */
#include "sim/lib/SimCrypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quillo::sim {
namespace {

namespace fs = std::filesystem;

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// unique_ptr skips its deleter for a null pointer, which matters here because OpenForRead may wrap
// a null FILE and fclose doesn't accept one.
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// Opens a file for writing with the given mode bits (the bits apply when the file is made).
FilePtr OpenForWrite(const fs::path& path, mode_t mode) {
    // The umask narrows the mode given to open, and an existing file keeps its old bits, so fchmod
    // sets them again before any content is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw CSimDataError(path.string() + ": cannot be written");
    ::fchmod(fd, mode);
    FILE* f = ::fdopen(fd, "w");
    // Until fdopen succeeds the descriptor belongs to this function and has to be closed by hand;
    // afterwards the FILE owns it.
    if (f == nullptr) {
        ::close(fd);
        throw CSimDataError(path.string() + ": cannot be written");
    }
    return FilePtr(f);
}

FilePtr OpenForRead(const fs::path& path) {
    return FilePtr(std::fopen(path.c_str(), "r"));
}

// The null cipher and passphrase store the key unencrypted, so the file mode 0600 is what
// restricts reading it.
void WriteKey(const fs::path& path, EVP_PKEY* key) {
    FilePtr f = OpenForWrite(path, 0600);
    if (PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw CSimDataError(path.string() + ": cannot be written");
    }
}

void WriteCert(const fs::path& path, X509* cert) {
    FilePtr f = OpenForWrite(path, 0644);
    if (PEM_write_X509(f.get(), cert) != 1) throw CSimDataError(path.string() + ": cannot be written");
}

// Null stands for a file that can't be opened as well as for one that doesn't parse; the
// constructor handles both by generating.
PkeyPtr ReadKey(const fs::path& path) {
    FilePtr f = OpenForRead(path);
    if (!f) return nullptr;
    return PkeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

X509Ptr ReadCert(const fs::path& path) {
    FilePtr f = OpenForRead(path);
    if (!f) return nullptr;
    return X509Ptr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

// The value is in OpenSSL's configuration syntax. The context supplies the certificates that some
// values are computed from: "hash" digests the subject's public key, and "keyid" copies the
// issuer's subject key identifier. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw CSimDataError("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, any other issuer a server certificate. The issuer and
// issuerKey belong together: without issuerKey the certificate is signed with its own key.
X509Ptr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
    X509Ptr cert(X509_new());
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    OpenSslRandom(serial, sizeof serial);
    // With the top bit clear the serial fits in eight DER bytes without a leading zero byte; for
    // example 0x9c becomes 0x1c.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets clients with a slightly slow clock accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    // The key must be set before the extensions, because the "hash" identifier is computed from
    // it.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // A CA names itself as issuer, so its subject has to be filled in before this copy.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        // Clients match the host they connect to against these names, so both the address and the
        // host name are listed.
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
        throw CSimDataError("certificate signature");
    }
    return cert;
}

// Returns the number big-endian without leading zero bytes, so 65537 gives 01 00 01, or an empty
// string when the key lacks the parameter.
std::string BignumBytes(EVP_PKEY* key, const char* param) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &bn) != 1) return {};
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
}

}  // namespace

void OpenSslRandom(unsigned char* bytes, std::size_t count) {
    if (RAND_bytes(bytes, static_cast<int>(count)) != 1) {
        throw std::runtime_error("random source failed");
    }
}

// The result is the 20 raw digest bytes, not text; callers that need text pass it to HexEncode.
std::string Sha1(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string HexEncode(const std::string& bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading each char as unsigned keeps bytes from 0x80 up from giving a negative index.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string HexDecode(const std::string& hex) {
    if (hex.size() % 2 != 0) return {};
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return {};
        // For example "4f" gives 4 * 16 + 15 = 79.
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. Five input bytes
    // reserve 4 * 2 + 1 = 9, and the resize leaves 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string PasswordDigestStep1(const std::string& domain, const std::string& password) {
    return HexEncode(Sha1(domain + ":" + password));
}

std::string PasswordDigestStep2(const std::string& step1Hex, const std::string& userId) {
    // Eleven characters hold the longest 32-bit value, "-2147483648", and keep strtoll far from
    // overflow. The empty check is needed because strtoll would read an empty string as 0.
    if (userId.empty() || userId.size() > 11) return {};
    char* end = nullptr;
    const long long value = std::strtoll(userId.c_str(), &end, 10);
    if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) return {};
    // Going through int32_t gives negative ids their two's complement form, so -2 becomes fe ff ff
    // ff in the loop below; 258 becomes 02 01 00 00.
    const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(value));
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((id >> (8 * i)) & 0xff);
    return HexEncode(Sha1(bytes + HexDecode(step1Hex)));
}

std::string AesCbcEncrypt(const std::string& key, const std::string& iv, const std::string& plain) {
    if (key.size() != 32 || iv.size() != 16) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. A 20-byte text gets 16 bytes from
    // the update and 16 from the final call, 32 in total.
    std::string out(plain.size() + 32, '\0');
    int length = 0;
    int total = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1;
    total = length;
    ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &length) == 1;
    total += length;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(total));
    return out;
}

CSimKeys::CSimKeys(const fs::path& dataDir) {
    const fs::path caCert = dataDir / "ca.pem";
    const fs::path caKeyFile = dataDir / "ca-key.pem";
    const fs::path serverCert = dataDir / "server.pem";
    const fs::path serverKeyFile = dataDir / "server-key.pem";
    const fs::path rsaFile = dataDir / "registration-key.pem";
    m_caFile = caCert.string();
    m_serverCertFile = serverCert.string();
    m_serverKeyFile = serverKeyFile.string();

    PkeyPtr caKey = ReadKey(caKeyFile);
    X509Ptr ca = ReadCert(caCert);
    PkeyPtr serverKey = ReadKey(serverKeyFile);
    X509Ptr server = ReadCert(serverCert);
    // The four files count as one set: if a single one is missing or doesn't match, all are
    // replaced, including the CA. Clients that imported the earlier ca.pem then have to load the
    // new one.
    const bool usable = caKey && ca && serverKey && server &&
                        X509_check_private_key(ca.get(), caKey.get()) == 1 &&
                        X509_check_private_key(server.get(), serverKey.get()) == 1 &&
                        X509_check_issued(ca.get(), server.get()) == X509_V_OK;
    if (!usable) {
        caKey.reset(EVP_EC_gen("P-256"));
        serverKey.reset(EVP_EC_gen("P-256"));
        if (!caKey || !serverKey) throw CSimDataError("key generation failed");
        ca = MakeCertificate(caKey.get(), "Quillo local service CA", nullptr, nullptr);
        server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get());
        WriteKey(caKeyFile, caKey.get());
        WriteCert(caCert, ca.get());
        WriteKey(serverKeyFile, serverKey.get());
        WriteCert(serverCert, server.get());
    }
    m_server.reset(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references to the certificate and key, so the local owners may
    // release theirs when the constructor ends.
    if (!m_server || SSL_CTX_use_certificate(m_server.get(), server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(m_server.get(), serverKey.get()) != 1) {
        throw CSimDataError("TLS context");
    }
    SSL_CTX_set_min_proto_version(m_server.get(), TLS1_2_VERSION);

    m_rsa = ReadKey(rsaFile);
    if (!m_rsa || EVP_PKEY_get_base_id(m_rsa.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(m_rsa.get()) != 1024) {
        // The wire fixes a 1024-bit key: the client takes the first 128 bytes of the key text as the modulus.
        m_rsa.reset(EVP_RSA_gen(1024));
        if (!m_rsa) throw CSimDataError("key generation failed");
        WriteKey(rsaFile, m_rsa.get());
    }
    std::string modulus = BignumBytes(m_rsa.get(), OSSL_PKEY_PARAM_RSA_N);
    const std::string exponent = BignumBytes(m_rsa.get(), OSSL_PKEY_PARAM_RSA_E);
    // A 1024-bit modulus has its top bit set and so fills exactly 128 bytes, which fixes where the
    // exponent starts. With exponent 65537 the text is 256 + 6 = 262 digits.
    if (modulus.size() != 128 || exponent.empty()) throw CSimDataError(rsaFile.string() + ": not a 1024-bit key");
    m_publicHex = HexEncode(modulus + exponent, true);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The pin covers the hex text, not the bytes behind it, so changing the letter case of that
    // text would change the pin.
    EVP_Digest(m_publicHex.data(), m_publicHex.size(), digest, &length, EVP_sha256(), nullptr);
    m_pin = HexEncode(std::string(reinterpret_cast<char*>(digest), length));
}

bool CSimKeys::Decrypt(const std::string& cipher, std::string& plain) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_rsa.get(), nullptr);
    if (ctx == nullptr) return false;
    std::size_t length = 0;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(cipher.data()),
                               cipher.size()) == 1;
    if (ok) {
        // The first call reports only an upper bound, 128 for this key size; the second sets the
        // real length, and the resize trims to it. If that second call fails, plain is left empty.
        plain.assign(length, '\0');
        ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length,
                              reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) == 1;
        plain.resize(ok ? length : 0);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace quillo::sim
