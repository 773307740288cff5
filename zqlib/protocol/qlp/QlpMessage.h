// The QLP/4.0 message model: CQlpMessage with its ordered header list, body and parsed XML document, the
// request and response classes, the writer that gives their wire text, and the operations that make new
// requests and responses. Messages are held through std::shared_ptr by whoever uses them and are not
// synchronised: one thread at a time builds, writes or reads a message.
//
// Start-line texts (method, URI, reason) never hold a carriage return or a line feed; the constructors and
// SetReason refuse such text with std::invalid_argument, as the header classes do for their texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zqlib/protocol/qlp/QlpHeader.h"
#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqsys {
namespace xml {
class CXmlDocument;
}  // namespace xml
}  // namespace zqsys

namespace zqprotocol {
namespace qlp {

class CQlpMessage {
public:
    using HeaderPtr = std::shared_ptr<CQlpHeader>;
    using HeaderList = std::vector<HeaderPtr>;

    CQlpMessage(const CQlpMessage&) = delete;
    CQlpMessage& operator=(const CQlpMessage&) = delete;
    virtual ~CQlpMessage();

    // "CQlpRequest" or "CQlpResponse".
    virtual std::wstring GetTypeName() const = 0;
    // Replaces out with the message's text and returns it: the start line, each header line in list order,
    // an "L" line with the body's UTF-8 byte count when the body is not empty and no "L" header is listed,
    // the empty line, then the body. Every line ends with "\r\n".
    virtual std::wstring& Serialize(std::wstring& out) const;
    virtual std::wstring ToString() const;
    // The same text as ToString in UTF-8: the bytes a connection sends.
    virtual std::string ToUtf8String() const;
    // "method uri QLP/4.0" or "QLP/4.0 code reason", without line end.
    virtual std::wstring GetStartLine() const = 0;

    // The version text; always "QLP/4.0", also for a received message whose start line said otherwise.
    const std::wstring& GetVersion() const;

    // Takes ownership of a newly made header and appends it to the list.
    void AddHeader(CQlpHeader* header);
    void AddHeader(HeaderPtr header);
    // Removes the first entry holding the same object; does nothing when none does.
    void RemoveHeader(const HeaderPtr& header);
    // The first header whose compact name equals name upper-cased; empty when there is none.
    HeaderPtr FindHeader(const std::wstring& name) const;
    // Every header whose compact name equals name upper-cased, in list order.
    HeaderList GetHeaders(const std::wstring& name) const;
    // Every header in list order.
    const HeaderList& GetAllHeaders() const { return m_headers; }

    // Typed getters: the first header of the compact name, when it is of the named class; empty otherwise (a
    // plain CQlpHeader added under one of these names gives no typed header).
    std::shared_ptr<CQlpAuthorizationHeader> GetAuthorizationHeader() const;    // A
    std::shared_ptr<CQlpContentTypeHeader> GetContentTypeHeader() const;        // C
    std::shared_ptr<CQlpDateHeader> GetDateHeader() const;                      // D
    std::shared_ptr<CQlpFromHeader> GetFromHeader() const;                      // F
    std::shared_ptr<CQlpCallIdHeader> GetCallIdHeader() const;                  // I
    std::shared_ptr<CQlpContentLengthHeader> GetContentLengthHeader() const;    // L
    std::shared_ptr<CQlpEventHeader> GetEventHeader() const;                    // N
    std::shared_ptr<CQlpCSeqHeader> GetCSeqHeader() const;                      // Q
    std::shared_ptr<CQlpToHeader> GetToHeader() const;                          // T
    std::shared_ptr<CQlpWWWAuthenticateHeader> GetWWWAuthenticateHeader() const;  // W
    std::shared_ptr<CQlpExpiresHeader> GetExpiresHeader() const;                // X
    std::shared_ptr<CQlpSourceHeader> GetSourceHeader() const;                  // SO
    std::shared_ptr<CQlpMessageIDHeader> GetMessageIDHeader() const;            // XI

    // The method of the CSeq header, or empty text without one.
    std::wstring GetCSeqMethod() const;

    // The body parsed as XML; set by the stream parser (and by the connection when it joins partial
    // responses), empty otherwise. The writer never looks at it.
    std::shared_ptr<zqsys::xml::CXmlDocument> GetXmlDocument() const { return m_document; }
    void SetXmlDocument(std::shared_ptr<zqsys::xml::CXmlDocument> document) { m_document = std::move(document); }

    // The body text, read and written directly by the message's holder; empty when there is no body.
    std::wstring body;

protected:
    CQlpMessage();

    // The start line in UTF-8 (the fast path of ToUtf8String).
    virtual void WriteStartLineUtf8(CUtf8Writer& writer) const = 0;

private:
    template <typename T>
    std::shared_ptr<T> FindTyped() const;

    HeaderList m_headers;
    std::shared_ptr<zqsys::xml::CXmlDocument> m_document;

    friend class CQlpStreamParser;  // sizes the header list of a received message once
};

class CQlpRequest : public CQlpMessage {
public:
    // The method is trimmed of blanks and tabs and upper-cased, the URI trimmed.
    explicit CQlpRequest(const std::wstring& method);
    CQlpRequest(const std::wstring& method, const std::wstring& uri);

    std::wstring GetTypeName() const override;
    std::wstring GetStartLine() const override;

    const std::wstring& GetMethod() const { return m_method; }
    const std::wstring& GetUri() const { return m_uri; }

protected:
    void WriteStartLineUtf8(CUtf8Writer& writer) const override;

private:
    std::wstring m_uri;
    std::wstring m_method;
};

class CQlpResponse : public CQlpMessage {
public:
    // Code 0 and an empty reason: the response that stands for a local failure.
    CQlpResponse();
    // The code is stored only when 100 <= code <= 700 (it stays 0 otherwise); the reason is trimmed.
    CQlpResponse(int code, const std::wstring& reason);

    std::wstring GetTypeName() const override;
    std::wstring GetStartLine() const override;

    const std::wstring& GetReason() const { return m_reason; }
    // Assigns the reason, trimmed of blanks and tabs.
    void SetReason(const std::wstring& reason);

    // The status code, read and written directly.
    int code = 0;

protected:
    void WriteStartLineUtf8(CUtf8Writer& writer) const override;

private:
    std::wstring m_reason;
};

// A new request (method, uri) with the headers From (read from the from text with its parameters), Call-Id
// (callId) and CSeq (cseq and the method as passed, trimmed), in that order.
std::shared_ptr<CQlpRequest> CreateQlpRequest(const std::wstring& method, const std::wstring& uri,
                                              const std::wstring& from, int callId, int cseq);
// A new response (code, reason) carrying copies of the request's From, Call-Id and CSeq headers, in that
// order, each when the request has it; nothing else of the request is copied. The user agent's
// CreateResponse is this operation.
std::shared_ptr<CQlpResponse> CreateQlpResponse(int code, const std::wstring& reason, const CQlpRequest& request);

}  // namespace qlp
}  // namespace zqprotocol
