/*
 * Receives a shared file from the relay over HTTP and can carry on after an interruption. Setup
 * stores the offer, PrepareTarget opens the temporary file, and StartDownload starts a thread that
 * loops over FetchChunk and WriteData until the last byte renames the file to its final name. Stop
 * joins that thread and may leave a small record through which a later session finds the partial
 * file. Thread and callers share the members under m_lock: methods ending in Locked expect it
 * held, while others such as WriteData and MakeEventArgs take it themselves.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"
#include "zqlib/sys/http/HttpRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunkBytes = 32768;
constexpr int kMaxCandidates = 9999;
// Covers one chunk with its retries, since DownloadThread restarts the clock for each round; a
// large file may take far longer in total.
constexpr int64_t kRoundLimitMs = 300000;

fs::path PathOf(const std::wstring& text) { return fs::path(zqsys::WideToUtf8(text)); }

// The path operator drops the folder when the right side is absolute, so name must be relative.
fs::path Join(const std::wstring& folder, const std::wstring& name) { return PathOf(folder) / PathOf(name); }

// Uses lstat, so a dangling symbolic link counts as existing and its name is not taken.
bool Exists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Splits at the last "/" or "\".
void SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const size_t slash = path.find_last_of(L"/\\");
    if (slash == std::wstring::npos) {
        folder.clear();
        name = path;
        return;
    }
    // Keeps the root folder: "/a.txt" gives "/" and "a.txt", where a cut at 0 would leave an empty
    // folder, which PrepareTarget refuses.
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
}

// Candidate 0 is the name itself; 2 turns "photo.jpg" into "(2)photo.jpg", which leaves the
// extension at the end.
std::wstring Candidate(int n, const std::wstring& name) {
    return n == 0 ? name : L"(" + std::to_wstring(n) + L")" + name;
}

// Sets text only on success. A file above 65536 bytes is refused as a resume record.
bool ReadWholeFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > 65536) return false;
    text = std::move(data);
    return true;
}

// Escapes the comma that separates the record's fields, the line breaks, and "%" itself so that
// decoding is unambiguous: "a,b%" becomes "a%2Cb%25".
std::wstring PercentEncodeField(const std::wstring& field) {
    std::wstring out;
    for (wchar_t c : field) {
        if (c == L'%') {
            out += L"%25";
        } else if (c == L',') {
            out += L"%2C";
        } else if (c == L'\n') {
            out += L"%0A";
        } else if (c == L'\r') {
            out += L"%0D";
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts just the four codes the encoder writes, in either letter case, and fails on others.
// After a failure out may hold part of the field.
bool PercentDecodeField(const std::wstring& field, std::wstring& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != L'%') {
            out += field[i];
            continue;
        }
        // Two characters must follow the "%": in "ab%2" i is 2 and the size 4, so the field is
        // rejected as cut off.
        if (i + 2 >= field.size()) return false;
        const std::wstring code = field.substr(i + 1, 2);
        if (code == L"25") {
            out += L'%';
        } else if (code == L"2C" || code == L"2c") {
            out += L',';
        } else if (code == L"0A" || code == L"0a") {
            out += L'\n';
        } else if (code == L"0D" || code == L"0d") {
            out += L'\r';
        } else {
            return false;
        }
        i += 2;
    }
    return true;
}

}  // namespace

CFileReceiverSession::CFileReceiverSession(const TFileSessionContext& context) : CFileSession(context) {}

CFileReceiverSession::~CFileReceiverSession() {
    // Joins the worker before the descriptor is closed, because the thread writes through m_fd.
    Stop();
    if (m_fd >= 0) ::close(m_fd);
}

// The length is left out; LoadResumeRecord takes it from the temporary file, which is what really
// got written.
std::wstring CFileReceiverSession::EncodeResumeLine(const TResumeRecord& record) {
    return PercentEncodeField(record.folder) + L"," + PercentEncodeField(record.fileName) + L"," +
           PercentEncodeField(record.tempName) + L"," + PercentEncodeField(record.fingerprint);
}

// Splits at the raw commas first and decodes afterwards, so an encoded comma inside a name does
// not add a field. The temporary name must have at least 4 characters before its ".tmp" ending is
// compared, or size() - 4 would wrap.
bool CFileReceiverSession::DecodeResumeLine(const std::wstring& line, TResumeRecord& record) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(L',', start);
        fields.push_back(line.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 4) return false;
    // Decoded into a local, so the caller's record stays untouched when a check fails.
    TResumeRecord read;
    if (!PercentDecodeField(fields[0], read.folder) || !PercentDecodeField(fields[1], read.fileName) ||
        !PercentDecodeField(fields[2], read.tempName) || !PercentDecodeField(fields[3], read.fingerprint)) {
        return false;
    }
    // A record names a folder and two plain names in it; anything else is not ours.
    if (read.folder.empty() || read.fileName != SafeFileName(read.fileName) ||
        read.tempName != SafeFileName(read.tempName) || read.tempName.size() < 4 ||
        read.tempName.compare(read.tempName.size() - 4, 4, L".tmp") != 0) {
        return false;
    }
    record = std::move(read);
    return true;
}

std::wstring CFileReceiverSession::ResumeFilePath() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return ResumeFilePathLocked();
}

// The record's name is a hash of what identifies the transfer: fingerprint, peer, size, group
// flag, contact key and own id. The same offer leads back to the same record, and a change in one
// of these values looks for another file. The caller holds m_lock.
std::wstring CFileReceiverSession::ResumeFilePathLocked() const {
    const std::wstring key = m_info.fingerprint + m_info.peerId + std::to_wstring(m_info.size) +
                             (m_info.multiParty ? L"1" : L"0") + m_contactKey + m_info.ownId;
    const std::wstring name = zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(key)), 1) + L".fbr";
    return zqsys::Utf8ToWide((Join(m_context.resumeFolder, name)).string());
}

bool CFileReceiverSession::Setup(const CFileShareInfo& info, const std::shared_ptr<CImDialog>& dialog) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_info = info;
        m_dialog = dialog;
        m_info.sending = false;
        const COvtUri own(m_context.ownUri);
        // A telephone-type URI is represented by the configured mobile number when there is one.
        // The result goes into the resume key, so it has to come out the same in the later
        // session.
        m_info.ownId = (own.GetType() & COvtUri::TelMask) && !m_context.ownMobileNo.empty() ? m_context.ownMobileNo
                                                                                          : own.GetNumber();
    }
    // With details pending the lookup is put off; PrepareTarget loads the record again anyway.
    if (!info.detailsPending) LoadResumeRecord();
    return true;
}

// The key is part of the resume file's name, so setting it after a lookup makes the next lookup
// use a different file.
void CFileReceiverSession::SetContact(const std::shared_ptr<CContact>& contact, const std::wstring& contactKey) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_contact = contact;
    m_contactKey = contactKey;
}

void CFileReceiverSession::LoadResumeRecord() {
    // Must come before the guard: ResumeFilePath locks m_lock itself, and locking a std::mutex
    // twice on one thread is undefined.
    const std::wstring path = ResumeFilePath();
    std::lock_guard<std::mutex> guard(m_lock);
    m_resumeFound = false;
    std::string text;
    if (!ReadWholeFile(PathOf(path), text)) return;
    TResumeRecord record;
    try {
        if (!DecodeResumeLine(zqsys::Utf8ToWide(text), record)) return;
    } catch (...) {
        return;
    }
    struct stat status {};
    const fs::path temp = Join(record.folder, record.tempName);
    // The file on disk decides how much is done. A missing file, a link or anything else that is
    // not a regular file counts as 0 bytes.
    record.length = (::lstat(temp.c_str(), &status) == 0 && S_ISREG(status.st_mode))
                        ? static_cast<uint64_t>(status.st_size)
                        : 0;
    // A temporary file as long as the offer or longer is not a partial download, so its record is
    // ignored.
    if (record.length < m_info.size) {
        m_resume = record;
        m_resumeFound = true;
        m_info.bytesDone = record.length;
        m_info.completeSize = record.length;
        m_info.localPath = record.folder;
        m_info.fileName = record.fileName;
    }
}

bool CFileReceiverSession::PrepareTarget(const std::wstring& path, bool restart, uint64_t& startOffset) {
    LoadResumeRecord();
    const std::wstring resumePath = ResumeFilePath();
    std::lock_guard<std::mutex> guard(m_lock);
    std::wstring target = path;
    if (target.empty()) {
        if (!m_resumeFound) return false;
        target = m_resume.folder + L"/" + m_resume.fileName;
    }
    std::wstring folder, name;
    SplitPath(target, folder, name);
    if (folder.empty()) return false;
    name = SafeFileName(name);
    // The same target prepared again (an accepted transfer moved to the relay) keeps what its temporary file
    // already holds, resumed bytes included.
    const bool keep = m_fd >= 0 && !restart && folder == m_info.localPath && name == m_info.fileName;
    if (m_fd >= 0 && !keep) {
        ::close(m_fd);
        // Another target or a restart drops the old temporary file. This has to happen before
        // m_info.localPath changes, since the old path is built from it.
        m_fd = -1;
        if (!m_tempName.empty()) ::unlink(Join(m_info.localPath, m_tempName).c_str());
    }
    startOffset = 0;
    m_info.localPath = folder;
    m_info.fileName = name;
    m_info.previewImage.clear();
    const bool resume = !keep && !restart && m_resumeFound;
    struct stat held {};
    const uint64_t have = keep && ::fstat(m_fd, &held) == 0 ? static_cast<uint64_t>(held.st_size)
                          : resume                          ? m_resume.length
                                                            : 0;
    // Just the missing part needs space: 100000 bytes with 40000 present need 60000. The min keeps
    // the unsigned subtraction from wrapping.
    const uint64_t needed = m_info.size - std::min(m_info.size, have);
    const int64_t free = FileShareFreeSpace(folder);
    // A negative answer is tested first, because the cast would turn it into a huge amount of free
    // space.
    if (free < 0 || static_cast<uint64_t>(free) < needed) {
        zqsys::LogBizError(folder + L" 磁盘空间不够");
        return false;
    }
    int fd = keep ? m_fd : -1;
    if (keep) {
        // Already open.
    } else if (resume) {
        // The recorded folder and names replace the requested ones, as the partial bytes lie
        // there.
        folder = m_resume.folder;
        m_info.localPath = folder;
        m_info.fileName = m_resume.fileName;
        m_tempName = m_resume.tempName;
        ::unlink(PathOf(resumePath).c_str());
        fd = ::open(Join(folder, m_tempName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    } else {
        if (restart) {
            m_resume.length = 0;
            m_resumeFound = false;
        }
        // A fresh temporary file, created here and nowhere else: no file of the user is opened.
        for (int n = 0; n <= kMaxCandidates && fd < 0; ++n) {
            const std::wstring candidate = Candidate(n, name);
            // Numbered candidates are skipped when their final name is taken. The plain name is
            // not checked here; FinishLocked settles that conflict when it renames.
            if (n > 0 && Exists(Join(folder, candidate))) continue;
            fd = ::open(Join(folder, candidate + L".tmp").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0644);
            // Another error, such as a missing permission, would not be cured by a different
            // number.
            if (fd < 0 && errno != EEXIST) break;
            if (fd >= 0) m_tempName = candidate + L".tmp";
        }
    }
    if (fd < 0) {
        zqsys::LogBizError(zqsys::Utf8ToWide(Join(folder, m_tempName.empty() ? name + L".tmp" : m_tempName).string()) +
                           L" 文件打开失败");
        return false;
    }
    m_fd = fd;
    m_resume.tempName = m_tempName;
    struct stat status {};
    uint64_t length = ::fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    if (length > m_info.size) length = m_info.size;
    startOffset = length;
    // With 100 of 100 bytes present the start is 99, so one more byte is written and WriteData
    // reaches FinishLocked.
    if (length != 0 && length >= m_info.size) startOffset = m_info.size - 1;  // the last byte again: completion
    m_info.bytesDone = startOffset;
    m_finished = false;
    m_completionPosted = false;
    // Built while the names are known; Stop writes it out unchanged if the transfer is
    // interrupted.
    m_resumeLine = EncodeResumeLine({folder, m_info.fileName, m_tempName, m_info.fingerprint, 0});
    return true;
}

// Needs a successful PrepareTarget first, for m_fd. It does not set m_state, and DownloadThread
// returns on its first pass unless that is ReceiverReceiving. Server-side transfers must also fit
// the configured limit; a negative limit refuses them.
bool CFileReceiverSession::StartDownload() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::wstring modes = m_info.modes;
    if (m_info.serverOnly || m_info.multiParty || m_info.toOwnPhone || modes == L"block") {
        const int64_t limit = m_info.multiParty ? m_context.maxShareContentSize : m_context.offlineMaxShareContentSize;
        if (limit < 0 || m_info.size > static_cast<uint64_t>(limit)) return false;
    }
    // A repeated call reports success without starting a second thread.
    if (m_worker.joinable()) return true;
    if (m_stopped || m_fd < 0) return false;
    try {
        m_worker = std::thread([this] { DownloadThread(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Writes at bytesDone and repeats after short writes. bytesDone moves once the whole block is
// written, so a failed block is not counted as received.
bool CFileReceiverSession::WriteLocked(const std::string& data) {
    const std::wstring tempPath = zqsys::Utf8ToWide(Join(m_info.localPath, m_tempName).string());
    const auto hook = GetFileShareSettings().beforeWrite;
    if (hook && !hook(tempPath)) return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(m_fd, data.data() + done, data.size() - done,
                                   static_cast<off_t>(m_info.bytesDone + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    m_info.bytesDone += data.size();
    return true;
}

// Closes the temporary file and renames it to the first free name: with "photo.jpg" taken it
// becomes "(1)photo.jpg", and m_info.fileName follows. The resume record goes first, as nothing is
// left to resume. The caller holds m_lock.
bool CFileReceiverSession::FinishLocked() {
    m_finished = true;
    ::unlink(PathOf(ResumeFilePathLocked()).c_str());
    // close can report a delayed write error, so its failure fails the transfer before the file
    // gets its final name.
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return false;
    }
    m_fd = -1;
    const fs::path temp = Join(m_info.localPath, m_tempName);
    for (int n = 0; n <= kMaxCandidates; ++n) {
        const std::wstring candidate = Candidate(n, m_info.fileName);
        // Never over an existing file: the kernel refuses the rename instead.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, Join(m_info.localPath, candidate).c_str(),
                        RENAME_NOREPLACE) == 0) {
            m_info.fileName = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Data that would run past the announced size is an error, and the block that reaches the size
// exactly also finishes the file. A failure sets m_finished, which turns later calls into no-ops
// and keeps Stop from saving a resume record.
bool CFileReceiverSession::WriteData(const std::string& data, int32_t transferType) {
    uint64_t done = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finished || data.empty()) return true;
        bool ok = m_fd >= 0 && m_info.bytesDone + data.size() <= m_info.size && WriteLocked(data);
        if (ok && m_info.bytesDone == m_info.size) ok = FinishLocked();
        if (!ok) {
            zqsys::LogBizError(zqsys::Utf8ToWide(Join(m_info.localPath, m_tempName).string()) + L" 文件写入失败");
            m_finished = true;
            return false;
        }
        done = m_info.bytesDone;
    }
    ReportProgress(done, transferType);
    return true;
}

// Posts at most one progress event per second, except that the last byte passes at once. The first
// event is FileEventStarted, but a file that fits in one block goes straight to FileEventReceived.
// With directImage 1 just the completion is posted, and m_completionPosted limits that to one.
void CFileReceiverSession::ReportProgress(uint64_t bytesDone, int32_t transferType) {
    const int64_t now = FileShareNowMs();
    int32_t kind = 0;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lastReport >= 0 && now - m_lastReport < 1000 && bytesDone < m_info.size) return;
        if (m_lastReport < 0) {
            zqsys::LogBizInfo3(L"fileshare.recv", m_info.localPath + L"/" + m_info.fileName,
                               GetModeName(transferType));
        }
        m_lastReport = now;
        kind = m_started ? FileEventReceiveProgress : FileEventStarted;
        m_started = true;
        if (bytesDone >= m_info.size) kind = FileEventReceived;
        if (m_info.directImage != 1 || kind == FileEventReceived) {
            if (kind == FileEventReceived) {
                if (m_completionPosted) return;
                m_finished = true;
                m_completionPosted = true;
            }
            post = true;
        }
    }
    if (!post) return;
    CFileShareEventArgs args = MakeEventArgs(kind, {});
    args.bytesDone = bytesDone;
    args.transferType = transferType;
    Post(args);
}

// Returns the HTTP status, 0 for a failed or mismatched exchange that may be retried, or -1 when
// the URL is not a relay URL. An offset at or past the end gives 200 with empty data.
int CFileReceiverSession::FetchChunk(uint64_t offset, std::string& data) {
    std::wstring url, credential, sessionId;
    uint64_t size = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        url = m_info.downloadUrl;
        credential = m_credential;
        sessionId = m_info.sessionId;
        size = m_info.size;
    }
    data.clear();
    if (offset >= size) return 200;
    // Checked before the credential is put into the Cookie header, so it goes to no other host.
    if (!IsRelayUrl(url, m_context.relayHosts)) return -1;
    url += url.find(L'?') == std::wstring::npos ? L"?" : L"&";
    url += std::to_wstring(zqsys::GetTickCountMs().GetCount());
    // HTTP ranges include their last byte: at offset 32768 of 40000 bytes the length is 7232 and
    // the range 32768-39999.
    const uint64_t length = std::min<uint64_t>(kChunkBytes, size - offset);
    zqsys::http::CHttpRequest request;
    wchar_t range[64];
    std::swprintf(range, 64, L"bytes=%lld-%lld", static_cast<long long>(offset),
                  static_cast<long long>(offset + length - 1));
    request.AddHeader(L"Range", range);
    request.AddHeader(L"Cookie", L"ssic=" + credential);
    if (!sessionId.empty()) request.AddHeader(L"Pragma", sessionId);
    ApplyProxy(request);
    // One byte more than asked, so an overlong body cannot be cut to exactly the expected length
    // and pass the size check.
    request.SetBodyLimit(length + 1);
    if (!Exchange(request, url, 0)) return 0;
    const int status = request.GetResponse() ? request.GetResponse()->GetStatusCode() : 0;
    if (status >= 200 && status <= 299) {
        // Only exactly the asked bytes count; any other 2xx answer is a failed request.
        if ((status != 200 && status != 206) || request.GetBodyData().size() != length) return 0;
        data = request.GetBodyData();
    }
    return status;
}

// Fetches one chunk per round and retries it within the round. The first round asks for the start
// of the file even on a resume and then drops those bytes: with 40000 of 100000 bytes present the
// requests are 0-32767, 40000-72767 and 72768-99999. Fresh downloads write the first chunk as
// usual.
void CFileReceiverSession::DownloadThread() {
    const auto post = [this](int32_t kind, int32_t reason) {
        CFileShareEventArgs args = MakeEventArgs(kind, {});
        args.reason = reason;
        Post(args);
    };
    try {
        bool first = true;
        for (;;) {
            int retries = 0;
            uint64_t offset = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                offset = first ? 0 : m_info.bytesDone;
            }
            const int64_t roundStart = FileShareNowMs();
            bool roundDone = false;
            while (!roundDone) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (m_state != ReceiverReceiving || m_stopped) return;
                    if (m_finished) {
                        // The completion was reported when the last byte was written; a write failure was not.
                        if (m_completionPosted) return;
                    }
                }
                std::string data;
                const int status = FetchChunk(offset, data);
                if (status == -1) {
                    zqsys::LogBizError3(L"fileshare.recv", L"download refused", L"not a relay https URL");
                    post(FileEventFailed, FileReasonNone);
                    return;
                }
                // Tested before the status, so even a good answer that arrives after the limit
                // ends the transfer.
                if (FileShareNowMs() - roundStart >= kRoundLimitMs) {
                    zqsys::LogBizError(L"receive data error. retrycount = 10");
                    post(FileEventFailed, FileReasonRetries);
                    return;
                }
                if (status >= 200 && status <= 299) {
                    uint64_t done = 0;
                    {
                        std::lock_guard<std::mutex> guard(m_lock);
                        done = m_info.bytesDone;
                    }
                    // bytesDone is not 0 in the first round of a resumed file; writing this chunk
                    // there would put the file's start at the resume position.
                    if (!(first && done != 0) && !data.empty() && !WriteData(data, TransferTypeHttpRelay)) {
                        zqsys::LogBizError3(L"fileshare.recv", L"write data error",
                                            zqsys::Utf8ToWide(Join(GetShareInfo().localPath, m_tempName).string()));
                        post(FileEventFailed, FileReasonWrite);
                        return;
                    }
                    roundDone = true;
                } else if (status == 404) {
                    zqsys::LogBizErrorCode(L"receive data", L"failed", 404);
                    post(FileEventFailed, FileReasonNone);
                    return;
                } else {
                    // Up to 5 s between attempts; the round's 300 s limit ends it.
                    retries = std::min(retries + 1, 10);
                    if (!Wait(retries * 500)) return;
                }
            }
            first = false;
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_finished && m_completionPosted) return;
        }
    } catch (...) {
        // An exception leaving the thread function would end the process, so it becomes a failure
        // event.
        post(FileEventFailed, FileReasonNone);
    }
}

// Sets the state first so that the thread sees it at its next check, then joins without m_lock,
// which the thread needs to finish. The record is written after the join, when the temporary file
// no longer grows.
void CFileReceiverSession::Stop() {
    int32_t state = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        state = m_state;
        m_state = ReceiverStopped;
    }
    JoinWorker();
    const std::wstring resumePath = ResumeFilePath();
    std::lock_guard<std::mutex> guard(m_lock);
    // The old state is tested, so a second call, such as the destructor's, writes no record. Group
    // transfers are not resumed; their temporary file is removed below.
    if (state == ReceiverReceiving && !m_finished && !m_info.multiParty && !m_resumeLine.empty()) {
        std::error_code error;
        fs::create_directories(PathOf(m_context.resumeFolder), error);
        ::chmod(PathOf(m_context.resumeFolder).c_str(), 0700);
        std::ofstream out(PathOf(resumePath), std::ios::binary | std::ios::trunc);
        out << zqsys::WideToUtf8(m_resumeLine);
    }
    if (m_info.multiParty && !m_tempName.empty()) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        ::unlink(Join(m_info.localPath, m_tempName).c_str());
    }
}

// Adds the contact and resume data to the base arguments. It takes m_lock, so callers must have
// released it.
CFileShareEventArgs CFileReceiverSession::MakeEventArgs(int32_t kind, const std::wstring& text) const {
    CFileShareEventArgs args = CFileSession::MakeEventArgs(kind, text);
    std::lock_guard<std::mutex> guard(m_lock);
    args.contact = m_contact;
    args.resume = m_resume;
    args.resumeFound = m_resumeFound;
    args.startCount = m_resumeFound ? m_resume.length : 0;
    return args;
}

}  // namespace zqbiz
