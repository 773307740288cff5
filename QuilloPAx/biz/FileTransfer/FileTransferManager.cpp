// The file transfers of a conversation (see FileTransferManager.h).
#include "FileTransferManager.h"

#include <atldlgs.h>
#include <qwin32files.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <zqlib/ZqConversation.h>
#include <zqlib/ZqFileTransfer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/RichEdit/FileShareImage.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/biz/Settings/FileTransferPath.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kCaption[] = L"Quillo企业版";
constexpr UINT kInfoBox = 0x40, kOkCancelBox = 0x41;

// Card states (the entry's picture).
constexpr int kCardAccepted = 1, kCardCancelled = 3, kCardCompleted = 4, kCardFailed = 6;
// Entry states of the output editor.
constexpr int kEntryCancelled = 0, kEntryAccepted = 3, kEntryCompleted = 4, kEntryFailed = 5;

// Counts the bytes the text takes as UTF-8, treating each wchar_t as one code point: "a中" gives 1
// + 3 = 4. SafeFileName needs this because its limit is in bytes, not characters.
size_t Utf8Length(const std::wstring& text) {
    size_t bytes = 0;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    }
    return bytes;
}

// Changes A to Z only, so the result does not depend on the locale; other letters stay as they
// are.
std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Everything before the last separator of either kind; empty without one.
std::wstring FolderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    // For "/a/b.txt" the cut is 2 and the result "/a"; for "/b.txt" the cut is 0 and one character
    // is kept, so the root stays "/" instead of turning into the empty "no folder" answer.
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut == 0 ? 1 : cut);
}

bool Exists(const std::wstring& path) {
    struct stat info {};
    return ::stat(fs::path(path).c_str(), &info) == 0;
}

// The participants of the dialog are more than one.
bool IsMultiParty(int32_t agent, int32_t dialog) {
    // The core allocates the info, so it must go back through ZqFreeDialogInfo once the count is
    // read. A dialog the core knows nothing of counts as two-person.
    zq_dialog_info_st* info = ZqQueryDialogInfo(agent, dialog);
    if (info == nullptr) return false;
    const bool multi = info->count > 1;
    ZqFreeDialogInfo(info);
    return multi;
}

int Box(HWND owner, const wchar_t* text, UINT style) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, kCaption, style);
}

}  // namespace

// Reduces a name, which may come from the peer, to one path component that can be joined to a
// folder. Both separators cut, so "..\\x/report.pdf" gives "report.pdf". The tests for empty, "."
// and ".." run after the filter because dropping characters can produce them: a dot, a control
// character and a dot become "..". Whatever fails gets the name "file".
std::wstring SafeFileName(const std::wstring& name) {
    const size_t cut = name.find_last_of(L"/\\");
    const std::wstring last = cut == std::wstring::npos ? name : name.substr(cut + 1);
    std::wstring safe;
    for (wchar_t c : last) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
        // Surrogates and values above 0x10FFFF are not valid code points and have no UTF-8 form,
        // so they are dropped before the length is measured.
        if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<uint32_t>(c) > 0x10FFFF) continue;
        safe += c;
    }
    if (safe.empty() || safe == L"." || safe == L".." || Utf8Length(safe) > kMaxSafeNameBytes) return L"file";
    return safe;
}

// Judges by name first and then by permission: a listed extension is enough, and so is an execute
// bit on a regular file, whatever its name.
bool IsRiskyToOpen(const std::wstring& path) {
    static const wchar_t* const kRefused[] = {L".exe", L".bat", L".com", L".lnk", L".cmd",     L".msi",
                                              L".chm", L".html", L".htm", L".reg", L".hlp",    L".js",
                                              L".scr", L".vbs", L".chk", L".jar", L".sh",      L".desktop",
                                              L".run", L".appimage"};
    const std::wstring name = SafeFileName(path);
    const size_t dot = name.rfind(L'.');
    // The last dot decides and case is ignored: "photo.jpg.EXE" yields ".exe" and is refused.
    if (dot != std::wstring::npos) {
        const std::wstring extension = LowerAscii(name.substr(dot));
        for (const wchar_t* refused : kRefused)
            if (extension == refused) return true;
    }
    struct stat info {};
    if (::stat(fs::path(path).c_str(), &info) != 0) return false;
    // Folders carry execute bits as the right to enter them, so the bits count for regular files
    // only.
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// ---- CFileTransferItem

CFileTransferItem::CFileTransferItem() : m_agent(Util::CoreCurrentAgent()), m_lastSecond(GetTickCount64() / 1000) {}

CFileTransferItem::~CFileTransferItem() { Abandon(); }

// Ends the transfer without touching the card or the entry. The destructor calls this, where
// shared_from_this, which SetEntry needs, no longer works. Clearing m_active first makes a second
// call do nothing.
void CFileTransferItem::Abandon() {
    if (!m_active) return;
    m_active = false;
    // Without an id the core has not started or offered this transfer to the item, so there is
    // nothing to cancel.
    if (!m_id.empty()) ZqCancelFileTransfer(m_agent, m_id.c_str());
}

// Null once the editor or its window is gone. The temporary owner ends with this call, so the
// pointer is for immediate use: fetch it again after anything that runs a message loop.
CZqRichEdit* CFileTransferItem::Editor() const {
    std::shared_ptr<CZqRichEdit> editor = m_editor.lock();
    return editor && editor->IsWindow() ? editor.get() : nullptr;
}

HWND CFileTransferItem::BoxOwner() const {
    CZqRichEdit* editor = Editor();
    return editor ? editor->m_hWnd : nullptr;
}

void CFileTransferItem::SetCard(int state) {
    // The editor received the card's ownership and m_card is just a plain pointer to it, so the
    // editor is checked before the card is touched.
    if (Editor() && m_card) m_card->SetState(state);
}

void CFileTransferItem::SetEntry(int state, int extra) {
    // Hands the item itself to the entry through shared_from_this, so an item must be owned by a
    // shared_ptr before it can report a state.
    if (CZqRichEdit* editor = Editor())
        editor->AppendFileTransferItem(m_fileName, shared_from_this(), m_direction, state, extra);
}

// Shows the card first and then asks the core to send; the preview that card creation produces is
// needed for the core's call. On false the caller drops the item. A missing or empty file is
// turned down before any card appears, while a refusal by the core leaves a card marked as failed.
bool CFileTransferItem::StartSending(TFileTransferRequest& request, CZqRichEdit* editor,
                                     const std::wstring& peerName) {
    m_direction = 0;
    m_dialog = request.dialog;
    m_peerName = peerName;
    if (editor) m_editor = editor->GetWeakHandle();
    std::error_code error;
    const uintmax_t size = fs::file_size(fs::path(request.path), error);
    if (error || size == 0) return false;
    m_fileSize = size;
    m_localPath = request.path;
    m_fileName = FileNameOfPath(request.path);
    TFileDescription description;
    description.sending = true;
    description.path = request.path;
    description.size = size;
    auto card = std::make_unique<CFileShareImage>();
    card->Create(description);
    // Copied out here because the card is moved into the editor next.
    request.preview = description.preview;
    if (CZqRichEdit* output = Editor()) {
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
        m_card = card.get();
        output->AppendSendFileItem(std::move(card), shared_from_this(), false, peerName);
    }
    const wchar_t* id = nullptr;
    const int32_t result =
        ZqStartFileSending(m_agent, request.dialog, request.path.c_str(), request.flag,
                           static_cast<uint32_t>(request.preview.size()),
                           request.preview.empty() ? nullptr : request.preview.data(), &id);
    // A success code without a usable id counts as a failure too, since later events find the item
    // by its id.
    if (result != 0 || id == nullptr || *id == L'\0') {
        ZQLOG_ERROR(L"ZqStartFileSending failed: %d", result);
        // The entry shows the failure; its links reach nothing once the item is dropped.
        m_active = false;
        SetCard(kCardFailed);
        SetEntry(kEntryFailed, 0);
        return false;
    }
    m_id = id;
    // The core's name for the file, where it has one, replaces the name taken from the path in
    // later entries.
    if (_ZqFileTransferInfo* info = ZqQueryFileTransferInfo(m_agent, m_id.c_str())) {
        if (info->fileName && *info->fileName) m_fileName = info->fileName;
        ZqFreeFileTransferInfo(info);
    }
    return true;
}

// Shows an offer and does not accept it: m_localPath stays empty until AcceptInto succeeds. An
// empty id, or one the core has no information on, fails before a card is made.
bool CFileTransferItem::StartReceiving(const std::wstring& id, int32_t dialog, CZqRichEdit* editor,
                                       const std::wstring& peerName) {
    m_direction = 1;
    m_dialog = dialog;
    m_peerName = peerName;
    if (editor) m_editor = editor->GetWeakHandle();
    if (id.empty()) return false;
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(m_agent, id.c_str());
    if (info == nullptr) return false;
    m_id = id;
    // The name comes from the peer, so it is reduced to a bare file name before it is shown or
    // used in a path.
    m_fileName = SafeFileName(info->fileName ? info->fileName : L"");
    m_fileSize = info->size;
    TFileDescription description;
    description.sending = false;
    description.path = m_fileName;
    description.size = m_fileSize;
    // The preview bytes are copied, since the buffer belongs to the info freed right after.
    if (info->preview && info->previewLength)
        description.preview.assign(info->preview, info->preview + info->previewLength);
    ZqFreeFileTransferInfo(info);
    auto card = std::make_unique<CFileShareImage>();
    card->Create(description);
    if (CZqRichEdit* output = Editor()) {
        m_card = card.get();
        output->AppendSendFileItem(std::move(card), shared_from_this(), true, peerName);
    }
    return true;
}

void CFileTransferItem::OnPeerAccepted() {
    ZQLOG_TRACE(L"对方接收文件");
    SetCard(kCardAccepted);
    SetEntry(kEntryAccepted, 0);
}

void CFileTransferItem::OnProgress() {
    ZQLOG_TRACE(L"传送、接收进度");
    const unsigned long long now = GetTickCount64() / 1000;
    const unsigned long long done = ZqQueryFileTransferProgress(m_agent, m_id.c_str());
    // Bytes per second since the last event: 1000 bytes at second 8 and 3000 at second 10 give
    // 2000 / 2 = 1000. A count that went back would wrap the unsigned subtraction, so it sets the
    // speed to 0. A second event within the same second keeps the old speed, which also avoids
    // dividing by zero.
    if (done == 0 || done < m_bytesDone) m_speed = 0;
    else if (now > m_lastSecond) m_speed = (done - m_bytesDone) / (now - m_lastSecond);
    m_bytesDone = done;
    m_lastSecond = now;
    if (Editor() && m_card) m_card->UpdateProgress(m_speed, done, m_fileSize);
}

void CFileTransferItem::OnCancelled(bool multiParty) {
    // A transfer that already ended keeps its end.
    if (!m_active) return;
    m_active = false;
    SetCard(kCardCancelled);
    SetEntry(kEntryCancelled, multiParty ? 1 : 0);
}

void CFileTransferItem::OnCompleted(bool multiParty) {
    ZQLOG_TRACE(L"传送接收完毕");
    if (!m_active) return;
    m_active = false;
    // Runs before the entry is added, so m_localPath already names the finished file when the
    // entry's links can be used.
    if (m_direction == 1) SettleReceivedFile();
    SetCard(kCardCompleted);
    SetEntry(kEntryCompleted, multiParty ? 1 : 0);
}

void CFileTransferItem::OnFailed() {
    ZQLOG_TRACE(L"发生错误");
    if (!m_active) return;
    m_active = false;
    SetCard(kCardFailed);
    SetEntry(kEntryFailed, 0);
}

// Makes m_localPath name the file that was really written. With target "/d/a.txt" and a reported
// name "x.txt", the written file is "/d/x.txt". If the user agreed to overwrite, it is renamed
// onto "/d/a.txt" and the path stays; otherwise, or when the rename fails, the path becomes
// "/d/x.txt".
void CFileTransferItem::SettleReceivedFile() {
    _ZqFileTransferInfo* info = ZqQueryFileTransferInfo(m_agent, m_id.c_str());
    if (info == nullptr || m_localPath.empty()) {
        if (info) ZqFreeFileTransferInfo(info);
        return;
    }
    // zqlib wrote the first free name in the target's folder; its name is read again as a peer's would be.
    const std::wstring written = (fs::path(FolderOf(m_localPath)) / SafeFileName(info->fileName ? info->fileName : L""))
                                     .wstring();
    ZqFreeFileTransferInfo(info);
    if (m_replace && written != m_localPath) {
        // Both names are in the same folder, so the rename replaces the old file in one step,
        // without a moment when neither exists.
        if (::rename(fs::path(written).c_str(), fs::path(m_localPath).c_str()) == 0) return;
        ZQLOG_ERROR(L"Replacing the old file failed (errno %d): the new one keeps its own name", errno);
    }
    m_localPath = written;
}

// The shared end of Receive and SaveAs: checks the space, asks about an existing file, then
// accepts in the core. False leaves the offer open if it still was, so the user can try again.
bool CFileTransferItem::AcceptInto(const std::wstring& target) {
    ULARGE_INTEGER free{};
    const std::wstring folder = FolderOf(target);
    // The file must be smaller than the free space: 100 bytes with 100 free is refused. If the
    // space cannot be queried, the check is skipped and the transfer goes on.
    if (GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) && m_fileSize >= free.QuadPart) {
        Box(BoxOwner(), L"磁盘空间不足，请清理磁盘空间，或者将文件保存到其它磁盘。", kInfoBox);
        return false;
    }
    bool replace = false;
    if (Exists(target)) {
        // Nothing is deleted: the old file stays until the new one is complete.
        if (Box(BoxOwner(), L"文件已经存在，确认要覆盖吗？", kOkCancelBox) != 1) return false;
        replace = true;
    }
    // The boxes ran a nested loop: the peer may have cancelled meanwhile.
    if (!m_active || m_accepted) return false;
    const int32_t result = ZqAcceptFileReceiving(m_agent, m_id.c_str(), target.c_str(), 0);
    if (result != 0) {
        ZQLOG_ERROR(L"ZqAcceptFileReceiving failed: %d", result);
        return false;
    }
    // Set only after the core has agreed; setting it earlier would block a new attempt after a
    // failure.
    m_accepted = true;
    m_replace = replace;
    m_localPath = target;
    SetEntry(kEntryAccepted, 0);
    return true;
}

void CFileTransferItem::Receive() {
    // Only an incoming, running and not yet accepted offer can be taken, so a second click on the
    // link does nothing.
    if (m_direction != 1 || !m_active || m_accepted) return;
    const std::wstring folder = Settings::GetFileTransferPath();
    AcceptInto((fs::path(folder) / SafeFileName(m_fileName)).wstring());
}

void CFileTransferItem::SaveAs() {
    if (m_direction != 1 || !m_active || m_accepted) return;
    // The file must not exist yet for a new name to be chosen; an existing one is asked about below.
    CZqRichEdit* editor = Editor();
    WTL::CFileDialog dialog(FALSE, nullptr, SafeFileName(m_fileName).c_str(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                            L"AllFiles(*.*)|*.*|", editor ? ::GetParent(editor->m_hWnd) : nullptr);
    // Keeps the item alive through the dialog's loop, whoever drops it meanwhile.
    std::shared_ptr<CFileTransferItem> self = shared_from_this();
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
    // Checked again because the transfer may have ended, or been accepted through the other link,
    // while the dialog was open.
    if (!m_active || m_accepted) return;
    AcceptInto(dialog.m_szFileName);
}

void CFileTransferItem::CancelTransfer() {
    if (!m_active) return;
    // The item ends before the core is told, so a cancel or failure event that the call causes
    // finds it inactive and adds no second entry.
    OnCancelled(false);
    if (!m_id.empty()) ZqCancelFileTransfer(m_agent, m_id.c_str());
}

void CFileTransferItem::OpenReceivedFile() {
    // The path is set when a sending starts or a receiving is accepted, so an offer that was
    // turned down has nothing to open.
    if (m_active || m_localPath.empty()) return;
    if (IsRiskyToOpen(m_localPath)) {
        Box(BoxOwner(), L"该文件可能存在安全隐患，请在文件夹中查看。", kInfoBox);
        return;
    }
    ShellExecuteW(nullptr, L"open", m_localPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Unlike opening the file, this also works while the transfer runs, as soon as there is a path.
void CFileTransferItem::OpenFileFolder() {
    const std::wstring folder = FolderOf(m_localPath);
    if (!folder.empty()) ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- CFileTransferManager

CFileTransferManager::~CFileTransferManager() { CancelAll(); }

std::shared_ptr<CFileTransferItem> CFileTransferManager::Find(const std::wstring& id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

// Routes one core event to the item with its id. An offer is the one kind that creates an item;
// other events for an unknown id, and unknown kinds, are ignored.
void CFileTransferManager::ParseFTSignal(const std::wstring& id, int32_t dialog, int32_t, int32_t kind, int32_t,
                                         CZqRichEdit* editor, const std::wstring& peerName) {
    if (kind == kFtOffered) {
        ZQLOG_TRACE(L"收到接收文件请求");
        OnFileRequest(id, dialog, editor, peerName);
        return;
    }
    // The item stays alive through its step even if a nested loop drops it from the map.
    std::shared_ptr<CFileTransferItem> item = Find(id);
    if (!item) return;
    switch (kind) {
    case kFtPeerAccepted: item->OnPeerAccepted(); break;
    case kFtProgress: item->OnProgress(); break;
    case kFtPeerCancelled:
        ZQLOG_TRACE(L"对方取消");
        item->OnCancelled(IsMultiParty(Util::CoreCurrentAgent(), dialog));
        break;
    case kFtCompleted: item->OnCompleted(IsMultiParty(Util::CoreCurrentAgent(), dialog)); break;
    case kFtFailed: item->OnFailed(); break;
    default: break;
    }
}

bool CFileTransferManager::SendFile(TFileTransferRequest& request, CZqRichEdit* editor,
                                    const std::wstring& peerName) {
    auto item = std::make_shared<CFileTransferItem>();
    if (!item->StartSending(request, editor, peerName)) return false;
    // Stored only now because the key is the id the core gave during the start. A failed start
    // leaves nothing in the map.
    m_items[item->GetId()] = item;
    return true;
}

bool CFileTransferManager::OnFileRequest(const std::wstring& id, int32_t dialog, CZqRichEdit* editor,
                                         const std::wstring& peerName) {
    // A repeated offer is turned down, since a new item would replace the one that already has a
    // card and perhaps a running transfer.
    if (m_items.count(id)) return false;
    auto item = std::make_shared<CFileTransferItem>();
    if (!item->StartReceiving(id, dialog, editor, peerName)) return false;
    m_items[id] = item;
    return true;
}

// Ending a transfer does not take its item out of the map, so the active ones have to be counted
// one by one.
int CFileTransferManager::ActiveTransferCount() const {
    return static_cast<int>(
        std::count_if(m_items.begin(), m_items.end(), [](const auto& entry) { return entry.second->IsActive(); }));
}

void CFileTransferManager::CancelAll() {
    // Taken out first: a cancel cannot reach the map while it is walked.
    std::map<std::wstring, std::shared_ptr<CFileTransferItem>> items;
    items.swap(m_items);
    // Abandoned explicitly instead of leaving it to the destructor, since an item someone else
    // still holds would outlive this map and keep transferring.
    for (auto& [id, item] : items) item->Abandon();
}
