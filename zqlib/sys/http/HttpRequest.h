// CHttpRequest: one HTTP or HTTPS exchange over WinINet. It splits a URL, sends a GET, a POST with a raw body or
// a multipart/form-data POST, reads the answer and hands status, raw headers and body to its CHttpResponse. It
// has no thread of its own: Open blocks the calling thread (the web request workers, the polling tunnel and the
// file sessions run it on theirs). One object serves one exchange; it belongs to one thread at a time.
// Certificates are always verified (an extra trusted CA comes from the WinINet stand-in's setting). A whole read
// keeps at most its body limit and every exchange ends by its deadline (defaults from THttpSettings); Cancel, from
// any thread, ends an exchange in flight.
#pragma once

#include <boost/function.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pcutil/AutoBuffer.h"
#include "zqlib/sys/http/HttpPostField.h"
#include "zqlib/sys/http/HttpPostFile.h"
#include "zqlib/sys/http/HttpResponse.h"

namespace zqsys {
namespace http {

// The seven characters that mark this client in the polling tunnel's Pragma header and in the multipart boundary.
extern const wchar_t kClientMarker[];

// The parts of a URL as the client splits it. False when the port does not fit in 16 bits.
struct TUrlParts {
    std::wstring scheme;
    std::wstring host;
    uint16_t port = 0;
    std::wstring path;
};
bool ParseUrl(const std::wstring& url, TUrlParts& parts);
// True when url parses, names a host and its scheme is https (in any case): an exchange with it runs over TLS
// with the certificate checked, so a secret such as the session cookie may go with it.
bool IsHttpsUrl(const std::wstring& url);

class CHttpRequest {
public:
    // Streamed reads hand every chunk to this callable: (bytes, ok). The last call of a successful stream carries
    // an empty chunk and true; a failing read delivers an empty chunk and false.
    using DataCallback = boost::function<void(const std::string&, bool)>;

    CHttpRequest();
    virtual ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // type 0 or 1 routes through an HTTP proxy; an empty host keeps the proxy server as it was.
    void SetProxy(int type, const std::wstring& host, int port, const std::wstring& user, const std::wstring& password);
    // Whether SetProxy named a proxy server for this request.
    bool HasProxy() const { return !m_proxyServer.empty(); }
    void SetBoundary(const std::wstring& boundary);
    // Adds "name: value" (both trimmed of blanks and tabs) unless a header of that name was added before.
    void AddHeader(const std::wstring& name, const std::wstring& value);
    // Adds one or more complete header lines (separated by CRLF) unless a header of that name was added before.
    void AddHeaders(const std::wstring& text);
    // Appends a raw body piece and sets the content type of a plain POST.
    void SetBody(const std::string& data, const std::wstring& contentType);
    void SetBodyText(const std::wstring& text, const std::wstring& contentType);
    // Appends a file part; data must stay valid until the request has been sent.
    void AddFormPart(const std::wstring& name, const std::wstring& fileName, const std::string& data, int length,
                     const std::wstring& contentType);
    // 2 streams the answer to the data callback; 0, 1 and 3 collect it whole; any other value reads nothing.
    void SetReceiveMode(int mode) { m_receiveMode = mode; }
    void SetDataCallback(const DataCallback& callback) { m_dataCallback = callback; }

    // Largest body a whole read keeps; a larger answer fails with ERROR_FILE_TOO_LARGE. Default: the settings'
    // maxDataBody.
    void SetBodyLimit(uint64_t bytes) { m_bodyLimit = bytes; }
    // Longest time Open may take; then it fails with ERROR_INTERNET_TIMEOUT. Default: the settings'
    // exchangeDeadline, or streamDeadline for a streamed read.
    void SetDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    // Performs the exchange: kind 1 a POST of the body pieces, 2 a multipart POST, anything else a GET.
    bool Open(const std::wstring& url, int kind, bool closeAfter);
    void Close();
    // Any thread: ends the exchange in flight, or the next one before it starts; Open then fails with
    // ERROR_INTERNET_OPERATION_CANCELLED.
    void Cancel();

    uint32_t GetErrorCode() const { return m_lastError; }
    CHttpResponse* GetResponse() const { return m_response.get(); }
    const std::string& GetBodyData() const { return m_body; }
    // The body decoded from UTF-8; throws the conversion's error when it is not valid UTF-8.
    std::wstring GetBodyText() const;

protected:
    virtual bool OpenRequest(bool post, const std::wstring& path, const wchar_t** acceptTypes);
    virtual bool SendPost(const std::wstring& path);
    virtual bool SendMultipart(const std::wstring& path);
    virtual bool SendGet(const std::wstring& path);
    virtual bool OnHook(int) { return true; }
    virtual std::string BuildPostBody();
    virtual std::string BuildMultipartBody(const std::wstring& boundary);

private:
    bool Connect(const std::wstring& host, uint16_t port);
    // One header line; the failure's error is recorded.
    bool AddRequestHeader(const std::wstring& line, uint32_t flags);
    // The lines of AddHeader and AddHeaders, in the order they were given.
    bool AddListedHeaders();
    bool AddExtraHeaders();
    bool ReadResponse();
    bool ReadWhole();
    bool ReadStreamed();
    int ReadChunk(std::string& chunk);
    bool QueryHeaders(uint32_t declaredBytes);
    void RecordLastError();

    // Set under m_handleLock, since Cancel closes the request handle from another thread.
    void SetRequestHandle(void* handle);

    void* m_session = nullptr;
    void* m_connection = nullptr;
    void* m_request = nullptr;  // written under m_handleLock
    std::mutex m_handleLock;
    std::atomic<bool> m_cancelled{false};
    std::optional<uint64_t> m_bodyLimit;
    std::optional<std::chrono::milliseconds> m_deadline;
    std::chrono::steady_clock::time_point m_openedAt;
    std::wstring m_agent = L"OVT2.0/PC 4.0.0000";
    std::wstring m_boundary;
    std::wstring m_contentTypeLine = L"Content-Type: application/oct-stream\r\n";
    std::string m_body;
    std::string m_rawHeaders;
    std::vector<CHttpPostField> m_postFields;
    std::vector<CHttpPostFile> m_postFiles;
    bool m_secure = false;
    int m_proxyType = -1;
    std::wstring m_proxyServer;
    std::wstring m_proxyUser;
    std::wstring m_proxyPassword;  // a secret: never logged
    bool m_streamStarted = false;
    std::shared_ptr<CHttpResponse> m_response;
    pcutil::CAutoBuffer m_chunkBuffer;
    std::wstring m_acceptLine = L"Accept: */*\r\n";
    std::vector<std::pair<std::wstring, uint32_t>> m_extraHeaders;
    uint32_t m_lastError = 0;
    DataCallback m_dataCallback;
    int m_receiveMode = 1;
    bool m_closed = false;
};

}  // namespace http
}  // namespace zqsys
