// One rich edit control: its text over a QTextDocument (Qt lays out and shapes), the selection, scrolling, the
// line index, formats, undo and the notifications to the parent. Made at WM_NCCREATE, dropped at WM_NCDESTROY; UI
// thread of its window only.
#pragma once

#include <QPoint>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Formats.h"
#include "Layout.h"
#include "Objects.h"
#include "richedit.h"

namespace qwin32::richedit {

class Editor {
public:
    explicit Editor(HWND hwnd);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // The window procedure's work (Proc.cpp).
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- embedded objects, for the COM objects the editor hands out (Objects.cpp)
    LONG ObjectCount() const { return static_cast<LONG>(objects_.size()); }
    HRESULT GetObject(LONG iob, REOBJECT* info, DWORD flags) const;
    HRESULT InsertObject(const REOBJECT* info);
    QSizeF ObjectLayoutSize(int id) const;  // what the line makes room for
    void ObjectViewChanged(int id);

private:
    // ---- positions (cp: characters; qt: Qt's UTF-16 positions)
    void EnsurePairs() const;
    int QtPos(int cp) const;
    int Cp(int qt) const;
    int Length() const;  // in cp, without the document's final paragraph mark
    int Clamp(int cp) const;
    int SelMin() const;
    int SelMax() const;
    int Anchor() const { return Cp(cursor_.anchor()); }
    int Active() const { return Cp(cursor_.position()); }
    // The text of [from, to) with "\r" (or "\r\n") between paragraphs.
    std::wstring Text(int from, int to, bool crlf) const;
    QTextCursor Range(int from, int to) const;

    // ---- formats
    CharRecord RecordAt(int cp) const;           // the character at cp
    CharRecord InsertionRecord() const;          // what the next insertion at the selection takes
    template <typename F> void EachFormat(int from, int to, F&& f) const;
    void ApplyCharFormat(int from, int to, const CHARFORMAT2W& format, bool two);
    LRESULT SetCharFormat(WPARAM flags, const CHARFORMAT2W* format);
    LRESULT GetCharFormat(WPARAM flags, CHARFORMAT2W* format) const;
    LRESULT SetParaFormat(const PARAFORMAT2* format);
    LRESULT GetParaFormat(PARAFORMAT2* format) const;
    void SetFontMessage(HFONT font);
    void ResetEmptyFormat();

    // ---- editing
    enum class Undo { None, Step, Typing };
    // Replaces the selection with text ("\r", "\n" and "\r\n" each a paragraph break), at most `limit` characters
    // of it (a break one); the caret ends after it. An embedded object's character comes with its own format.
    void ReplaceSelection(const std::wstring& text, Undo undo, const QTextCharFormat* format = nullptr,
                          size_t limit = SIZE_MAX);
    void SetText(const std::wstring& text);
    bool UserInsert(const std::wstring& text);  // typing: read-only and the limit stop it
    void UserDelete(bool forward, bool word);
    void DoUndo(bool redo);
    void Select(int anchor, int active, bool keepInsertionFormat = false);
    void SelectQt(int anchor, int active);

    // ---- layout and geometry (client pixels)
    void Relayout();
    double ContentHeight() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // Counts the lines of the blocks through the numbered one (-1: all), stopping early once the line is counted.
    void EnsureLines(int throughBlock, int untilLine = INT_MAX) const;
    int LineCount() const;
    int LineOfCp(int cp) const;
    int LineStart(int line) const;  // cp, -1 past the last line
    int LineLength(int cp) const;
    int LineTop(int line) const;    // document pixels
    // Lays out the paragraphs in view, so that positions in it are exact whatever was estimated above.
    void EnsureView() const;
    POINT PosFromChar(int cp) const;
    QPoint DocumentPos(int qt) const;  // a position's top left in document pixels (PosFromChar without the view)
    // The position at a client point: between characters (a click) or of the character under it.
    int HitTest(POINT client, bool onCharacter) const;
    int FirstVisibleLine() const;
    int LineHeightAt(int cp) const;

    // ---- scrolling
    int MaxScroll() const;
    void ScrollTo(int y);
    void ScrollCaret();
    // Keeps the text shown in place when paragraphs above it were laid out (their estimated heights refined) since
    // the last message, and tells a container that sizes itself (EN_REQUESTRESIZE) when that refined the height
    // it was told after a large change; then takes the view's top as the layout's anchor.
    void FollowLayout();
    void UpdateScrollBar();
    LRESULT VScroll(int code, WORD thumb);
    void ScrollLines(int lines);

    // ---- notifications and drawing
    void Command(WORD code);
    LRESULT Notify(NMHDR* header, UINT code);
    // After a change: EN_REQUESTRESIZE when the height changed, EN_SELCHANGE when the selection did, EN_UPDATE and
    // EN_CHANGE for a change of text; then a repaint is asked for. While redrawing is off only EN_SELCHANGE and
    // EN_CHANGE go out; the rest waits for WM_SETREDRAW to turn it on.
    void Changed(bool text);
    void Display(bool text);  // Changed's layout, size, scroll bar, caret, EN_UPDATE and repaint
    void SetRedraw(bool on);
    void SelectionMoved();
    void RequestResize();
    void Paint();
    void UpdateCaret();
    bool SelectionShown() const;

    // ---- input (Proc.cpp)
    LRESULT KeyDown(WPARAM key);
    void Char(wchar_t c);
    void Move(int op, bool extend, int count = 1);
    bool LinkMessage(UINT message, WPARAM wParam, LPARAM lParam, POINT client, LRESULT* answer);
    bool LinkRunAt(int cp, CHARRANGE* run) const;
    void SelectWord(int cp);
    LRESULT GetTextEx(const GETTEXTEX* info, LPWSTR buffer) const;
    LRESULT GetTextLengthEx(const GETTEXTLENGTHEX* info) const;
    LRESULT FormatRange(BOOL render, const FORMATRANGE* range);
    LRESULT SelectionType() const;

    DWORD Style() const;

    // ---- data exchange: the clipboard and drag and drop (Exchange.cpp)
    // Copy and cut: the callback's data object (GetClipboardData) or the control's own on the clipboard; a cut then
    // deletes the selection.
    void Copy(bool cut);
    void Paste();
    LRESULT CanPaste(UINT format);
    // Data offered to the control (paste or drop): the callback decides (QueryAcceptData, not really then really);
    // S_OK or no callback imports the text. False when nothing was taken.
    bool Import(IDataObject* data, DWORD reco);
    bool ImportText(IDataObject* data);
    // CF_UNICODETEXT of [from, to) with CRLF, objects left out (one reference).
    IDataObject* OwnData(int from, int to) const;
    void RegisterDropTarget();
    void RevokeDropTarget();
    void StartDrag();
    void SetDropCaret(int cp);
public:
    // The drop target's work (the target reaches the editor through its window).
    DWORD DropEffect(IDataObject* data, DWORD keys, POINTL screen, DWORD allowed, bool drop);
    void DropLeft() { SetDropCaret(-1); }
private:

    // ---- embedded objects (Objects.cpp)
    // After Qt changed [position, position + removed) into [position, position + added): objects follow their
    // characters; those whose character went are set aside for ReleaseRemovedObjects.
    void ObjectsChanged(int position, int removed, int added);
    // Lets the set-aside objects go: the callback's DeleteObject, then the advise sink revoked, SetClientSite(NULL),
    // Close(OLECLOSE_NOSAVE) and one Release. Callers may re-enter the editor meanwhile.
    void ReleaseRemovedObjects();
    void ReleaseAllObjects();
    const Embedded* ObjectAt(int qt) const;  // the object whose character is at the Qt position
    // Client pixels, with the top and bottom of its line when asked.
    QRect ObjectRect(const Embedded& object, int* lineTop = nullptr, int* lineBottom = nullptr) const;
    void PaintObjects(HDC dc, const RECT& area);
    bool SelectedObjectAlone() const;

    HWND hwnd_;
    ObjectHandler handler_{this};  // before the document, which refers to it
    QTextDocument doc_;
    EditorLayout* layout_;  // doc_'s layout, owned by it
    QTextCursor cursor_;  // the selection (anchor and active end)
    bool astral_ = false;  // whether any text held characters outside the BMP (positions then need converting)
    CharRecord default_;
    std::optional<CharRecord> insertion_;
    DWORD eventMask_ = 0;
    int limit_ = 32767;
    COLORREF background_;
    bool systemBackground_ = true;
    int marginLeft_ = 1;
    int marginRight_ = 1;
    bool wrap_ = true;
    bool scrollBar_ = false;  // made with WS_VSCROLL: SB_VERT follows the content (the bar hides when it fits)
    DWORD langOptions_ = IMF_AUTOFONT | IMF_DUALFONT;
    DWORD wordWrapMode_ = WBF_WORDWRAP | WBF_WORDBREAK;
    bool hideSelection_ = false;
    bool modified_ = false;
    bool focused_ = false;
    bool caretMade_ = false;
    bool dragging_ = false;
    bool pendingDrag_ = false;  // pressed inside the selection: a move starts a drag of it
    POINT pressedAt_ = {};
    bool draggingOut_ = false;  // our own drag of [dragFrom_, dragTo_) is running
    int dragFrom_ = 0, dragTo_ = 0;
    int droppedAt_ = -1, droppedLength_ = 0;  // what a drop of our own drag inserted in this control
    int dropCaret_ = -1;  // where a drag over the control would drop
    IDropTarget* dropTarget_ = nullptr;  // registered with RegisterDragDrop; one reference
    bool typing_ = false;  // the last change was typing that a next character joins
    // WM_SETREDRAW: while off, many changes in a row are laid out and painted once, when it is on again.
    bool redraw_ = true;
    bool displayPending_ = false;
    bool textPending_ = false;  // the pending display follows a change of text (EN_UPDATE)
    std::vector<int> viewsPending_;  // objects whose view changed meanwhile, painted again then
    bool selectionPending_ = false;  // a shown selection moved meanwhile: everything is painted again then
    int scrollY_ = 0;
    double layoutWidth_ = -1;
    // Last notified state.
    int notifiedMin_ = 0, notifiedMax_ = 0;
    int notifiedHeight_ = -1;
    bool resizeEstimated_ = false;  // the last EN_REQUESTRESIZE since a change told an estimated height
    // The line index: lines before each block, valid for the first validBlocks_ blocks.
    mutable std::vector<int> linesBefore_;
    mutable int validBlocks_ = 0;
    // Document pixels of the positions asked for since the layout's last change (Generation), so that asking again
    // (an animation step locating its objects) does not walk the line's runs.
    mutable std::unordered_map<int, QPoint> positions_;
    mutable unsigned positionsGeneration_ = 0;
    // Surrogate pairs before each block (while astral_), valid for the first validPairs_ blocks.
    mutable std::vector<int> pairsBefore_;
    mutable int validPairs_ = 0;
    // Embedded objects: owned by id, listed in document order, and those let go but not yet released.
    std::map<int, std::unique_ptr<Embedded>> objectsById_;
    std::vector<Embedded*> objects_;
    std::vector<std::unique_ptr<Embedded>> removed_;
    int nextObjectId_ = 1;
    IRichEditOleCallback* callback_ = nullptr;  // one reference
    IRichEditOle* ole_ = nullptr;               // made on the first EM_GETOLEINTERFACE; one reference
    QMetaObject::Connection contents_;
};

// The editor of a rich edit window, kept alive by the caller while it is used; null for any other window.
std::shared_ptr<Editor> FindEditor(HWND hwnd);

}  // namespace qwin32::richedit
