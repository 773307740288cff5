// CQlpStreamParser: cuts the bytes a QLP connection receives into messages. Feed takes pieces of any size;
// every complete request or response is raised on OnRequest or OnResponse, and every malformed start line,
// header block or body on OnParseError, all from inside Feed on the calling thread. Each connection owns one
// parser and feeds it from one thread at a time; the parser takes no lock.
//
// A message is a start line, header lines, an empty line and, when its "L" header says so, that many bytes of
// body; lines end with "\r\n" only. Malformed input (a start line or header block that does not read, bytes
// that are not UTF-8, a length that is not a number from 0 up, a message larger than kMaxMessageSize) is
// consumed, signalled, and leaves the parser waiting for the next start line; nothing is thrown for it.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <memory>
#include <string>

#include "zqlib/protocol/qlp/QlpMessage.h"

namespace zqprotocol {
namespace qlp {

class CQlpStreamParser {
public:
    // The most bytes one message may take, start line, headers and body together.
    static constexpr std::size_t kMaxMessageSize = 4 * 1024 * 1024;

    CQlpStreamParser();
    ~CQlpStreamParser();
    CQlpStreamParser(const CQlpStreamParser&) = delete;
    CQlpStreamParser& operator=(const CQlpStreamParser&) = delete;

    // Appends the bytes and raises a signal for each message they complete, in arrival order. After a parse
    // error the call returns; bytes still buffered are read at the next call. An exception thrown by a slot
    // leaves through Feed with the parser already waiting for the next start line.
    void Feed(const char* bytes, std::size_t length);

    boost::signals2::signal<void()> OnParseError;
    boost::signals2::signal<void(const std::shared_ptr<CQlpRequest>&)> OnRequest;
    boost::signals2::signal<void(const std::shared_ptr<CQlpResponse>&)> OnResponse;

private:
    // The receive buffer's first size; it grows for larger messages.
    static constexpr std::size_t kInitialBuffer = 8 * 1024;

    class IParseState;
    class CParseStartLine;
    class CParseHeaders;
    class CParseBody;

    bool ParseStartLine();
    bool ParseHeaders();
    bool ParseBody();
    bool ReadStartLine(const std::wstring& line);
    bool AddReceivedHeader(const wchar_t* begin, const wchar_t* end);
    void ForgetKeptHeaders();
    void ReadXmlBody(CQlpMessage& message);
    void Dispatch(std::shared_ptr<CQlpMessage> message, bool isRequest);
    // Drops the message in progress, returns to the start line and raises OnParseError; returns false.
    bool Fail();

    std::size_t Available() const { return m_buffer.size() - m_pos; }
    const char* Data() const { return m_buffer.data() + m_pos; }
    // Position of pattern in the unconsumed bytes, or npos; a failed search is not repeated over the same bytes.
    std::size_t Find(const char* pattern, std::size_t patternLength);
    void Consume(std::size_t count);
    void DiscardBuffered();

    std::shared_ptr<IParseState> m_state;
    std::shared_ptr<IParseState> m_startLine;
    std::shared_ptr<CQlpMessage> m_message;  // the message in progress
    std::shared_ptr<CQlpMessage> m_ready;    // a complete message waiting to be handed on
    std::string m_buffer;
    std::size_t m_pos = 0;           // first unconsumed byte of m_buffer
    std::size_t m_scanned = 0;       // bytes from m_pos already searched in vain
    std::size_t m_messageBytes = 0;  // bytes of the message in progress consumed so far
    std::size_t m_bodyLength = 0;    // body length of the message in progress
    bool m_isRequest = false;        // the message in progress is a request
    std::wstring m_text;             // decoded start line or header block, reused between messages
    std::wstring m_value;            // a URI, reason or header value text, reused
    std::wstring m_method;           // a request method, reused
    std::wstring m_name;             // a header name, reused
    // The first L, Q and C headers of the message in progress, kept as they are made (owned by the message).
    CQlpContentLengthHeader* m_contentLength = nullptr;
    CQlpCSeqHeader* m_cseq = nullptr;
    CQlpContentTypeHeader* m_contentType = nullptr;
};

}  // namespace qlp
}  // namespace zqprotocol
