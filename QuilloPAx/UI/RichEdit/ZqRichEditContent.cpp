// Reading an editor's content: as message markup (what the chat dialog sends), as plain text with emoticon
// shortcuts, and a range with shortcuts in place of objects.
#include <cstring>

#include "ZqRichEdit.h"

namespace {

bool IsEmptyRunFormat(const CHARFORMAT2W& cf) {
    // cbSize is left out of the test because EmptyRunFormat fills it in. An empty format means
    // that GetHtmlText has no run open.
    return cf.dwEffects == 0 && cf.dwMask == 0 && cf.crTextColor == 0 && cf.crBackColor == 0 && cf.yHeight == 0 &&
           cf.szFaceName[0] == L'\0';
}

bool SameRunFormat(const CHARFORMAT2W& a, const CHARFORMAT2W& b) {
    // Only these fields separate runs. Characters that differ in anything else, such as yOffset,
    // are merged and take the format of the run's first character.
    return std::wcsncmp(a.szFaceName, b.szFaceName, LF_FACESIZE) == 0 && a.dwMask == b.dwMask &&
           a.dwEffects == b.dwEffects && a.crBackColor == b.crBackColor && a.crTextColor == b.crTextColor &&
           a.yHeight == b.yHeight;
}

CHARFORMAT2W EmptyRunFormat() {
    CHARFORMAT2W cf;
    std::memset(&cf, 0, sizeof cf);
    cf.cbSize = 116;
    return cf;
}

}  // namespace

// Reading takes the content: on success the editor is emptied and gets the focus, so this is not a
// way to peek at it. An empty editor returns false and leaves out untouched.
bool CZqRichEdit::GetHtmlText(std::wstring& out) {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    if (length == 0) return false;
    CHARFORMAT2W run = EmptyRunFormat();
    std::wstring runText, result;
    // Resetting run to the empty format makes the next character open a new run, even if its
    // format equals the one just written.
    auto writeRun = [&] {
        result += CHtmlString::RunToHtml(runText, run);
        runText.clear();
        run = EmptyRunFormat();
    };
    HideSelection(TRUE);
    for (LONG p = 0; p <= length; ++p) {
        SetSel(p, p + 1);
        CHARFORMAT2W current;
        if (GetSelectionType() & SEL_OBJECT) {
            // An emoticon is an element of its own in its position's format; one without a shortcut adds nothing.
            LONG key = -1;
            if (!ObjectKeyAt(p, key)) key = -1;
            const std::wstring shortcut = GetShortcut(key);
            // Skipped before writeRun, so text of one format on both sides of such an object stays
            // a single run.
            if (shortcut.empty()) continue;
            writeRun();
            GetSelectionCharFormat(current);
            result += CHtmlString::RunToHtml(shortcut, current);
            continue;
        }
        wchar_t selected[8] = {};
        GetSelText(selected);
        if (selected[0] == L'\0') break;
        GetSelectionCharFormat(current);
        // With "ab" in one format and "c" in another, a opens the run, b extends it, and c writes
        // "ab" and opens the next.
        if (IsEmptyRunFormat(run)) {
            run = current;
            runText = selected;
        } else if (SameRunFormat(run, current)) {
            runText += selected;
        } else {
            writeRun();
            run = current;
            runText = selected;
        }
    }
    writeRun();
    out = std::move(result);
    ::SetWindowTextW(m_hWnd, L"");
    ::SetFocus(m_hWnd);
    HideSelection(FALSE);
    return true;
}

bool CZqRichEdit::GetInputText(std::wstring& out) {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    if (length == 0) return false;
    // The loop moves the selection to test each position, so the user's own is kept here and put
    // back at the end.
    CHARRANGE kept{};
    GetSel(kept);
    HideSelection(TRUE);
    std::wstring text;
    for (LONG p = 0; p < length; ++p) {
        SetSel(p, p + 1);
        if (GetSelectionType() & SEL_OBJECT) {
            LONG key = -1;
            if (ObjectKeyAt(p, key)) text += GetShortcut(key);
            continue;
        }
        wchar_t one[8] = {};
        GetTextRange(p, p + 1, one);
        text += one;
    }
    SetSel(kept);
    HideSelection(FALSE);
    out = std::move(text);
    return true;
}

// Start 0 with length -1 reads everything; any other length below 1 gives an empty string.
std::wstring CZqRichEdit::GetTextWithShortcuts(LONG start, LONG length) {
    std::wstring text;
    if (start == 0 && length == -1) {
        const int size = WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200);
        // One extra character holds the terminator: 5 characters need 6 elements, so cb is 12
        // bytes, and the resize drops the surplus.
        text.assign(static_cast<size_t>(size) + 1, L'\0');
        GETTEXTEX info{};
        info.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        // GT_DEFAULT leaves a paragraph break as one character, so an index in text matches a
        // control position.
        info.flags = GT_DEFAULT;
        info.codepage = 1200;
        text.resize(static_cast<size_t>(GetTextEx(&info, text.data())));
    } else if (length > 0) {
        text.assign(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(GetTextRange(start, start + length, text.data())));
    }
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\xFFFC') {
            out += text[i];
            continue;
        }
        LONG key = -1;
        // The index is relative to start: with start 10, i = 3 asks for the object at position 13.
        // An object without a key becomes a space, whereas GetInputText drops it.
        if (ObjectKeyAt(start + static_cast<LONG>(i), key)) out += GetShortcut(key);
        else out += L' ';
    }
    return out;
}
