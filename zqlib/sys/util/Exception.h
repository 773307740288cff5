// zq_exception: the exception type of zqlib. It carries the module that raised the error (category) and the
// error within that module (code); subclasses supply the message text. Thrown by value; the exported interface
// turns it into (category << 16) | code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zqsys {

class zq_exception {
public:
    zq_exception(uint16_t category, uint16_t code) : m_category(category), m_code(code) {}
    virtual ~zq_exception() = default;

    // The message text; empty in the base class.
    virtual std::wstring GetMessage() const { return {}; }

    uint16_t GetCategory() const { return m_category; }
    uint16_t GetCode() const { return m_code; }

    // "[%4x][%4x]%s" with category, code and message, as written to the logs ("[ 101][   3]Parse Element Error").
    std::wstring ToString() const;

private:
    uint16_t m_category;
    uint16_t m_code;
};

// The text of a standard exception for a log line; never throws (bytes that are not UTF-8 become "?").
std::wstring DescribeException(const std::exception& e);

}  // namespace zqsys
