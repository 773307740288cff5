// The file sessions: one object per transfer. CFileSenderSession reads the local file (fingerprint, chunks) and
// uploads it to the service's HTTP file relay on a thread of its own; CFileReceiverSession writes the received
// bytes into a fresh temporary file in the chosen folder, fetches them from the relay on its own thread, keeps a
// resume record of an interrupted one-to-one download and gives the file its final name without touching any file
// the user has. A session never calls the manager: it posts a CFileShareEventArgs to the host-thread queue
// through the sink the manager installed.
//
// Threads: the host thread calls everything but the worker's own loop; one lock guards the record, the state, the
// credential and the current request, and is never held during an HTTP exchange. Stop marks the session stopped,
// cancels the request in flight, wakes the waits and joins the worker (never from the worker itself); a worker
// ended by Stop posts nothing. The settings' clock drives retries, the 300 s limit and the progress throttle.
#pragma once

#include <boost/function.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zqlib/biz/fileshare/FileShareTypes.h"
#include "zqlib/sys/util/ProxySetting.h"

namespace zqprotocol::qlp {
class CQlpMessage;
}
namespace zqsys::http {
class CHttpRequest;
}

namespace zqbiz {

// Transfer types of progress reports.
enum : int32_t { TransferTypeTcpClient = 1, TransferTypeTcpServer = 2, TransferTypeUdp = 3, TransferTypeTcpRelay = 4,
                 TransferTypeHttpRelay = 5 };

// Sender states and receiver states.
enum : int32_t { SenderOffered = 1, SenderAnswered = 2, SenderAccepted = 3, SenderTransferring = 7, SenderStopped = 8 };
enum : int32_t { ReceiverOffered = 1, ReceiverAnswered = 2, ReceiverReceiving = 5, ReceiverStopped = 6 };

// What a session needs of its agent, copied on the host thread when the session is made.
struct TFileSessionContext {
    std::wstring credential;          // the ssic cookie value
    std::wstring relayUploadUrl;      // "relay-upload-share-content"
    std::wstring blockUploadUrl;      // "upload-share-content"
    int64_t maxShareContentSize = 0;  // "max-share-content-size"
    int64_t offlineMaxShareContentSize = 0;  // "offline-max-share-content-size"
    std::vector<std::wstring> relayHosts;    // hosts that may get the cookie (https only)
    zqsys::TProxySetting proxy;
    std::wstring ownUri;
    std::wstring ownMobileNo;
    std::wstring resumeFolder;  // the data folder's "temp"
};

// True when url is https and its host is one of the relay hosts (compared without case).
bool IsRelayUrl(const std::wstring& url, const std::vector<std::wstring>& relayHosts);
// The host of a URL in lower case; empty when it does not parse.
std::wstring UrlHost(const std::wstring& url);

class CFileSession : public std::enable_shared_from_this<CFileSession> {
  public:
    using EventSink = boost::function<void(const CFileShareEventArgs&)>;

    explicit CFileSession(const TFileSessionContext& context);
    virtual ~CFileSession();
    CFileSession(const CFileSession&) = delete;
    CFileSession& operator=(const CFileSession&) = delete;

    virtual bool IsReceiving() const = 0;
    // A copy of the session's record.
    CFileShareInfo GetShareInfo() const;
    void SetShareInfo(const CFileShareInfo& info);
    virtual void Stop() = 0;
    std::wstring GetCredential() const;
    void SetCredential(const std::wstring& credential);
    std::wstring GetSessionGuid() const;
    virtual CFileShareEventArgs MakeEventArgs(int32_t kind, const std::wstring& text) const;
    std::shared_ptr<CImDialog> GetDialog() const { return m_dialog; }
    std::shared_ptr<zqprotocol::qlp::CQlpMessage> TakePendingMessage(bool clear);
    void SetPendingMessage(const std::shared_ptr<zqprotocol::qlp::CQlpMessage>& message);
    static std::wstring GetModeName(int32_t transferType);

    int32_t GetState() const;
    void SetState(int32_t state);
    // Installed once by the manager before any thread starts.
    void SetEventSink(const EventSink& sink) { m_sink = sink; }
    bool IsServerOnly() const;

  protected:
    // Posts the record to the host thread (nothing once stopped).
    void Post(const CFileShareEventArgs& args) const;
    // Waits ms (settings' clock), returning false at once when the session is stopped. Caller holds no lock.
    bool Wait(int64_t ms);
    // Performs one exchange with a fresh current request that Stop can cancel; false when stopped first.
    bool Exchange(zqsys::http::CHttpRequest& request, const std::wstring& url, int kind);
    // Joins the worker (from any thread but the worker itself).
    void JoinWorker();
    void ApplyProxy(zqsys::http::CHttpRequest& request) const;

    const TFileSessionContext m_context;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    CFileShareInfo m_info;
    int32_t m_state = 0;
    bool m_stopped = false;
    std::wstring m_credential;
    std::shared_ptr<CImDialog> m_dialog;
    std::shared_ptr<zqprotocol::qlp::CQlpMessage> m_pending;
    std::shared_ptr<zqsys::http::CHttpRequest> m_current;
    std::thread m_worker;
    EventSink m_sink;
    int64_t m_lastReport = -1;  // ms; -1 until the first report
    bool m_started = false;
};

class CFileSenderSession : public CFileSession {
  public:
    explicit CFileSenderSession(const TFileSessionContext& context);
    ~CFileSenderSession() override;

    bool IsReceiving() const override { return false; }
    bool Prepare(const std::wstring& path, const std::shared_ptr<CImDialog>& dialog, const std::wstring& transferId,
                 const std::wstring& preview, int32_t directImage, bool serverOnly, bool toOwnPhone,
                 const std::vector<std::wstring>& participantNumbers, const std::wstring& targetUri);
    bool StartUpload();
    bool SetStartOffset(uint64_t offset);
    // The next size bytes from bytesDone appended to out (P2P transport and upload thread).
    bool ReadChunk(uint32_t size, std::string& out, int32_t transferType);
    void ReportProgress(int32_t transferType, uint64_t bytesDone);
    // Lets a parked upload thread go on (the receiver accepted a transfer on the HTTP relay).
    void WakeUpload();
    void Stop() override;
    // Whether a server transfer (serverOnly, multiParty, toOwnPhone or modes "block").
    bool IsServerTransfer() const;

    // The sampled MD5 of a file of size bytes: 1024 bytes at 0, size - 1024 and size/2 - size/6 (whole file when
    // at most 3072 bytes) in a zero-padded 3072-byte buffer. False on a short read.
    static bool Fingerprint(int fd, uint64_t size, std::wstring& digest);

  private:
    void UploadThread();
    // One chunk; the HTTP status, 0 when no answer came, -1 when the URL may not be sent to.
    int SendChunk(uint64_t offset, const std::string& data, bool first, std::string& body);

    int m_fd = -1;
    bool m_readFailed = false;
    int64_t m_reportInterval = 1000;
    bool m_woken = false;
};

class CFileReceiverSession : public CFileSession {
  public:
    explicit CFileReceiverSession(const TFileSessionContext& context);
    ~CFileReceiverSession() override;

    bool IsReceiving() const override { return true; }
    bool Setup(const CFileShareInfo& info, const std::shared_ptr<CImDialog>& dialog);
    void SetContact(const std::shared_ptr<CContact>& contact, const std::wstring& contactKey);
    std::shared_ptr<CContact> GetContact() const { return m_contact; }
    // Names the target (the peer's name reduced to a safe one), checks the free space and opens a fresh temporary
    // file (or the resumed one); startOffset: the bytes still needed from.
    bool PrepareTarget(const std::wstring& path, bool restart, uint64_t& startOffset);
    bool StartDownload();
    bool WriteData(const std::string& data, int32_t transferType);
    void ReportProgress(uint64_t bytesDone, int32_t transferType);
    void Stop() override;
    CFileShareEventArgs MakeEventArgs(int32_t kind, const std::wstring& text) const override;

    // The resume file of this transfer (data folder's temp, MD5 name ".fbr").
    std::wstring ResumeFilePath() const;
    // The resume line's fields percent-encoded for "%", "," and line breaks, and back.
    static std::wstring EncodeResumeLine(const TResumeRecord& record);
    static bool DecodeResumeLine(const std::wstring& line, TResumeRecord& record);

  private:
    void LoadResumeRecord();
    std::wstring ResumeFilePathLocked() const;
    void DownloadThread();
    // One ranged GET; the status (0 without answer, -1 refused URL) and, for exactly the asked bytes, the data.
    int FetchChunk(uint64_t offset, std::string& data);
    bool WriteLocked(const std::string& data);
    bool FinishLocked();

    std::shared_ptr<CContact> m_contact;
    std::wstring m_contactKey;
    int m_fd = -1;
    bool m_finished = false;
    bool m_completionPosted = false;
    std::wstring m_tempName;
    std::wstring m_resumeLine;
    TResumeRecord m_resume;
    bool m_resumeFound = false;
};

}  // namespace zqbiz
