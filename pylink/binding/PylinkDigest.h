// The module's digest, cipher and date functions. Malformed input raises std::invalid_argument (Python:
// ValueError); nothing reads or writes outside its buffers.
#pragma once

#include "pylink/binding/PylinkText.h"

namespace pylink {

// 48 upper-case hexadecimal digits: the salt's four bytes, then SHA-1 of them and SHA-1 of the password.
Text CalcMD5Pass(const TextArg& salt, const TextArg& password);
// Triple DES of the text under a key of at least 16 bytes: the raw cipher bytes.
Bytes Encrypt(const BytesArg& key, const TextArg& text);
// Inverts Encrypt; a cipher that is not a positive multiple of 8 bytes or is badly padded raises.
Text Decrypt(const BytesArg& key, const BytesArg& cipher);
// 32 upper-case hexadecimal digits; zero bytes count.
Text MD5(const BytesArg& data);
// 40 lower-case hexadecimal digits of SHA-1(domain ":" password), prefixed by the user id's four bytes (least
// significant first) and hashed again when the user id is not empty; the user id is a signed 32-bit decimal.
Text EncryptPasswordV4(const TextArg& password, const TextArg& user_id, const TextArg& domain);

struct LunarDate {
    int result = 0;
    Text date;
    int extra = 0;
};
// The lunar date of an eight-digit Gregorian date, or (0, "", 0).
LunarDate GetLunarDate(const TextArg& date);

}  // namespace pylink
