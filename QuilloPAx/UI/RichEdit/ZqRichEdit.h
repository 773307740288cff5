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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HtmlString.h"
#include "ImageMgr.h"
#include "LinkMgr.h"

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

// A text link of an information or notice text: its text, the value a click hands on, and where it was shown.
struct TextLinkEntry {
    std::wstring text;
    std::wstring value;
    LONG start = 0;
    LONG end = 0;
};

class CEmotion;
class CFileShareImage;

// One file-transfer entry of a chat output, in order of appending. The item is the file-transfer manager's; the
// entry only watches it.
struct FileActionEntry {
    int receiving = 0;  // 1: a file offered by a peer; 0: a file being sent
    bool cancelled = false;
    bool accepted = false;
    bool reserved = false;  // never set
    std::weak_ptr<IFileTransferItem> item;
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
    // lParam: text in the system code page, appended as one element in the selection's format.
    static constexpr UINT kAppendSystemText = 11029;
    // Sent to the parent: the input changed; a request (wParam 13 send, 27 close, a typed Alt+S, 8208 with a file
    // action in lParam, 11027 with the text to send to a phone); a visible short text changed.
    static constexpr UINT kInputChanged = 11025;
    static constexpr UINT kRequest = 11026;
    static constexpr UINT kShortTextChanged = 11028;

    BEGIN_MSG_MAP(CZqRichEdit)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(kAppendSystemText, OnAppendSystemText)
        MESSAGE_HANDLER(WM_VSCROLL, OnViewMoved)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnViewMoved)
        MESSAGE_HANDLER(WM_SYSCHAR, OnSysChar)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRightButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLeftButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLeftButtonDoubleClick)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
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
    // A handle that expires with the editor, for windows that may outlive it (the emoticon picker).
    std::weak_ptr<CZqRichEdit> GetWeakHandle() const { return m_self; }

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
    // Output: scrolls to the end and keeps following new text until the next update.
    void ScrollToEnd();
    // The skinned bar takes the client height as its page and the text's offset as its position.
    void SyncScrollBar();
    void ScrollCharIntoView(LONG position);
    // A context menu's command, by the editor's kind.
    void OnMenuCommand(const std::wstring& id);

    // A fresh key for an embedded object (1, 2, 3, ...).
    LONG NextObjectKey() { return ++m_keyCounter; }
    // Ties an embedded object to its key (and, for an emoticon, its shortcut) so that its removal finds them.
    void RememberObject(IOleObject* object, LONG key, const std::wstring& shortcut);
    // The control lets an object go: its picture is freed; its shortcut stays for the key.
    void RemoveImageObject(IOleObject* object);
    // The shortcut of an embedded emoticon; empty for other objects.
    std::wstring GetShortcut(LONG key) const;

    // Embeds the picture as an animated image control at the position (-1: the selection) under the key; false
    // when the picture has no image or the control cannot be created or inserted.
    bool InsertImageObject(CImageMgr* picture, LONG key, LONG position, bool sizeToFont);
    // Registers the picture and shortcut under a new key and embeds it at position (caret moved there unless
    // keepSelection); a picture that cannot be embedded is dropped with its key.
    bool InsertKeyedImage(LONG position, std::unique_ptr<CImageMgr> picture, const std::wstring& shortcut,
                          bool keepSelection, bool sizeToFont);
    // The emoticon file of the install folder (".png" when still, ".gif" otherwise) at position (-1: the end).
    bool InsertEmoticon(LONG position, const std::wstring& imageName, const std::wstring& shortcut, bool still,
                        bool sizeToFont);
    // The picker's insertion: an animated emoticon of its own size at the end of the selection.
    void InsertEmoticonAtSelection(const std::wstring& imageName, const std::wstring& shortcut);
    // The picture under a key; null when there is none.
    CImageMgr* GetImageMgr(LONG key) const;
    size_t GetImageCount() const { return m_images.size(); }
    // Steps every animated picture in view that is due and arms the animation timer for the next one.
    void AnimateObjects();
    // Arms the animation timer for the earliest due picture in view, or kills it when there is none.
    void ScheduleAnimation();

    // A link that calls back when clicked, at position (-1: the end); its end, or -1 for an empty text.
    LONG AppendLinkText(const std::wstring& text, LinkCallback callback, LONG position = -1);
    // A file-transfer entry's link in the font default, at position (-1: the end); its end, or -1.
    LONG AppendTransferLink(const std::weak_ptr<IFileTransferItem>& owner, const std::wstring& text,
                            LONG position = -1);
    CLinkMgr& Links() { return m_links; }
    void AddTextLink(const std::wstring& text, const std::wstring& value);
    // Appends every text link in order, each followed by a blank.
    bool ShowTextLinks();
    // Forgets the text links (the text stays).
    bool ClearTextLinks();
    std::wstring FindTextLinkValue(const std::wstring& text, LONG start, LONG end) const;
    // Called with the value of a clicked text link; an empty callable is refused.
    bool SetLinkValueCallback(std::function<void(const std::wstring&)> callback);
    // Answers a reflected EN_LINK by the editor's kind.
    LRESULT OnLinkNotify(const ENLINK& link);

    CHtmlString& Markup() { return m_markup; }

    // File-transfer entries of a chat output: the sender line, the card and the item's action links. Keys, clicks
    // and the double click do nothing for an item that has gone.
    // Appends an entry; the editor owns the card from here on and shows it again after each change. Without an
    // item only the sender line is appended (false).
    bool AppendSendFileItem(std::unique_ptr<CFileShareImage> picture, const std::shared_ptr<IFileTransferItem>& item,
                            bool receiving, const std::wstring& senderName);
    void AppendFileActionLinks(const std::shared_ptr<IFileTransferItem>& item, bool receiving);
    // A state of the item's entry (direction 0 sending, 1 receiving): 0 cancelled, 3 accepted, 4 completed (extra:
    // the file went to the server for a group); other states change nothing here.
    void AppendFileTransferItem(const std::wstring& fileName, const std::shared_ptr<IFileTransferItem>& item,
                                int direction, int state, int extra);
    // A keyboard action on the first fitting entry: 0 decline, 1 Alt+C, 2 Alt+D, 3 Alt+A, 6 Alt+T. True.
    bool OnFileLinkCommand(int action);
    // A line of the theme's separator picture at the end.
    void AppendSeparatorLine();
    // Entries at or after from move by -delta.
    void ShiftFileEntries(LONG from, LONG delta);
    const std::vector<FileActionEntry>& FileActions() const { return m_fileActions; }
    // The entries by the position right after their card.
    const std::map<LONG, std::weak_ptr<IFileTransferItem>>& FileEntries() const { return m_fileEntries; }
    // Hands the picture under the key to its object again (after the picture changed); false without an object.
    bool RepaintImageObject(LONG key);

    // Receiver box (kind 6): the chosen receivers as a row of links, redrawn whole after each change. A
    // receiver's range holds until the next redraw; its data text is the owner's.
    struct KeyedItem {
        int key = 0;
        std::wstring text;
        LONG start = 0;
        LONG end = 0;
        std::wstring data;
    };
    bool AddKeyedItem(const KeyedItem& item);
    // False when no receiver has the key. The selection then lands on the receiver that took its place.
    bool RemoveKeyedItem(int key);
    const std::vector<KeyedItem>& KeyedItems() const { return m_keyedItems; }
    // Called with the link's mouse message and the receiver's key; an empty callable is refused.
    bool SetItemClickCallback(std::function<void(UINT, int)> callback);
    // The key of the receiver with that text and range; -1 for none.
    int FindKeyedItemKey(const std::wstring& text, LONG start, LONG end) const;
    bool IsKeyedItemRange(LONG start, LONG end) const;

    // The content as message markup, one element per run of equal format and one per emoticon; clears the
    // editor. False (out untouched) when it is empty.
    bool GetHtmlText(std::wstring& out);
    // The content as plain text with emoticon shortcuts; the editor stays as it was.
    bool GetInputText(std::wstring& out);
    // A range (0, -1: all) with each object's shortcut in its place (" " where no object can be had).
    std::wstring GetTextWithShortcuts(LONG start, LONG length);

    // One chat message at the end: kind 0 shows the sender line (font default, emoticons of the name still)
    // and the body indented by 200 twips, as markup or plain text; false without the emoticon table or content.
    // A view at the end follows the message; one scrolled up stays where it is.
    bool AppendMessage(int kind, const std::wstring& content, const std::wstring& sender, bool isPlain, bool useFont,
                       const CHARFORMAT2W& font, const std::wstring& time);
    // Text at the end, in the format when one is given; its shortcuts become still emoticons sized to the font.
    void AppendTextWithEmoticons(const std::wstring& text, const CHARFORMAT2W* format);
    // Replaces the content with a text whose links and shortcuts become links and still emoticons; with clip,
    // more than two lines end in "...".
    void InsertHtml(const std::wstring& text, bool clip);
    void InsertHtmlWithEmoticons(const std::wstring& text);
    // Appends message markup with animated emoticons; false without the emoticon table.
    bool AppendMarkup(const std::wstring& markup);
    // Text (or, with isPicture, the picture of that path) at the end or at a position; 1 for a picture, the text's
    // length for a text, the length after conversion with convert, -1 for a picture path that gives none.
    int InsertFormattedText(const std::wstring& text, bool isPicture, const CHARFORMAT2W* format,
                            const PARAFORMAT2* paragraph, bool convert, bool sizeToFont);
    int InsertFormattedText2(const std::wstring& text, bool isPicture, const CHARFORMAT2W* format,
                             const PARAFORMAT2* paragraph, bool convert, bool sizeToFont, LONG position);
    // Turns the shortcuts around first..last into emoticons (never across an object); the length first..last has
    // afterwards. A shortcut whose picture cannot be embedded stays text.
    int ConvertEmoticons(LONG first, LONG last, bool sizeToFont);
    int ConvertEmoticonsToEnd(LONG first, bool sizeToFont);

    // Holds the control's redrawing off over a run of changes, which it then lays out and paints once (the view
    // follows the selection and the animation plans again then); nests.
    class CRedrawPause {
    public:
        explicit CRedrawPause(CZqRichEdit& editor) : m_editor(editor) {
            if (m_editor.m_redrawPauses++ == 0) m_editor.SetRedraw(FALSE);
        }
        ~CRedrawPause() {
            if (--m_editor.m_redrawPauses == 0) m_editor.EndRedrawPause();
        }
        CRedrawPause(const CRedrawPause&) = delete;
        CRedrawPause& operator=(const CRedrawPause&) = delete;

    private:
        CZqRichEdit& m_editor;
    };

private:
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnViewMoved(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnSysChar(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnChar(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnEraseBackground(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnRightButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnLeftButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnLeftButtonDoubleClick(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // A double click in a chat output opens the received file of the card it follows.
    void OpenFileEntryAtSelection();
    // Deletes the item's links with the hint behind the last; their lowest position, or -1 when it had none.
    LONG RemoveFileLinks(const std::shared_ptr<IFileTransferItem>& item);
    void NotifyParent(UINT message, WPARAM wParam, LPARAM lParam);
    void SendSelectionToPhone();
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnReflectedCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnReflectedNotify(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void InitKind(int kind);
    bool ObjectKeyAt(LONG position, LONG& key) const;
    LRESULT OnAppendSystemText(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void SetParagraph(LONG startIndent);
    void AppendText(const std::wstring& text);
    void AppendItem(const THtmlItem& item, const CEmotion& table, bool still, const CHARFORMAT2W* font);
    void AppendLinkedText(const std::wstring& text);
    bool IsViewAtEnd() const;
    LONG AppendLink(const std::wstring& text, std::unique_ptr<CLink> link, CHARFORMAT2W format, LONG position);
    bool AnimatesObjects() const;
    void StepInView(bool stepDue);
    // The text of a character range, read whole.
    std::wstring RangeText(LONG start, LONG end) const;
    void SetControlDefault(CHARFORMAT2W cf);
    // Appends text at the end as a black link in the default format; its range out.
    void AppendBlackLink(const std::wstring& text, LONG& start, LONG& end);
    void RebuildKeyedItems();
    void RestoreKeyedSelection();
    void CancelKeyedSelection();
    void SaveFont(const CHARFORMAT2W& cf);
    CHARFORMAT2W FormatFromSavedFont() const;
    // The default font's character format (CFontData's defaults), as headers and file entries write.
    static CHARFORMAT2W DefaultFontFormat();
    void EndRedrawPause();

    LONG m_textLimit = 0;
    CHARFORMAT2W m_defaultFormat{};
    std::map<LONG, ShortcutEntry> m_shortcuts;
    std::map<IOleObject*, LONG> m_objectKeys;
    // Every embedded picture by key, with the tick at which an animated one is next due (0: not yet planned).
    struct TEmbeddedImage {
        std::unique_ptr<CImageMgr> image;
        ULONGLONG due = 0;
    };
    std::map<LONG, TEmbeddedImage> m_images;
    bool m_timerArmed = false;
    bool m_converting = false;
    int m_redrawPauses = 0;
    LONG m_pausedScrollTarget = -1;  // where the view goes when the pause ends; -1: nowhere
    bool m_destroying = false;
    bool m_stickToEnd = false;
    bool m_swallowChar = false;
    LONG m_lastSelectionStart = 0;
    LONG m_lastSelectionEnd = 0;
    CLinkMgr m_links;
    std::vector<TextLinkEntry> m_textLinks;
    std::function<void(const std::wstring&)> m_linkValueCallback;
    std::atomic<LONG> m_keyCounter{0};
    CHtmlString m_markup;
    int m_kind = -1;
    TSavedFont m_savedFont{};
    bool m_acceptContactDrop = false;
    bool m_menuEnabled = true;
    std::vector<KeyedItem> m_keyedItems;
    LONG m_restoreStart = 0;
    LONG m_restoreEnd = 0;
    std::function<void(UINT, int)> m_itemClickCallback;
    // The one-shot timer that puts the selection back after a redraw; 0 when none is pending.
    unsigned m_selectionTimer = 0;
    // Owns nothing: it only lets the weak handles expire when the editor goes.
    std::shared_ptr<CZqRichEdit> m_self{this, [](CZqRichEdit*) {}};
    std::map<LONG, std::weak_ptr<IFileTransferItem>> m_fileEntries;
    std::vector<FileActionEntry> m_fileActions;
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
