// Random bytes for secrets (login digests, session keys) from OpenSSL's generator.
#pragma once

#include <string>

namespace zqsys {

// count unpredictable bytes; empty only when the generator fails.
std::string RandomBytes(unsigned count);

}  // namespace zqsys
