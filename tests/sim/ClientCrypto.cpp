/*
 * Computes a client's side of the sign-in with OpenSSL and zlib, passing raw bytes around in
 * strings. A password is hashed by Step1 and, together with the user id, again by Step2;
 * RsaEncrypt encrypts for the key a header gave, and AesDecrypt opens what the service encrypted.
 * AuthField and XmlAttribute cut the needed values out of header and XML text. The functions share
 * no state, and the failures they check for come back as an empty string.
 */
#include "tests/sim/ClientCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <zlib.h>

namespace quillo::sim::test {

std::string Sha1Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return ToHex(std::string(reinterpret_cast<char*>(digest), length), false);
}

// The loop variable is unsigned because a negative char would index before the table. Byte 0xAF
// gives digits[10] and digits[15], "af".
std::string ToHex(const std::string& bytes, bool upper) {
    static const char* lower = "0123456789abcdef";
    static const char* upperDigits = "0123456789ABCDEF";
    const char* digits = upper ? upperDigits : lower;
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes two digits at a time and ignores an odd last one, so "abc" gives the single byte 0xAB.
// std::stoi throws on a pair that does not start with a number.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string FromBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes, so its result is a multiple of 3.
    // "TQ==" gives 3, and the two '=' bring it down to the one real byte.
    if (!text.empty() && text.back() == '=') --length;
    if (text.size() > 1 && text[text.size() - 2] == '=') --length;
    out.resize(length);
    return out;
}

std::string Step1(const std::string& password) { return Sha1Hex("example.com:" + password); }

std::string Step2(const std::string& step1, uint32_t userId) {
    std::string bytes;
    // The user id goes in low byte first: 100001 is 0x186A1 and gives A1 86 01 00. The digest then
    // covers these 4 bytes and the 20 raw bytes of step1, not its 40 hex digits.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((userId >> (8 * i)) & 0xff);
    return Sha1Hex(bytes + FromHex(step1));
}

std::string RsaEncrypt(const std::string& keyHex, const std::string& plain) {
    const std::string key = FromHex(keyHex);
    // At least one exponent byte must follow the modulus. A key of 262 hex digits is 131 bytes:
    // 128 of modulus and 3 of exponent.
    if (key.size() <= 128) return {};
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(key.data()), 128, nullptr);
    BIGNUM* e = BN_bin2bn(reinterpret_cast<const unsigned char*>(key.data()) + 128, static_cast<int>(key.size() - 128),
                          nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_fromdata_init(make);
    EVP_PKEY_fromdata(make, &pkey, EVP_PKEY_PUBLIC_KEY, params);
    std::string out;
    if (pkey != nullptr) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
        std::size_t length = 0;
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        // With no output buffer this call only reports the size needed, 128 bytes for this
        // modulus.
        EVP_PKEY_encrypt(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
        out.resize(length);
        if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) != 1) {
            // An encryption that fails, as for a plain text over the 117 bytes that PKCS #1 v1.5
            // leaves in 128, gives an empty result.
            length = 0;
        }
        out.resize(length);
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }
    EVP_PKEY_CTX_free(make);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return out;
}

// The key must hold 32 bytes: AES-256 reads that many from the pointer, and no length is passed.
std::string AesDecrypt(const std::string& key, const std::string& cipher) {
    const std::string iv = FromHex("5175696C6C6F43726564656E7469616C");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Decryption may write up to a block more than it was given, hence the extra room.
    std::string out(cipher.size() + 32, '\0');
    int length = 0;
    int total = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                                reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())) == 1;
    total = length;
    // Checks the padding and writes the last block behind the first part. It overwrites length,
    // which is why the earlier count was saved in total.
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(total + length));
    return out;
}

// Returns the text between key=" and the next quote, for the first match: with key "nonce",
// nonce="ab" gives ab. A missing key gives an empty string.
std::string AuthField(const std::string& value, const std::string& key) {
    const std::string marker = key + "=\"";
    const std::size_t start = value.find(marker);
    if (start == std::string::npos) return {};
    const std::size_t end = value.find('"', start + marker.size());
    return value.substr(start + marker.size(), end - start - marker.size());
}

std::string XmlAttribute(const std::string& xml, const std::string& element, const std::string& name) {
    // The blank after the name keeps "c" from matching "<contacts". Only the text up to the next
    // '>' is searched, so a later element's attribute is not taken.
    const std::size_t at = xml.find("<" + element + " ");
    if (at == std::string::npos) return {};
    const std::size_t close = xml.find('>', at);
    const std::string tag = xml.substr(at, close - at);
    return AuthField(" " + tag, name);
}

std::string RawInflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits tell zlib to expect no header or checksum; 15 is the largest window.
    if (inflateInit2(&stream, -15) != Z_OK) return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
        // Input used up with output room left means that the stream was cut short. The status
        // stays Z_OK, so the result is empty and not a partial text.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

}  // namespace quillo::sim::test
