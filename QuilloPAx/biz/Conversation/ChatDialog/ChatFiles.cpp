// Sending files from a chat window: the file button, a dropped file, the container's request and a screen
// capture; the checks of the number of running transfers, the extension, emptiness and size, with a box for
// each refusal.
#include "ChatDialog.h"

#include <atldlgs.h>

#include <filesystem>
#include <system_error>

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/CatchScreen/CatchScreenDlg.h"
#include "QuilloPAx/biz/Conversation/ChatDialog/ChatDialogData.h"
#include "QuilloPAx/biz/Conversation/Controller/Conversation.h"
#include "QuilloPAx/biz/FileTransfer/FileTransferManager.h"

namespace Biz {

namespace {

constexpr wchar_t kCaption[] = L"Quillo企业版";
constexpr UINT kInfoBox = 0x40;
// The limits are tested with different operators: with several participants a file of exactly
// 10485760 bytes still goes, while with one contact a file of exactly 2147483648 bytes is refused.
constexpr uintmax_t kMultiPartyLimit = 10485760;     // 10 MiB, inclusive
constexpr uintmax_t kTwoPersonLimit = 0x80000000ULL;  // 2 GiB, exclusive

// Extensions of files that could run on the peer's system, compared without regard to case.
bool IsRefusedExtension(const std::wstring& path) {
    static const wchar_t* const kRefused[] = {L".exe", L".bat", L".com", L".lnk", L".cmd", L".msi",
                                              L".chm", L".html", L".htm", L".reg", L".hlp", L".js",
                                              L".scr", L".vbs", L".chk", L".jar"};
    // The search covers the whole path and takes the last dot: "a.txt.EXE" gives ".EXE", while
    // "C:\a.b\notes" gives ".b\notes", which matches no entry.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    // Only A to Z are folded, so the result doesn't depend on the system locale; the entries in
    // kRefused have to be lower case.
    for (wchar_t& c : extension)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    for (const wchar_t* refused : kRefused)
        if (extension == refused) return true;
    return false;
}

}  // namespace

void CChatDialog::ShowFileBox(const wchar_t* text, const wchar_t* caption) const {
    Util::CZqMsgBoxController::Instance().ShowMsgBox(GetWindowHandle(), text, caption, kInfoBox);
}

bool CChatDialog::CanStartTransfer() const {
    // The manager belongs to this conversation and is created on first use, so the count covers
    // this chat's transfers and not those of other windows.
    std::shared_ptr<CFileTransferManager> files = m_conversation->GetFileTransferManager();
    if (files->ActiveTransferCount() < kMaxTransfers) return true;
    ShowFileBox(L"同时传送的文件个数不能超过5个。", kCaption);
    return false;
}

void CChatDialog::DoCaptureScreen() {
    ZQLOG_TRACE(L"DoCaptureScreen.");
    // Tested before the capture starts, so that the user doesn't draw a capture that would then be
    // refused.
    if (!CanStartTransfer()) return;
    std::wstring path;
    {
        // The inner block destroys the capture dialog before anything is sent; only the copied
        // path outlives it.
        CCatchScreenDlg capture;
        capture.DoModal(::GetActiveWindow());
        path = capture.GetResultPath();
    }
    const int32_t dialog = m_conversation->GetCurrentDialog();
    if (path.empty() || dialog == 0) return;
    // A capture goes straight to the transfer manager; the extension and size checks belong to
    // DoFileTransfer.
    SendPendingFile(dialog, path);
}

void CChatDialog::OpenFileTransfer(const std::wstring& path) {
    ZQLOG_TRACE(L"OpenFileTransfer.");
    if (!CanStartTransfer()) return;
    if (!path.empty()) {
        DoFileTransfer(path);
        return;
    }
    WTL::CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, L"AllFiles(*.*)|*.*|");
    if (dialog.DoModal(::GetActiveWindow()) == IDOK) DoFileTransfer(dialog.m_szFileName);
}

// Expects CanStartTransfer to have passed already, as in OpenFileTransfer. A missing dialog or an
// unreadable path ends it silently; a refusal by extension or size shows a box.
void CChatDialog::DoFileTransfer(const std::wstring& path) {
    const int32_t dialog = m_conversation->GetCurrentDialog();
    if (dialog == 0) return;
    if (IsRefusedExtension(path)) {
        ShowFileBox(L"该文件可能存在安全隐患，为了保护您和您好友的系统安全，将不会发送！", kCaption);
        return;
    }
    std::error_code error;
    const std::filesystem::path file(path);
    // The error_code overloads don't throw; a folder or a path that doesn't exist gives false and
    // ends here.
    if (!std::filesystem::is_regular_file(file, error)) return;
    const uintmax_t size = std::filesystem::file_size(file, error);
    // A failed file_size returns the largest uintmax_t, which would otherwise be reported as a
    // file over the limit.
    if (error) return;
    if (size == 0) {
        ShowFileBox(L"文件内容为空！", L"警告!");
        return;
    }
    if (m_conversation->IsTwoPerson() ? size >= kTwoPersonLimit : size > kMultiPartyLimit) {
        ShowFileBox(m_conversation->IsTwoPerson() ? L"共享文件最大不能超过2.00G" : L"共享文件最大不能超过10MB",
                    kCaption);
        return;
    }
    SendPendingFile(dialog, path);
    ZQLOG_MESSAGE(L"SendFile(dialog = %d content = %s)", dialog, L"**发送文件**");
}

void CChatDialog::SendPendingFile(int32_t dialog, const std::wstring& path) {
    TFileTransferRequest request;
    request.dialog = dialog;
    request.path = path;
    // Null when the page or its output window doesn't exist; the request is still handed over.
    CZqRichEdit* output = m_page && m_page->output_editor().IsWindow() ? &m_page->output_editor() : nullptr;
    const std::wstring sender = (m_data ? m_data->GetOwnName() : std::wstring()) + L" ";
    m_conversation->GetFileTransferManager()->SendFile(request, output, sender);
}

}  // namespace Biz
