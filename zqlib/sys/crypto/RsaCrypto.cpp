/*
 * Encrypts with an RSA public key and recovers data that was processed with the matching private
 * key. SetRemoteKey only stores the key parts; each Encrypt or Decrypt goes through Run, which
 * builds a new OpenSSL key from them and frees it afterwards. Failures give an empty string.
 */
#include "zqlib/sys/crypto/RsaCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

#include "zqlib/sys/log/Log.h"

namespace zqsys {
namespace crypto {
namespace {

// With the free function as a template argument, the owning pointers need no stored deleter and
// can start out empty, as params does below.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// The bytes are read most significant first, so 01 00 01 becomes 65537. The caller owns the
// result.
BIGNUM* ToBignum(const std::string& bytes) {
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr);
}

}  // namespace

void CRsaCrypto::SetRemoteKey(const std::string& modulus, const std::string& exponent, int padding) {
    m_modulus = modulus;
    m_exponent = exponent;
    m_padding = padding;
}

// The caller owns the returned key. With either key part missing it returns null, which makes Run
// give up.
EVP_PKEY* CRsaCrypto::GenerateRemoteKey() {
    if (m_modulus.empty() || m_exponent.empty()) {
        m_padding = kDefaultPadding;
        m_useLocalKey = true;
        zqsys::LogBizDebug(L"GenerateRemoteKey return local key");
        return nullptr;
    }
    m_useLocalKey = false;
    BnPtr n(ToBignum(m_modulus));
    BnPtr e(ToBignum(m_exponent));
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    ParamPtr params;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    // The order matters: the builder only refers to n and e until OSSL_PARAM_BLD_to_param copies
    // them, so both must still exist then.
    if (!n || !e || !bld || !ctx || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
        !(params = ParamPtr(OSSL_PARAM_BLD_to_param(bld.get()))) || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        zqsys::LogBizDebug(L"GenerateRemoteKey failed");
        return nullptr;
    }
    return key;
}

std::string CRsaCrypto::Encrypt(const std::string& plain) { return Run(plain, true); }

std::string CRsaCrypto::Decrypt(const std::string& data) { return Run(data, false); }

std::string CRsaCrypto::Run(const std::string& input, bool encrypt) {
    PkeyPtr key(GenerateRemoteKey());
    if (!key) return {};
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx) return {};
    const int size = EVP_PKEY_get_size(key.get());
    if (size <= 0) return {};
    // The output is at most as long as the modulus, for example 256 bytes for a 2048-bit key.
    std::string out(static_cast<size_t>(size), '\0');
    size_t outLength = out.size();
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());

    // A library never writes to its host's standard output: progress and failures go to the log, without keys.
    zqsys::LogBizDebug(encrypt ? L"Begin encrypt..." : L"Begin decrypt...");
    bool ok;
    if (encrypt) {
        ok = EVP_PKEY_encrypt_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), m_padding) > 0 &&
             EVP_PKEY_encrypt(ctx.get(), buffer, &outLength, in, input.size()) == 1;
    } else {
        // Only the public key is present, so this undoes a private-key operation; EVP_PKEY_decrypt
        // would need the private key.
        ok = EVP_PKEY_verify_recover_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), m_padding) > 0 &&
             EVP_PKEY_verify_recover(ctx.get(), buffer, &outLength, in, input.size()) == 1;
    }
    if (!ok) {
        zqsys::LogBizDebug(encrypt ? L"Encrypt failed!" : L"Decrypt failed!");
        return {};
    }
    // Recovered data is usually shorter than the modulus once its padding is removed.
    out.resize(outLength);
    return out;
}

}  // namespace crypto
}  // namespace zqsys
