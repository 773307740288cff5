// CHttpResponse: the result half of the HTTP client. The request fills it once its exchange has read the answer;
// users read status, raw headers, body and the cookies the server set (the client handles cookies itself, so
// Set-Cookie headers are read here). Filled on the request's worker thread; read after the exchange has ended,
// except the body length of a streamed download, which is written once before the first chunk is handed on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zqsys {
namespace http {

// One Set-Cookie header as received: every field holds the text as sent (decoded from UTF-8). secure and httponly
// hold a text only when the attribute came with a value.
struct CHttpCookie {
    std::wstring name;
    std::wstring value;
    std::wstring path;
    std::wstring domain;
    std::wstring expires;
    std::wstring maxAge;
    std::wstring secure;
    std::wstring httpOnly;
};

// Parses the value of one Set-Cookie header (the text after "Set-Cookie:", UTF-8). False when no pair is found.
bool ParseSetCookie(const std::string& text, CHttpCookie& cookie);

class CHttpResponse {
public:
    CHttpResponse() = default;
    virtual ~CHttpResponse() = default;
    CHttpResponse(const CHttpResponse&) = delete;
    CHttpResponse& operator=(const CHttpResponse&) = delete;

    // Stores the answer and reads the cookies of its Set-Cookie headers (called by the request only). The body
    // is kept exactly as received.
    void SetResult(int status, const std::string& rawHeaders, const std::string& body);

    int GetStatusCode() const { return m_status; }
    // Status line and header lines, each ending in CRLF, in UTF-8.
    const std::string& GetRawHeaders() const { return m_rawHeaders; }
    const std::string& GetBody() const { return m_body; }
    uint64_t GetBodyLength() const { return m_bodyLength.load(); }
    // The first cookie whose name matches (without case), or an all-empty record. The reference stays valid until
    // the next call.
    const CHttpCookie& GetCookie(const std::wstring& name);

private:
    std::string m_rawHeaders;
    std::string m_body;
    int m_status = 0;
    std::atomic<uint64_t> m_bodyLength{0};
    std::vector<CHttpCookie> m_cookies;
    CHttpCookie m_scratch;
};

}  // namespace http
}  // namespace zqsys
