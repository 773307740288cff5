/*
 * Carries one exchange from a URL to a filled response with blocking WinINet calls. Open splits
 * the URL, has Connect make the session and connection handles, sends through SendGet, SendPost or
 * SendMultipart, then lets ReadResponse take the answer whole or chunk by chunk. Headers, body
 * pieces, proxy and limits must be set before Open, because the later steps read them from the
 * members. The request handle and the cancel flag are shared with a thread that calls Cancel, so
 * both change under m_handleLock.
 */
#include "zqlib/sys/http/HttpRequest.h"

#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cwctype>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "qwininet.h"
#include "zqlib/sys/http/HttpSettings.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace http {

const wchar_t kClientMarker[] = L"QLPCLNT";

namespace {

// Serves as the read size of a whole read, as the basis of its header buffer and as the room first
// reserved for the body: 100 KiB.
constexpr int kWholeReadSize = 102400;
constexpr int kChunkSize = 131072;
// 160 KiB is more than the 128 KiB one read can append, so the reused chunk string need not grow.
constexpr size_t kChunkReserve = 163840;
constexpr int kChunksBetweenPauses = 5;
constexpr auto kStreamPause = std::chrono::milliseconds(30);

std::wstring DefaultBoundary() {
    return std::wstring(L"-----") + kClientMarker + L"-" + L"7D3A1F52-94C6-4E0B-8A2D-5F1C6B9E0A47" + L"---";
}

// Only a is folded, so b must be given in lower case: "HTTPS" equals L"https", but nothing would
// equal L"HTTPS".
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    std::wstring x = a;
    ToLower(x);
    return x == b;
}

// Reads a decimal number the way the URL's port is read: leading blanks and a sign, then digits up to the first
// other character; 0 when no digit comes. Large values are kept so that the caller can refuse them.
int64_t ReadPortNumber(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Stopping past a million prevents overflow on long digit runs and still leaves the value
        // far above 65535: "99999999" stops at 9999999, after seven digits.
        if (value > 1000000) {
            break;
        }
    }
    return negative ? -value : value;
}

// The answer's status code; 0 when it cannot be read.
int StatusCode(void* request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    // The number flag makes WinINet write the code into status as a DWORD, so no text has to be
    // parsed.
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        status = 0;
    }
    return static_cast<int>(status);
}

// The body length the header block declares: the largest Content-Length, so that a server cannot slip a large
// one past the check behind a small one. None without one, with chunked transfer (whose framing decides) or
// when a value is not a number.
std::optional<uint64_t> DeclaredLength(const std::string& rawHeaders) {
    std::optional<uint64_t> declared;
    size_t pos = 0;
    while (pos < rawHeaders.size()) {
        size_t end = rawHeaders.find("\r\n", pos);
        if (end == std::string::npos) {
            end = rawHeaders.size();
        }
        const std::string line = rawHeaders.substr(pos, end - pos);
        // Steps over the CRLF. After a last line without one, pos lies past the end and the loop
        // stops.
        pos = end + 2;
        const size_t colon = line.find(':');
        // The status line, such as HTTP/1.1 200 OK, has no colon and is passed over.
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) {
            ++v;
        }
        // Ends the scan even when a Content-Length was already found, so the order of the two
        // headers does not matter.
        if (name == "transfer-encoding") {
            return std::nullopt;
        }
        if (name != "content-length") {
            continue;
        }
        uint64_t value = 0;
        // Counted apart from value, so that an empty header value is not taken for a declared
        // length of 0.
        size_t digits = 0;
        for (; v < line.size() && line[v] >= '0' && line[v] <= '9'; ++v, ++digits) {
            // Saturates: a length of more digits than fit is over any limit.
            value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(line[v] - '0');
        }
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) {
            ++v;
        }
        // A value such as "-5" or "12, 12" drops the declared length altogether; ReadWhole then
        // relies on its running check alone.
        if (digits == 0 || v != line.size()) {
            return std::nullopt;
        }
        // Lengths of 10 and 5000 in one block give 5000.
        declared = std::max(declared.value_or(0), value);
    }
    return declared;
}

}  // namespace

bool ParseUrl(const std::wstring& url, TUrlParts& parts) {
    parts = TUrlParts();
    std::wstring rest;
    auto mark = url.find(L":/");
    // The scheme needs at least one character. For an https URL mark is 5 and the host begins at
    // 8, past the colon and both slashes.
    if (mark != std::wstring::npos && mark >= 1) {
        parts.scheme = url.substr(0, mark);
        // When the text ends right after ":/", mark + 3 is one past the size and substr would
        // throw, so rest is left empty.
        rest = mark + 3 <= url.size() ? url.substr(mark + 3) : std::wstring();
    } else {
        parts.scheme = L"http";
        rest = url;
    }
    auto slash = rest.find(L'/');
    if (slash != std::wstring::npos) {
        parts.host = rest.substr(0, slash);
        // The path keeps its leading slash and carries any query after it; without a slash it
        // stays empty.
        parts.path = rest.substr(slash);
    } else {
        parts.host = rest;
    }
    auto colon = parts.host.find(L':');
    if (colon != std::wstring::npos) {
        // The port must be read before the resize below cuts it off the host: "name:8443" leaves
        // the host "name" and the port 8443.
        int64_t port = ReadPortNumber(parts.host.substr(colon + 1));
        parts.host.resize(colon);
        // A port outside 0..65535 is refused rather than cut to 16 bits, which would reach another service.
        if (port < 0 || port > 65535) {
            return false;
        }
        parts.port = static_cast<uint16_t>(port);
    } else if (EqualsNoCase(parts.scheme, L"https")) {
        parts.port = 443;
    } else if (EqualsNoCase(parts.scheme, L"http")) {
        parts.port = 80;
    }
    return true;
}

// ParseUrl reads a URL without a scheme as http, so such a URL gives false, as does one whose port
// is refused.
bool IsHttpsUrl(const std::wstring& url) {
    TUrlParts parts;
    return ParseUrl(url, parts) && !parts.host.empty() && EqualsNoCase(parts.scheme, L"https");
}

CHttpRequest::CHttpRequest() : m_boundary(DefaultBoundary()), m_response(std::make_shared<CHttpResponse>()) {
    m_body.reserve(kWholeReadSize);
}

CHttpRequest::~CHttpRequest() {
    Close();
    m_dataCallback.clear();
}

// User and password are replaced even when an empty host leaves the server text alone. Connect
// reads these values while it makes its handles, so a call after that does not change an open
// session.
void CHttpRequest::SetProxy(int type, const std::wstring& host, int port, const std::wstring& user,
                            const std::wstring& password) {
    m_proxyType = type;
    m_proxyUser = user;
    m_proxyPassword = password;
    if (!host.empty()) {
        m_proxyServer = host + L":" + std::to_wstring(port);
    }
}

// A receiver splits the multipart body at this text, so it must not occur in the bytes of a file
// part.
void CHttpRequest::SetBoundary(const std::wstring& boundary) {
    m_boundary = boundary;
}

void CHttpRequest::AddHeader(const std::wstring& name, const std::wstring& value) {
    std::wstring n = name;
    std::wstring v = value;
    TrimString(n, L" \t");
    TrimString(v, L" \t");
    AddHeaders(n + L": " + v);
}

// White space at both ends, line ends included, is cut and one CRLF put back, so "A: 1" and "A:
// 1\r\n" are stored alike. A CRLF between two lines stays.
void CHttpRequest::AddHeaders(const std::wstring& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && std::iswspace(text[b])) {
        ++b;
    }
    while (e > b && std::iswspace(text[e - 1])) {
        --e;
    }
    // The flag lets the earliest line of a name win. Open adds Host and SendPost adds
    // Content-Length after the caller's lines, so a caller's own line of that name stays in force.
    m_extraHeaders.emplace_back(text.substr(b, e - b) + L"\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
}

// Pieces pile up over several calls, and BuildPostBody joins their bytes in call order with no
// separator; the last call's content type is the one sent. The clock-based field name does not
// enter the body.
void CHttpRequest::SetBody(const std::string& data, const std::wstring& contentType) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    m_postFields.emplace_back(std::to_string(static_cast<uint32_t>(ms.count())), data, 2);
    std::wstring type = contentType;
    TrimString(type, L" \t");
    m_contentTypeLine = L"Content-Type: " + type;
}

void CHttpRequest::SetBodyText(const std::wstring& text, const std::wstring& contentType) {
    SetBody(WideToUtf8(text), contentType);
}

void CHttpRequest::AddFormPart(const std::wstring& name, const std::wstring& fileName, const std::string& data,
                               int length, const std::wstring& contentType) {
    // Stores the address of the bytes and takes length as given. It must not exceed data.size(),
    // because BuildMultipartBody copies that many bytes from the address.
    m_postFiles.emplace_back(name, fileName, data.data(), length, contentType);
}

bool CHttpRequest::Open(const std::wstring& url, int kind, bool closeAfter) {
    bool ok = false;
    try {
        m_openedAt = std::chrono::steady_clock::now();
        m_body.clear();
        // ReadChunk knows the first chunk of a stream by these being empty, so they are cleared
        // before any read.
        m_rawHeaders.clear();
        TUrlParts parts;
        if (!ParseUrl(url, parts)) {
            m_lastError = ERROR_INTERNET_INVALID_URL;
            return false;
        }
        if (EqualsNoCase(parts.scheme, L"https")) {
            m_secure = true;
        } else if (!EqualsNoCase(parts.scheme, L"http")) {
            return false;
        }
        AddHeaders(L"Host: " + parts.host + L"\r\n");

        ok = !m_cancelled && Connect(parts.host, parts.port);
        if (ok) {
            try {
                ok = kind == 1 ? SendPost(parts.path) : kind == 2 ? SendMultipart(parts.path) : SendGet(parts.path);
            } catch (...) {
                // The read that follows decides the outcome.
                ok = true;
            }
        }
        ok = ok && ReadResponse();
    } catch (const std::bad_alloc&) {
        m_lastError = ERROR_NOT_ENOUGH_MEMORY;
        ok = false;
    } catch (...) {
        // A streamed read without a callback ends here, as does an exception thrown by the
        // callback itself.
        m_lastError = ERROR_INTERNET_INTERNAL_ERROR;
        ok = false;
    }
    // Cancel closes the handle under a running call, which then fails with an error of its own;
    // the cancel code replaces that one. An exchange that completed despite a late Cancel still
    // returns true.
    if (!ok && m_cancelled) {
        m_lastError = ERROR_INTERNET_OPERATION_CANCELLED;
    }
    if (closeAfter) {
        Close();
    }
    return ok;
}

void CHttpRequest::SetRequestHandle(void* handle) {
    void* old = nullptr;
    {
        // Swapping the handle and testing m_cancelled under one lock leaves no gap: either Cancel
        // comes later and finds the handle in m_request, or it came earlier and its flag is seen
        // here.
        std::lock_guard<std::mutex> lock(m_handleLock);
        old = m_request;
        m_request = handle;
        if (handle != nullptr && m_cancelled) {
            // Cancelled while the handle was being made: it never blocks.
            InternetCloseHandle(handle);
        }
    }
    if (old != nullptr) {
        InternetCloseHandle(old);
    }
}

// Closes from child to parent: request, connection, session. Each member is nulled, so the
// destructor's call after an earlier Close finds no handle to close. m_closed stays set, so a
// streamed read started later on this object returns false at its first check.
void CHttpRequest::Close() {
    SetRequestHandle(nullptr);
    for (void** handle : {&m_connection, &m_session}) {
        if (*handle != nullptr) {
            InternetCloseHandle(*handle);
            *handle = nullptr;
        }
    }
    m_closed = true;
}

void CHttpRequest::Cancel() {
    std::lock_guard<std::mutex> lock(m_handleLock);
    m_cancelled = true;
    if (m_request != nullptr) {
        // A call blocked on the handle sees it closed within one poll and fails; Close closes it again harmlessly.
        InternetCloseHandle(m_request);
    }
}

std::wstring CHttpRequest::GetBodyText() const {
    return Utf8ToWide(m_body);
}

void CHttpRequest::RecordLastError() {
    // The code is kept per thread and later API calls may overwrite it, so this must run directly
    // after the call that failed.
    m_lastError = GetLastError();
}

bool CHttpRequest::Connect(const std::wstring& host, uint16_t port) {
    // The default type of -1 goes direct.
    const bool viaProxy = m_proxyType == 0 || m_proxyType == 1;
    if (m_session == nullptr) {
        m_session = InternetOpenW(m_agent.c_str(), viaProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                  viaProxy ? m_proxyServer.c_str() : nullptr, nullptr, 0);
        if (m_session == nullptr) {
            RecordLastError();
            return false;
        }
        DWORD state = 0;
        DWORD size = sizeof(state);
        // In WinINet's offline state requests do not go out to the network, so the session is
        // switched online. A failure here is ignored and does not end the exchange.
        if (InternetQueryOptionW(m_session, INTERNET_OPTION_CONNECTED_STATE, &state, &size) &&
            (state & INTERNET_STATE_CONNECTED) == 0) {
            INTERNET_CONNECTED_INFO info{INTERNET_STATE_CONNECTED, 0};
            InternetSetOptionW(m_session, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof(info));
        }
    }
    // A connection that is still open is reused as it is; host and port are then not looked at.
    if (m_connection != nullptr) {
        return true;
    }
    m_connection =
        InternetConnectW(m_session, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (m_connection == nullptr) {
        RecordLastError();
        return false;
    }
    // The credentials belong to the connection handle, so they are set once it exists and before a
    // request is sent. If either is empty, neither is set.
    if (viaProxy && !m_proxyUser.empty() && !m_proxyPassword.empty()) {
        InternetSetOptionW(m_connection, INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(m_proxyUser.c_str()),
                           static_cast<DWORD>(m_proxyUser.size()));
        InternetSetOptionW(m_connection, INTERNET_OPTION_PROXY_PASSWORD,
                           const_cast<wchar_t*>(m_proxyPassword.c_str()), static_cast<DWORD>(m_proxyPassword.size()));
    }
    if (InternetAttemptConnect(0) != ERROR_SUCCESS) {
        RecordLastError();
        return false;
    }
    return true;
}

bool CHttpRequest::OpenRequest(bool post, const std::wstring& path, const wchar_t** acceptTypes) {
    // The answer neither comes from the cache nor goes into it. WinINet also handles no cookies
    // itself: a Cookie header has to come from AddHeader, and received cookies are picked out by
    // CHttpResponse.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    if (post) {
        flags |= INTERNET_FLAG_FORMS_SUBMIT;
    }
    if (m_secure) {
        // No certificate error is ever ignored.
        flags |= INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_SECURE;
    }
    // A request left from before is closed first, so at most one is held.
    SetRequestHandle(nullptr);
    void* request = HttpOpenRequestW(m_connection, post ? L"POST" : L"GET", path.c_str(), L"HTTP/1.1", nullptr,
                                     acceptTypes, flags, 0);
    if (request == nullptr) {
        RecordLastError();
        return false;
    }
    // The handle is stored before headers are added and the request is sent, so that Cancel can
    // reach it while a send or read blocks.
    SetRequestHandle(request);
    // The deadline counts from the start of Open.
    const auto deadline = m_deadline.value_or(m_receiveMode == 2 ? GetHttpSettings().streamDeadline
                                                                 : GetHttpSettings().exchangeDeadline);
    // Rounded up, so the exchange never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - (std::chrono::steady_clock::now() - m_openedAt));
    // With a deadline of 30000 ms and 1200.4 ms already spent, the request gets 28800 ms. Overrun
    // time is clamped to 0, since a negative count would wrap to a huge DWORD.
    WinInetSetRequestDeadline(request, static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 0xFFFFFFFFll)));
    return true;
}

bool CHttpRequest::AddRequestHeader(const std::wstring& line, uint32_t flags) {
    if (!HttpAddRequestHeadersW(m_request, line.c_str(), static_cast<DWORD>(line.size()), flags)) {
        RecordLastError();
        return false;
    }
    return true;
}

bool CHttpRequest::AddListedHeaders() {
    for (const auto& header : m_extraHeaders) {
        if (!AddRequestHeader(header.first, header.second)) {
            return false;
        }
    }
    return true;
}

bool CHttpRequest::AddExtraHeaders() {
    // Accept is set first. The listed lines add only names not yet present, so an Accept line
    // among them does not change it.
    return AddRequestHeader(m_acceptLine, HTTP_ADDREQ_FLAG_REPLACE) && AddListedHeaders();
}

bool CHttpRequest::SendGet(const std::wstring& path) {
    const wchar_t* accept[] = {L"*/*", nullptr};
    if (!OpenRequest(false, path, accept) || !AddExtraHeaders()) {
        return false;
    }
    if (!HttpSendRequestW(m_request, nullptr, 0, nullptr, 0)) {
        RecordLastError();
        return false;
    }
    return true;
}

bool CHttpRequest::SendPost(const std::wstring& path) {
    const wchar_t* accept[] = {L"*/*", nullptr};
    if (!OpenRequest(true, path, accept)) {
        return false;
    }
    std::wstring contentType = m_contentTypeLine;
    std::string body = BuildPostBody();
    AddHeaders(L"Content-Length: " + std::to_wstring(body.size()) + L"\r\n");
    if (!AddExtraHeaders()) {
        return false;
    }
    // The content type travels as this call's extra header block, outside m_extraHeaders. An empty
    // body is passed as null with length 0.
    if (!HttpSendRequestW(m_request, contentType.c_str(), static_cast<DWORD>(contentType.size()),
                          body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
        RecordLastError();
        return false;
    }
    return true;
}

bool CHttpRequest::SendMultipart(const std::wstring& path) {
    std::wstring contentType = L"Content-Type: multipart/form-data; boundary=" + m_boundary + L"\r\n";
    std::string body = BuildMultipartBody(m_boundary);
    const wchar_t* accept[] = {L"*/*", nullptr};
    if (!OpenRequest(true, path, accept)) {
        return false;
    }
    std::wstring length = L"Content-Length: " + std::to_wstring(body.size()) + L"\r\n";
    // Content-Type and Content-Length go in before the listed headers, which add only new names,
    // so the announced boundary and length match the body built above.
    if (!AddRequestHeader(m_acceptLine, HTTP_ADDREQ_FLAG_REPLACE) ||
        !AddRequestHeader(contentType, HTTP_ADDREQ_FLAG_ADD_IF_NEW) ||
        !AddRequestHeader(length, HTTP_ADDREQ_FLAG_ADD_IF_NEW) || !AddListedHeaders()) {
        return false;
    }
    INTERNET_BUFFERSW in{};
    in.dwStructSize = sizeof(in);
    if (!HttpSendRequestExW(m_request, &in, nullptr, HSR_INITIATE, 0)) {
        RecordLastError();
        return false;
    }
    DWORD written = 0;
    // The order is fixed: HttpSendRequestExW starts the request, InternetWriteFile sends the body,
    // and HttpEndRequestW completes it, after which the answer can be read.
    if (!InternetWriteFile(m_request, body.data(), static_cast<DWORD>(body.size()), &written) ||
        !HttpEndRequestW(m_request, nullptr, HSR_INITIATE, 0)) {
        RecordLastError();
        return false;
    }
    return true;
}

std::string CHttpRequest::BuildPostBody() {
    std::string body;
    for (const auto& field : m_postFields) {
        body += field.GetValue();
    }
    return body;
}

std::string CHttpRequest::BuildMultipartBody(const std::wstring& boundary) {
    std::string body;
    for (const auto& file : m_postFiles) {
        body += WideToUtf8(L"--" + boundary + L"\r\nContent-Disposition: form-data; name=" + file.GetName() +
                           L";filename=\"" + file.GetFileName() + L"\"\r\nContent-Type: " + file.GetContentType() +
                           L"\r\n\r\n");
        // A negative length would become a huge size_t. Such a part, like one with null data, is
        // written with its headers and no content.
        if (file.GetLength() > 0 && file.GetData() != nullptr) {
            body.append(static_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
        }
        body += "\r\n";
    }
    body += "--" + WideToUtf8(boundary) + "\r\n";
    return body;
}

bool CHttpRequest::QueryHeaders(uint32_t declaredBytes) {
    // The header block comes back as wide text; the buffer is read as declaredBytes bytes of it.
    pcutil::CAutoBuffer buffer;
    buffer.Resize(static_cast<int32_t>(declaredBytes + sizeof(wchar_t)));
    DWORD size = declaredBytes;
    if (!HttpQueryInfoW(m_request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.GetData(), &size, nullptr)) {
        RecordLastError();
        return false;
    }
    // On success size counts bytes without the terminator, so 300 bytes make a text of 150
    // characters.
    std::wstring text(reinterpret_cast<const wchar_t*>(buffer.GetData()), size / sizeof(wchar_t));
    m_rawHeaders = WideToUtf8(text);
    return true;
}

bool CHttpRequest::ReadResponse() {
    if (m_receiveMode == 2) {
        return ReadStreamed();
    }
    if (m_receiveMode >= 0 && m_receiveMode <= 3) {
        return ReadWhole();
    }
    return true;
}

bool CHttpRequest::ReadWhole() {
    // A stream on this object has already taken the answer, so nothing is left to collect.
    if (m_streamStarted) {
        return true;
    }
    const uint64_t limit = m_bodyLimit.value_or(GetHttpSettings().maxDataBody);
    // The header block is there once the request was sent: an answer that declares more than the limit is
    // refused before any of its body is read, and one within it is read into room of its declared size.
    if (!QueryHeaders(kWholeReadSize - 1)) {
        return false;
    }
    m_body.clear();
    if (const std::optional<uint64_t> declared = DeclaredLength(m_rawHeaders)) {
        if (*declared > limit) {
            // Swapping with an empty string gives the memory back, which clear() need not do.
            std::string().swap(m_body);
            m_lastError = ERROR_FILE_TOO_LARGE;
            return false;
        }
        m_body.reserve(static_cast<size_t>(*declared));
    }
    pcutil::CAutoBuffer buffer;
    buffer.Resize(kWholeReadSize);
    while (true) {
        DWORD read = 0;
        if (!InternetReadFile(m_request, buffer.GetData(), kWholeReadSize, &read)) {
            RecordLastError();
            return false;
        }
        if (read == 0) {
            break;
        }
        // Tested before the append: with a limit of 1000 and 900 bytes held, a read of 200 is
        // refused, while one of 100 just fits.
        if (m_body.size() + read > limit) {
            // Whatever the server announced or keeps sending, no more than the limit is ever held.
            std::string().swap(m_body);
            m_lastError = ERROR_FILE_TOO_LARGE;
            return false;
        }
        m_body.append(reinterpret_cast<const char*>(buffer.GetData()), read);
    }
    // Reached only after a read of 0 bytes, the end of the body, so a failed or oversized answer
    // is not passed to the response.
    m_response->SetResult(StatusCode(m_request), m_rawHeaders, m_body);
    return true;
}

// Returns the bytes read, 0 at the end of the answer and -1 on failure. It appends to chunk, so
// ReadStreamed clears chunk before each call; on -1 the chunk is then empty.
int CHttpRequest::ReadChunk(std::string& chunk) {
    m_chunkBuffer.Resize(kChunkSize);  // also zeroes a buffer kept from the previous chunk
    DWORD read = 0;
    if (!InternetReadFile(m_request, m_chunkBuffer.GetData(), kChunkSize, &read)) {
        RecordLastError();
        return -1;
    }
    chunk.append(reinterpret_cast<const char*>(m_chunkBuffer.GetData()), read);
    if (!m_rawHeaders.empty()) {
        return static_cast<int>(read);
    }
    // The first chunk: without its header block the answer cannot be judged, so the stream fails.
    if (!QueryHeaders(kChunkSize - 1)) {
        chunk.clear();
        return -1;
    }
    // The response gets status, headers and this first chunk before the callback runs; later
    // chunks reach the callback alone. An answer with no body comes through here too, with a count
    // of 0.
    m_response->SetResult(StatusCode(m_request), m_rawHeaders, chunk);
    return static_cast<int>(read);
}

bool CHttpRequest::ReadStreamed() {
    m_streamStarted = true;
    if (!m_dataCallback) {
        throw std::logic_error("streamed read without a data callback");
    }
    std::string chunk;
    chunk.reserve(kChunkReserve);
    for (int reads = 0;; ++reads) {
        // Lets the callback stop the stream by calling Close: the loop ends before it reads from
        // the closed handle.
        if (m_closed) {
            return false;
        }
        chunk.clear();
        int count = ReadChunk(chunk);
        // Called before count is judged, so the callback also learns of the end and of a failure.
        m_dataCallback(chunk, count != -1);
        if (count == -1) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        // reads counts from 0, so the first pause follows the sixth chunk and later ones come
        // after every five more.
        if (reads > 0 && reads % kChunksBetweenPauses == 0) {
            std::this_thread::sleep_for(kStreamPause);
        }
    }
}

}  // namespace http
}  // namespace zqsys
