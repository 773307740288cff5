// CHttpPostFile: a file part of an HTTP request body. The file's bytes are referenced, not copied: they belong to
// the caller that added the part and must stay valid until the request has been sent.
#pragma once

#include <cstdint>
#include <string>

namespace zqsys {
namespace http {

class CHttpPostFile {
public:
    CHttpPostFile(const std::wstring& name, const std::wstring& fileName, const void* data, int32_t length,
                  const std::wstring& contentType)
        : m_name(name), m_fileName(fileName), m_contentType(contentType), m_data(data), m_length(length) {}

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetFileName() const { return m_fileName; }
    const std::wstring& GetContentType() const { return m_contentType; }
    const void* GetData() const { return m_data; }
    int32_t GetLength() const { return m_length; }

private:
    std::wstring m_name;         // form field name
    std::wstring m_fileName;
    std::wstring m_contentType;
    const void* m_data;          // not owned
    int32_t m_length;
};

}  // namespace http
}  // namespace zqsys
