/*
 * Builds QLP requests and responses in memory and turns them into wire text. A message gathers
 * headers in one ordered list, which the writers, the lookups and the typed getters all walk from
 * front to back, so insertion order decides both the text and which duplicate is found. Each
 * subclass supplies its start line in a wide and a UTF-8 form, and the base class adds headers,
 * length line and body around it. The two creation functions at the end combine these parts, the
 * second using the typed getters to carry headers from a request to its response.
 */
#include "zqlib/protocol/qlp/QlpMessage.h"

#include <algorithm>

#include "zqlib/protocol/qlp/QlpText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

// The UTF-8 start-line writers spell this text out as literals, so a change here must be made in
// both of them too.
const std::wstring kVersion = L"QLP/4.0";

// The check sees the whole text before trimming, so a line break at either end is refused as well,
// not silently trimmed away.
std::wstring CheckedTrimmed(const std::wstring& text, const char* what) {
    CheckSingleLine(text, what);
    return TrimmedCopy(text.data(), text.data() + text.size());
}

}  // namespace

CQlpMessage::CQlpMessage() = default;
CQlpMessage::~CQlpMessage() = default;

const std::wstring& CQlpMessage::GetVersion() const { return kVersion; }

// ToUtf8String repeats these steps with another writer; a change to order, line ends or the length
// rule belongs in both, or the two texts drift apart.
std::wstring& CQlpMessage::Serialize(std::wstring& out) const {
    out = GetStartLine();
    out += L"\r\n";
    bool hasLength = false;
    for (const HeaderPtr& header : m_headers) {
        header->AppendTo(out);
        out += L"\r\n";
        // A listed "L" header goes out with the value it holds and only suppresses the computed
        // line; whoever lists one keeps it in step with the body.
        if (SameName(header->GetName(), L"L")) hasLength = true;
    }
    if (!body.empty()) {
        if (!hasLength) {
            out += L"L: ";
            // Counts bytes, not wide characters: a body of the single letter "é" gives "L: 2".
            out += std::to_wstring(zqsys::Utf8Length(body));
            out += L"\r\n";
        }
        out += L"\r\n";
        out += body;
    } else {
        out += L"\r\n";
    }
    return out;
}

std::wstring CQlpMessage::ToString() const {
    std::wstring out;
    return Serialize(out);
}

std::string CQlpMessage::ToUtf8String() const {
    // Built straight in UTF-8: the same bytes as converting ToString, without the wide copy. The string is
    // sized once for typical headers and an ASCII body and grows only beyond that.
    std::string out;
    CUtf8Writer writer(out, 256 + body.size());
    WriteStartLineUtf8(writer);
    writer.PutAscii("\r\n");
    bool hasLength = false;
    for (const HeaderPtr& header : m_headers) {
        header->WriteUtf8(writer);
        writer.PutAscii("\r\n");
        if (SameName(header->GetName(), L"L")) hasLength = true;
    }
    if (!body.empty()) {
        if (!hasLength) {
            writer.PutAscii("L: ");
            writer.PutDecimal(zqsys::Utf8Length(body));
            writer.PutAscii("\r\n");
        }
        writer.PutAscii("\r\n");
        writer.Put(body);
    } else {
        writer.PutAscii("\r\n");
    }
    writer.Finish();
    return out;
}

// The pointer must not already belong to a shared_ptr: a second, independent owner would delete
// the header twice.
void CQlpMessage::AddHeader(CQlpHeader* header) { m_headers.emplace_back(header); }

// The header must not be null, because the writers and name lookups dereference each entry
// unchecked.
void CQlpMessage::AddHeader(HeaderPtr header) { m_headers.push_back(std::move(header)); }

// Compares pointers, not names or values, so a separate header with the same text stays in the
// list.
void CQlpMessage::RemoveHeader(const HeaderPtr& header) {
    auto it = std::find(m_headers.begin(), m_headers.end(), header);
    if (it != m_headers.end()) m_headers.erase(it);
}

// Only the searched name is folded, on a copy; the stored names are compared exactly as they
// stand.
CQlpMessage::HeaderPtr CQlpMessage::FindHeader(const std::wstring& name) const {
    std::wstring key = name;
    UpperQlp(key);
    for (const HeaderPtr& header : m_headers) {
        if (header->GetName() == key) return header;
    }
    return nullptr;
}

CQlpMessage::HeaderList CQlpMessage::GetHeaders(const std::wstring& name) const {
    std::wstring key = name;
    UpperQlp(key);
    HeaderList found;
    for (const HeaderPtr& header : m_headers) {
        if (header->GetName() == key) found.push_back(header);
    }
    return found;
}

// The search ends at the first header of the name even when the cast fails, so a later one of the
// right class is not considered. The result shares ownership with the list, and changes made
// through it show in the message.
template <typename T>
std::shared_ptr<T> CQlpMessage::FindTyped() const {
    for (const HeaderPtr& header : m_headers) {
        if (SameName(header->GetName(), T::kName)) return std::dynamic_pointer_cast<T>(header);
    }
    return nullptr;
}

std::shared_ptr<CQlpAuthorizationHeader> CQlpMessage::GetAuthorizationHeader() const {
    return FindTyped<CQlpAuthorizationHeader>();
}
std::shared_ptr<CQlpContentTypeHeader> CQlpMessage::GetContentTypeHeader() const {
    return FindTyped<CQlpContentTypeHeader>();
}
std::shared_ptr<CQlpDateHeader> CQlpMessage::GetDateHeader() const { return FindTyped<CQlpDateHeader>(); }
std::shared_ptr<CQlpFromHeader> CQlpMessage::GetFromHeader() const { return FindTyped<CQlpFromHeader>(); }
std::shared_ptr<CQlpCallIdHeader> CQlpMessage::GetCallIdHeader() const { return FindTyped<CQlpCallIdHeader>(); }
std::shared_ptr<CQlpContentLengthHeader> CQlpMessage::GetContentLengthHeader() const {
    return FindTyped<CQlpContentLengthHeader>();
}
std::shared_ptr<CQlpEventHeader> CQlpMessage::GetEventHeader() const { return FindTyped<CQlpEventHeader>(); }
std::shared_ptr<CQlpCSeqHeader> CQlpMessage::GetCSeqHeader() const { return FindTyped<CQlpCSeqHeader>(); }
std::shared_ptr<CQlpToHeader> CQlpMessage::GetToHeader() const { return FindTyped<CQlpToHeader>(); }
std::shared_ptr<CQlpWWWAuthenticateHeader> CQlpMessage::GetWWWAuthenticateHeader() const {
    return FindTyped<CQlpWWWAuthenticateHeader>();
}
std::shared_ptr<CQlpExpiresHeader> CQlpMessage::GetExpiresHeader() const { return FindTyped<CQlpExpiresHeader>(); }
std::shared_ptr<CQlpSourceHeader> CQlpMessage::GetSourceHeader() const { return FindTyped<CQlpSourceHeader>(); }
std::shared_ptr<CQlpMessageIDHeader> CQlpMessage::GetMessageIDHeader() const {
    return FindTyped<CQlpMessageIDHeader>();
}

std::wstring CQlpMessage::GetCSeqMethod() const {
    const std::shared_ptr<CQlpCSeqHeader> cseq = GetCSeqHeader();
    return cseq ? cseq->GetMethod() : std::wstring();
}

// With an empty URI both separating blanks remain: method "bn" gives "BN", two blanks, then
// "QLP/4.0".
CQlpRequest::CQlpRequest(const std::wstring& method) : CQlpRequest(method, std::wstring()) {}

CQlpRequest::CQlpRequest(const std::wstring& method, const std::wstring& uri)
    : m_uri(CheckedTrimmed(uri, "request URI")), m_method(CheckedTrimmed(method, "method")) {
    UpperQlp(m_method);
}

std::wstring CQlpRequest::GetTypeName() const { return L"CQlpRequest"; }

std::wstring CQlpRequest::GetStartLine() const { return m_method + L' ' + m_uri + L' ' + GetVersion(); }

void CQlpRequest::WriteStartLineUtf8(CUtf8Writer& writer) const {
    writer.Put(m_method);
    writer.PutAscii(' ');
    writer.Put(m_uri);
    writer.PutAscii(" QLP/4.0");
}

CQlpResponse::CQlpResponse() = default;

// Both limits are included: 100 and 700 are stored, while 99 or 701 leaves 0 and the start line
// reads "QLP/4.0 0 " plus the reason.
CQlpResponse::CQlpResponse(int code_, const std::wstring& reason) : m_reason(CheckedTrimmed(reason, "reason")) {
    if (code_ >= 100 && code_ <= 700) code = code_;
}

std::wstring CQlpResponse::GetTypeName() const { return L"CQlpResponse"; }

std::wstring CQlpResponse::GetStartLine() const {
    return GetVersion() + L' ' + std::to_wstring(code) + L' ' + m_reason;
}

void CQlpResponse::WriteStartLineUtf8(CUtf8Writer& writer) const {
    writer.PutAscii("QLP/4.0 ");
    writer.PutDecimal(code);
    writer.PutAscii(' ');
    writer.Put(m_reason);
}

// Refused text throws before the assignment, so the previous reason survives.
void CQlpResponse::SetReason(const std::wstring& reason) { m_reason = CheckedTrimmed(reason, "reason"); }

std::shared_ptr<CQlpRequest> CreateQlpRequest(const std::wstring& method, const std::wstring& uri,
                                              const std::wstring& from, int callId, int cseq) {
    // The request upper-cases its own copy of the method; the CSeq header below is given the
    // caller's spelling.
    auto request = std::make_shared<CQlpRequest>(method, uri);
    request->AddHeader(std::make_shared<CQlpFromHeader>(from));
    request->AddHeader(std::make_shared<CQlpCallIdHeader>(callId));
    request->AddHeader(std::make_shared<CQlpCSeqHeader>(cseq, method));
    return request;
}

// Each copied header is a new object, so editing the response leaves the request untouched. A
// request header that its typed getter does not return, such as a plain CQlpHeader under that
// name, is left out.
std::shared_ptr<CQlpResponse> CreateQlpResponse(int code, const std::wstring& reason, const CQlpRequest& request) {
    auto response = std::make_shared<CQlpResponse>(code, reason);
    // Copies keep their class, value, parameters and numbers.
    if (auto from = request.GetFromHeader()) response->AddHeader(std::make_shared<CQlpFromHeader>(*from));
    if (auto callId = request.GetCallIdHeader()) response->AddHeader(std::make_shared<CQlpCallIdHeader>(*callId));
    if (auto cseq = request.GetCSeqHeader()) response->AddHeader(std::make_shared<CQlpCSeqHeader>(*cseq));
    return response;
}

}  // namespace qlp
}  // namespace zqprotocol
