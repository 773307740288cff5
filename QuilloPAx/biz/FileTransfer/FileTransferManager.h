// CFileTransferManager: the file transfers of one conversation, sent from its chat window or offered by peers.
// It starts and accepts transfers through zqlib's exports, keeps one CFileTransferItem per transfer id, turns the
// core's file-transfer events into states of the item's entry in the chat output and carries out the entry's
// commands: receive, save as, cancel, open the file, open its folder. The map owns each item; the output
// editor's entries and links watch it weakly, so nothing reaches an item that has gone. Received files are
// written by zqlib under a temporary name inside the chosen folder and renamed at completion, never over a
// user's file. UI thread only; item commands may run nested loops (boxes, dialogs), and no lock is held there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/UI/RichEdit/LinkMgr.h"

class CZqRichEdit;
class CFileShareImage;

// A file to send: the dialog it goes into, its path and the flag handed on to ZqStartFileSending; the start
// fills the preview that travels with the offer.
struct TFileTransferRequest {
    int32_t dialog = 0;
    std::wstring path;
    int32_t flag = 0;
    std::vector<unsigned char> preview;
};

// The kinds of the core's file-transfer event.
enum EFileTransferKind : int32_t {
    kFtPeerAccepted = 1,
    kFtProgress = 2,
    kFtPeerCancelled = 3,
    kFtCompleted = 4,
    kFtOffered = 5,
    kFtFailed = 6,
};

// A peer's file name reduced to a name that stays in its folder: the part after the last "/" or "\", control
// characters dropped; "file" when that leaves "", "." or "..", or more than kMaxSafeNameBytes of UTF-8.
constexpr size_t kMaxSafeNameBytes = 245;
std::wstring SafeFileName(const std::wstring& name);
// Whether opening the file could run a program: a refused extension (without regard to case), a script or
// desktop entry, or a file with an execute bit.
bool IsRiskyToOpen(const std::wstring& path);

class CFileTransferItem : public IFileTransferItem, public std::enable_shared_from_this<CFileTransferItem> {
public:
    CFileTransferItem();
    ~CFileTransferItem() override;
    CFileTransferItem(const CFileTransferItem&) = delete;
    CFileTransferItem& operator=(const CFileTransferItem&) = delete;

    // Starts sending: the entry is appended, then the core starts the transfer. False when the file cannot be
    // read or is empty (no entry), or when the core gives no transfer id (the entry shows the failure).
    bool StartSending(TFileTransferRequest& request, CZqRichEdit* editor, const std::wstring& peerName);
    // A peer's offer: false for an empty id or one the core does not describe.
    bool StartReceiving(const std::wstring& id, int32_t dialog, CZqRichEdit* editor, const std::wstring& peerName);

    // The core's events.
    void OnPeerAccepted();
    void OnProgress();
    // A cancel by the peer or the user; an item that is no longer active stays as it is.
    void OnCancelled(bool multiParty);
    void OnCompleted(bool multiParty);
    void OnFailed();
    // Cancels a running transfer in the core without touching the entry (the chat is closing).
    void Abandon();

    // The entry's commands.
    bool IsSending() const override { return m_direction == 0; }
    bool IsActive() const override { return m_active; }
    void Receive() override;
    void SaveAs() override;
    void CancelTransfer() override;
    void OpenReceivedFile() override;
    void OpenFileFolder() override;

    const std::wstring& GetId() const { return m_id; }
    const std::wstring& GetFileName() const { return m_fileName; }
    const std::wstring& GetLocalPath() const { return m_localPath; }
    unsigned long long GetFileSize() const { return m_fileSize; }
    unsigned long long GetBytesDone() const { return m_bytesDone; }
    unsigned long long GetSpeed() const { return m_speed; }
    int GetDirection() const { return m_direction; }

private:
    // The output editor while its window lives; the card lives as long as that window.
    CZqRichEdit* Editor() const;
    HWND BoxOwner() const;
    void SetCard(int state);
    void SetEntry(int state, int extra);
    // Accepts the offer into target after the space and overwrite questions; false when nothing was accepted.
    bool AcceptInto(const std::wstring& target);
    // At completion of a received file: where zqlib put it, moved over the old file the user agreed to replace.
    void SettleReceivedFile();

    std::wstring m_id;
    CFileShareImage* m_card = nullptr;  // the editor's
    int32_t m_agent = 0;
    unsigned long long m_lastSecond = 0;
    unsigned long long m_speed = 0;
    std::weak_ptr<CZqRichEdit> m_editor;
    std::wstring m_fileName;
    unsigned long long m_bytesDone = 0;
    std::wstring m_localPath;
    bool m_active = true;
    bool m_accepted = false;
    bool m_replace = false;  // the user agreed to replace the file at m_localPath
    std::wstring m_peerName;
    unsigned long long m_fileSize = 0;
    int m_direction = -1;
    int32_t m_dialog = 0;
};

class CFileTransferManager {
public:
    CFileTransferManager() = default;
    ~CFileTransferManager();
    CFileTransferManager(const CFileTransferManager&) = delete;
    CFileTransferManager& operator=(const CFileTransferManager&) = delete;

    // A file-transfer event of a dialog of this conversation (kind: EFileTransferKind).
    void ParseFTSignal(const std::wstring& id, int32_t dialog, int32_t peer, int32_t kind, int32_t value,
                       CZqRichEdit* editor, const std::wstring& peerName);
    bool SendFile(TFileTransferRequest& request, CZqRichEdit* editor, const std::wstring& peerName);
    bool OnFileRequest(const std::wstring& id, int32_t dialog, CZqRichEdit* editor, const std::wstring& peerName);
    bool HasActiveTransfer() const { return ActiveTransferCount() > 0; }
    int ActiveTransferCount() const;
    // Cancels each running transfer in the core once and drops every item.
    void CancelAll();

    std::shared_ptr<CFileTransferItem> Find(const std::wstring& id) const;
    size_t Size() const { return m_items.size(); }

private:
    std::map<std::wstring, std::shared_ptr<CFileTransferItem>> m_items;
};
