/*
 * Wraps OpenSSL's EVP interface for triple-DES in CBC mode, MD5 and SHA-1, and converts between
 * bytes and hex text. The cipher functions build a 24-byte key, do the padding themselves and
 * share one raw block transform. The digests are used in steps: create or init, feed bytes,
 * finish. An MD5 context is used up by finishing, while a SHA-1 context keeps its digest and can
 * be reset for another run.
 */
#include "pylink/imps/imps_crypto.h"

#include "pylink/imps/imps_settings.h"
#include "pylink/imps/imps_util.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Lets a unique_ptr own the cipher context, so each early return in Des3 releases it.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Bytes 0-7, 8-15 and 16-23 (or 0-7 again) of the caller's key; parity bits are ignored by the cipher.
bool MakeKey(const void* key, int key_length, uint8_t out[24]) {
    if (key == nullptr || key_length < 16) {
        return false;
    }
    const uint8_t* k = static_cast<const uint8_t*>(key);
    std::memcpy(out, k, 16);
    // A 16-byte key A B becomes A B A, and a 24-byte key A B C is used as it is. A length of 20
    // counts as 16, and bytes past 24 are ignored.
    std::memcpy(out + 16, key_length >= 24 ? k + 16 : k, 8);
    return true;
}

// Runs the raw CBC transform (no padding) over whole blocks.
bool Des3(bool encrypt, const uint8_t key[24], const uint8_t* in, int n, uint8_t* out) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return false;
    }
    int len1 = 0;
    int len2 = 0;
    // The IV comes from the settings in both directions, so decryption needs the same des3_iv that
    // was set at encryption. n must be a multiple of 8, because padding is switched off and the
    // final step rejects a partial block.
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key, imps_settings_get()->des3_iv, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || EVP_CipherUpdate(ctx.get(), out, &len1, in, n) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + len1, &len2) != 1) {
        return false;
    }
    return len1 + len2 == n;
}

EVP_MD_CTX* Md(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

extern "C" {

int imps_des3_encrypt(const void* key, int key_length, const char* text, uint8_t* out) {
    uint8_t k[24];
    if (!MakeKey(key, key_length, k) || out == nullptr) {
        return -1;
    }
    const size_t n = text == nullptr ? 0 : std::strlen(text);
    // Padding is always added, each byte holding the pad length: 5 characters give total 8 and pad
    // 3, 8 characters give total 16 and pad 8, and an empty or null text gives one block of
    // eights. out must have room for total bytes.
    const size_t total = n / 8 * 8 + 8;
    const uint8_t pad = static_cast<uint8_t>(8 - n % 8);
    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[total]);
    if (!plain) {
        return -1;
    }
    if (n > 0) {
        std::memcpy(plain.get(), text, n);
    }
    std::memset(plain.get() + n, pad, pad);
    if (!Des3(true, k, plain.get(), static_cast<int>(total), out)) {
        return -1;
    }
    return static_cast<int>(total);
}

int imps_des3_decrypt(const void* key, int key_length, const uint8_t* data, int data_length, char* out) {
    if (out == nullptr) {
        return -1;
    }
    // Set before the other checks, so that a refused call leaves an empty string.
    out[0] = '\0';
    uint8_t k[24];
    if (!MakeKey(key, key_length, k) || data == nullptr || data_length <= 0 || data_length % 8 != 0) {
        return -1;
    }
    // Decrypts straight into out, which therefore needs data_length bytes, not just the length of
    // the text. The terminator later overwrites the first padding byte, so it needs no extra room.
    uint8_t* plain = reinterpret_cast<uint8_t*>(out);
    if (!Des3(false, k, data, data_length, plain)) {
        out[0] = '\0';
        return -1;
    }
    const uint8_t pad = plain[data_length - 1];
    // The last byte tells the pad length, and that many bytes must all hold it: after a final 3,
    // the last three must be 3. Checking the range first keeps the loop inside the last block.
    bool good = pad >= 1 && pad <= 8;
    for (int i = 1; good && i <= pad; ++i) {
        good = plain[data_length - i] == pad;
    }
    if (!good) {
        // Wrong padding usually means a wrong key or damaged data, so the whole output is cleared
        // rather than left for the caller.
        std::memset(out, 0, static_cast<size_t>(data_length));
        return -1;
    }
    const int length = data_length - pad;
    out[length] = '\0';
    return length;
}

void imps_md5_init(imps_md5_ctx* ctx) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // On failure evp ends up null; updates then do nothing and the final step yields sixteen zero
    // bytes.
    if (md != nullptr && EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(md);
        md = nullptr;
    }
    ctx->evp = md;
}

void imps_md5_update(imps_md5_ctx* ctx, const void* bytes, int count) {
    if (ctx->evp != nullptr && bytes != nullptr && count > 0) {
        EVP_DigestUpdate(Md(ctx->evp), bytes, static_cast<size_t>(count));
    }
}

// Releases the EVP context, so each init needs one final call. A second final call yields zeros,
// and updates after the first are ignored until the next init.
void imps_md5_final(imps_md5_ctx* ctx, uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    if (ctx->evp != nullptr) {
        unsigned n = 0;
        EVP_DigestFinal_ex(Md(ctx->evp), digest, &n);
        EVP_MD_CTX_free(Md(ctx->evp));
        ctx->evp = nullptr;
    }
}

imps_md5_ctx* imps_md5_new(void) {
    auto* ctx = static_cast<imps_md5_ctx*>(imps_malloc(sizeof(imps_md5_ctx)));
    if (ctx == nullptr) {
        return nullptr;
    }
    imps_md5_init(ctx);
    if (ctx->evp == nullptr) {
        imps_free(ctx);
        return nullptr;
    }
    return ctx;
}

void imps_md5_append(imps_md5_ctx* ctx, const void* bytes, int count) {
    if (ctx != nullptr) {
        imps_md5_update(ctx, bytes, count);
    }
}

// Frees ctx itself as well, so it pairs with imps_md5_new and the pointer must not be used
// afterwards.
void imps_md5_finish(imps_md5_ctx* ctx, uint8_t digest[16]) {
    if (ctx == nullptr) {
        std::memset(digest, 0, 16);
        return;
    }
    imps_md5_final(ctx, digest);
    imps_free(ctx);
}

void imps_md5_hex(const void* bytes, int count, char out[33]) {
    imps_md5_ctx ctx;
    imps_md5_init(&ctx);
    imps_md5_update(&ctx, bytes, count);
    uint8_t digest[16];
    imps_md5_final(&ctx, digest);
    // 16 bytes give 32 digits and a terminator, hence out[33].
    imps_hex_bytes(out, digest, 16);
}

imps_sha1* imps_sha1_new(void) {
    auto* ctx = static_cast<imps_sha1*>(imps_malloc(sizeof(imps_sha1)));
    if (ctx != nullptr) {
        imps_sha1_reset(ctx);
        if (ctx->evp == nullptr) {
            imps_free(ctx);
            return nullptr;
        }
    }
    return ctx;
}

// Reuses an existing EVP context and clears the old digest and the finished mark, so one object
// can hash several messages in turn.
void imps_sha1_reset(imps_sha1* ctx) {
    if (ctx->evp == nullptr) {
        ctx->evp = EVP_MD_CTX_new();
    }
    std::memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->finished = 0;
    if (ctx->evp != nullptr && EVP_DigestInit_ex(Md(ctx->evp), EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(Md(ctx->evp));
        ctx->evp = nullptr;
    }
}

void imps_sha1_hash(imps_sha1* ctx, const void* bytes, int count, int finish) {
    // Once finished, further calls are ignored until a reset, which keeps the stored digest
    // stable.
    if (ctx->evp == nullptr || ctx->finished) {
        return;
    }
    if (bytes != nullptr && count > 0) {
        EVP_DigestUpdate(Md(ctx->evp), bytes, static_cast<size_t>(count));
    }
    if (finish) {
        unsigned n = 0;
        EVP_DigestFinal_ex(Md(ctx->evp), ctx->digest, &n);
        ctx->finished = 1;
    }
}

// Points into ctx, so it is valid until the delete; it reads as zeros until a hash call with
// finish set.
const uint8_t* imps_sha1_digest(imps_sha1* ctx) { return ctx->digest; }

void imps_sha1_print(imps_sha1* ctx, char out[41]) { imps_hex_bytes(out, ctx->digest, 20); }

void imps_sha1_delete(imps_sha1* ctx) {
    if (ctx != nullptr) {
        // EVP_MD_CTX_free accepts null, so a context whose reset failed can be deleted too.
        EVP_MD_CTX_free(Md(ctx->evp));
        imps_free(ctx);
    }
}

void imps_hex_byte(char out[3], uint8_t byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = kHex[byte >> 4];
    out[1] = kHex[byte & 15];
    out[2] = '\0';
}

void imps_hex_bytes(char* out, const uint8_t* bytes, int count) {
    // Covers a count of 0. Otherwise each imps_hex_byte call writes a terminator that the next one
    // overwrites, so out needs 2 * count + 1 bytes.
    out[0] = '\0';
    for (int i = 0; i < count; ++i) {
        imps_hex_byte(out + 2 * i, bytes[i]);
    }
}

uint32_t imps_hex_to_u32(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        uint32_t digit = 0;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<uint32_t>(*p - '0');
        } else if (*p >= 'A' && *p <= 'F') {
            digit = static_cast<uint32_t>(*p - 'A' + 10);
        } else if (*p >= 'a' && *p <= 'f') {
            digit = static_cast<uint32_t>(*p - 'a' + 10);
        }
        // "1A" gives 1 * 16 + 10 = 26. A character that is no hex digit counts as 0 but still
        // shifts, and past eight digits the earliest ones drop out of the 32 bits. Null or empty
        // text gives 0.
        value = value * 16 + digit;
    }
    return value;
}

}  // extern "C"
