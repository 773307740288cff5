// The client side's cryptography for the local service's tests and benchmark, done here with OpenSSL from the
// wire's forms (not with the service's code), and small readers of header and XML texts.
#pragma once

#include <cstdint>
#include <string>

namespace quillo::sim::test {

std::string Sha1Hex(const std::string& bytes);
std::string ToHex(const std::string& bytes, bool upper);
std::string FromHex(const std::string& hex);
std::string FromBase64(const std::string& text);
// The two digest stages with the password domain "example.com".
std::string Step1(const std::string& password);
std::string Step2(const std::string& step1, uint32_t userId);
// RSA PKCS #1 v1.5 with the key as the W header gives it (128-byte modulus, then the exponent, in hex).
std::string RsaEncrypt(const std::string& keyHex, const std::string& plain);
std::string AesDecrypt(const std::string& key, const std::string& cipher);
// Raw inflate (no header), with zlib; empty when the data does not inflate.
std::string RawInflate(const std::string& data);
// The value of key="..." in an A or W header value.
std::string AuthField(const std::string& value, const std::string& key);
// The value of an XML attribute name="..." after the first occurrence of element (simple text search).
std::string XmlAttribute(const std::string& xml, const std::string& element, const std::string& name);

}  // namespace quillo::sim::test
