/*
 * Checks the AES, RSA, random and settings helpers, with OpenSSL called directly as the other side
 * of each cipher test. The AES tests build CBC cipher text by hand from single-block encryption,
 * then expect either the plain text or an empty string for refusal. The RSA tests share a fixture
 * that makes a new key pair for each test, gives the public half to the helper and keeps the
 * private half for the opposite operation. The settings test and the standard output test change
 * process-wide state, so they put the old state back afterwards.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <stdio.h>
#include <unistd.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <string>

#include "zqlib/sys/crypto/AesCrypto.h"
#include "zqlib/sys/crypto/CryptoSettings.h"
#include "zqlib/sys/crypto/RandomBytes.h"
#include "zqlib/sys/crypto/RsaCrypto.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace crypto {
namespace {

std::string Hex(const wchar_t* hex) { return HexToBytes(hex); }

// Raw AES encryption of one block (ECB), to build test inputs.
std::string EncryptBlock(const std::string& key, const std::string& block) {
    // A size other than 16 or 24 falls through to AES-256, which reads 32 key bytes from the raw
    // pointer, so callers must pass 16, 24 or 32 bytes.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb()
                                                                                        : EVP_aes_256_ecb();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(32, '\0');
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // No final call follows: the input is one whole block, so the update already writes its 16
    // bytes.
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                                reinterpret_cast<const unsigned char*>(block.data()), 16), 1);
    out.resize(16);
    return out;
}

// Appends the CBC block that carries a full PKCS #7 padding block after the given cipher text.
std::string WithPaddingBlock(const std::string& key, const std::string& cipher, const std::string& iv) {
    // CBC mixes each plain block with the cipher block before it, or with the IV when there is
    // none. So the last 16 cipher bytes are enough to continue the chain.
    std::string last = cipher.empty() ? iv : cipher.substr(cipher.size() - 16);
    // A full padding block is sixteen bytes of 0x10 (16), so XOR with 0x10 gives the input that
    // CBC would hand to the block cipher.
    for (char& c : last) c = static_cast<char>(c ^ 0x10);
    return cipher + EncryptBlock(key, last);
}

TEST(AesCrypto, NistCbcVectorsDecrypt) {
    const std::string iv = Hex(L"000102030405060708090a0b0c0d0e0f");
    // These 64 bytes end in 0x10, which is a possible padding length of 16. The byte before it is
    // 0x37, so the bare vectors are refused by comparing the padding bytes, not by the length byte
    // alone.
    const std::string plain = Hex(
        L"6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        L"30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const struct {
        const wchar_t* key;
        const wchar_t* cipher;
    } cases[] = {  // NIST SP 800-38A F.2.1, F.2.3, F.2.5
        {L"2b7e151628aed2a6abf7158809cf4f3c",
         L"7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         L"73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {L"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         L"4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         L"571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {L"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         L"f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         L"39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const auto& c : cases) {
        const std::string key = Hex(c.key);
        CAesCrypto aes;
        aes.SetKey(key, iv);
        // The input is 64 + 16 = 80 bytes; decryption has to strip the added block and return the
        // 64 bytes of plain text.
        EXPECT_EQ(aes.Decrypt(WithPaddingBlock(key, Hex(c.cipher), iv)), plain) << c.key;
        // The vectors themselves end in no valid padding and are refused.
        EXPECT_EQ(aes.Decrypt(Hex(c.cipher)), "") << c.key;
    }
}

// Decrypt reports refusal as an empty string, which is also the correct result for an empty plain
// text, so a caller cannot tell the two apart from the result.
TEST(AesCrypto, RefusesBadKeysLengthsAndPadding) {
    const std::string key = Hex(L"2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv(16, '\x01');
    const std::string good = WithPaddingBlock(key, "", iv);  // an empty plain text: one padding block
    CAesCrypto aes;
    aes.SetKey(key, iv);
    EXPECT_EQ(aes.Decrypt(good), "");
    EXPECT_EQ(aes.Decrypt(good).size(), 0u);

    // Plain text "abc" + 13 bytes of 0x0D, then tampered variants of its padding.
    auto encryptOne = [&](std::string block) {
        // This is the CBC step for a first block: 'a' (0x61) with IV byte 0x01 becomes 0x60. The
        // block is a by-value copy, so the caller's string stays as it was.
        for (size_t i = 0; i < 16; ++i) block[i] = static_cast<char>(block[i] ^ iv[i]);
        return EncryptBlock(key, block);
    };
    // Three text bytes leave 13 to fill, and PKCS #7 writes that count, 0x0D, into each of them.
    EXPECT_EQ(aes.Decrypt(encryptOne("abc" + std::string(13, '\x0D'))), "abc");
    const std::string bad[] = {
        encryptOne("abc" + std::string(12, '\x0D') + "\x00"),          // padding 0
        encryptOne("abc" + std::string(12, '\x0D') + "\x11"),          // longer than a block
        encryptOne("abc" + std::string(11, '\x0D') + "\x0C\x0D"),      // one padding byte differs
        good.substr(0, 15),                                             // not a multiple of 16
        good + "x",
        "",
    };
    for (const std::string& b : bad) EXPECT_EQ(aes.Decrypt(b), "");

    CAesCrypto shortKey;
    shortKey.SetKey(key.substr(0, 15), iv);
    EXPECT_EQ(shortKey.Decrypt(good), "");
    CAesCrypto shortIv;
    shortIv.SetKey(key, iv.substr(0, 8));
    EXPECT_EQ(shortIv.Decrypt(good), "");
}

TEST(CryptoSettings, CredentialIvDefaultsAndCanBeReplaced) {
    // A copy by value, so the later SetCryptoSettings call cannot alter what is restored at the
    // end.
    const TCryptoSettings original = GetCryptoSettings();
    // CBC needs an IV of one AES block, so the setting must hold 32 hex digits.
    EXPECT_EQ(HexToBytes(original.credentialIvHex).size(), 16u);
    TCryptoSettings changed;
    changed.credentialIvHex = L"00000000000000000000000000000000";
    SetCryptoSettings(changed);
    EXPECT_EQ(GetCryptoSettings().credentialIvHex, changed.credentialIvHex);
    // Later tests in the same process would otherwise see the zero IV. The checks above are
    // EXPECTs, so a failed one still reaches this line.
    SetCryptoSettings(original);
}

TEST(RandomBytes, CountsAndVaries) {
    EXPECT_EQ(RandomBytes(0), "");
    EXPECT_EQ(RandomBytes(16).size(), 16u);
    // Two honest 32-byte draws agree with a chance of 1 in 2^256, so this does not fail by
    // accident.
    EXPECT_NE(RandomBytes(32), RandomBytes(32));
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// A fresh 1024-bit key pair from OpenSSL, and its modulus and exponent as big-endian bytes.
class Rsa : public ::testing::Test {
protected:
    void SetUp() override {
        // The bit count travels through a variadic argument that OpenSSL reads as size_t; a plain
        // int here would be undefined behaviour.
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
        // Param reads from the key, so a failed generation must stop here; a fatal failure in
        // SetUp also skips the test body.
        ASSERT_TRUE(key);
        modulus = Param(OSSL_PKEY_PARAM_RSA_N);
        exponent = Param(OSSL_PKEY_PARAM_RSA_E);
        rsa.SetRemoteKey(modulus, exponent, 1);
    }
    // OpenSSL allocates the number because bn starts as null, and it is freed here. BN_num_bytes
    // counts no leading zeros: the modulus gives 128 bytes, and an exponent of 65537 gives the
    // three bytes 01 00 01.
    std::string Param(const char* name) {
        BIGNUM* bn = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &bn), 1);
        std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(bn);
        return out;
    }
    std::string PrivateDecrypt(const std::string& in) {
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
        std::string out(256, '\0');
        // Goes in as the buffer's capacity and comes back as the length written, which the resize
        // below relies on.
        size_t n = out.size();
        if (EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), 1) <= 0 ||
            EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                             reinterpret_cast<const unsigned char*>(in.data()), in.size()) != 1) {
            // A visible marker instead of an empty string, because an empty plain text is one of
            // the tested inputs.
            return "<failed>";
        }
        out.resize(n);
        return out;
    }
    // No digest is set on the context, so OpenSSL pads and signs the given bytes as they are. That
    // is why the public-key side can get the data itself back.
    std::string PrivateSign(const std::string& in) {
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
        std::string out(256, '\0');
        size_t n = out.size();
        EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
        EXPECT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), 1), 0);
        EXPECT_EQ(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                                reinterpret_cast<const unsigned char*>(in.data()), in.size()), 1);
        out.resize(n);
        return out;
    }

    // The deleter is fixed here, so SetUp can fill the pointer with a plain reset.
    PkeyPtr key{nullptr, EVP_PKEY_free};
    std::string modulus, exponent;
    CRsaCrypto rsa;
};

TEST_F(Rsa, EncryptsForThePrivateKeyHolder) {
    // PKCS #1 v1.5 padding takes at least 11 bytes of the 128-byte block, so 117 is the longest
    // text that fits, and 118 is refused below.
    for (size_t size : {0u, 20u, 117u}) {
        const std::string plain(size, 'p');
        const std::string cipher = rsa.Encrypt(plain);
        ASSERT_EQ(cipher.size(), 128u) << size;
        EXPECT_EQ(PrivateDecrypt(cipher), plain) << size;
    }
    EXPECT_NE(rsa.Encrypt("same"), rsa.Encrypt("same"));  // fresh random padding each time
    EXPECT_EQ(rsa.Encrypt(std::string(118, 'p')), "");
}

TEST_F(Rsa, DecryptRecoversPrivateKeyData) {
    const std::string data = "signed digest";
    EXPECT_EQ(rsa.Decrypt(PrivateSign(data)), data);
    // The length is right and the value is below the modulus, whose top bit is set, so the refusal
    // comes from the padding of the recovered block.
    EXPECT_EQ(rsa.Decrypt(std::string(128, '\x01')), "");
}

// The helper runs inside hosts whose standard output is their own channel: neither its work nor its failures
// write there.
TEST_F(Rsa, WritesNothingToStandardOutput) {
    // Pushes out text buffered earlier, which would otherwise land in the capture file and look
    // like output of the helper.
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const int saved = ::dup(1);
    ASSERT_EQ(::dup2(::fileno(capture), 1), 1);
    // From here to the restore the checks must be EXPECTs: an ASSERT would return with descriptor
    // 1 still pointing at the capture file.
    EXPECT_EQ(rsa.Encrypt("secret digest").size(), 128u);
    EXPECT_EQ(rsa.Encrypt(std::string(118, 'p')), "");
    EXPECT_EQ(rsa.Decrypt(std::string(128, '\x01')), "");
    CRsaCrypto none;
    EXPECT_EQ(none.Encrypt("x"), "");
    // Text still held by stdio must reach the capture before descriptor 1 is switched back, or it
    // would go to the real output unnoticed.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // Descriptor 1 was a duplicate of the capture's descriptor and shared its file offset, so
    // output written through it would have moved this position above 0.
    EXPECT_EQ(std::ftell(capture), 0L);
    std::fclose(capture);
}

// A missing modulus or exponent shows when the key is used, as an empty string or a null key, not
// as an exception.
TEST_F(Rsa, MissingKeyPartsGiveNothing) {
    CRsaCrypto none;
    none.SetRemoteKey("", exponent, 1);
    EXPECT_EQ(none.Encrypt("x"), "");
    EXPECT_EQ(none.GenerateRemoteKey(), nullptr);
    none.SetRemoteKey(modulus, "", 1);
    EXPECT_EQ(none.Decrypt("x"), "");
}

}  // namespace
}  // namespace crypto
}  // namespace zqsys
