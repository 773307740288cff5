/*
 * Uploads a local file to the relay in HTTP chunks. Prepare opens and fingerprints the file and
 * fills m_info, then StartUpload starts a thread that reads each chunk, passes it to SendChunk and
 * retries failures. The answer to the first chunk names the URLs for the rest; a transfer to a
 * peer then pauses until WakeUpload, while a server transfer runs on. ReadChunk serves callers
 * outside that thread from the same descriptor and the same m_info.bytesDone, with m_lock guarding
 * both.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/sys/http/HttpRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlNode.h"

namespace zqbiz {

namespace {

constexpr uint32_t kChunkBytes = 32768;
// Allows 12 attempts per chunk. The waits between them grow from 500 to 5500 ms, 33 seconds
// together.
constexpr int kMaxRetries = 11;

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadExactly(int fd, uint64_t offset, size_t size, std::string& out) {
    // Appends to what out already holds and restores the old size on failure. pread leaves the
    // file position alone, so readers sharing the descriptor do not disturb one another.
    const size_t start = out.size();
    out.resize(start + size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + start + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // 0 means the end of the file, for instance because it became shorter after Prepare.
        if (n <= 0) {
            out.resize(start);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The multipart file name must not end its quoted field or its header line.
std::wstring MultipartFileName(std::wstring name) {
    for (wchar_t& c : name) {
        if (c == L'\r' || c == L'\n' || c == L'"') c = L'_';
    }
    return name;
}

std::wstring OwnIdOf(const std::wstring& ownUri, const std::wstring& mobileNo) {
    const COvtUri uri(ownUri);
    if (uri.GetType() & COvtUri::TelMask) return mobileNo.empty() ? uri.GetNumber() : mobileNo;
    return uri.GetNumber();
}

}  // namespace

CFileSenderSession::CFileSenderSession(const TFileSessionContext& context) : CFileSession(context) {}

CFileSenderSession::~CFileSenderSession() {
    // The worker reads through m_fd, so it has to end before the descriptor is closed.
    JoinWorker();
    if (m_fd >= 0) ::close(m_fd);
}

// Hashes at most 3072 bytes, so large files stay quick. Above that size it takes 1024 bytes each
// from the start, the end and about a third of the way in: for 6000 bytes the offsets are 0, 4976
// and 2000. Smaller files are hashed whole, padded with zero bytes to 3072. Changes outside the
// samples do not alter the digest, and the order of the pieces is part of it.
bool CFileSenderSession::Fingerprint(int fd, uint64_t size, std::wstring& digest) {
    std::string buffer(3072, '\0');
    if (size > 3072) {
        std::string piece;
        const uint64_t offsets[3] = {0, size - 1024, size / 2 - size / 6};
        for (int i = 0; i < 3; ++i) {
            piece.clear();
            if (!ReadExactly(fd, offsets[i], 1024, piece)) return false;
            std::copy(piece.begin(), piece.end(), buffer.begin() + 1024 * i);
        }
    } else {
        std::string whole;
        if (!ReadExactly(fd, 0, static_cast<size_t>(size), whole)) return false;
        std::copy(whole.begin(), whole.end(), buffer.begin());
    }
    digest = zqsys::BytesToHex(zqsys::Md5(buffer), 1);
    return true;
}

// Collects everything in a local info and stores it after the file has been opened and hashed, so
// a failed call leaves the earlier transfer data in place. Empty files and anything but regular
// files are refused. A group transfer needs a dialog and at least two numbers; without a target
// URI the peer is the user's own number.
bool CFileSenderSession::Prepare(const std::wstring& path, const std::shared_ptr<CImDialog>& dialog,
                                 const std::wstring& transferId, const std::wstring& preview, int32_t directImage,
                                 bool serverOnly, bool toOwnPhone, const std::vector<std::wstring>& participantNumbers,
                                 const std::wstring& targetUri) {
    CFileShareInfo info;
    info.sending = true;
    info.toOwnPhone = toOwnPhone;
    info.serverOnly = serverOnly;
    info.multiParty = dialog && participantNumbers.size() >= 2;
    info.transferId = transferId;
    info.directImage = directImage;
    info.previewImage = preview;
    info.peerId = COvtUri(targetUri.empty() ? m_context.ownUri : targetUri).GetNumber();
    if (info.multiParty) {
        info.receivers = participantNumbers;
    } else {
        info.receivers.push_back(info.peerId);
    }
    info.ownId = OwnIdOf(m_context.ownUri, m_context.ownMobileNo);
    if (toOwnPhone) info.receivers.push_back(info.ownId);
    info.localPath = path;
    info.fileName = LastPathComponent(path);
    std::wstring guid = zqsys::NewGuidString();
    guid.erase(std::remove(guid.begin(), guid.end(), L'-'), guid.end());
    info.sessionId = std::wstring(zqsys::http::kClientMarker) + guid;
    info.uploadUrl = m_context.relayUploadUrl;

    const int fd = ::open(zqsys::WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        !Fingerprint(fd, static_cast<uint64_t>(status.st_size), info.fingerprint)) {
        ::close(fd);
        return false;
    }
    info.size = static_cast<uint64_t>(status.st_size);
    std::lock_guard<std::mutex> guard(m_lock);
    m_dialog = dialog;
    // The session owns the new descriptor from here on and gives up that of an earlier Prepare.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    m_info = info;
    std::wstring modes = m_info.modes;
    zqsys::ToLower(modes);
    if (m_info.serverOnly || m_info.multiParty || m_info.toOwnPhone || modes == L"block") {
        m_info.uploadUrl = m_context.blockUploadUrl;
    }
    return true;
}

bool CFileSenderSession::IsServerTransfer() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::wstring modes = m_info.modes;
    zqsys::ToLower(modes);
    return m_info.serverOnly || m_info.multiParty || m_info.toOwnPhone || modes == L"block";
}

bool CFileSenderSession::StartUpload() {
    // Asked before the guard, because IsServerTransfer locks m_lock itself.
    const bool serverTransfer = IsServerTransfer();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_worker.joinable()) return true;
    if (m_stopped || m_fd < 0) return false;
    if (serverTransfer) {
        m_info.uploadUrl = m_context.blockUploadUrl;
        const int64_t limit = m_info.multiParty ? m_context.maxShareContentSize : m_context.offlineMaxShareContentSize;
        // A negative limit refuses the transfer; the test comes first because the cast would make
        // it huge.
        if (limit < 0 || m_info.size > static_cast<uint64_t>(limit)) return false;
    }
    // Set before the thread starts, since UploadThread gives up before sending in any other state.
    m_state = SenderTransferring;
    m_info.httpRelay = true;
    try {
        m_worker = std::thread([this] { UploadThread(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Moves the position from which the upload goes on after its first chunk: 40000 set during the
// pause makes the next chunk start there. Offsets beyond the end are cut to the file size.
bool CFileSenderSession::SetStartOffset(uint64_t offset) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_info.bytesDone = std::min(offset, m_info.size);
    m_info.previewImage.clear();
    return true;
}

// The flag outlasts the notification, so a wake that comes before UploadThread starts waiting is
// not lost.
void CFileSenderSession::WakeUpload() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_woken = true;
    }
    m_wake.notify_all();
}

// Reads at bytesDone and advances it. The size must not exceed what is left, since a short read
// fails: at 32768 of 40000 bytes ask for 7232. One failure sets m_readFailed, which fails later
// calls and the upload thread too.
bool CFileSenderSession::ReadChunk(uint32_t size, std::string& out, int32_t transferType) {
    uint64_t done = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_readFailed) return false;
        if (size == 0) return true;
        if (m_fd < 0 || !ReadExactly(m_fd, m_info.bytesDone, size, out)) {
            m_readFailed = true;
            return false;
        }
        m_info.bytesDone += size;
        done = m_info.bytesDone;
    }
    ReportProgress(transferType, done);
    return true;
}

// Posts progress no more often than m_reportInterval, starting with FileEventStarted. With
// directImage 1 it posts nothing.
void CFileSenderSession::ReportProgress(int32_t transferType, uint64_t bytesDone) {
    const int64_t now = FileShareNowMs();
    CFileShareEventArgs args;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lastReport >= 0 && now - m_lastReport < m_reportInterval) return;
        if (m_lastReport < 0) zqsys::LogBizInfo3(L"fileshare.send", m_info.localPath, GetModeName(transferType));
        m_lastReport = now;
        if (m_info.directImage == 1) return;
        args.kind = m_started ? FileEventSendProgress : FileEventStarted;
        m_started = true;
        args.bytesDone = bytesDone;
        if (bytesDone >= m_info.size) {
            // Reports one byte less than the size, so progress does not look like completion,
            // which has its own events. The interval of 20 hours then holds back further reports.
            args.bytesDone = m_info.size == 0 ? 0 : m_info.size - 1;
            m_reportInterval = 72000000;
        }
        args.transferType = transferType;
    }
    CFileShareEventArgs made = MakeEventArgs(args.kind, {});
    made.bytesDone = args.bytesDone;
    made.transferType = args.transferType;
    Post(made);
}

// Returns the HTTP status with the answer in body, 0 for a failed exchange, or -1 for a URL that
// is not a relay's. Data must not be empty unless offset is the file size, as the range ends at
// offset + size - 1.
int CFileSenderSession::SendChunk(uint64_t offset, const std::string& data, bool first, std::string& body) {
    std::wstring url, credential, sessionId, fileName;
    uint64_t size = 0;
    std::vector<std::wstring> receivers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        url = m_info.uploadUrl;
        credential = m_credential;
        sessionId = m_info.sessionId;
        fileName = m_info.fileName;
        size = m_info.size;
        receivers = m_info.receivers;
    }
    if (offset == size) return 200;
    // The first request announces the total size and the receivers, joined by ";". Later ones use
    // the URL from the relay's answer as it is.
    if (first) {
        url += L"?FileSize=" + std::to_wstring(size);
        if (!receivers.empty()) {
            std::wstring joined;
            for (size_t i = 0; i < receivers.size(); ++i) joined += (i ? L";" : L"") + receivers[i];
            url += L"&To=" + zqsys::UrlEncode(joined);
        }
    }
    // The session cookie goes only to the relay hosts, over TLS.
    if (!IsRelayUrl(url, m_context.relayHosts)) return -1;
    zqsys::http::CHttpRequest request;
    wchar_t range[64];
    std::swprintf(range, 64, L"bytes=%lld-%lld", static_cast<long long>(offset),
                  static_cast<long long>(offset + data.size() - 1));
    request.AddHeader(L"Range", range);
    request.AddHeader(L"Cookie", L"ssic=" + credential);
    request.AddHeader(L"Pragma", sessionId);
    request.AddHeader(L"User-Agent", L"OVT2.0/PC 4.0.0000");
    request.AddFormPart(L"UploadFile", MultipartFileName(fileName), data, static_cast<int>(data.size()),
                        L"application/oct-stream");
    ApplyProxy(request);
    if (!Exchange(request, url, 2)) return 0;
    const int status = request.GetResponse() ? request.GetResponse()->GetStatusCode() : 0;
    body = request.GetBodyData();
    return status;
}

// Sends one chunk per pass: 40000 bytes go out as 32768 and 7232, and the next pass finds nothing
// left and reports the end. File reads and requests are separate steps, so m_lock is not held
// during network traffic. Status 400, 404 and 415 fail at once; other errors are retried.
void CFileSenderSession::UploadThread() {
    const auto fail = [this](int32_t reason) {
        CFileShareEventArgs args = MakeEventArgs(FileEventFailed, {});
        args.reason = reason;
        Post(args);
    };
    try {
        const bool serverTransfer = IsServerTransfer();
        bool first = true;
        for (;;) {
            uint64_t pos = 0, size = 0;
            bool scV2 = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stopped) return;
                if (!first && !serverTransfer) m_info.previewImage.clear();
                pos = m_info.bytesDone;
                size = m_info.size;
                scV2 = ModesContain(m_info.modes, L"scV2");
                // Starts the report clock, so the first progress event comes one interval later at
                // the earliest.
                if (first) m_lastReport = FileShareNowMs();
            }
            // The first request always carries the file's first chunk; later ones go on from bytesDone.
            const uint64_t offset = first ? 0 : pos;
            const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, size - std::min(size, offset)));
            std::string data;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_readFailed || m_fd < 0 || !ReadExactly(m_fd, offset, length, data)) {
                    m_readFailed = true;
                    data.clear();
                }
            }
            // Bytes were due but none were read; with length 0 the empty data means the end
            // instead.
            if (length != 0 && data.empty()) {
                fail(FileReasonRead);
                return;
            }
            // Transfers with scV2 in their modes post no event at this point.
            if (data.empty()) {
                if (serverTransfer) {
                    Post(MakeEventArgs(FileEventUploaded, {}));
                } else if (!scV2) {
                    Post(MakeEventArgs(FileEventSent, {}));
                }
                return;
            }
            int retries = 0;
            std::string body;
            for (;;) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (m_state != SenderTransferring || m_stopped) return;
                }
                const int status = SendChunk(offset, data, first, body);
                if (status == -1) {
                    zqsys::LogBizError3(L"fileshare.send", L"upload refused", L"not a relay https URL");
                    fail(FileReasonNone);
                    return;
                }
                if (status >= 200 && status <= 299) break;
                if (status == 400 || status == 404) {
                    fail(FileReasonNone);
                    return;
                }
                if (status == 415) {
                    zqsys::LogBizError(L"not support file type." + GetShareInfo().fileName);
                    fail(FileReasonFileType);
                    return;
                }
                if (retries >= kMaxRetries) {
                    if (status == 0) zqsys::LogBizError(L"send data error. retrycount = 10");
                    fail(FileReasonRetries);
                    return;
                }
                ++retries;
                if (!Wait(retries * 500)) return;
            }
            uint64_t done = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // With a start offset already set, the first chunk just obtains the URLs;
                // bytesDone stays, so the next pass continues at that offset.
                if (!first || pos == 0) m_info.bytesDone = offset + data.size();
                done = m_info.bytesDone;
            }
            if (!first || pos == 0) ReportProgress(TransferTypeHttpRelay, done);
            if (first) {
                zqsys::xml::CXmlDocument document;
                const zqsys::xml::CXmlElement* results = nullptr;
                try {
                    document.Parse(zqsys::Utf8ToWide(body));
                    for (auto* node = document.FirstChild(L"results"); node && !results; node = node->NextSibling(L"results")) {
                        results = node->ToElement();
                    }
                } catch (...) {
                    results = nullptr;
                }
                const wchar_t* upload = results ? results->Attribute(L"upload") : nullptr;
                const wchar_t* download = results ? results->Attribute(L"download") : nullptr;
                // A malformed answer ends here too, because the catch clears results. Without both
                // URLs the rest cannot be sent or fetched.
                if (!upload || !download) {
                    fail(FileReasonNone);
                    return;
                }
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_info.uploadUrl = upload;
                    m_info.downloadUrl = download;
                }
                if (!serverTransfer) {
                    // Posted after the new URLs are stored and before the wait, so the handler can
                    // arrange for SetStartOffset and WakeUpload.
                    Post(MakeEventArgs(FileEventUploaded, {}));
                    std::unique_lock<std::mutex> guard(m_lock);
                    // The condition is tested before sleeping, so an early wake passes straight
                    // through.
                    m_wake.wait(guard, [this] { return m_woken || m_stopped; });
                    if (m_stopped) return;
                    m_woken = false;
                }
            }
            first = false;
        }
    } catch (...) {
        fail(FileReasonNone);
    }
}

void CFileSenderSession::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_info.previewImage.clear();
        // Ends the retry loop at its next check. The join follows without m_lock, which the thread
        // needs to get there.
        m_state = SenderStopped;
    }
    JoinWorker();
}

}  // namespace zqbiz
