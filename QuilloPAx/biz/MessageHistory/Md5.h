// MD5 (RFC 1321) for the older history's key: MD5Init, any number of MD5Update, one MD5Final. The digest is
// OpenSSL's; the context frees its state when it goes. Not for security: the older client's key needs it.
#pragma once

#include <cstdint>
#include <string>

struct evp_md_ctx_st;

struct MD5_CTX {
    MD5_CTX() = default;
    ~MD5_CTX();
    MD5_CTX(const MD5_CTX&) = delete;
    MD5_CTX& operator=(const MD5_CTX&) = delete;

    evp_md_ctx_st* evp = nullptr;
};

void MD5Init(MD5_CTX* context);
// Adds length bytes; a length of 0 or below adds nothing.
void MD5Update(MD5_CTX* context, const unsigned char* input, int length);
// Writes the 16 digest bytes; the context then needs MD5Init again.
void MD5Final(unsigned char digest[16], MD5_CTX* context);

// The digest of text as 32 upper-case hexadecimal digits.
std::string Md5UpperHex(const std::string& text);
