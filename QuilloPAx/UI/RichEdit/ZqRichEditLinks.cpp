// The links of an editor: links that call back or act on a file transfer, the text links of information and notice
// texts, and the answer to a click. Only web addresses are ever opened, and only through the browser opener.
#include <cwctype>

#include "FontData.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "ZqRichEdit.h"

namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i] != L'\0'; ++i) {
        if (i >= text.size() || std::towlower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// A clicked link text opens in the browser when it is an http or https address, or one starting "www."; anything
// else (other schemes, words, file names) is never handed on.
void OpenLinkText(const std::wstring& text) {
    std::wstring url;
    if (StartsWithNoCase(text, L"http://") || StartsWithNoCase(text, L"https://")) url = text;
    else if (StartsWithNoCase(text, L"www.")) url = L"http://" + text;
    // An empty url means that no prefix matched, and the short circuit then keeps the opener from
    // being called. The log gets the length only, not the clicked text.
    if (url.empty() || Util::OpenUrlInBrowser(url, SW_SHOWNORMAL) <= 31) {
        ZQLOG_MESSAGE(L"link of %d characters not opened: not a web address", static_cast<int>(text.size()));
    }
}

void SetLinkEffect(CHARFORMAT2W& cf, bool on) {
    cf.cbSize = 116;
    // The mask bit is needed both ways: the control ignores an effect whose bit is missing from
    // dwMask, so clearing CFE_LINK alone would leave the text a link.
    cf.dwMask |= CFM_LINK;
    if (on) cf.dwEffects |= CFE_LINK;
    else cf.dwEffects &= ~static_cast<DWORD>(CFE_LINK);
}

}  // namespace

std::wstring CZqRichEdit::RangeText(LONG start, LONG end) const {
    if (end <= start) return {};
    // One character more than the range, for the terminating null the control writes: 5 to 9 takes
    // a buffer of 5 and ends as a string of 4.
    std::wstring text(static_cast<size_t>(end - start) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(0, GetTextRange(start, end, text.data()))));
    return text;
}

// The link effect is set on the empty selection so that the inserted text takes it, and removed
// behind that text, or whatever is inserted next would join the link. With a negative position the
// start is read back from where SetSel left the caret.
LONG CZqRichEdit::AppendLink(const std::wstring& text, std::unique_ptr<CLink> link, CHARFORMAT2W format,
                             LONG position) {
    // The end is read as a position: the window text's length counts each paragraph break twice.
    SetSel(position, position);
    CHARRANGE before{};
    GetSel(before);
    const LONG at = position < 0 ? before.cpMin : position;
    link->start = at;
    SetLinkEffect(format, true);
    SetCharFormat(format, SCF_SELECTION);
    ReplaceSel(text.c_str(), FALSE);
    SetLinkEffect(format, false);
    SetCharFormat(format, SCF_SELECTION);
    CHARRANGE after{};
    GetSel(after);
    link->end = after.cpMax;
    // Copied out before the move, because link is null afterwards.
    const LONG end = link->end;
    m_links.Add(std::move(link));
    return end;
}

// The format is read at the insertion point, so the link keeps the look of the text there. Returns
// the position behind the link, or -1 with nothing inserted when text is empty.
LONG CZqRichEdit::AppendLinkText(const std::wstring& text, LinkCallback callback, LONG position) {
    if (text.empty()) return -1;
    SetSel(position, position);
    CHARFORMAT2W format;
    GetSelectionCharFormat(format);
    return AppendLink(text, std::make_unique<CLink>(0, text, std::move(callback)), format, position);
}

// Unlike AppendLinkText, this takes its look from a freshly reset CFontData and not from the text
// at position.
LONG CZqRichEdit::AppendTransferLink(const std::weak_ptr<IFileTransferItem>& owner, const std::wstring& text,
                                     LONG position) {
    if (text.empty()) return -1;
    CFontData font;
    font.Reset();
    CHARFORMAT2W format;
    font.GetCharFormat(format);
    return AppendLink(text, std::make_unique<CLink>(0, text, owner), format, position);
}

// Only records the entry; ShowTextLinks inserts the text and fills in the two positions by which a
// click is matched.
void CZqRichEdit::AddTextLink(const std::wstring& text, const std::wstring& value) {
    m_textLinks.push_back(TextLinkEntry{text, value, 0, 0});
}

void CZqRichEdit::AppendBlackLink(const std::wstring& text, LONG& start, LONG& end) {
    CHARFORMAT2W format{};
    format.cbSize = 116;
    SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    format.dwMask |= CFM_COLOR;
    // With CFE_AUTOCOLOR left on, the control would use the system text colour and ignore
    // crTextColor.
    format.dwEffects &= ~static_cast<DWORD>(CFE_AUTOCOLOR);
    format.crTextColor = 0;
    SetSel(-1, -1);
    SetLinkEffect(format, true);
    SetCharFormat(format, SCF_SELECTION);
    CHARRANGE at{};
    GetSel(at);
    start = at.cpMax;
    ReplaceSel(text.c_str(), FALSE);
    GetSel(at);
    end = at.cpMax;
    SetLinkEffect(format, false);
    SetCharFormat(format, SCF_SELECTION);
}

bool CZqRichEdit::ShowTextLinks() {
    for (TextLinkEntry& entry : m_textLinks) {
        AppendBlackLink(entry.text, entry.start, entry.end);
        // AppendBlackLink has switched the link effect off by now, so this space parts
        // neighbouring links. Two touching ones would be reported as one range, which fits no
        // entry.
        ReplaceSel(L" ", FALSE);
    }
    return true;
}

bool CZqRichEdit::ClearTextLinks() {
    m_textLinks.clear();
    return true;
}

std::wstring CZqRichEdit::FindTextLinkValue(const std::wstring& text, LONG start, LONG end) const {
    for (const TextLinkEntry& entry : m_textLinks) {
        // Text and both positions must match, so the same words shown twice can carry different
        // values.
        if (entry.text == text && entry.start == start && entry.end == end) return entry.value;
    }
    return {};
}

bool CZqRichEdit::SetLinkValueCallback(std::function<void(const std::wstring&)> callback) {
    if (!callback) return false;
    m_linkValueCallback = std::move(callback);
    return true;
}

// EN_LINK can report moves and presses as well as releases, so the kinds differ in which messages
// they act on; kEditReceiver passes every message on with its key.
LRESULT CZqRichEdit::OnLinkNotify(const ENLINK& link) {
    const std::wstring text = RangeText(link.chrg.cpMin, link.chrg.cpMax);
    auto handValue = [&](const std::wstring& value) {
        if (!value.empty() && m_linkValueCallback) m_linkValueCallback(value);
    };
    switch (m_kind) {
        case kEditOutput:
            if (link.msg == WM_LBUTTONUP && !m_links.OnClick(link.chrg.cpMin, link.chrg.cpMax)) OpenLinkText(text);
            break;
        case kEditInfo: {
            SetSel(link.chrg.cpMin, link.chrg.cpMax);
            if (link.msg != WM_LBUTTONUP) break;
            CHARRANGE selection{};
            GetSel(selection);
            handValue(FindTextLinkValue(text, selection.cpMin, selection.cpMax));
            break;
        }
        case kEditNotice: {
            CHARRANGE selection{};
            GetSel(selection);
            // A release that ends a drag selection is not taken as a click: the value is handed on
            // only while nothing is selected.
            if (link.msg == WM_LBUTTONUP && selection.cpMin == selection.cpMax) {
                handValue(FindTextLinkValue(text, link.chrg.cpMin, link.chrg.cpMax));
            }
            break;
        }
        case kEditTipCard:
        case kEditHistory:
            // Once per press: the press opens, moves with the button held do not.
            if (link.msg == WM_LBUTTONDOWN) OpenLinkText(text);
            break;
        case kEditReceiver: {
            SetSel(link.chrg.cpMin, link.chrg.cpMax);
            CHARRANGE selection{};
            GetSel(selection);
            const int key = FindKeyedItemKey(RangeText(selection.cpMin, selection.cpMax), selection.cpMin,
                                             selection.cpMax);
            if (key != -1 && m_itemClickCallback) m_itemClickCallback(link.msg, key);
            break;
        }
        default:
            break;
    }
    return 0;
}
