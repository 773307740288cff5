// CZqRichEdit: the rich edit control of the client's windows, created for one of eight kinds that fix its style,
// read-only state, notifications, default format and limit: 0 chat input, 1 chat output, 2 information text,
// 3 notice bar text, 4 contact tip card, 5 history viewer and request text, 6 receiver box, 7 editable short text.
// It also carries the fonts the chat dialogs choose, the text limit and measuring, and the keys of the objects it
// embeds. An editor is a member of its page; UI thread only.
#pragma once

#include <richedit.h>
#include <richole.h>
#include <windows.h>

#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <atomic>
#include <map>
#include <string>

#include "HtmlString.h"

// The font a chat dialog keeps: what the font dialog chose or what a chat input took at creation.
struct TSavedFont {
    wchar_t face[LF_FACESIZE];
    LONG height;  // twips
    DWORD effects;
    COLORREF color;
    bool underline;
};

// The emoticon behind an embedded object.
struct ShortcutEntry {
    LONG key = 0;
    std::wstring shortcut;
};

enum EZqRichEditKind {
    kEditInput = 0,
    kEditOutput = 1,
    kEditInfo = 2,
    kEditNotice = 3,
    kEditTipCard = 4,
    kEditHistory = 5,
    kEditReceiver = 6,
    kEditShortText = 7,
};

class CZqRichEdit : public ATL::CWindowImpl<CZqRichEdit, WTL::CRichEditCtrlT<ATL::CWindow>>,
                    public WTL::CRichEditCommands<CZqRichEdit> {
public:
    // The transcripts (kinds 1 and 5) take any length.
    static constexpr LONG kTranscriptLimit = 0x7FFFFFFE;
    static constexpr UINT kAnimationTimer = 1111;

    BEGIN_MSG_MAP(CZqRichEdit)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        CHAIN_MSG_MAP_ALT(WTL::CRichEditCommands<CZqRichEdit>, 1)
    END_MSG_MAP()

    CZqRichEdit();
    ~CZqRichEdit() override;
    CZqRichEdit(const CZqRichEdit&) = delete;
    CZqRichEdit& operator=(const CZqRichEdit&) = delete;

    // Creates the window for a kind (0 to 7); null when the window cannot be made. A kind outside the range keeps
    // the traits' style and only the steps every kind shares.
    HWND Create(HWND parent, ATL::_U_RECT rect, int kind);
    int GetKind() const { return m_kind; }

    // Before Create: whether contacts dragged from a contact tree may be dropped here.
    void SetAcceptContactDrop(bool accept) { m_acceptContactDrop = accept; }
    bool AcceptsContactDrop() const { return m_acceptContactDrop; }
    void EnableMenu(bool enable) { m_menuEnabled = enable; }
    bool IsMenuEnabled() const { return m_menuEnabled; }

    // Stores and sets the limit; with cut, text past a lower limit is deleted (read-only state kept).
    LRESULT SetTextLimit(LONG limit, bool cut);
    LONG GetTextLimitMember() const { return m_textLimit; }
    void SetReadOnly(bool readOnly) { WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(readOnly ? TRUE : FALSE); }

    // which 0: the default format takes the record (before Create of a chat input), returns its effects;
    // which 1: copies the saved font into the record, returns 0; any other value: returns which - 1.
    int ApplyFont(int which, TSavedFont* font);
    // Makes the saved font the control's default format again (after a send empties the input).
    void ApplyDefaultCharFormat();
    void SetSelectionFont(int points, COLORREF color);
    void SetDefaultFont(const std::wstring& face, int points, COLORREF color, DWORD effects);
    // Runs the font dialog over the selection's format; true when a choice was applied and saved.
    bool ShowFontDialog();
    const TSavedFont& GetSavedFont() const { return m_savedFont; }

    CHARFORMAT2W& GetSelectionCharFormat(CHARFORMAT2W& buffer) const;
    CHARFORMATW& GetSelectionCharFormatW(CHARFORMATW& buffer) const;
    void SetSelectionCharFormat(CHARFORMAT2W& format);

    // The window text, cut to the text limit; false while no limit is set.
    bool GetWindowTextString(std::wstring& out) const;
    int GetTextLengthEx() const;
    int GetContentHeight(int line);
    // The line count, without an empty last line.
    int GetLineLength() const;
    int GetLineFromChar(LONG position) const { return static_cast<int>(LineFromChar(position)); }
    bool IsObjectAt(LONG position) const;

    // Inserts as much of the text as the limit leaves room for; -1 when there is none.
    int InsertTextLimited(LONG position, const std::wstring& text, bool canUndo);
    void DeleteRange(LONG start, LONG end);
    static void ClearWindowText(HWND window);
    void ScrollToEnd();

    // A fresh key for an embedded object (1, 2, 3, ...).
    LONG NextObjectKey() { return ++m_keyCounter; }
    // Ties an embedded object to its key (and, for an emoticon, its shortcut) so that its removal finds them.
    void RememberObject(IOleObject* object, LONG key, const std::wstring& shortcut);
    // The control lets an object go: forgets its key, picture and shortcut.
    void RemoveImageObject(IOleObject* object);
    // The shortcut of an embedded emoticon; empty for other objects.
    std::wstring GetShortcut(LONG key) const;

    CHtmlString& Markup() { return m_markup; }

    // The content as message markup, one element per run of equal format and one per emoticon; clears the
    // editor. False (out untouched) when it is empty.
    bool GetHtmlText(std::wstring& out);
    // The content as plain text with emoticon shortcuts; the editor stays as it was.
    bool GetInputText(std::wstring& out);
    // A range (0, -1: all) with each object's shortcut in its place (" " where no object can be had).
    std::wstring GetTextWithShortcuts(LONG start, LONG length);

private:
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void InitKind(int kind);
    bool ObjectKeyAt(LONG position, LONG& key) const;
    void SetControlDefault(CHARFORMAT2W cf);
    void SaveFont(const CHARFORMAT2W& cf);
    CHARFORMAT2W FormatFromSavedFont() const;

    LONG m_textLimit = 0;
    CHARFORMAT2W m_defaultFormat{};
    std::map<LONG, ShortcutEntry> m_shortcuts;
    std::map<IOleObject*, LONG> m_objectKeys;
    std::atomic<LONG> m_keyCounter{0};
    CHtmlString m_markup;
    int m_kind = -1;
    TSavedFont m_savedFont{};
    bool m_acceptContactDrop = false;
    bool m_menuEnabled = true;
};

// The handle when it names a window, else null.
HWND GetValidHwnd(HWND window);
// Post WM_VSCROLL with SB_LINEUP or SB_LINEDOWN count times.
void ScrollLinesUp(HWND window, int count);
void ScrollLinesDown(HWND window, int count);
// Sets or clears WS_EX_TRANSPARENT.
bool SetWindowBorder(HWND window, bool transparent);
bool Copy(HWND window);
bool Paste(HWND window);
