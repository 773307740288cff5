// CHttpPostField: a named text part of an HTTP request body. The HTTP client makes parts of kind 2, each a raw
// body piece.
#pragma once

#include <cstdint>
#include <string>

namespace zqsys {
namespace http {

class CHttpPostField {
public:
    CHttpPostField(const std::string& name, const std::string& value, int32_t kind)
        : m_name(name), m_value(value), m_kind(kind) {}

    std::string GetName() const { return m_name; }
    std::string GetValue() const { return m_value; }
    int32_t GetKind() const { return m_kind; }

private:
    std::string m_name;
    std::string m_value;  // the bytes of the part
    int32_t m_kind;
};

}  // namespace http
}  // namespace zqsys
