// The receiver box: receivers by key shown as black links separated by four blanks, redrawn whole after every
// change, with the selection put back on the receiver nearest the removed one a moment after the redraw.
#include <algorithm>

#include "QuilloPAx/Main/util/SignalSlot.h"
#include "ZqRichEdit.h"

bool CZqRichEdit::AddKeyedItem(const KeyedItem& item) {
    m_keyedItems.push_back(item);
    RebuildKeyedItems();
    return true;
}

bool CZqRichEdit::RemoveKeyedItem(int key) {
    const auto found = std::find_if(m_keyedItems.begin(), m_keyedItems.end(),
                                    [key](const KeyedItem& item) { return item.key == key; });
    if (found == m_keyedItems.end()) {
        ScrollToEnd();
        return false;
    }
    m_restoreStart = found->start;
    m_restoreEnd = found->end;
    m_keyedItems.erase(found);
    RebuildKeyedItems();
    return true;
}

bool CZqRichEdit::SetItemClickCallback(std::function<void(UINT, int)> callback) {
    if (!callback) return false;
    m_itemClickCallback = std::move(callback);
    return true;
}

int CZqRichEdit::FindKeyedItemKey(const std::wstring& text, LONG start, LONG end) const {
    for (const KeyedItem& item : m_keyedItems)
        if (item.text == text && item.start == start && item.end == end) return item.key;
    return -1;
}

bool CZqRichEdit::IsKeyedItemRange(LONG start, LONG end) const {
    return std::any_of(m_keyedItems.begin(), m_keyedItems.end(),
                       [&](const KeyedItem& item) { return item.start == start && item.end == end; });
}

void CZqRichEdit::RebuildKeyedItems() {
    if (!IsWindow()) return;
    SetWindowText(L"");
    for (size_t i = 0; i < m_keyedItems.size(); ++i) {
        KeyedItem& item = m_keyedItems[i];
        AppendBlackLink(item.text, item.start, item.end);
        if (i + 1 < m_keyedItems.size()) {
            SetSel(-1, -1);
            ReplaceSel(L"    ", FALSE);
        }
    }
    // The selection goes back once the control settled; a later redraw or the editor's end cancels it.
    CancelKeyedSelection();
    m_selectionTimer = ::StartOneShotTimer(1, [this] {
        m_selectionTimer = 0;
        RestoreKeyedSelection();
    });
    ScrollToEnd();
}

void CZqRichEdit::RestoreKeyedSelection() {
    if (!IsWindow()) return;
    const KeyedItem* chosen = nullptr;
    for (const KeyedItem& item : m_keyedItems)
        if (item.start <= m_restoreStart) chosen = &item;
    if (chosen) {
        SetSel(chosen->start, chosen->end);
    } else {
        SetSel(-1, -1);
    }
}

void CZqRichEdit::CancelKeyedSelection() {
    if (m_selectionTimer != 0) ::KillOneShotTimer(m_selectionTimer);
    m_selectionTimer = 0;
}

// The receiver box's caret goes to the end before the control handles a press, so a press beside the names selects
// none of them; the control's own click then places it.
LRESULT CZqRichEdit::OnLeftButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_kind == kEditReceiver) {
        CHARRANGE end{-1, -1};
        SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    }
    handled = FALSE;
    return 0;
}

// In the receiver box a double click reaches the control only on a name, whose range the click selected.
LRESULT CZqRichEdit::OnLeftButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_kind == kEditOutput) OpenFileEntryAtSelection();
    if (m_kind == kEditReceiver) {
        CHARRANGE selection{};
        SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
        if (!IsKeyedItemRange(selection.cpMin, selection.cpMax)) return 0;
    }
    handled = FALSE;
    return 0;
}
