/*
 * Puts OpenSSL's digest context behind an init, update and final sequence, which Md5UpperHex runs
 * in full for one string.
 */
#include "Md5.h"

#include <openssl/evp.h>

#include <algorithm>

MD5_CTX::~MD5_CTX() { EVP_MD_CTX_free(evp); }

void MD5Init(MD5_CTX* context) {
    // The context is allocated once and reused when the same MD5_CTX is initialised again.
    if (context->evp == nullptr) context->evp = EVP_MD_CTX_new();
    if (context->evp) EVP_DigestInit_ex(context->evp, EVP_md5(), nullptr);
}

void MD5Update(MD5_CTX* context, const unsigned char* input, int length) {
    if (length <= 0 || input == nullptr || context->evp == nullptr) return;
    EVP_DigestUpdate(context->evp, input, static_cast<size_t>(length));
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    unsigned int size = 16;
    // There is no error return: a missing context or a failed final step gives sixteen zero bytes.
    if (context->evp == nullptr || EVP_DigestFinal_ex(context->evp, digest, &size) != 1) std::fill(digest, digest + 16, 0);
}

std::string Md5UpperHex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        // The high half comes first, so the byte 0x3A becomes "3A".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}
