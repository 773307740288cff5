// Message digests over byte strings; the results are raw digest bytes (BytesToHex gives their text form).
#pragma once

#include <string>

namespace zqsys {

// The 16-byte MD5 digest.
std::string Md5(const std::string& bytes);
// The 20-byte SHA-1 digest.
std::string Sha1(const std::string& bytes);

}  // namespace zqsys
