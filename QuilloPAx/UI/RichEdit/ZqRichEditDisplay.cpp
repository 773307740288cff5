// Writing an editor's content: a chat message under its sender line, message markup, texts whose links and
// emoticon shortcuts become links and pictures, formatted text or a picture at the end or at a position, and the
// turning of typed shortcuts into emoticons.
#include <cstdio>
#include <ctime>

#include "Emotion.h"
#include "FontData.h"
#include "PictureClass.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "SkinScroll.h"
#include "ZqRichEdit.h"

namespace {

PARAFORMAT2 LineParagraph(LONG startIndent) {
    PARAFORMAT2 pf{};
    pf.cbSize = 188;
    pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    pf.dxStartIndent = startIndent;
    pf.dyLineSpacing = 1;
    pf.bLineSpacingRule = 0;
    return pf;
}

// An emoticon shortcut at the end: its picture when the table knows it and the picture can be embedded, else the
// shortcut as text, so that nothing the sender wrote goes missing.
void AppendEmoticon(CZqRichEdit& editor, const CEmotion& table, const std::wstring& shortcut, bool still,
                    bool sizeToFont) {
    TEmotionEntry entry;
    entry.strShortcut = shortcut;
    if (table.Lookup(entry) && entry.strShortcut == shortcut &&
        editor.InsertEmoticon(-1, entry.strImageName, shortcut, still, sizeToFont))
        return;
    editor.SetSel(-1, -1);
    editor.ReplaceSel(shortcut.c_str(), FALSE);
}

}  // namespace

// The control lays out and paints what changed; then the view follows the selection and the animation plans
// again, once for the whole run.
void CZqRichEdit::EndRedrawPause() {
    RichEditPictures::EndPause(this);
    SetRedraw(TRUE);
    SyncScrollBar();
    if (m_pausedScrollTarget >= 0) ScrollCharIntoView(m_pausedScrollTarget);
    m_pausedScrollTarget = -1;
    if (!m_images.empty()) ScheduleAnimation();
}

CHARFORMAT2W CZqRichEdit::DefaultFontFormat() {
    CFontData font;
    font.Reset();
    CHARFORMAT2W cf;
    font.GetCharFormat(cf);
    cf.cbSize = 116;
    return cf;
}

void CZqRichEdit::SetParagraph(LONG startIndent) {
    PARAFORMAT2 pf = LineParagraph(startIndent);
    SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
}

void CZqRichEdit::AppendText(const std::wstring& text) {
    SetSel(-1, -1);
    ReplaceSel(text.c_str(), FALSE);
}

// One display item at the end: text and links in the selection's format (a link with the link effect on for it),
// an emoticon through AppendEmoticon, a font item as the insertion format (its size in points, or the given font
// in the item's colour).
void CZqRichEdit::AppendItem(const THtmlItem& item, const CEmotion& table, bool still, const CHARFORMAT2W* font) {
    SetSel(-1, -1);
    switch (item.nType) {
        case HTML_ITEM_FONT: {
            CHARFORMAT2W cf = item.cf;
            if (font != nullptr) {
                cf = *font;
                cf.crTextColor = item.cf.crTextColor;
                cf.dwMask |= CFM_COLOR;
                cf.dwEffects &= ~static_cast<DWORD>(CFE_AUTOCOLOR);
            } else {
                cf.yHeight = item.cf.yHeight * 20;
            }
            SetSelectionCharFormat(cf);
            break;
        }
        case HTML_ITEM_LINK: {
            CHARFORMAT2W cf;
            GetSelectionCharFormat(cf);
            cf.dwMask |= CFM_LINK;
            cf.dwEffects |= CFE_LINK;
            SetSelectionCharFormat(cf);
            ReplaceSel(item.strText.c_str(), FALSE);
            cf.dwEffects &= ~static_cast<DWORD>(CFE_LINK);
            SetSelectionCharFormat(cf);
            break;
        }
        case HTML_ITEM_EMOTION: {
            CHARFORMAT2W cf;
            GetSelectionCharFormat(cf);
            AppendEmoticon(*this, table, item.strText, still, false);
            SetSel(-1, -1);
            SetSelectionCharFormat(cf);
            break;
        }
        default: {
            CHARFORMAT2W cf;
            GetSelectionCharFormat(cf);
            ReplaceSel(item.strText.c_str(), FALSE);
            SetSelectionCharFormat(cf);
            break;
        }
    }
}

bool CZqRichEdit::IsViewAtEnd() const {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!SkinScroll_GetScrollInfo(m_hWnd, SB_VERT, &info)) return true;
    return info.nPos + static_cast<int>(info.nPage) >= info.nMax;
}

bool CZqRichEdit::AppendMessage(int kind, const std::wstring& content, const std::wstring& sender, bool isPlain,
                                bool useFont, const CHARFORMAT2W& font, const std::wstring& time) {
    // The pause's end and the scrolls to the end below plan the animation once, when the message is in.
    const RichEditPictures::PlanHold hold(*this);
    // A reader who scrolled up to older messages keeps the view; one at the end follows the new message.
    SyncScrollBar();
    const bool follow = IsViewAtEnd();
    POINT reading{};
    SendMessage(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&reading));
    {
        // The separator, sender line and content are laid out and painted once.
        const CRedrawPause pause(*this);
        SetSel(-1, -1);
        if (::GetWindowTextLengthW(m_hWnd) > 0) ReplaceSel(L"\n", FALSE);
        const CEmotion* table = KeptEmotionTable();
        if (table == nullptr || content.empty()) return false;

        CHARFORMAT2W header = DefaultFontFormat();
        SetCharFormat(header, SCF_SELECTION | SCF_WORD);
        SetParagraph(0);
        std::wstring stamp = time;
        if (stamp.empty()) {
            std::tm now{};
            Util::GetLocalTimeNow(&now);
            wchar_t text[16];
            std::swprintf(text, 16, L"%02d:%02d", now.tm_hour, now.tm_min);
            stamp = text;
        }
        if (kind != 0) return true;

        AppendTextWithEmoticons(sender, nullptr);
        AppendText(L" 说(" + stamp + L"):  ");
        AppendText(L"\n");
        SetParagraph(200);

        if (isPlain) {
            if (useFont) {
                CHARFORMAT2W black = font;
                black.crTextColor = 0;
                black.dwMask |= CFM_COLOR;
                black.dwEffects &= ~static_cast<DWORD>(CFE_AUTOCOLOR);
                SetSel(-1, -1);
                SetSelectionCharFormat(black);
            }
            AppendText(content);
            ConvertEmoticonsToEnd(::GetWindowTextLengthW(m_hWnd) - static_cast<LONG>(content.size()), false);
        } else {
            m_markup.ParseHtml(content);
            THtmlItem item;
            while (m_markup.PopItem(item)) AppendItem(item, *table, false, useFont ? &font : nullptr);
        }
    }
    if (follow) {
        SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
        if (m_kind == kEditOutput) ScrollToEnd();
    } else {
        // The caret moved to the end, which scrolled there: the reader goes back to where they were.
        SendMessage(EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&reading));
        SyncScrollBar();
    }
    return true;
}

void CZqRichEdit::AppendTextWithEmoticons(const std::wstring& text, const CHARFORMAT2W* format) {
    SetSel(-1, -1);
    if (format != nullptr) {
        CHARFORMAT2W cf = *format;
        SetSelectionCharFormat(cf);
    }
    std::vector<TTextRun> runs;
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr || !SplitEmoticonRuns(text, runs)) {
        AppendText(text);
        return;
    }
    for (const TTextRun& run : runs) {
        if (run.nType == kRunEmotion) AppendEmoticon(*this, *table, run.strText, true, true);
        else AppendText(run.strText);
    }
}

void CZqRichEdit::AppendLinkedText(const std::wstring& text) {
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr) return;
    HtmlItemQueue queue;
    CHtmlString::SplitLinks(text, queue);
    m_markup.ExpandEmoticons(queue);
    THtmlItem item;
    while (m_markup.PopItem(item)) AppendItem(item, *table, true, nullptr);
}

void CZqRichEdit::InsertHtml(const std::wstring& text, bool clip) {
    ::SetWindowTextW(m_hWnd, L"");
    AppendLinkedText(text);
    if (clip && GetLineCount() > 2) {
        // Two lines at most: the rest, from a little before the second line's end, becomes "...".
        const LONG second = static_cast<LONG>(SendMessage(EM_LINEINDEX, 1, 0));
        const LONG lastOfTwo = static_cast<LONG>(SendMessage(EM_LINELENGTH, 0, 0)) +
                               static_cast<LONG>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(second), 0)) - 1;
        const POINT at = PosFromChar(lastOfTwo);
        POINTL left{at.x - 13, at.y};
        const LONG cut = static_cast<LONG>(SendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&left)));
        const bool readOnly = (GetStyle() & ES_READONLY) != 0;
        WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(FALSE);
        SetSel(cut, -1);
        ReplaceSel(L"...", FALSE);
        WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(readOnly ? TRUE : FALSE);
        ScrollToEnd();
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CZqRichEdit::InsertHtmlWithEmoticons(const std::wstring& text) {
    AppendLinkedText(text);
    ScrollToEnd();
}

bool CZqRichEdit::AppendMarkup(const std::wstring& markup) {
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr) return false;
    m_markup.ParseHtml(markup);
    THtmlItem item;
    while (m_markup.PopItem(item)) AppendItem(item, *table, false, nullptr);
    return true;
}

LRESULT CZqRichEdit::OnAppendSystemText(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const auto* text = reinterpret_cast<const char*>(lParam);
    if (text == nullptr) return 0;
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1) return 0;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    CHARFORMAT2W cf;
    GetSelectionCharFormat(cf);
    AppendMarkup(CHtmlString::RunToHtml(wide, cf));
    return 0;
}

int CZqRichEdit::InsertFormattedText(const std::wstring& text, bool isPicture, const CHARFORMAT2W* format,
                                     const PARAFORMAT2* paragraph, bool convert, bool sizeToFont) {
    return InsertFormattedText2(text, isPicture, format, paragraph, convert, sizeToFont, -1);
}

int CZqRichEdit::InsertFormattedText2(const std::wstring& text, bool isPicture, const CHARFORMAT2W* format,
                                      const PARAFORMAT2* paragraph, bool convert, bool sizeToFont, LONG position) {
    const bool atEnd = position < 0;
    SetSel(position, position);
    SetParagraph(0);
    if (paragraph != nullptr) {
        PARAFORMAT2 pf = *paragraph;
        pf.cbSize = 188;
        SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    }
    if (isPicture) {
        auto picture = std::make_unique<CImageMgr>();
        picture->Load(text);
        if (picture->GetImage() == nullptr) return -1;
        const LONG key = NextObjectKey();
        CImageMgr* raw = picture.get();
        m_images[key].image = std::move(picture);
        if (!InsertImageObject(raw, key, atEnd ? -1 : position, false)) m_images.erase(key);
        else if (raw->IsAnimated()) ScheduleAnimation();
        SetSel(-1, -1);
        CHARFORMATW small{};
        small.cbSize = 92;
        small.dwMask = CFM_SIZE | CFM_OFFSET;
        small.yHeight = 20;
        small.yOffset = 20;
        SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&small));
        ScrollToEnd();
        return 1;
    }
    if (format != nullptr) {
        CHARFORMAT2W cf = *format;
        SetSelectionCharFormat(cf);
    }
    SetSel(position, position);
    ReplaceSel(text.c_str(), FALSE);
    if (convert) {
        const LONG length = static_cast<LONG>(text.size());
        return atEnd ? ConvertEmoticonsToEnd(::GetWindowTextLengthW(m_hWnd) - length, sizeToFont)
                     : ConvertEmoticons(position, position + length, sizeToFont);
    }
    ScrollToEnd();
    return static_cast<int>(text.size());
}

int CZqRichEdit::ConvertEmoticonsToEnd(LONG first, bool sizeToFont) {
    return ConvertEmoticons(first, ::GetWindowTextLengthW(m_hWnd), sizeToFont);
}

int CZqRichEdit::ConvertEmoticons(LONG first, LONG last, bool sizeToFont) {
    int result = static_cast<int>(last - first);
    const CEmotion* table = KeptEmotionTable();
    if (table == nullptr || m_converting) return result;
    if (m_kind != kEditInput && m_kind != kEditOutput && m_kind != kEditShortText) return result;
    m_converting = true;  // the replacements below change the text again
    const LONG length = ::GetWindowTextLengthW(m_hWnd);
    LONG high = std::max<LONG>(0, std::min(last + 3, length));
    LONG low = first < 4 ? 0 : first - 3;
    // Shortcuts never reach across an embedded object.
    for (LONG p = first; p > low; --p) {
        if (IsObjectAt(p)) {
            low = p;
            break;
        }
    }
    for (LONG p = first; p < high; ++p) {
        if (IsObjectAt(p)) {
            high = p;
            break;
        }
    }
    const bool still = m_kind == kEditShortText ? true : sizeToFont;
    // The range is read once, one character per position (an object is one U+FFFC, which no shortcut holds):
    // reading each candidate from the control made it lay the changed paragraph out again for every position.
    const std::wstring range = RangeText(low, high);
    const size_t count = range.size();
    LONG moved = 0;  // positions the replacements so far took away before the one scanned
    // A paste of many shortcuts is laid out and painted once, after the last of them.
    CRedrawPause pause(*this);
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 2; k <= 4 && i + k <= count; ++k) {
            const std::wstring text = range.substr(i, k);
            TEmotionEntry entry;
            entry.strShortcut = text;
            if (!table->Lookup(entry) || entry.strShortcut != text) continue;
            const LONG j = low + static_cast<LONG>(i) - moved;
            const LONG length = static_cast<LONG>(k);
            SetSel(j, j + length);
            ReplaceSel(L"", FALSE);
            if (!InsertEmoticon(j, entry.strImageName, text, still, sizeToFont)) {
                // Without a picture the typed shortcut stays as it was.
                SetSel(j, j);
                ReplaceSel(text.c_str(), FALSE);
                continue;
            }
            // The k characters became one object: what lay past them moved down by k - 1, and the scan goes on
            // after them.
            result -= length - 1;
            moved += length - 1;
            i += k - 1;
            break;
        }
    }
    m_converting = false;
    return result;
}
