// IWebRequest: the handle through which the business layer describes one web (HTTP) request. It is obtained from
// CWebRequestFactory::CreateRequest with the kind of answer expected and a completion callback, filled on the
// host thread and sent once; a factory worker performs the exchange and the answer comes back as a
// THttpResponseResult on the host thread (for streamed downloads piece by piece first). CWebRequest implements it
// over one CHttpRequest.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "zqlib/protocol/web/WebRequestFactory.h"
#include "zqlib/sys/http/HttpRequest.h"

namespace zqprotocol {
namespace web {

class IWebRequest {
public:
    virtual ~IWebRequest() = default;

    // type 0 or 1: an HTTP proxy; an empty host keeps the proxy server as it was.
    virtual void SetProxy(int type, const std::wstring& host, int port, const std::wstring& user,
                          const std::wstring& password) = 0;
    // The request id: a GUID text made on first use and kept.
    virtual std::wstring GetId() = 0;
    virtual void AddHeader(const std::wstring& name, const std::wstring& value) = 0;
    virtual void SetBoundary(const std::wstring& boundary) = 0;
    // The text is sent in UTF-8.
    virtual void SetBodyText(const std::wstring& text, const std::wstring& contentType) = 0;
    virtual void SetBody(const std::string& data, const std::wstring& contentType) = 0;
    // A file part of a multipart POST; the request keeps its own copy of the first length bytes of data.
    virtual void AddFormPart(const std::wstring& name, const std::wstring& fileName, const std::string& data,
                             int length, const std::wstring& contentType) = 0;
    // Queues the request: method 1 a POST of the body, 2 a multipart POST, anything else a GET. True when the
    // factory accepted it; false for a second Send, once the final result has been delivered or after the
    // factory has stopped. The requester may drop its pointer afterwards.
    virtual bool Send(const std::wstring& url, int method) = 0;
};

class CWebRequest : public IWebRequest, public std::enable_shared_from_this<CWebRequest> {
public:
    // Bytes a streamed download collects on the host thread before it hands them on at the latest.
    static constexpr size_t kChunkBufferSize = 204800;

    CWebRequest(std::weak_ptr<CWebRequestFactory::CShared> factory, int expectedKind);
    ~CWebRequest() override;
    CWebRequest(const CWebRequest&) = delete;
    CWebRequest& operator=(const CWebRequest&) = delete;

    // Makes the HTTP client with the receive mode of the expected kind; the request must be held by a
    // shared pointer, since streamed chunks reach it through a weak reference.
    bool Init();

    void SetProxy(int type, const std::wstring& host, int port, const std::wstring& user,
                  const std::wstring& password) override;
    std::wstring GetId() override;
    void AddHeader(const std::wstring& name, const std::wstring& value) override;
    void SetBoundary(const std::wstring& boundary) override;
    void SetBodyText(const std::wstring& text, const std::wstring& contentType) override;
    void SetBody(const std::string& data, const std::wstring& contentType) override;
    void AddFormPart(const std::wstring& name, const std::wstring& fileName, const std::string& data, int length,
                     const std::wstring& contentType) override;
    bool Send(const std::wstring& url, int method) override;

    // Used by the factory's worker between Send and the final result.
    zqsys::http::CHttpRequest& GetHttpRequest() { return *m_http; }
    const std::wstring& GetUrl() const { return m_url; }
    int GetMethod() const { return m_method; }
    int GetExpectedKind() const { return m_expectedKind; }
    // The body decoded from UTF-8; throws the conversion's error when it is not valid UTF-8.
    std::wstring GetResponseText() const;
    // The value of the answer's "ssic" cookie; empty when the server set none.
    std::wstring GetResponseSsic() const;

    // Worker thread: hands a streamed chunk to the host thread (dropped there if the request has gone).
    void OnStreamData(const std::string& chunk, bool ok);
    // Host thread: collects streamed chunks and passes them on to the factory.
    void OnData(const std::string& chunk, bool ok);

private:
    std::shared_ptr<zqsys::http::CHttpRequest> m_http;
    std::wstring m_id;
    int m_method = 0;
    std::wstring m_url;
    const int m_expectedKind;
    int64_t m_received = 0;
    bool m_sent = false;
    std::weak_ptr<CWebRequestFactory::CShared> m_factory;
    std::string m_chunkBuffer;
    std::list<std::string> m_formData;  // the bytes of the file parts, which the HTTP client points into
};

}  // namespace web
}  // namespace zqprotocol
