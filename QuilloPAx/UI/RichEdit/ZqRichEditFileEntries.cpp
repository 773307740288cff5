// The file-transfer entries of a chat output: a sender line, the transfer's card and its action links with their
// Alt-key hints, rewritten in place as the transfer reports its states, and a closing notice at the end. Entries
// and links watch their items (the file-transfer manager owns them): an item that has gone is never called. An
// action picks its entry and updates the list before it calls the item, so a state the item reports from inside
// the call finds the list as it will stay.
#include <GifviewCtl.h>

#include <algorithm>

#include "FileShareImage.h"
#include "FontData.h"
#include "Images.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "ZqRichEdit.h"

namespace {

// Every link span is followed by a hint of this length ("(ALT+A)" and its siblings).
constexpr LONG kHintLength = 7;
constexpr COLORREF kCancelledColor = 0x1515A3;
// The image store's separator line ("chatDialog\ftlinebmp.bmp").
constexpr UINT kSeparatorImageId = 17039;

bool SameItem(const std::weak_ptr<IFileTransferItem>& held, const std::shared_ptr<IFileTransferItem>& item) {
    const std::weak_ptr<IFileTransferItem> other = item;
    return !held.owner_before(other) && !other.owner_before(held);
}

}  // namespace

bool CZqRichEdit::RepaintImageObject(LONG key) {
    CImageMgr* picture = GetImageMgr(key);
    if (picture == nullptr) return false;
    for (const auto& [object, objectKey] : m_objectKeys) {
        if (objectKey != key) continue;
        IGifviewCtl* control = nullptr;
        if (FAILED(object->QueryInterface(IID_IGifviewCtl, reinterpret_cast<void**>(&control))) || !control) {
            return false;
        }
        if (Gdiplus::Bitmap* frame = picture->NextFrame()) {
            control->PlayImageFromBitmapData5(reinterpret_cast<LONG_PTR>(m_hWnd), reinterpret_cast<LONG_PTR>(frame));
        }
        picture->FreeFrame();
        control->Release();
        return true;
    }
    return false;
}

bool CZqRichEdit::AppendSendFileItem(std::unique_ptr<CFileShareImage> picture,
                                     const std::shared_ptr<IFileTransferItem>& item, bool receiving,
                                     const std::wstring& senderName) {
    CHARFORMAT2W cf = DefaultFontFormat();
    if (::GetWindowTextLengthW(m_hWnd) > 0) AppendText(L"\n");
    SetSel(-1, -1);
    SetCharFormat(cf, SCF_SELECTION | SCF_WORD);
    PARAFORMAT2 paragraph{};
    paragraph.cbSize = 188;
    paragraph.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    paragraph.dxStartIndent = 0;
    paragraph.dyLineSpacing = 1;
    SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
    if (!senderName.empty()) AppendTextWithEmoticons(senderName, &cf);
    InsertFormattedText(L"发送文件:\n", false, &cf, nullptr, false, false);
    if (!item) {
        ScrollToEnd();
        return false;
    }
    InsertFormattedText(L"\n", false, &cf, nullptr, false, false);
    if (picture) {
        // The card stays the editor's even when it cannot be shown: the item may still drive it.
        const LONG key = NextObjectKey();
        CFileShareImage* card = picture.get();
        m_images[key].image = std::move(picture);
        card->SetChangedCallback([this, key] { RepaintImageObject(key); });
        SetSel(-1, -1);
        InsertImageObject(card, key, -1, false);
    }
    CHARRANGE selection{};
    GetSel(selection);
    m_fileEntries[selection.cpMax] = item;
    FileActionEntry entry;
    entry.receiving = receiving ? 1 : 0;
    entry.item = item;
    m_fileActions.push_back(entry);
    AppendFileActionLinks(item, receiving);
    ScrollToEnd();
    return true;
}

void CZqRichEdit::AppendFileActionLinks(const std::shared_ptr<IFileTransferItem>& item, bool receiving) {
    if (!item) return;
    CHARFORMAT2W cf = DefaultFontFormat();
    auto text = [&](const wchar_t* piece) { InsertFormattedText(piece, false, &cf, nullptr, false, false); };
    if (receiving) {
        text(L"\r\n");
        AppendTransferLink(item, L"接收", -1);
        text(L"(ALT+A)");
        AppendTransferLink(item, L"另存为", -1);
        text(L"(ALT+T)");
        AppendTransferLink(item, L"拒绝", -1);
        text(L"(ALT+D)");
        text(L"\r\n");
    } else {
        text(L"\n");
        AppendTransferLink(item, L"取消", -1);
        text(L"(ALT+C)\n");
    }
}

void CZqRichEdit::AppendSeparatorLine() {
    CHARFORMAT2W cf = DefaultFontFormat();
    InsertFormattedText(L"\n", false, &cf, nullptr, false, false);
    ResourcesCtrl::IImages* store = GetImages();
    const std::wstring line = store ? store->GetImagePath(kSeparatorImageId) : std::wstring();
    if (!line.empty()) InsertFormattedText(line, true, &cf, nullptr, false, false);
    InsertFormattedText(L"\n", false, &cf, nullptr, false, false);
    InsertFormattedText(L" ", false, &cf, nullptr, false, false);
}

void CZqRichEdit::ShiftFileEntries(LONG from, LONG delta) {
    std::map<LONG, std::weak_ptr<IFileTransferItem>> shifted;
    for (auto& [position, item] : m_fileEntries) shifted[position >= from ? position - delta : position] = item;
    m_fileEntries = std::move(shifted);
}

LONG CZqRichEdit::RemoveFileLinks(const std::shared_ptr<IFileTransferItem>& item) {
    const auto [low, high] = m_links.RemoveOwner(item);
    if (low < 0 || high < 0) return -1;
    const LONG removed = high - low + kHintLength;
    const bool readOnly = (GetStyle() & ES_READONLY) != 0;
    SetSel(low, high + kHintLength);
    SetReadOnly(false);
    SendMessage(WM_CLEAR, 0, 0);
    SetReadOnly(readOnly);
    m_links.Shift(high + kHintLength, removed);
    ShiftFileEntries(high + kHintLength, removed);
    return low;
}

void CZqRichEdit::AppendFileTransferItem(const std::wstring& fileName, const std::shared_ptr<IFileTransferItem>& item,
                                         int direction, int state, int extra) {
    if (!item) return;
    auto firstAction = [&]() -> FileActionEntry* {
        for (FileActionEntry& entry : m_fileActions) {
            if (SameItem(entry.item, item)) return &entry;
        }
        return nullptr;
    };
    const std::wstring success = Util::GetThemeDefaultFolder() + L"/xresource/ftfilesuccessimg.png";
    CHARFORMAT2W cf = DefaultFontFormat();
    auto text = [&](const std::wstring& piece) { InsertFormattedText(piece, false, &cf, nullptr, false, false); };
    switch (state) {
        case 0: {
            if (FileActionEntry* entry = firstAction()) entry->cancelled = true;
            if (RemoveFileLinks(item) < 0) return;
            AppendSeparatorLine();
            text(L"\n");
            InsertFormattedText(Util::GetThemeDefaultFolder() + L"/xresource/ftfilefailimg.png", true, nullptr, nullptr,
                                false, false);
            CHARFORMAT2W red = DefaultFontFormat();
            red.crTextColor = kCancelledColor;
            InsertFormattedText(L" ", false, &red, nullptr, false, false);
            InsertFormattedText(fileName + L"已经被取消", false, &red, nullptr, false, false);
            AppendSeparatorLine();
            ScrollToEnd();
            return;
        }
        case 3: {
            if (FileActionEntry* entry = firstAction()) entry->accepted = true;
            if (direction != 1) return;
            const LONG low = RemoveFileLinks(item);
            if (low < 0) return;
            SetSel(low, low);
            const LONG before = WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200);
            const LONG end = AppendTransferLink(item, L"取消", low);
            if (end < 0) return;
            InsertTextLimited(end, L"(ALT+D)", false);
            // What follows the entry moves on by the link and its hint.
            const LONG inserted = WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200) - before;
            m_links.Shift(low + 1, -inserted);
            ShiftFileEntries(low + 1, -inserted);
            ScrollToEnd();
            return;
        }
        case 4: {
            std::erase_if(m_fileActions, [&](const FileActionEntry& entry) { return SameItem(entry.item, item); });
            if (direction != 0 && direction != 1) return;
            const LONG low = RemoveFileLinks(item);
            if (low < 0) return;
            if (direction == 1) SetSel(low, low);
            AppendSeparatorLine();
            InsertFormattedText(success, true, nullptr, nullptr, false, false);
            // In the entry's font: the insertion format a picture leaves behind is 1 point high.
            text(L" ");
            text(fileName);
            text(direction == 0 && extra != 0 ? L"已经上传到服务器，正在等待用户接收" : L"传送完毕");
            AppendSeparatorLine();
            if (direction == 1) {
                AppendTransferLink(item, L"打开文件", -1);
                text(L"   ");
                AppendTransferLink(item, L"打开文件所在目录", -1);
                AppendSeparatorLine();
            }
            ScrollToEnd();
            return;
        }
        default:
            return;  // a failure shows on the card
    }
}

bool CZqRichEdit::OnFileLinkCommand(int action) {
    if (action != 0 && action != 1 && action != 2 && action != 3 && action != 6) return true;
    // An entry whose item went can never act again.
    std::erase_if(m_fileActions, [](const FileActionEntry& entry) { return entry.item.expired(); });
    std::shared_ptr<IFileTransferItem> item;
    auto chosen = m_fileActions.end();
    for (auto it = m_fileActions.begin(); it != m_fileActions.end() && !item; ++it) {
        // A cancelled transfer (by a link or by the peer) takes no key any more.
        if (it->cancelled) continue;
        std::shared_ptr<IFileTransferItem> live = it->item.lock();
        bool fits = false;
        switch (action) {
            case 1: fits = live->IsSending(); break;
            case 2: fits = !live->IsSending(); break;
            // Accepting and saving are for offered files only: a file being sent is never received.
            case 3: fits = it->receiving == 1 && !it->accepted; break;
            case 6: fits = it->receiving == 1; break;
            default: fits = true; break;
        }
        if (fits) {
            item = std::move(live);
            chosen = it;
        }
    }
    if (!item) return true;
    if (action == 3) {
        item->Receive();
    } else if (action == 6) {
        item->SaveAs();
    } else {
        m_fileActions.erase(chosen);
        item->CancelTransfer();
    }
    return true;
}

void CZqRichEdit::OpenFileEntryAtSelection() {
    CHARRANGE selection{};
    GetSel(selection);
    const auto found = m_fileEntries.find(selection.cpMax);
    if (found == m_fileEntries.end()) return;
    if (const std::shared_ptr<IFileTransferItem> item = found->second.lock()) item->OpenReceivedFile();
}
