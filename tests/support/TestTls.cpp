/*
 * Builds a small certificate chain in memory with OpenSSL and turns it into two TLS server
 * contexts. The constructor makes a self-signed root, then signs two leaf certificates with it
 * that share one key pair and differ in their names. The root goes out as PEM into a fresh
 * temporary folder, and the destructor removes that folder with the contexts. A failed check
 * throws std::runtime_error, which reaches whoever first called Get.
 */
#include "tests/support/TestTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quillo::test {
namespace {

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("test tls: key");
    }
    return key;
}

// The issuer matters for extensions derived from another certificate, such as the authority key
// identifier; a self-signed certificate passes itself.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        throw std::runtime_error("test tls: extension");
    }
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored its own copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, and altNames is then not read. The caller owns the result.
X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                     const char* altNames) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting one hour in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (issuer == nullptr) {
        AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Hashes the public key, so X509_set_pubkey must come first; the leaves' "keyid" is later
        // taken from this extension.
        AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert, signer, NID_subject_alt_name, altNames);
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
        throw std::runtime_error("test tls: sign");
    }
    return cert;
}

SSL_CTX* NewServerContext(X509* cert, EVP_PKEY* key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
        throw std::runtime_error("test tls: context");
    }
    return ctx;
}

}  // namespace

TestTls& TestTls::Get() {
    static TestTls instance;
    return instance;
}

TestTls::TestTls() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/quillo-test-ca-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("test tls: temp folder");
    }
    m_dir = pattern;
    m_caFile = m_dir + "/ca.pem";

    EVP_PKEY* caKey = NewKey();
    X509* ca = NewCertificate(caKey, "Quillo Test CA", 1, nullptr, nullptr, nullptr);
    EVP_PKEY* serverKey = NewKey();
    X509* server = NewCertificate(serverKey, "127.0.0.1", 2, ca, caKey, "IP:127.0.0.1,DNS:localhost");
    X509* wrong = NewCertificate(serverKey, "wrong-host.test", 3, ca, caKey, "DNS:wrong-host.test");

    FILE* f = std::fopen(m_caFile.c_str(), "w");
    if (f == nullptr || PEM_write_X509(f, ca) != 1) {
        throw std::runtime_error("test tls: write CA");
    }
    std::fclose(f);

    m_server = NewServerContext(server, serverKey);
    m_wrongHost = NewServerContext(wrong, serverKey);
    // The contexts hold their own references to certificates and key, so these can go.
    X509_free(ca);
    X509_free(server);
    X509_free(wrong);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(serverKey);
}

TestTls::~TestTls() {
    SSL_CTX_free(m_server);
    SSL_CTX_free(m_wrongHost);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

}  // namespace quillo::test
