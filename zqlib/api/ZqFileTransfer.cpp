// File-transfer exports: thin calls into the agent's file-share manager, which negotiates and runs the transfer.
// The exports make up the new transfer's id, carry the preview picture as Base64 and hand out copies: a start
// export's id is a per-agent copy, a description owns its texts and preview bytes.
#include "zqlib/ZqFileTransfer.h"

#include <map>
#include <string>

#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/util/StringUtil.h"

using zqapi::CallExport;
using zqapi::CallExportVoid;
using zqapi::FindAgent;

namespace {

bool Missing(const wchar_t* text) { return text == nullptr || *text == L'\0'; }

// The id the last start export of each agent handed out (host thread only).
std::map<int32_t, std::wstring>& StartedIds() {
    static std::map<int32_t, std::wstring> ids;
    return ids;
}

// Starts a sending transfer under a new id and hands out the agent's copy of it.
int32_t StartSending(zqbiz::CAccountManager& manager, int32_t agent, const wchar_t* path,
                     const std::wstring& preview, bool serverOnly, bool toOwnPhone, const zqbiz::CImDialogPtr& dialog,
                     const wchar_t** out) {
    std::wstring id = zqsys::NewGuidString();
    zqsys::ToLower(id);
    zqbiz::CFileShareManager& files = manager.GetFileShareManager();
    if (!files.StartFileSending(path, id, preview, serverOnly, toOwnPhone, dialog)) return ZQ_E_ARGUMENT;
    zqbiz::TFileTransferInfo info;
    if (!files.QueryFileTransferInfo(id, info)) return ZQ_E_ARGUMENT;
    std::wstring& held = StartedIds()[agent];
    held = info.transferId;
    *out = held.c_str();
    return ZQ_OK;
}

}  // namespace

extern "C" {

ZQ_API int32_t ZQ_CALL ZqStartFileSending(int32_t agent, int32_t dialog, const wchar_t* path, int32_t serverFlag,
                                          uint32_t previewLength, const uint8_t* preview,
                                          const wchar_t** transferId) {
    return CallExport<int32_t>(L"ZqStartFileSending", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (dialog == 0 || transferId == nullptr || Missing(path)) return ZQ_E_MISSING;
        std::wstring previewText;
        if (preview != nullptr && previewLength != 0) {
            previewText = zqsys::Base64EncodeWide(std::string(reinterpret_cast<const char*>(preview), previewLength));
        }
        // A dialog handle that names none reaches the manager as no dialog, which it refuses.
        const zqbiz::CImDialogPtr found = manager->GetConversationManager().FindDialogById(dialog);
        return StartSending(*manager, agent, path, previewText, (serverFlag & 0xFF) != 0, false, found, transferId);
    });
}

ZQ_API int32_t ZQ_CALL ZqStartFileToMyPhone(int32_t agent, const wchar_t* path, const wchar_t** transferId) {
    return CallExport<int32_t>(L"ZqStartFileToMyPhone", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (transferId == nullptr || Missing(path)) return ZQ_E_MISSING;
        return StartSending(*manager, agent, path, {}, true, true, nullptr, transferId);
    });
}

ZQ_API int32_t ZQ_CALL ZqAcceptFileReceiving(int32_t agent, const wchar_t* transferId, const wchar_t* savePath,
                                             int32_t resume) {
    return CallExport<int32_t>(L"ZqAcceptFileReceiving", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (Missing(transferId)) return ZQ_E_MISSING;
        zqbiz::CFileShareManagerImpl& files = *manager->GetFileShareManager().GetImpl();
        // Only a file offered and not yet accepted can be: anything else would leave the host waiting for events
        // that never come.
        const zqbiz::CFileSessionPtr session = files.FindReceiverSession(transferId, false);
        if (!session) return ZQ_E_ARGUMENT;
        const int32_t state = session->GetState();
        if (state == zqbiz::ReceiverReceiving || state == zqbiz::ReceiverStopped) return ZQ_E_ARGUMENT;
        files.AcceptFileReceiving(zqapi::Text(savePath), transferId, (resume & 0xFF) == 0);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCancelFileTransfer(int32_t agent, const wchar_t* transferId) {
    return CallExport<int32_t>(L"ZqCancelFileTransfer", ZQ_E_ARGUMENT, [&]() -> int32_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        if (Missing(transferId)) return ZQ_E_MISSING;
        manager->GetFileShareManager().CancelFileTransfer(transferId);
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqCancelFileToMyPhone(int32_t agent, const wchar_t* transferId) {
    return ZqCancelFileTransfer(agent, transferId);
}

ZQ_API _ZqFileTransferInfo* ZQ_CALL ZqQueryFileTransferInfo(int32_t agent, const wchar_t* transferId) {
    return CallExport<_ZqFileTransferInfo*>(L"ZqQueryFileTransferInfo", nullptr, [&]() -> _ZqFileTransferInfo* {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr || Missing(transferId)) return nullptr;
        zqbiz::TFileTransferInfo info;
        if (!manager->GetFileShareManager().QueryFileTransferInfo(transferId, info)) return nullptr;
        zqheap::CRecordBuilder<_ZqFileTransferInfo> r(zqheap::RecordFileTransferInfo);
        r->direction = info.direction;
        r->transferId = r.Text(info.transferId);
        r->dialog = info.dialogId;
        r->localPath = r.Text(info.localPath);
        r->fileName = r.Text(info.fileName);
        if (info.dialogId != 0) {
            const zqbiz::CImConversationPtr owner =
                manager->GetConversationManager().QueryOwnerConversation(info.dialogId);
            r->conversation = owner ? owner->conversationId : 0;
        }
        r->preview = r.Bytes(info.preview);
        r->previewLength = r->preview != nullptr ? static_cast<uint32_t>(info.preview.size()) : 0;
        r->size = info.size;
        r->startOffset = info.completeSize;
        return r.Commit();
    });
}

ZQ_API void ZQ_CALL ZqFreeFileTransferInfo(_ZqFileTransferInfo* info) {
    CallExportVoid(L"ZqFreeFileTransferInfo", [&] {
        zqheap::FreeRecord(info, {zqheap::RecordFileTransferInfo}, L"ZqFreeFileTransferInfo");
    });
}

ZQ_API uint64_t ZQ_CALL ZqQueryFileTransferProgress(int32_t agent, const wchar_t* transferId) {
    return CallExport<uint64_t>(L"ZqQueryFileTransferProgress", 0, [&]() -> uint64_t {
        zqbiz::CAccountManager* manager = FindAgent(agent);
        if (manager == nullptr || Missing(transferId)) return 0;
        // The session copies its record under its lock: the count is one consistent 64-bit value.
        uint64_t done = 0;
        return manager->GetFileShareManager().QueryFileTransferProgress(transferId, done) ? done : 0;
    });
}

}  // extern "C"
