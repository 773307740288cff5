/*
 * Implements the module's digest, cipher and lunar-date functions on top of the imps C library.
 * They check lengths or formats the library cannot report clearly, pass buffers sized for its
 * output and wrap the result in Text or Bytes. Bad input is mostly reported as
 * std::invalid_argument, while GetLunarDate returns a result code instead.
 */
#include "pylink/binding/PylinkDigest.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_lunar.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pylink {

namespace {

constexpr size_t kMinKey = 16;

// Both cipher functions call this first. The upper limit is there because the library takes the
// key length as an int.
void CheckKey(const BytesArg& key) {
    if (key.bytes.size() < kMinKey) {
        throw std::invalid_argument("the key must hold at least 16 bytes");
    }
    if (key.bytes.size() > INT_MAX) {
        throw std::invalid_argument("the key is too long");
    }
}

std::string Sha1(const std::string& bytes) {
    // The deleter frees the context on every way out, exceptions included.
    std::unique_ptr<imps_sha1, void (*)(imps_sha1*)> ctx(imps_sha1_new(), imps_sha1_delete);
    if (!ctx) {
        throw std::bad_alloc();
    }
    imps_sha1_hash(ctx.get(), bytes.data(), static_cast<int>(bytes.size()), 1);
    // The length is given explicitly because a SHA-1 digest is 20 raw bytes and may contain zeros.
    // The copy is made before the context holding the digest is freed.
    return std::string(reinterpret_cast<const char*>(imps_sha1_digest(ctx.get())), 20);
}

std::string LowerHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are read as unsigned so that both indexes stay within 0 to 15: 0xA3 gives "a" and
    // then "3".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

Text CalcMD5Pass(const TextArg& salt, const TextArg& password) {
    char out[49] = {};
    imps_calc_md5pass(salt.c_str(), password.c_str(), out);
    return Text(out);
}

Bytes Encrypt(const BytesArg& key, const TextArg& text) {
    CheckKey(key);
    // Leaves headroom below INT_MAX, so the padded length still fits the int that the library
    // returns.
    if (text.bytes.size() > static_cast<size_t>(INT_MAX) - 16) {
        throw std::invalid_argument("the text is too long");
    }
    // Padding adds 1 to 8 bytes, so a text that already fills its blocks gains a whole one: 5
    // bytes need 8, and 8 bytes need 16.
    std::vector<uint8_t> out(text.bytes.size() / 8 * 8 + 8);
    const int n = imps_des3_encrypt(key.bytes.data(), static_cast<int>(key.bytes.size()), text.c_str(), out.data());
    if (n < 0) {
        throw std::invalid_argument("the text could not be enciphered");
    }
    return Bytes(std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n)));
}

Text Decrypt(const BytesArg& key, const BytesArg& cipher) {
    CheckKey(key);
    const std::string& data = cipher.bytes;
    // Cipher text consists of whole 8-byte blocks, and padding makes even an empty text fill one,
    // so an empty cipher cannot be valid.
    if (data.empty() || data.size() % 8 != 0 || data.size() > INT_MAX) {
        throw std::invalid_argument("the cipher must be a positive multiple of 8 bytes");
    }
    std::vector<char> out(data.size() + 1);
    const int n = imps_des3_decrypt(key.bytes.data(), static_cast<int>(key.bytes.size()),
                                    reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()),
                                    out.data());
    if (n < 0) {
        throw std::invalid_argument("the cipher is badly padded");
    }
    // Uses the returned count, since the plain text is shorter than the buffer once the padding is
    // gone.
    return Text(std::string(out.data(), static_cast<size_t>(n)));
}

Text MD5(const BytesArg& data) {
    if (data.bytes.size() > INT_MAX) {
        throw std::invalid_argument("the text is too long");
    }
    // Room for 32 hex digits and the terminator.
    char out[33] = {};
    imps_md5_hex(data.bytes.data(), static_cast<int>(data.bytes.size()), out);
    return Text(out);
}

// Hashes "domain:password", then, if a user id is given, hashes the id's four bytes followed by
// that raw digest, not its hex form. Either way the result is 40 lowercase hex digits.
Text EncryptPasswordV4(const TextArg& password, const TextArg& user_id, const TextArg& domain) {
    std::string digest = Sha1(domain.bytes + ":" + password.bytes);
    if (!user_id.empty()) {
        int32_t n = 0;
        const char* begin = user_id.bytes.data();
        const char* end = begin + user_id.bytes.size();
        const auto [ptr, ec] = std::from_chars(begin, end, n);
        // from_chars stops at the first character it cannot use, so comparing ptr with end is what
        // refuses "12a"; a number outside 32 bits sets ec.
        if (ec != std::errc() || ptr != end) {
            throw std::invalid_argument("the user id must be a signed 32-bit decimal number");
        }
        // Going through unsigned makes the shifts well defined for negative ids. The lowest byte
        // comes first whatever the machine's byte order: 258 becomes 02 01 00 00.
        const auto u = static_cast<uint32_t>(n);
        std::string prefix = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                              static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
        digest = Sha1(prefix + digest);
    }
    return Text(LowerHex(digest));
}

LunarDate GetLunarDate(const TextArg& date) {
    char out[16] = {};
    LunarDate result;
    result.result = imps_get_lunar_date(date.c_str(), out, sizeof out);
    // A zero result leaves the date empty, so whatever the library wrote to the buffer is not
    // passed on.
    result.date = result.result != 0 ? Text(out) : Text();
    return result;
}

}  // namespace pylink
