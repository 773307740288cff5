// The records file sharing passes around: the transfer description each session keeps (CFileShareInfo), the
// event record a session or the manager makes (CFileShareEventArgs), the network description of one side of a
// P2P connection (TP2PClientInfo) and the record the file-transfer signal carries (TFileTransferArgs, with an
// owned copy of the transfer id). Plain values, copied freely between the host thread and session threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqbiz {

class CContact;
class CImDialog;

// The capability list every transfer description starts with, and the one this client announces.
inline constexpr const wchar_t* kDefaultModes = L"block;relay;p2p;relayV2";
inline constexpr const wchar_t* kOwnModes = L"block;relay;p2p;relayV2;scV2;p2pudpv4";

struct CFileShareInfo {
    bool sending = true;
    bool toOwnPhone = false;
    bool serverOnly = false;
    bool multiParty = false;
    int64_t conversationId = 0;
    std::wstring ownId;
    std::wstring peerUri;
    std::wstring peerId;
    std::vector<std::wstring> receivers;
    std::wstring transferId;
    std::wstring sessionId;
    std::wstring uploadUrl;
    std::wstring downloadUrl;
    std::wstring previewImage;
    std::wstring localPath;
    std::wstring fileName;
    std::wstring fingerprint;
    std::wstring modes = kDefaultModes;
    uint64_t size = 0;
    uint64_t bytesDone = 0;
    uint64_t completeSize = 0;
    int32_t directImage = 0;
    bool httpRelay = false;
    bool detailsPending = false;
    bool reserved = false;
};

// Event kinds of a transfer.
enum EFileShareEvent : int32_t {
    FileEventNone = 0,
    FileEventFailed = 1,
    FileEventOffered = 2,
    FileEventSendProgress = 3,
    FileEventReceiveProgress = 4,
    FileEventSent = 5,
    FileEventReceived = 6,
    FileEventCancelled = 7,
    FileEventStarted = 8,
    FileEventUploaded = 9,
};

// Failure reasons.
enum EFileShareReason : int32_t {
    FileReasonNone = 0,
    FileReasonTooLarge = 1,
    FileReasonFileType = 2,
    FileReasonRetries = 3,
    FileReasonRead = 4,
    FileReasonWrite = 5,
    FileReasonRefused = 7,
    FileReasonTimeOut = 8,  // a connected P2P transfer received no data for kP2PProgressTimeoutMs
};

// What a receiving session found of an earlier, interrupted download.
struct TResumeRecord {
    std::wstring folder;
    std::wstring fileName;
    std::wstring tempName;
    std::wstring fingerprint;
    uint64_t length = 0;
};

struct CFileShareEventArgs {
    int32_t kind = FileEventNone;
    std::shared_ptr<CImDialog> dialog;
    CFileShareInfo info;
    TResumeRecord resume;
    bool resumeFound = false;
    uint64_t totalSize = 0;
    uint64_t startCount = 0;
    uint64_t bytesDone = 0;
    int32_t transferType = 0;
    std::wstring text;
    std::shared_ptr<CContact> contact;
    int32_t reason = FileReasonNone;
};

// Host-visible transfer states.
enum EFileTransferState : int32_t {
    TransferStarted = 1,
    TransferProgress = 2,
    TransferCancelled = 3,
    TransferFinished = 4,
    TransferOffered = 5,
    TransferFailed = 6,
};

// The file-transfer signal's record; dialogId 0 for a transfer without a dialog (a file to the own phone).
struct TFileTransferArgs {
    std::wstring transferId;
    int32_t dialogId = 0;
    int32_t contactId = 0;
    int32_t state = 0;
    int32_t reason = 0;
};

struct TP2PClientInfo {
    std::vector<std::wstring> ownInnerAddresses;
    std::wstring ownOuterAddress = L"0.0.0.0";
    std::vector<std::wstring> peerInnerAddresses;
    std::wstring peerOuterAddress;
    uint16_t ownTcpPort = 0;
    uint16_t ownUdpInnerPort = 0;
    uint16_t ownUdpOuterPort = 0;
    uint16_t peerTcpPort = 0;
    uint16_t peerUdpInnerPort = 0;
    uint16_t peerUdpOuterPort = 0;
    uint32_t ownPreferTypes = 0x330000;
    uint32_t peerPreferTypes = 0x330000;
    int32_t ownNetType = 7;
    int32_t peerNetType = 7;
    std::wstring ownModes = kOwnModes;
    std::wstring peerModes;
    int32_t punchMethod = -1;
    uint32_t punchId = 0;
};

// The mode names are matched as substrings with exact case.
inline bool ModesContain(const std::wstring& modes, const wchar_t* name) { return modes.find(name) != std::wstring::npos; }

}  // namespace zqbiz
