// The fake core's file-transfer exports: starting, accepting and cancelling transfers, their descriptions and
// progress.
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

#include <filesystem>
#include <system_error>

using quillo::test::FakeZqCore;
using quillo::test::fakezq::Called;
using quillo::test::fakezq::Copy;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;
using quillo::test::fakezq::TakeBack;

namespace quillo::test {

// Ids come from the counter that ZqStartFileSending also uses, so offers and sends never share
// one: the first is "ft-1", the next "ft-2" whichever side adds it. No log line is written and no
// event raised here; localPath and acceptedPath stay empty until ZqAcceptFileReceiving fills them.
std::wstring FakeZqCore::Offer(int32_t dialog, const std::wstring& fileName, uint64_t size,
                               std::vector<uint8_t> preview) {
    const std::wstring id = L"ft-" + std::to_wstring(nextTransfer++);
    FileTransfer& transfer = fileTransfers[id];
    transfer.direction = 2;
    transfer.dialog = dialog;
    transfer.fileName = fileName;
    transfer.size = size;
    transfer.preview = std::move(preview);
    return id;
}

}  // namespace quillo::test

namespace {

// Returns a pointer into the fake's map, so callers write to the transfer itself. A null fake, a
// null id and an id not in the map all give null.
FakeZqCore::FileTransfer* FindTransfer(FakeZqCore* core, const wchar_t* id) {
    if (!core || !id) return nullptr;
    auto found = core->fileTransfers.find(id);
    return found == core->fileTransfers.end() ? nullptr : &found->second;
}

}  // namespace

extern "C" {

// Checks run in order: an unknown agent gives -2, bad arguments -5, and only then does a scripted
// result apply. A scripted failure uses up no id and adds no transfer. On success the caller
// receives a pointer to the map's own key, valid while that entry exists, so it must not be freed.
int32_t ZqStartFileSending(int32_t agent, int32_t dialog, const wchar_t* path, int32_t serverFlag,
                           uint32_t previewLength, const uint8_t* preview, const wchar_t** transferId) {
    FakeZqCore* core = Called(L"ZqStartFileSending(" + Num(agent) + L", " + Num(dialog) + L", " + Quoted(path) +
                              L", " + Num(serverFlag) + L", " + Num(previewLength) + L")");
    if (!Known(core, agent)) return -2;
    if (dialog == 0 || !transferId || !path || !*path) return -5;
    if (const int32_t result = core->Result("ZqStartFileSending")) return result;
    const std::wstring id = L"ft-" + std::to_wstring(core->nextTransfer++);
    FakeZqCore::FileTransfer& transfer = core->fileTransfers[id];
    transfer.direction = 1;
    transfer.dialog = dialog;
    transfer.localPath = path;
    // Only the last path component is kept: "/tmp/a.txt" gives "a.txt".
    transfer.fileName = std::filesystem::path(path).filename().wstring();
    std::error_code error;
    // The overload with an error code doesn't throw, so a path that can't be measured still starts
    // a transfer, with the largest uint64_t value as its size.
    transfer.size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (preview && previewLength) transfer.preview.assign(preview, preview + previewLength);
    *transferId = core->fileTransfers.find(id)->first.c_str();
    return 0;
}

// An id that is not in the map answers -1 even when a result is scripted, because the lookup comes
// first. The resume argument is only logged.
int32_t ZqAcceptFileReceiving(int32_t agent, const wchar_t* transferId, const wchar_t* savePath, int32_t resume) {
    FakeZqCore* core = Called(L"ZqAcceptFileReceiving(" + Num(agent) + L", " + Quoted(transferId) + L", " +
                              Quoted(savePath) + L", " + Num(resume) + L")");
    if (!Known(core, agent)) return -2;
    if (!transferId || !*transferId) return -5;
    FakeZqCore::FileTransfer* transfer = FindTransfer(core, transferId);
    if (!transfer) return -1;
    if (const int32_t result = core->Result("ZqAcceptFileReceiving")) return result;
    transfer->acceptedPath = savePath ? savePath : L"";
    // After accepting, localPath holds the folder and acceptedPath the full path: "/tmp/in/a.txt"
    // leaves "/tmp/in" here. A null savePath leaves both empty.
    transfer->localPath = std::filesystem::path(transfer->acceptedPath).parent_path().wstring();
    return 0;
}

// The transfer stays in the map, so later queries still find it. An id that was never issued also
// answers 0, and no scripted result is read.
int32_t ZqCancelFileTransfer(int32_t agent, const wchar_t* transferId) {
    FakeZqCore* core = Called(L"ZqCancelFileTransfer(" + Num(agent) + L", " + Quoted(transferId) + L")");
    if (!Known(core, agent)) return -2;
    return transferId && *transferId ? 0 : -5;
}

_ZqFileTransferInfo* ZqQueryFileTransferInfo(int32_t agent, const wchar_t* transferId) {
    FakeZqCore* core = Called(L"ZqQueryFileTransferInfo(" + Num(agent) + L", " + Quoted(transferId) + L")");
    if (!Known(core, agent)) return nullptr;
    FakeZqCore::FileTransfer* transfer = FindTransfer(core, transferId);
    if (!transfer) return nullptr;
    // Value-initialised so that preview stays null when the transfer has no preview bytes; the
    // free export can then delete[] it regardless.
    auto* info = new _ZqFileTransferInfo{};
    info->direction = transfer->direction;
    info->transferId = Copy(transferId);
    info->dialog = transfer->dialog;
    info->localPath = Copy(transfer->localPath);
    info->fileName = Copy(transfer->fileName);
    info->previewLength = static_cast<uint32_t>(transfer->preview.size());
    if (!transfer->preview.empty()) {
        auto* bytes = new uint8_t[transfer->preview.size()];
        std::copy(transfer->preview.begin(), transfer->preview.end(), bytes);
        info->preview = bytes;
    }
    info->size = transfer->size;
    return HandOut(core, info);
}

// TakeBack must come before the deletes: a null pointer, a record not handed out or a second free
// returns here without touching the memory.
void ZqFreeFileTransferInfo(_ZqFileTransferInfo* info) {
    FakeZqCore* core = Called(L"ZqFreeFileTransferInfo");
    if (!TakeBack(core, info)) return;
    delete[] info->transferId;
    delete[] info->localPath;
    delete[] info->fileName;
    delete[] info->preview;
    delete info;
}

// Answers 0 for an unknown agent or id as well as for a transfer with no progress yet. The test
// sets the value through fileTransfers.
uint64_t ZqQueryFileTransferProgress(int32_t agent, const wchar_t* transferId) {
    FakeZqCore* core = Called(L"ZqQueryFileTransferProgress(" + Num(agent) + L", " + Quoted(transferId) + L")");
    if (!Known(core, agent)) return 0;
    FakeZqCore::FileTransfer* transfer = FindTransfer(core, transferId);
    return transfer ? transfer->progress : 0;
}

}  // extern "C"
