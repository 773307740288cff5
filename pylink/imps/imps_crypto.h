// Triple DES text cipher (CBC from a fixed vector, PKCS #5 padding), MD5, SHA-1 and hexadecimal helpers.
#pragma once

#include <cstdint>

extern "C" {

// Enciphers the NUL-terminated text (null counts as empty); writes (n / 8) * 8 + 8 bytes and returns their
// count. Keys hold at least 16 bytes (bytes 16-23 form the third key when present, else the first is reused);
// a shorter key gives -1.
int imps_des3_encrypt(const void* key, int key_length, const char* text, uint8_t* out);
// Deciphers into out (data length + 1 bytes) and ends the text with a NUL; returns the text length, or -1 when
// the data is malformed (length not a positive multiple of 8, padding not 1-8 equal bytes) or the key too short;
// out is then the empty text.
int imps_des3_decrypt(const void* key, int key_length, const uint8_t* data, int data_length, char* out);

struct imps_md5_ctx {
    void* evp;  // OpenSSL digest context, released by imps_md5_final
};
void imps_md5_init(imps_md5_ctx* ctx);
void imps_md5_update(imps_md5_ctx* ctx, const void* bytes, int count);
void imps_md5_final(imps_md5_ctx* ctx, uint8_t digest[16]);
imps_md5_ctx* imps_md5_new(void);
void imps_md5_append(imps_md5_ctx* ctx, const void* bytes, int count);
void imps_md5_finish(imps_md5_ctx* ctx, uint8_t digest[16]);
// MD5 of bytes as 32 upper-case hexadecimal characters and a NUL.
void imps_md5_hex(const void* bytes, int count, char out[33]);

struct imps_sha1 {
    void* evp;
    uint8_t digest[20];
    int32_t finished;
};
imps_sha1* imps_sha1_new(void);
void imps_sha1_reset(imps_sha1* ctx);
void imps_sha1_hash(imps_sha1* ctx, const void* bytes, int count, int finish);
const uint8_t* imps_sha1_digest(imps_sha1* ctx);
void imps_sha1_print(imps_sha1* ctx, char out[41]);
void imps_sha1_delete(imps_sha1* ctx);

// Two upper-case digits and a NUL.
void imps_hex_byte(char out[3], uint8_t byte);
// Bytes as upper-case hexadecimal; out holds 2 * count + 1 bytes.
void imps_hex_bytes(char* out, const uint8_t* bytes, int count);
uint32_t imps_hex_to_u32(const char* text);

}  // extern "C"
