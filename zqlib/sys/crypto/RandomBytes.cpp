/*
 * Fills a string from RAND_bytes, whose length is an int, so a count above INT_MAX gives an empty
 * result.
 */
#include "zqlib/sys/crypto/RandomBytes.h"

#include <openssl/rand.h>

#include <climits>

namespace zqsys {

std::string RandomBytes(unsigned count) {
    std::string out(count, '\0');
    if (count == 0) return out;
    if (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return {};
    }
    return out;
}

}  // namespace zqsys
