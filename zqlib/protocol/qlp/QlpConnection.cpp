/*
 * Carries QLP messages between a transport and the host thread. Received bytes go through the
 * stream parser, whose signals lead to HandleRequest and HandleResponse on the reader thread;
 * responses are matched there against the table of pending requests under its lock. Results,
 * server requests and connection events are then posted to the event queue, and the Deliver and
 * Notify methods log them and call the hook, callback or signal on the host thread. Counters of
 * posted but undelivered messages decide when the transport must stop reading and when it may go
 * on.
 */
#include "zqlib/protocol/qlp/QlpConnection.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string_view>

#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/log/LogRedact.h"
#include "zqlib/sys/log/LogWriting.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqprotocol {
namespace qlp {

namespace {

const wchar_t kSubCategory[] = L"QlpConnection";

// The one-letter names must match whole, while the longer words may stand anywhere in the name, so
// "Set-Cookie" and "Proxy-Authorization" are caught as well. Case does not matter.
bool IsSecretHeader(std::wstring_view name) {
    std::wstring lower;
    for (wchar_t c : name) {
        lower += static_cast<wchar_t>(std::towlower(c));
    }
    return lower == L"a" || lower == L"w" || lower.find(L"cookie") != std::wstring::npos ||
           lower.find(L"authorization") != std::wstring::npos ||
           lower.find(L"authenticate") != std::wstring::npos;
}

// Bytes of the text in UTF-8.
std::size_t Utf8Size(const std::wstring& text) {
    // The waiting limits and the joined-body limit count in this unit: "a" adds 1, U+00E9 adds 2
    // and U+4E2D adds 3.
    std::size_t n = 0;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    }
    return n;
}

}  // namespace

std::wstring QlpLogText(const CQlpMessage& message, bool withBody) {
    const std::wstring text = message.ToString();
    const size_t headEnd = text.find(L"\r\n\r\n");  // the header lines end before the empty line
    // The + 2 keeps the line break of the last header line inside the range. For "A: x", "B: y"
    // and the empty line, headEnd is 10 and linesEnd 12, so the loop takes lines at 0 and 6 and
    // stops at 12.
    const size_t linesEnd = headEnd == std::wstring::npos ? text.size() : headEnd + 2;
    std::wstring out;
    out.reserve(text.size() + 16);
    size_t pos = 0;
    bool first = true;
    while (pos < linesEnd) {
        size_t end = text.find(L"\r\n", pos);
        if (end == std::wstring::npos || end > linesEnd) {
            end = linesEnd;
        }
        const std::wstring_view line(text.data() + pos, end - pos);
        const size_t colon = line.find(L':');
        std::wstring_view name = line.substr(0, colon);
        // Blanks before the colon are dropped from the name, or "A : value" would miss the
        // comparison and be logged in clear.
        while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) {
            name.remove_suffix(1);
        }
        // The start line is exempt: it is no header, though it may contain a colon.
        if (!first && colon != std::wstring_view::npos && IsSecretHeader(name)) {
            out.append(line.substr(0, colon + 1));
            out += L" ***";
        } else {
            out.append(line);
        }
        out += L"\r\n";
        first = false;
        pos = end + 2;
    }
    out += L"\r\n";
    // The loop stopped at the end of the headers, so the body is added here from the message
    // itself, either masked or as a length.
    if (!message.body.empty()) {
        out += withBody ? zqsys::RedactCredentials(message.body)
                        : L"[body: " + std::to_wstring(message.body.size()) + L" characters]";
    }
    return out;
}

IQlpConnection::IQlpConnection() = default;

IQlpConnection::~IQlpConnection() {
    m_hook.clear();
}

// Old slots are disconnected before new ones are connected, since a second call would otherwise
// handle each message twice. Start comes last because the transport may deliver bytes as soon as
// it runs, and by then the addresses and handlers must be in place.
void IQlpConnection::Initialize(const TQlpConnectSetting& setting) {
    m_id = zqsys::NewGuidString();
    m_type = setting.type;
    m_server = setting.server;
    m_port = setting.port;
    m_proxy = setting.proxy;
    m_parseFailed = false;
    m_parser.OnParseError.disconnect_all_slots();
    m_parser.OnRequest.disconnect_all_slots();
    m_parser.OnResponse.disconnect_all_slots();
    // The parser belongs to this connection and dies with it, so plain pointers to it are safe here.
    m_parser.OnParseError.connect([this] { HandleParseError(); });
    m_parser.OnRequest.connect([this](const std::shared_ptr<CQlpRequest>& r) { HandleRequest(r); });
    m_parser.OnResponse.connect([this](const std::shared_ptr<CQlpResponse>& r) { HandleResponse(r); });
    Start(setting);
}

std::wstring IQlpConnection::Summary(const std::wstring& verb) const {
    return verb + L" [Type:" + std::to_wstring(m_type) + L" Id:" + m_id + L" Server:" + m_server + L" Port:" +
           std::to_wstring(m_port) + L"]";
}

void IQlpConnection::LogMessage(bool error, const std::wstring& verb, const CQlpMessage& message) const {
    // The masked text costs a pass over the whole message: none is built for a record nobody writes.
    if (!zqsys::LogIsWriting()) {
        return;
    }
    const bool isRequest = dynamic_cast<const CQlpRequest*>(&message) != nullptr;
    const std::wstring summary = Summary(verb + (isRequest ? L" Qlp Request" : L" Qlp Response"));
    // One record with the whole text: the category's file and the file of all records both get it.
    if (error) {
        zqsys::LogCommError3(kSubCategory, summary, QlpLogText(message, true));
    } else {
        zqsys::LogCommInfo3(kSubCategory, summary, QlpLogText(message, true));
    }
}

// A null request is dropped without a call of its callback. For others the record is written
// before the transport gets the request.
void IQlpConnection::SendRequest(const std::shared_ptr<CQlpRequest>& request,
                                 const QlpResultCallback& callback) {
    if (!request) {
        return;
    }
    LogMessage(false, L"Send", *request);
    SendRequestImpl(request, callback);
}

void IQlpConnection::Send(const std::shared_ptr<CQlpResponse>& response) {
    if (!response) {
        return;
    }
    LogMessage(false, L"Send", *response);
    SendImpl(response);
}

void IQlpConnection::Disconnect() {
    zqsys::LogCommInfo3(kSubCategory, Summary(L"Disconnect"), L"");
    CloseImpl();
}

void IQlpConnection::SetUplinkHook(QlpUplinkHook hook) {
    m_hook = std::move(hook);
}

void IQlpConnection::SetCredential(const std::wstring&) {}

// Bytes that arrive after the stream has ended are discarded. The handlers test the same flag
// again, because it can be set by a handler while Feed is still running.
void IQlpConnection::FeedParser(const char* bytes, std::size_t length) {
    if (!m_parseFailed) {
        m_parser.Feed(bytes, length);
    }
}

// The lock on the weak pointer keeps the connection alive for the whole call, even if a handler
// releases the last outside reference. The connection must be owned by a shared_ptr when this
// runs; otherwise the weak pointer is empty and the event is lost.
void IQlpConnection::PostToHost(boost::function<void(IQlpConnection&)> call) {
    boost::weak_ptr<IQlpConnection> weak = weak_from_this();
    zqsys::GetEventQueue().Post([weak, call] {
        if (boost::shared_ptr<IQlpConnection> self = weak.lock()) {
            call(*self);
        }
    });
}

void IQlpConnection::PostConnectResult(EQlpConnectionError code) {
    PostToHost([code](IQlpConnection& c) { c.NotifyConnectResult(code); });
}

void IQlpConnection::PostFailure(EQlpConnectionError code) {
    PostToHost([code](IQlpConnection& c) { c.NotifyFailure(code); });
}

void IQlpConnection::PostPackage(const TUplinkQlpPackage& package, const QlpResultCallback& callback) {
    PostToHost([package, callback](IQlpConnection& c) { c.DeliverPackage(package, callback); });
}

// The package has no response, so a receiver must look at kind before it uses one.
void IQlpConnection::PostUnanswered(int32_t kind, const std::shared_ptr<CQlpRequest>& request,
                                    const QlpResultCallback& callback) {
    TUplinkQlpPackage package;
    package.kind = kind;
    package.request = request;
    PostPackage(package, callback);
}

// Takes no lock, unlike ExpireDue: a caller that passes the shared table has to guard it. Elements
// without a request are removed with no result.
void IQlpConnection::FailAll(std::deque<TPendingQlpRequest>& elements) {
    for (const TPendingQlpRequest& element : elements) {
        if (element.request) {
            PostUnanswered(TUplinkQlpPackage::Failed, element.request, element.callback);
        }
    }
    elements.clear();
}

// The results are only queued while the table lock is held; the callbacks run later on the host
// thread and may send new requests without meeting this lock.
void IQlpConnection::ExpireDue(QlpTimePoint now) {
    std::lock_guard<std::mutex> lock(m_tableLock);
    while (!m_table.empty() && m_table.front().deadline <= now) {
        if (m_table.front().request) {
            PostUnanswered(TUplinkQlpPackage::TimeOut, m_table.front().request, m_table.front().callback);
        }
        m_table.pop_front();
    }
}

void IQlpConnection::HandleParseError() {
    // The stream is out of step: nothing after this point can be trusted, so the connection ends.
    EndStream(QlpParseFailed);
}

void IQlpConnection::EndStream(EQlpConnectionError code) {
    // The exchange lets one caller through, so the transport is closed and the failure posted
    // once, however many errors follow.
    if (m_parseFailed.exchange(true)) {
        return;
    }
    CloseAfterParseError();
    PostFailure(code);
}

void IQlpConnection::HandleRequest(const std::shared_ptr<CQlpRequest>& request) {
    if (m_parseFailed || !request) {
        return;
    }
    // Counted before the post, or the host thread could subtract first and wrap the unsigned
    // counters. Reading is also held before the post, so the posted call that may resume it runs
    // after the hold.
    const std::size_t bytes = Utf8Size(request->body);
    CountWaiting(bytes);
    if (!HoldIfOverLimits()) {
        // Nothing was posted for this request, so the count has to be taken back here.
        UncountWaiting(bytes);
        EndStream(QlpReadFailed);
        return;
    }
    TDownlinkQlpPackage package{request};
    PostToHost([package, bytes](IQlpConnection& c) {
        // Uncounting and resuming come before delivery, so a slow handler does not keep the
        // transport held longer than needed.
        c.UncountWaiting(bytes);
        c.ResumeTransportIfDrained();
        c.DeliverRequest(package);
    });
}

void IQlpConnection::CountWaiting(std::size_t bytes) {
    ++m_waitingRequests;
    m_waitingBytes += bytes;
}

void IQlpConnection::UncountWaiting(std::size_t bytes) {
    --m_waitingRequests;
    m_waitingBytes -= bytes;
}

bool IQlpConnection::HoldIfOverLimits() {
    // A server that sends faster than the host thread takes its messages would otherwise queue without bound:
    // the transport stops reading until the host has caught up.
    if (m_waitingRequests <= kMaxWaitingRequests && m_waitingBytes <= kMaxWaitingBytes) {
        // Both limits are inclusive: 1000 waiting messages pass, and the next one asks for a hold.
        // That message is still delivered; holding only stops further reading.
        return true;
    }
    return HoldTransport();
}

bool IQlpConnection::HoldTransport() {
    // The pause and its flag change together under this lock, so a resume on the host thread
    // cannot fall between them. A transport already held is not paused again.
    std::lock_guard<std::mutex> lock(m_holdLock);
    if (!m_readingHeld) {
        if (!PauseTransportReading()) {
            return false;
        }
        m_readingHeld = true;
    }
    return true;
}

void IQlpConnection::ResumeTransportIfDrained() {
    // Reading resumes at 500 messages and 16 MiB or less, not just below the limits; the gap keeps
    // the transport from switching with every message. This first test needs no lock and is the
    // usual way out; the flag is read again under the lock.
    if (!m_readingHeld || m_waitingRequests > kMaxWaitingRequests / 2 || m_waitingBytes > kMaxWaitingBytes / 2) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_holdLock);
    if (m_readingHeld) {
        m_readingHeld = false;
        ResumeTransportReading();
    }
}

bool IQlpConnection::IsResponseTo(const CQlpResponse& response, const TPendingQlpRequest& element) {
    // In the tunnel an element can be a response waiting to be sent, which nothing answers.
    if (!element.request) {
        return false;
    }
    auto requestId = element.request->GetCallIdHeader();
    auto responseId = response.GetCallIdHeader();
    if (!requestId || !responseId || requestId->number != responseId->number) {
        return false;
    }
    auto requestSeq = element.request->GetCSeqHeader();
    auto responseSeq = response.GetCSeqHeader();
    if (!requestSeq && !responseSeq) {
        return true;
    }
    // A CSeq on one side only is a mismatch.
    return requestSeq && responseSeq && requestSeq->number == responseSeq->number &&
           requestSeq->GetMethod() == responseSeq->GetMethod();
}

void IQlpConnection::HandleResponse(const std::shared_ptr<CQlpResponse>& response) {
    if (m_parseFailed || !response) {
        return;
    }
    // A provisional result waits for the host thread like a server request (the transport's lock may not be
    // taken under the table lock, so the limits are checked after matching).
    if (MatchResponse(response) && !HoldIfOverLimits()) {
        EndStream(QlpReadFailed);
    }
}

// Partial 188 responses are collected in the element, other provisional ones are posted and leave
// the request pending, and a final one is posted and removes it. A response that matches no
// element is dropped. Only a posted provisional result returns true, because only that kind adds
// to the waiting counters.
bool IQlpConnection::MatchResponse(const std::shared_ptr<CQlpResponse>& response) {
    std::lock_guard<std::mutex> lock(m_tableLock);
    auto it = m_table.begin();
    while (it != m_table.end() && !IsResponseTo(*response, *it)) {
        ++it;
    }
    if (it == m_table.end()) {
        return false;
    }
    TPendingQlpRequest& element = *it;
    const std::size_t bytes = Utf8Size(response->body);
    // The first response is stored whatever its code; the comparisons with element.response below
    // tell whether the current one is that first response, whose body is already in mergedBody.
    if (!element.response) {
        element.response = response;
        element.mergedBody = response->body;
        element.mergedBytes = bytes;
    } else if (response->code == 188 || response->code >= 200) {
        // The joined body obeys the parser's limit for one message: beyond it the request fails, once.
        if (element.mergedBytes + bytes > CQlpStreamParser::kMaxMessageSize) {
            PostUnanswered(TUplinkQlpPackage::Failed, element.request, element.callback);
            m_table.erase(it);
            return false;
        }
    }
    if (response->code < 200) {
        if (element.lifeEnd == QlpTimePoint{}) {
            // The deadline still stands 90 seconds after the write, so adding 510 gives 600
            // seconds after it. A provisional response at second 60 moves the deadline to 150; one
            // at second 550 would give 640 and is cut to 600.
            element.lifeEnd = element.deadline + (kMaxRequestLife - kRequestTimeout);
        }
        element.deadline = std::min(QlpNow() + kRequestTimeout, element.lifeEnd);
        if (response->code == 188) {
            if (element.response != response) {
                element.mergedBody += response->body;
                element.mergedBytes += bytes;
            }
            return false;
        }
        TUplinkQlpPackage package;
        package.kind = TUplinkQlpPackage::Receive;
        package.request = element.request;
        package.response = response;
        const QlpResultCallback callback = element.callback;
        CountWaiting(bytes);
        PostToHost([package, callback, bytes](IQlpConnection& c) {
            c.UncountWaiting(bytes);
            c.ResumeTransportIfDrained();
            c.DeliverPackage(package, callback);
        });
        // The provisional body was delivered with it: the final answer starts with the parts that follow.
        element.response = response;
        element.mergedBody.clear();
        element.mergedBytes = 0;
        return true;
    }
    std::shared_ptr<CQlpResponse> final = response;
    // Bodies "ab" (188), "cd" (188) and "ef" (200) give one 200 result with the body "abcdef" and
    // the headers of the first 188. When the final response is the only one, it is passed on as it
    // is.
    if (element.response != response) {
        // Earlier parts were stored: the result is a new object with the stored headers, the final status and
        // reason and the joined body, so no object the host thread may hold is changed.
        const int code =
            response->code >= 100 && response->code <= 700 ? response->code : element.response->code;
        final = std::make_shared<CQlpResponse>(code, response->GetReason());
        for (const auto& header : element.response->GetAllHeaders()) {
            final->AddHeader(header);
        }
        final->body = element.mergedBody + response->body;
        // The document must match the joined body, as each part alone may be incomplete XML. A
        // body that does not parse still yields a result, with a null document.
        try {
            auto document = std::make_shared<zqsys::xml::CXmlDocument>();
            document->Parse(final->body);
            final->SetXmlDocument(document);
        } catch (...) {
            final->SetXmlDocument(nullptr);
        }
    }
    TUplinkQlpPackage package;
    package.kind = TUplinkQlpPackage::Receive;
    package.request = element.request;
    package.response = final;
    PostPackage(package, element.callback);
    // element refers into the table, so it is erased only after its request and callback have been
    // copied into the post.
    m_table.erase(it);
    return false;
}

void IQlpConnection::DeliverRequest(const TDownlinkQlpPackage& package) {
    if (package.request) {
        LogMessage(false, L"Receive", *package.request);
    }
    OnRequest(package);
}

void IQlpConnection::DeliverPackage(const TUplinkQlpPackage& package, const QlpResultCallback& callback) {
    if (package.kind == TUplinkQlpPackage::Receive && package.response) {
        LogMessage(false, L"Receive", *package.response);
    } else if (package.kind == TUplinkQlpPackage::TimeOut && package.request) {
        LogMessage(true, L"TimeOut", *package.request);
    } else if (package.kind == TUplinkQlpPackage::Failed && package.request) {
        LogMessage(true, L"Failed", *package.request);
    }
    // An installed hook takes the place of the callback: it receives the callback and decides
    // whether and when to call it.
    if (m_hook) {
        // The copy stays valid if the hook calls SetUplinkHook while it runs.
        QlpUplinkHook hook = m_hook;
        hook(package, callback);
    } else if (callback) {
        callback(package);
    }
}

void IQlpConnection::NotifyConnectResult(EQlpConnectionError code) {
    const std::wstring summary = Summary(L"Connect Code " + std::to_wstring(code));
    if (code == QlpConnected) {
        zqsys::LogCommInfo3(kSubCategory, summary, L"");
    } else {
        zqsys::LogCommError3(kSubCategory, summary, L"");
    }
    OnConnectResult(code);
    // Slots that a handler adds during the raise are removed too. The slots of OnFailure, in
    // contrast, stay connected.
    OnConnectResult.disconnect_all_slots();
}

void IQlpConnection::NotifyFailure(EQlpConnectionError code) {
    zqsys::LogCommError3(kSubCategory, Summary(L"Failed Code " + std::to_wstring(code)), L"");
    OnFailure(code);
}

}  // namespace qlp
}  // namespace zqprotocol
