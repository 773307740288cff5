#include "zqlib/sys/util/Hash.h"

#include <openssl/evp.h>

#include <new>

namespace zqsys {
namespace {

std::string Digest(const EVP_MD* md, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A one-shot digest only fails when OpenSSL cannot allocate its context.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string Md5(const std::string& bytes) { return Digest(EVP_md5(), bytes); }

std::string Sha1(const std::string& bytes) { return Digest(EVP_sha1(), bytes); }

}  // namespace zqsys
