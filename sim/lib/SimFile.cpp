// The local service's HTTPS file relay: the two upload applications take a file's first chunk (multipart, with
// FileSize, the ssic cookie, a Range and a Pragma) and answer where the rest goes and where it is fetched from;
// later chunks go to the upload address; ranged downloads are served once their bytes are there ("503" until
// then, so the client tries again). Files are bounded in size and number; bytes in and out are counted. A file's
// announcement by message to a known user is answered. A peer-to-peer transfer's StartTransfer hands both peers
// the TCP relay's address and one credential.
// Service thread only.
#include <regex>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"
#include "sim/lib/SimTcpRelay.h"

namespace quillo::sim {

namespace {

// A file of up to 128 MiB (the end-to-end tests move 100 MB), at most 200 files and 256 MiB in all.
constexpr uint64_t kMaxSimFile = 128 * 1024 * 1024;
constexpr std::size_t kMaxSimFiles = 200;
constexpr uint64_t kMaxSimBytes = 256 * 1024 * 1024;

bool ReadRange(const THttpHead& head, uint64_t& first, uint64_t& last) {
    const std::string* range = head.Header("Range");
    std::smatch match;
    if (range == nullptr || !std::regex_match(*range, match, std::regex("bytes=(\\d{1,19})-(\\d{1,19})"))) return false;
    first = std::stoull(match[1]);
    last = std::stoull(match[2]);
    return first <= last;
}

// The value of name in a query ("a=1&b=2&123"); empty when absent.
std::string QueryValue(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// The data of the one multipart part; false when the body is not one part of the declared boundary.
bool PartData(const THttpHead& head, const std::string& body, std::string& data) {
    const std::string* type = head.Header("Content-Type");
    const std::size_t at = type ? type->find("boundary=") : std::string::npos;
    if (at == std::string::npos) return false;
    const std::string boundary = "--" + type->substr(at + 9);
    if (body.rfind(boundary + "\r\n", 0) != 0) return false;
    const std::size_t headEnd = body.find("\r\n\r\n");
    const std::string tail = "\r\n" + boundary + "\r\n";
    if (headEnd == std::string::npos || body.size() < headEnd + 4 + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string partHead = body.substr(0, headEnd);
    if (partHead.find("name=UploadFile") == std::string::npos) return false;
    data = body.substr(headEnd + 4, body.size() - tail.size() - headEnd - 4);
    return true;
}

}  // namespace

void CSimService::CImpl::RegisterFileHandlers() {
    for (const char* path : {"/hds/BlockUploadShareContent.aspx", "/hds/RamRelayUploadShareContent.aspx",
                             "/hds/UploadShareContentChunk.aspx"}) {
        m_webHandlers[path] = [this](ESimListener listener, const THttpHead& head, const std::string& body) {
            return listener == ESimListener::Https && head.method == "POST" ? UploadShareContent(head, body)
                                                                              : PlainReply(405);
        };
    }
    // A file on the relay announced to one receiver (a server-only transfer or one to the own phone): known
    // users are answered 200, anyone else 404.
    m_qlpHandlers[{"M", "ShareContent"}] = [this](CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request) {
        if (RegisteredUser(link) == nullptr) {
            Answer(link, request, 403, "Forbidden");
        } else if (FindUserByUri(RawHeader(request, L"T")) == nullptr) {
            Answer(link, request, 404, "Not Found");
        } else {
            m_counters.fileMessages++;
            Answer(link, request, 200, "OK");
        }
    };
    m_webHandlers["/hds/DownloadShareContent.aspx"] = [this](ESimListener listener, const THttpHead& head,
                                                             const std::string&) {
        return listener == ESimListener::Https && head.method == "GET" ? DownloadShareContent(head) : PlainReply(405);
    };
}

void CSimService::CImpl::StartTransfer(CQlpLink& link, const zqprotocol::qlp::CQlpRequest& request, CQlpLink& target,
                                      const std::string& targetUri, const std::string& fromUri,
                                      const std::string& callId, int cseq) {
    const std::string session = HeaderSafe(RawHeader(request, L"XI"));
    if (session.empty() || !m_tcpRelay) {
        Answer(link, request, 400, "Bad Request");
        return;
    }
    m_counters.tcpRelayTransfers++;
    // A client whose main connection is on port 443 (through a CONNECT proxy) takes the later entry.
    const std::string authorization = "CS address=\"127.0.0.1:" + std::to_string(m_tcpRelay->Port()) +
                                      ";127.0.0.1:443\",credential=\"" + m_tcpRelay->IssueCredential() + "\"";
    Answer(link, request, 200, "OK", {{"A", authorization}});
    SendQlp(target, "N " + targetUri + " QLP/4.0\r\nF: " + fromUri + "\r\nI: " + callId + "\r\nQ: " +
                        std::to_string(cseq) + " N\r\nN: StartTransfer\r\nXI: " + session + "\r\nA: " + authorization +
                        "\r\n\r\n");
}

THttpReply CSimService::CImpl::UploadShareContent(const THttpHead& head, const std::string& body) {
    if (CredentialOwner(head) == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    uint64_t first = 0, last = 0;
    std::string data;
    if (head.Header("Pragma") == nullptr || !ReadRange(head, first, last) || !PartData(head, body, data) ||
        data.size() != last - first + 1) {
        m_counters.httpErrors++;
        return PlainReply(400, "a ranged UploadFile part with its Pragma is expected");
    }
    const std::string web = "https://127.0.0.1:" + std::to_string(m_listeners.at(ESimListener::Https).port);
    std::string id = QueryValue(head.query, "f");
    if (head.path != "/hds/UploadShareContentChunk.aspx") {
        uint64_t size = 0;
        try {
            size = std::stoull(QueryValue(head.query, "FileSize"));
        } catch (...) {
            return PlainReply(400, "FileSize is expected");
        }
        if (size == 0 || size > kMaxSimFile) return PlainReply(413);
        uint64_t held = 0;
        for (const auto& entry : m_files) held += entry.second.data.size();
        while (!m_files.empty() && (m_files.size() >= kMaxSimFiles || held + size > kMaxSimBytes)) {
            held -= m_files.begin()->second.data.size();
            m_files.erase(m_files.begin());
        }
        id = RandomHex(16, false);
        TSimFile& file = m_files[id];
        file.data.assign(size, '\0');
        file.present.assign(size, false);
    }
    auto it = m_files.find(id);
    if (it == m_files.end()) return PlainReply(404);
    TSimFile& file = it->second;
    if (last >= file.data.size()) return PlainReply(416);
    std::copy(data.begin(), data.end(), file.data.begin() + static_cast<std::ptrdiff_t>(first));
    std::fill(file.present.begin() + static_cast<std::ptrdiff_t>(first),
              file.present.begin() + static_cast<std::ptrdiff_t>(last + 1), true);
    m_counters.fileBytesUploaded += static_cast<int64_t>(data.size());
    if (head.path == "/hds/UploadShareContentChunk.aspx") return PlainReply(200);
    THttpReply reply;
    reply.body = "<results upload=\"" + web + "/hds/UploadShareContentChunk.aspx?f=" + id + "\" download=\"" + web +
                 "/hds/DownloadShareContent.aspx?f=" + id + "\" />";
    return reply;
}

THttpReply CSimService::CImpl::DownloadShareContent(const THttpHead& head) {
    if (CredentialOwner(head) == nullptr) return PlainReply(401, "a live ssic cookie is expected");
    auto it = m_files.find(QueryValue(head.query, "f"));
    if (it == m_files.end()) return PlainReply(404);
    uint64_t first = 0, last = 0;
    if (!ReadRange(head, first, last) || last >= it->second.data.size()) return PlainReply(416);
    for (uint64_t i = first; i <= last; ++i) {
        // Not uploaded yet: the client asks again.
        if (!it->second.present[i]) return PlainReply(503);
    }
    THttpReply reply;
    reply.status = 206;
    reply.contentType = "application/octet-stream";
    reply.body = it->second.data.substr(first, last - first + 1);
    m_counters.fileBytesDownloaded += static_cast<int64_t>(reply.body.size());
    return reply;
}

}  // namespace quillo::sim
