#include "zqlib/protocol/web/WebRequest.h"

#include <algorithm>

#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/Guid.h"

namespace zqprotocol {
namespace web {

CWebRequest::CWebRequest(std::weak_ptr<CWebRequestFactory::CShared> factory, int expectedKind)
    : m_expectedKind(expectedKind), m_factory(std::move(factory)) {}

CWebRequest::~CWebRequest() = default;

bool CWebRequest::Init() {
    m_http = std::make_shared<zqsys::http::CHttpRequest>();
    int mode = 1;
    if (m_expectedKind == HttpExpectText || m_expectedKind == HttpExpectStream || m_expectedKind == HttpExpectXml) {
        mode = m_expectedKind;
    }
    m_http->SetReceiveMode(mode);
    const zqsys::http::THttpSettings settings = zqsys::http::GetHttpSettings();
    m_http->SetBodyLimit(m_expectedKind == HttpExpectText  ? settings.maxTextBody
                         : m_expectedKind == HttpExpectXml ? settings.maxXmlBody
                                                           : settings.maxDataBody);
    std::weak_ptr<CWebRequest> weak = weak_from_this();
    m_http->SetDataCallback([weak](const std::string& chunk, bool ok) {
        if (std::shared_ptr<CWebRequest> self = weak.lock()) {
            self->OnStreamData(chunk, ok);
        }
    });
    return true;
}

void CWebRequest::SetProxy(int type, const std::wstring& host, int port, const std::wstring& user,
                           const std::wstring& password) {
    m_http->SetProxy(type, host, port, user, password);
}

std::wstring CWebRequest::GetId() {
    if (m_id.empty()) {
        m_id = zqsys::NewGuidString();
    }
    return m_id;
}

void CWebRequest::AddHeader(const std::wstring& name, const std::wstring& value) {
    m_http->AddHeader(name, value);
}

void CWebRequest::SetBoundary(const std::wstring& boundary) {
    m_http->SetBoundary(boundary);
}

void CWebRequest::SetBodyText(const std::wstring& text, const std::wstring& contentType) {
    m_http->SetBodyText(text, contentType);
}

void CWebRequest::SetBody(const std::string& data, const std::wstring& contentType) {
    m_http->SetBody(data, contentType);
}

void CWebRequest::AddFormPart(const std::wstring& name, const std::wstring& fileName, const std::string& data,
                              int length, const std::wstring& contentType) {
    // The HTTP client points into the bytes until the exchange; keeping a copy here means the requester's buffer
    // need not outlive the request, and a length beyond the data cannot make it read past the end.
    const size_t count = std::min(data.size(), static_cast<size_t>(std::max(length, 0)));
    m_formData.emplace_back(data, 0, count);
    m_http->AddFormPart(name, fileName, m_formData.back(), static_cast<int>(count), contentType);
}

bool CWebRequest::Send(const std::wstring& url, int method) {
    // One HTTP client serves one exchange; a second Send would hand it to two workers at once.
    if (m_sent) {
        return false;
    }
    if (m_expectedKind == HttpExpectStream) {
        m_chunkBuffer.reserve(kChunkBufferSize);
    }
    m_url = url;
    m_method = method;
    m_sent = CWebRequestFactory::Enqueue(m_factory, GetId());
    return m_sent;
}

std::wstring CWebRequest::GetResponseText() const {
    return m_http->GetBodyText();
}

std::wstring CWebRequest::GetResponseSsic() const {
    return m_http->GetResponse()->GetCookie(L"ssic").value;
}

void CWebRequest::OnStreamData(const std::string& chunk, bool ok) {
    std::weak_ptr<CWebRequest> weak = weak_from_this();
    zqsys::GetEventQueue().Post([weak, chunk, ok] {
        if (std::shared_ptr<CWebRequest> self = weak.lock()) {
            self->OnData(chunk, ok);
        }
    });
}

void CWebRequest::OnData(const std::string& chunk, bool /*ok: a failed stream is reported by the final result*/) {
    m_received += static_cast<int64_t>(chunk.size());
    m_chunkBuffer += chunk;
    // Small pieces are collected; a piece of at least a hundredth of the first chunk's size, a full buffer or the
    // empty chunk that ends every stream passes everything collected on.
    const uint64_t firstChunk = m_http->GetResponse()->GetBodyLength();
    if (m_chunkBuffer.size() < kChunkBufferSize && m_chunkBuffer.size() * 100 < firstChunk && !chunk.empty()) {
        return;
    }
    std::string content;
    content.swap(m_chunkBuffer);
    m_chunkBuffer.reserve(kChunkBufferSize);
    CWebRequestFactory::DeliverChunk(m_factory, GetId(), content, m_received);
}

}  // namespace web
}  // namespace zqprotocol
