#include "zqlib/protocol/qlp/QlpStreamParser.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "zqlib/protocol/qlp/QlpText.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlException.h"

namespace zqprotocol {
namespace qlp {

// The three states of the parser; each one's Run reads its part of a message from the buffer and answers
// true when that part is complete, false when more bytes are needed or the input was rejected.
class CQlpStreamParser::IParseState {
public:
    explicit IParseState(CQlpStreamParser* parser) : m_parser(parser) {}
    virtual ~IParseState() = default;
    virtual bool Run() = 0;

    std::shared_ptr<IParseState> m_next;

protected:
    CQlpStreamParser* m_parser;
};

class CQlpStreamParser::CParseStartLine : public IParseState {
public:
    using IParseState::IParseState;
    bool Run() override { return m_parser->ParseStartLine(); }
};

class CQlpStreamParser::CParseHeaders : public IParseState {
public:
    using IParseState::IParseState;
    bool Run() override { return m_parser->ParseHeaders(); }
};

class CQlpStreamParser::CParseBody : public IParseState {
public:
    using IParseState::IParseState;
    bool Run() override { return m_parser->ParseBody(); }
};

namespace {

// The methods a received request may carry; the method is [begin, end) trimmed of blanks and tabs.
bool IsKnownMethod(const wchar_t* begin, const wchar_t* end) {
    while (begin < end && IsQlpBlank(*begin)) ++begin;
    while (end > begin && IsQlpBlank(end[-1])) --end;
    static const std::wstring_view kMethods[] = {L"A", L"B",   L"BN", L"C", L"I",   L"IN", L"M",
                                                 L"N", L"NEG", L"O",  L"R", L"REF", L"S",  L"SUB"};
    const std::wstring_view method(begin, static_cast<std::size_t>(end - begin));
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

using HeaderMaker = CQlpMessage::HeaderPtr (*)(const std::wstring& text);

template <typename T>
CQlpMessage::HeaderPtr Make(const std::wstring& text) {
    return std::make_shared<T>(text);
}

// The class of a received header by its upper-cased compact name; null for names that are read and dropped
// (among them E, M, SN and SV).
HeaderMaker FindHeaderMaker(const std::wstring& name) {
    if (name.size() == 1) {
        switch (name[0]) {
            case L'A': return &Make<CQlpAuthorizationHeader>;
            case L'C': return &Make<CQlpContentTypeHeader>;
            case L'D': return &Make<CQlpDateHeader>;
            case L'F': return &Make<CQlpFromHeader>;
            case L'I': return &Make<CQlpCallIdHeader>;
            case L'K': return &Make<CQlpSupportedHeader>;
            case L'L': return &Make<CQlpContentLengthHeader>;
            case L'N': return &Make<CQlpEventHeader>;
            case L'Q': return &Make<CQlpCSeqHeader>;
            case L'T': return &Make<CQlpToHeader>;
            case L'W': return &Make<CQlpWWWAuthenticateHeader>;
            case L'X': return &Make<CQlpExpiresHeader>;
            default: return nullptr;
        }
    }
    if (name.size() != 2) return nullptr;
    switch (name[0]) {
        case L'E': return name[1] == L'P' ? &Make<CQlpEndPointsHeader> : nullptr;
        case L'R':
            switch (name[1]) {
                case L'B': return &Make<CQlpReferredByHeader>;
                case L'M': return &Make<CQlpRosterManagerHeader>;
                case L'Q': return &Make<CQlpRequireHeader>;
                case L'T': return &Make<CQlpReferToHeader>;
                default: return nullptr;
            }
        case L'S': return name[1] == L'O' ? &Make<CQlpSourceHeader> : nullptr;
        case L'U': return name[1] == L'K' ? &Make<CQlpUnsupportedHeader> : nullptr;
        case L'X': return name[1] == L'I' ? &Make<CQlpMessageIDHeader> : nullptr;
        default: return nullptr;
    }
}

// Up to max blank-separated pieces of [begin, end) (runs of blanks give no empty pieces); returns how many
// pieces the text has in all.
struct Piece {
    const wchar_t* begin;
    const wchar_t* end;
};
int SplitAtBlanks(const wchar_t* begin, const wchar_t* end, Piece* pieces, int max) {
    int count = 0;
    const wchar_t* p = begin;
    while (p < end) {
        while (p < end && *p == L' ') ++p;
        if (p == end) break;
        const wchar_t* q = std::find(p, end, L' ');
        if (count < max) pieces[count] = {p, q};
        ++count;
        p = q;
    }
    return count;
}

// The first "\r\n" in [p, end), or end.
const wchar_t* FindLineEnd(const wchar_t* p, const wchar_t* end) {
    for (; (p = std::find(p, end, L'\r')) != end; ++p) {
        if (end - p >= 2 && p[1] == L'\n') return p;
    }
    return end;
}

}  // namespace

CQlpStreamParser::CQlpStreamParser() {
    m_startLine = std::make_shared<CParseStartLine>(this);
    auto headers = std::make_shared<CParseHeaders>(this);
    auto body = std::make_shared<CParseBody>(this);
    m_startLine->m_next = headers;
    headers->m_next = body;
    body->m_next = m_startLine;
    m_state = m_startLine;
}

CQlpStreamParser::~CQlpStreamParser() {
    // The states own each other in a cycle; cutting it at the current state frees all three.
    m_state->m_next.reset();
}

void CQlpStreamParser::Feed(const char* bytes, std::size_t length) {
    if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    // The buffer is sized at the first bytes rather than at construction: most parsers see short messages.
    if (m_buffer.capacity() < kInitialBuffer && length != 0) m_buffer.reserve(kInitialBuffer);
    m_buffer.append(bytes, length);
    while (m_state->Run()) {
        // The state moves on before a message is handed on, so a throwing slot leaves a consistent parser.
        m_state = m_state->m_next;
        if (m_ready) Dispatch(std::exchange(m_ready, nullptr), m_isRequest);
    }
    // After a rejected line the rest waits for the next call; it is still bounded like a message.
    if (Available() > kMaxMessageSize) {
        DiscardBuffered();
        Fail();
    }
}

std::size_t CQlpStreamParser::Find(const char* pattern, std::size_t patternLength) {
    // Resume where the last search ended, stepping back so a pattern split between two pieces is found.
    const std::size_t from = m_scanned >= patternLength ? m_scanned - (patternLength - 1) : 0;
    const std::size_t available = Available();
    const char* const data = Data();
    // The patterns are short and end in a byte that is rare in the text (the line feed): look for that byte
    // and compare the bytes before it.
    const std::size_t before = patternLength - 1;
    const char last = pattern[before];
    for (std::size_t at = from + before; at < available;) {
        const void* hit = std::memchr(data + at, last, available - at);
        if (hit == nullptr) break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        std::size_t same = 0;
        while (same < before && data[end - before + same] == pattern[same]) ++same;
        if (same == before) return end - before;
        at = end + 1;
    }
    m_scanned = available;
    return std::string::npos;
}

void CQlpStreamParser::Consume(std::size_t count) {
    m_pos += count;
    m_scanned = 0;
    m_messageBytes += count;
}

void CQlpStreamParser::DiscardBuffered() {
    m_buffer.clear();
    m_pos = 0;
    m_scanned = 0;
}

bool CQlpStreamParser::Fail() {
    m_state = m_startLine;
    m_message.reset();
    ForgetKeptHeaders();
    OnParseError();
    return false;
}

bool CQlpStreamParser::ParseStartLine() {
    m_messageBytes = 0;
    const std::size_t end = Find("\r\n", 2);
    if (end == std::string::npos) {
        if (Available() <= kMaxMessageSize) return false;
        DiscardBuffered();
        return Fail();
    }
    const bool decoded = end <= kMaxMessageSize && DecodeUtf8(Data(), end, m_text);
    Consume(end + 2);
    if (!decoded) return Fail();
    try {
        if (ReadStartLine(m_text)) return true;
    } catch (const std::exception&) {
        // A method, URI or reason that the message classes refuse.
    }
    return Fail();
}

void CQlpStreamParser::ForgetKeptHeaders() {
    m_contentLength = nullptr;
    m_cseq = nullptr;
    m_contentType = nullptr;
}

bool CQlpStreamParser::ReadStartLine(const std::wstring& line) {
    const wchar_t* begin = line.data();
    const wchar_t* end = begin + line.size();
    const std::size_t blank = line.find(L' ');
    const std::size_t prefix = line.find(L"QLP/");
    Piece pieces[3];
    const int count = SplitAtBlanks(begin, end, pieces, 3);
    if (prefix != std::wstring::npos && (blank == std::wstring::npos || prefix > blank)) {
        // Request line: method, URI, version (the version is not read).
        if (count != 3) return false;
        m_method.assign(pieces[0].begin, pieces[0].end);
        if (!IsKnownMethod(pieces[0].begin, pieces[0].end)) return false;
        m_value.assign(pieces[1].begin, pieces[1].end);
        m_message = std::make_shared<CQlpRequest>(m_method, m_value);
        m_isRequest = true;
        return true;
    }
    // Status line: version, code, reason; the reason is everything after the line's second blank.
    if (count < 3) return false;
    int code = 0;
    if (!zqsys::StringToInt(std::wstring(pieces[1].begin, pieces[1].end), code)) return false;
    const std::size_t secondBlank = line.find(L' ', blank + 1);
    m_value.assign(line, secondBlank + 1);
    m_message = std::make_shared<CQlpResponse>(code, m_value);
    m_isRequest = false;
    return true;
}

bool CQlpStreamParser::ParseHeaders() {
    const std::size_t end = Find("\r\n\r\n", 4);
    if (end == std::string::npos) {
        if (m_messageBytes + Available() <= kMaxMessageSize) return false;
        DiscardBuffered();
        return Fail();
    }
    const bool decoded = m_messageBytes + end + 4 <= kMaxMessageSize && DecodeUtf8(Data(), end, m_text);
    Consume(end + 4);
    if (!decoded) return Fail();
    const wchar_t* p = m_text.data();
    const wchar_t* const blockEnd = p + m_text.size();
    m_message->m_headers.reserve(16);
    bool anyLine = false;
    try {
        while (p < blockEnd) {
            const wchar_t* lineEnd = FindLineEnd(p, blockEnd);
            if (lineEnd > p) {
                anyLine = true;
                if (!AddReceivedHeader(p, lineEnd)) return Fail();
            }
            p = lineEnd == blockEnd ? blockEnd : lineEnd + 2;
        }
    } catch (const std::exception&) {
        // A header text that the header classes refuse.
        return Fail();
    }
    if (!anyLine) return Fail();
    // The body length must be a number from 0 up that keeps the message within its bound.
    m_bodyLength = 0;
    if (m_contentLength != nullptr) {
        const int length = m_contentLength->length;
        if (length < 0 || static_cast<std::size_t>(length) > kMaxMessageSize - m_messageBytes) return Fail();
        m_bodyLength = static_cast<std::size_t>(length);
    }
    return true;
}

bool CQlpStreamParser::AddReceivedHeader(const wchar_t* begin, const wchar_t* end) {
    const wchar_t* colon = std::find(begin, end, L':');
    if (colon == end) return false;
    const wchar_t* nameBegin = begin;
    const wchar_t* nameEnd = colon;
    while (nameBegin < nameEnd && IsQlpBlank(*nameBegin)) ++nameBegin;
    while (nameEnd > nameBegin && IsQlpBlank(nameEnd[-1])) --nameEnd;
    m_name.assign(nameBegin, nameEnd);
    UpperQlp(m_name);
    const HeaderMaker make = FindHeaderMaker(m_name);
    if (make == nullptr) return true;  // a name without a class: accepted and dropped
    const wchar_t* valueBegin = colon + 1;
    const wchar_t* valueEnd = end;
    while (valueBegin < valueEnd && IsQlpBlank(*valueBegin)) ++valueBegin;
    while (valueEnd > valueBegin && IsQlpBlank(valueEnd[-1])) --valueEnd;
    m_value.assign(valueBegin, valueEnd);
    CQlpMessage::HeaderPtr header = make(m_value);
    // The first L, Q and C headers are what the body's length and kind are read from, as the message's typed
    // getters would find them.
    if (m_name.size() == 1) {
        switch (m_name[0]) {
            case L'L':
                if (m_contentLength == nullptr) m_contentLength = static_cast<CQlpContentLengthHeader*>(header.get());
                break;
            case L'Q':
                if (m_cseq == nullptr) m_cseq = static_cast<CQlpCSeqHeader*>(header.get());
                break;
            case L'C':
                if (m_contentType == nullptr) m_contentType = static_cast<CQlpContentTypeHeader*>(header.get());
                break;
            default:
                break;
        }
    }
    m_message->AddHeader(std::move(header));
    return true;
}

bool CQlpStreamParser::ParseBody() {
    // The length of the message's L header, read with the header block; 0 or no L header: no body.
    if (m_bodyLength != 0) {
        const std::size_t size = m_bodyLength;
        if (Available() < size) return false;
        const bool decoded = DecodeUtf8(Data(), size, m_message->body);
        Consume(size);
        if (!decoded) return Fail();
        ReadXmlBody(*m_message);
    }
    ForgetKeptHeaders();
    m_ready = std::move(m_message);
    return true;
}

void CQlpStreamParser::ReadXmlBody(CQlpMessage& message) {
    if (message.body.empty() || m_cseq == nullptr) return;
    // Without a content type every body is XML except an invite's ("I").
    const bool isXml = m_contentType != nullptr ? m_contentType->GetValueText().find(L"xml") != std::wstring::npos
                                                : m_cseq->GetMethod() != L"I";
    if (!isXml) return;
    auto document = std::make_shared<zqsys::xml::CXmlDocument>();
    try {
        document->Parse(message.body);
        message.SetXmlDocument(std::move(document));
    } catch (const zqsys::xml::CXmlException& e) {
        // Not XML after all (a partial response's piece, say): the message goes on without a document. Bodies
        // carry messages and credentials, so only their length is logged.
        zqsys::LogBizError3(L"xml解析失败", e.GetMessage(), L"Body Length: " + std::to_wstring(m_bodyLength));
    } catch (...) {
        // Nothing the XML reader throws may leave the parser in the middle of a message.
    }
}

void CQlpStreamParser::Dispatch(std::shared_ptr<CQlpMessage> message, bool isRequest) {
    if (isRequest) {
        OnRequest(std::static_pointer_cast<CQlpRequest>(message));
    } else {
        OnResponse(std::static_pointer_cast<CQlpResponse>(message));
    }
}

}  // namespace qlp
}  // namespace zqprotocol
