/*
 * Keeps a rich edit control's text, formats and selection in a Qt text document, and lays it out,
 * scrolls it and paints it into a window. Callers count characters, where a surrogate pair is one,
 * while Qt counts UTF-16 units; QtPos and Cp convert at the border. Edits end in Changed, which
 * updates the display at once or, with redraw off, leaves that to SetRedraw. Display then fixes
 * the layout width and scroll position, notifies the parent and invalidates what changed. Layout
 * is done on demand, so heights may be estimates, and line counts are cached up to the first
 * changed block.
 */
#include "Editor.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "qwin32.h"
#include "qwin32ui.h"
#include "../UiBackend.h"

namespace qwin32::richedit {
namespace {

// EN_REQUESTRESIZE waits for the layout of at most this many paragraphs (a few milliseconds).
constexpr int kExactResizeBlocks = 2000;
// Positions remembered between layout changes: far more than a view shows.
constexpr size_t kCachedPositions = 4096;

bool IsHighSurrogate(QChar c) { return c.isHighSurrogate(); }

// Counts the surrogate pairs that lie wholly within the first upTo units; a pair cut by upTo does
// not count. For a pair followed by "a", upTo 3 gives 1 and upTo 1 gives 0.
int PairsIn(const QString& text, int upTo) {
    int pairs = 0;
    for (int i = 0; i + 1 < upTo; ++i)
        if (IsHighSurrogate(text[i]) && text[i + 1].isLowSurrogate()) ++pairs, ++i;
    return pairs;
}

// A COLORREF has red in its lowest byte, the reverse of Qt's packed RGB value, so the channels are
// passed one by one.
QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Paragraph breaks as Qt takes them: "\r\n", "\r" and "\n" each one break. At most `limit` characters are taken (a
// break one), so that a paste is cut to its room without a copy of its own; `astral` tells whether any taken lay
// outside the BMP (positions then need converting).
QString ToQt(const std::wstring& text, size_t limit, bool* astral) {
    // Written in place: at most two units a character (a pair outside the BMP).
    QString out(static_cast<qsizetype>(std::min(text.size(), limit)) * 2, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = p;
    bool pairs = false;
    // i walks the source while taken counts what goes against the limit: "a\r\nb" with limit 3 is
    // taken whole, since its four characters make a, one break and b.
    for (size_t i = 0, taken = 0; i < text.size() && taken < limit; ++i, ++taken) {
        const auto c = static_cast<uint32_t>(text[i]);
        if (c == L'\r') {
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            *p++ = QChar::ParagraphSeparator;
        } else if (c == L'\n') {
            *p++ = QChar::ParagraphSeparator;
        } else if (c > 0x10FFFF) {
            *p++ = QChar::ReplacementCharacter;
        } else if (c > 0xFFFF) {
            *p++ = QChar::highSurrogate(c);
            *p++ = QChar::lowSurrogate(c);
            pairs = true;
        } else {
            *p++ = static_cast<char16_t>(c);
        }
    }
    // Room was reserved for two units a character, so the part that breaks and BMP characters left
    // over is cut off.
    out.truncate(p - start);
    *astral = pairs;
    return out;
}

}  // namespace

Editor::Editor(HWND hwnd)
    : hwnd_(hwnd), layout_(new EditorLayout(&doc_)), cursor_(&doc_), background_(GetSysColor(COLOR_WINDOW)) {
    doc_.setDocumentLayout(layout_);
    doc_.setDocumentMargin(0);
    doc_.setUndoRedoEnabled(true);
    QTextOption option = doc_.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Paragraphs run left to right unless a format says otherwise, as in the Windows control; Qt would otherwise
    // scan each paragraph's text for its direction on every layout pass.
    option.setTextDirection(Qt::LeftToRight);
    doc_.setDefaultTextOption(option);
    // The default format: the system font's face at 10 points, automatic colours.
    default_.face = L"宋体";
    default_.height = 200;
    default_.effects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
    default_.charset = 134;
    ResetEmptyFormat();
    layout_->registerHandler(kObjectType, &handler_);
    // A change can shift the counts of the blocks after it, so both caches stay valid up to the
    // changed block. The entry of that block itself remains right, because it counts what lies
    // before it. A position without a block gives number -1, which resets both to 0.
    contents_ = QObject::connect(&doc_, &QTextDocument::contentsChange, [this](int position, int removed, int added) {
        const int block = doc_.findBlock(position).blockNumber();
        validBlocks_ = std::min(validBlocks_, std::max(0, block));
        validPairs_ = std::min(validPairs_, std::max(0, block));
        ObjectsChanged(position, removed, added);
    });
    Relayout();
}

Editor::~Editor() {
    // Normally done at WM_DESTROY; this is for an editor whose window never got there.
    RevokeDropTarget();
    ReleaseAllObjects();
    // Cut before the members are destroyed, so that nothing the document does while it goes away
    // can reach the lambda.
    QObject::disconnect(contents_);
    if (callback_) callback_->Release();
    if (ole_) ole_->Release();
}

DWORD Editor::Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)); }

// ---- positions

void Editor::EnsurePairs() const {
    // pairsBefore_[i] is the number of surrogate pairs in the blocks before block i, so there is
    // one entry more than there are blocks and the last one is the total. Counting resumes at
    // validPairs_, whose own entry is still right.
    const int blocks = doc_.blockCount();
    if (validPairs_ >= blocks && static_cast<int>(pairsBefore_.size()) == blocks + 1) return;
    pairsBefore_.resize(static_cast<size_t>(blocks) + 1);
    const int from = std::min(validPairs_, blocks);
    if (from == 0) pairsBefore_[0] = 0;
    QTextBlock b = doc_.findBlockByNumber(from);
    for (int i = from; i < blocks && b.isValid(); ++i, b = b.next()) {
        const QString text = b.text();
        pairsBefore_[i + 1] = pairsBefore_[i] + PairsIn(text, text.size());
    }
    validPairs_ = blocks;
}

// Turns a character position into a UTF-16 position; without characters outside the BMP the two
// are equal. Otherwise a binary search finds the block and a walk through its text steps over the
// pairs. If a block starts at Qt position 10 with one pair before it, it starts at character 9, so
// cp 11 lies two characters in and gives 12 when the block has no pairs itself.
int Editor::QtPos(int cp) const {
    if (!astral_) return cp;
    EnsurePairs();
    // The last block that starts at or before cp.
    auto startCp = [&](int block) { return doc_.findBlockByNumber(block).position() - pairsBefore_[block]; };
    int lo = 0, hi = doc_.blockCount() - 1;
    while (lo < hi) {
        // Rounded up so that mid lies above lo: with hi = lo + 1, rounding down would give mid =
        // lo and the loop would not end.
        const int mid = (lo + hi + 1) / 2;
        if (startCp(mid) <= cp) lo = mid;
        else hi = mid - 1;
    }
    const QTextBlock b = doc_.findBlockByNumber(lo);
    const QString text = b.text();
    int rest = cp - startCp(lo), i = 0;
    // Stops at the end of the block's text, which is the place of its paragraph mark.
    while (rest > 0 && i < text.size()) {
        i += (IsHighSurrogate(text[i]) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        --rest;
    }
    return b.position() + i;
}

// The way back from QtPos: the pairs before the block and those before the position inside it are
// subtracted. A position between the halves of a pair counts as the one after the pair: with a
// pair at the block's start, unit 1 gives 1 - 0 and unit 2 gives 2 - 1, both character 1.
int Editor::Cp(int qt) const {
    if (!astral_) return qt;
    EnsurePairs();
    const QTextBlock b = doc_.findBlock(qt);
    const QString text = b.text();
    const int rel = std::clamp(qt - b.position(), 0, static_cast<int>(text.size()));
    return b.position() - pairsBefore_[b.blockNumber()] + rel - PairsIn(text, rel);
}

// Qt also counts the mark that ends the last paragraph, which is no character to the callers; an
// empty document therefore has length 0.
int Editor::Length() const { return Cp(doc_.characterCount() - 1); }
int Editor::Clamp(int cp) const { return std::clamp(cp, 0, Length()); }
int Editor::SelMin() const { return Cp(cursor_.selectionStart()); }
int Editor::SelMax() const { return Cp(cursor_.selectionEnd()); }

// The positions must already lie within the text, as Text ensures by clamping them. The cast is
// there because a QTextCursor takes a non-const document even for reading.
QTextCursor Editor::Range(int from, int to) const {
    QTextCursor c(const_cast<QTextDocument*>(&doc_));
    // In an edit block the cursor does not lay its line out to remember its column, which a range never needs.
    c.beginEditBlock();
    c.setPosition(QtPos(from));
    c.setPosition(QtPos(to), QTextCursor::KeepAnchor);
    c.endEditBlock();
    return c;
}

// A break takes one character as "\r" and two as "\r\n", so with crlf the result can be longer
// than to - from. SelectionType counts characters in the form without crlf.
std::wstring Editor::Text(int from, int to, bool crlf) const {
    from = Clamp(from);
    to = Clamp(to);
    if (to <= from) return {};
    QString text = Range(from, to).selectedText();
    text.replace(QChar::ParagraphSeparator, crlf ? QStringLiteral("\r\n") : QStringLiteral("\r"));
    return text.toStdWString();
}

// ---- formats

template <typename F> void Editor::EachFormat(int from, int to, F&& f) const {
    // Calls f with the stretches of one format in the range, in Qt positions cut to the range. The
    // callback must not change the document, because that would rebuild the fragments being
    // walked; ApplyCharFormat collects its changes first for this reason.
    const int qs = QtPos(from), qe = QtPos(to);
    for (QTextBlock b = doc_.findBlock(qs); b.isValid() && b.position() < qe; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int s = std::max(qs, fragment.position()), e = std::min(qe, fragment.position() + fragment.length());
            if (s < e) f(s, e, fragment.charFormat());
        }
        // A paragraph mark belongs to no fragment. Qt keeps the character format of a separator
        // with the block that follows it, so the mark is reported with the next block's format.
        // The mark of the last block has no next block and is skipped.
        const int mark = b.position() + b.length() - 1;
        if (mark >= qs && mark < qe && b.next().isValid()) f(mark, mark + 1, b.next().charFormat());
    }
}

// Where no stretch covers cp, as at the end of the text, the default format is the answer.
CharRecord Editor::RecordAt(int cp) const {
    std::optional<CharRecord> found;
    EachFormat(cp, cp + 1, [&](int, int, const QTextCharFormat& f) {
        if (!found) found = ReadRecord(f);
    });
    return found ? *found : default_;
}

// The format that typed text takes: one set for the caret comes first, then that of the character
// before it in the same paragraph, and at a paragraph's start that of the character after it. In
// "ab", a break and "c", position 2 takes b's format and position 3 takes c's.
CharRecord Editor::InsertionRecord() const {
    if (insertion_) return *insertion_;
    const int at = SelMin(), length = Length();
    if (length == 0) return default_;
    const int qt = QtPos(at);
    const QTextBlock block = doc_.findBlock(qt);
    if (at > 0 && qt > block.position()) return RecordAt(at - 1);
    if (at < length) return RecordAt(at);
    // The caret is in an empty last paragraph; the mark before it carries that paragraph's
    // character format.
    return RecordAt(at - 1);
}

// Works in two passes: the new formats are computed from the old ones first, then set. Formatting
// does not change the text's length, so the collected positions stay right during the second pass,
// and the edit block makes the whole a single undo step.
void Editor::ApplyCharFormat(int from, int to, const CHARFORMAT2W& format, bool two) {
    struct Piece {
        int s, e;
        QTextCharFormat f;
    };
    std::vector<Piece> pieces;
    EachFormat(from, to, [&](int s, int e, const QTextCharFormat& f) {
        QTextCharFormat changed = ToQt(Apply(ReadRecord(f), format, two));
        if (f.objectType() == kObjectType) {  // an embedded object's character stays that object
            changed.setObjectType(kObjectType);
            changed.setProperty(kObjectId, f.property(kObjectId));
            changed.setVerticalAlignment(f.verticalAlignment());
        }
        pieces.push_back(Piece{s, e, changed});
    });
    QTextCursor c(&doc_);
    c.beginEditBlock();
    for (const Piece& p : pieces) {
        c.setPosition(p.s);
        c.setPosition(p.e, QTextCursor::KeepAnchor);
        c.setCharFormat(p.f);
    }
    c.endEditBlock();
}

// SCF_ALL changes the default format and the existing text, SCF_SELECTION the selected text or,
// for a bare caret, the format of what is typed next, and neither flag the default alone. A null
// pointer or a structure size that CharFormatKind does not know gives FALSE with nothing changed.
LRESULT Editor::SetCharFormat(WPARAM flags, const CHARFORMAT2W* format) {
    const int kind = format ? CharFormatKind(format->cbSize) : 0;
    if (!kind) return FALSE;
    const bool two = kind == 2;
    if (flags & SCF_ALL) {
        default_ = Apply(default_, *format, two);
        ResetEmptyFormat();
        ApplyCharFormat(0, Length() + 1, *format, two);
        insertion_.reset();
    } else if (flags & SCF_SELECTION) {
        int from = SelMin(), to = SelMax();
        // With SCF_WORD a caret strictly inside a word stands for the whole word: in "one two"
        // position 1 becomes 0 to 3. Position 3 is a boundary, so there the caret stays a caret
        // and gets an insertion format below.
        if (from == to && (flags & SCF_WORD)) {
            const QTextBlock b = doc_.findBlock(QtPos(from));
            const QString text = b.text();
            const int rel = QtPos(from) - b.position();
            QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
            words.setPosition(rel);
            if (!words.isAtBoundary()) {
                const int s = words.toPreviousBoundary();
                words.setPosition(rel);
                const int e = words.toNextBoundary();
                from = Cp(b.position() + s);
                to = Cp(b.position() + e);
            }
        }
        if (from == to) {
            insertion_ = Apply(InsertionRecord(), *format, two);
            return TRUE;
        }
        ApplyCharFormat(from, to, *format, two);
    } else {
        default_ = Apply(default_, *format, two);
        // InsertionRecord prefers insertion_, so an older one would hide the new default from an
        // empty control.
        if (Length() == 0) insertion_.reset();
        ResetEmptyFormat();
        return TRUE;
    }
    modified_ = true;
    Changed(false);
    return TRUE;
}

LRESULT Editor::GetCharFormat(WPARAM flags, CHARFORMAT2W* format) const {
    const int kind = format ? CharFormatKind(format->cbSize) : 0;
    if (!kind) return 0;
    const bool two = kind == 2;
    if (!(flags & SCF_SELECTION)) {
        Write(default_, FullMask(two), format, two);
        return format->dwMask;
    }
    const int from = SelMin(), to = SelMax();
    if (from == to) {
        Write(InsertionRecord(), FullMask(two), format, two);
        return format->dwMask;
    }
    std::optional<CharRecord> first;
    // Starts with the full set of fields and loses those in which a later stretch differs from the
    // first. With half the selection bold, the bold bit goes while a common face stays, and the
    // caller reads from dwMask which values hold for the whole selection.
    DWORD mask = FullMask(two);
    EachFormat(from, to, [&](int, int, const QTextCharFormat& f) {
        const CharRecord r = ReadRecord(f);
        if (!first) first = r;
        else mask &= Agreement(*first, r);
    });
    Write(first ? *first : default_, mask, format, two);
    return format->dwMask;
}

LRESULT Editor::SetParaFormat(const PARAFORMAT2* format) {
    if (!format) return FALSE;
    // The size tells which structure the caller passed: 156 the short one, 188 or this build's own
    // size the long one. Other sizes are refused.
    const bool two = format->cbSize == 188 || format->cbSize == sizeof(PARAFORMAT2);
    if (!two && format->cbSize != 156) return FALSE;
    // Paragraph formats go to whole blocks, from the one with the selection's start through the
    // one with its end, so a bare caret formats its own paragraph.
    const QTextBlock first = doc_.findBlock(cursor_.selectionStart());
    const QTextBlock last = doc_.findBlock(cursor_.selectionEnd());
    QTextCursor c(&doc_);
    c.beginEditBlock();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        StorePara(ApplyPara(ReadPara(f), *format, two), &f);
        c.setPosition(b.position());
        c.setBlockFormat(f);
        if (b == last) break;
    }
    c.endEditBlock();
    Changed(false);
    return TRUE;
}

LRESULT Editor::GetParaFormat(PARAFORMAT2* format) const {
    if (!format) return 0;
    const bool two = format->cbSize == 188 || format->cbSize == sizeof(PARAFORMAT2);
    if (!two && format->cbSize != 156) return 0;
    const ParaRecord r = ReadPara(doc_.findBlock(cursor_.selectionStart()).blockFormat());
    WritePara(r, format, two);
    return format->dwMask;
}

// Has to follow a change of default_: LineHeightAt falls back on the document's default font, and
// an empty text has nothing but its block's character format to take its look from.
void Editor::ResetEmptyFormat() {
    doc_.setDefaultFont(ToQt(default_).font());
    if (Length() != 0) return;
    // The empty paragraph takes the default format, outside the undo history.
    const bool undo = doc_.isUndoRedoEnabled();
    doc_.setUndoRedoEnabled(false);
    QTextCursor(&doc_).setBlockCharFormat(ToQt(default_));
    doc_.setUndoRedoEnabled(undo);
}

void Editor::SetFontMessage(HFONT font) {
    LOGFONTW lf = {};
    // A null handle, or one that GetObjectW cannot describe, leaves the formats as they are.
    if (!font || !GetObjectW(font, sizeof lf, &lf)) return;
    CHARFORMAT2W f = {};
    f.cbSize = sizeof f;
    // Colours are left out of the mask, so those set earlier survive a change of font.
    f.dwMask = CFM_FACE | CFM_SIZE | CFM_WEIGHT | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET;
    // Pixels to twips at 96 pixels an inch (1440 / 96 = 15): a height of -16 becomes 240, which is
    // 12 points. The sign tells character height from cell height and is dropped.
    f.yHeight = std::abs(lf.lfHeight) * 15;
    f.wWeight = static_cast<WORD>(lf.lfWeight ? lf.lfWeight : FW_NORMAL);
    f.dwEffects = (lf.lfItalic ? CFE_ITALIC : 0) | (lf.lfUnderline ? CFE_UNDERLINE : 0) | (lf.lfStrikeOut ? CFE_STRIKEOUT : 0);
    f.bCharSet = lf.lfCharSet;
    f.bPitchAndFamily = lf.lfPitchAndFamily;
    std::copy_n(lf.lfFaceName, LF_FACESIZE, f.szFaceName);
    SetCharFormat(SCF_ALL, &f);
}

// ---- editing

void Editor::ReplaceSelection(const std::wstring& text, Undo undo, const QTextCharFormat* own, size_t limit) {
    bool astral = false;
    const QString inserted = ToQt(text, limit, &astral);
    // Stays set once it is: the text already there may hold pairs even if this insert has none.
    // SetText, which replaces the whole text, sets it anew.
    if (astral) astral_ = true;
    // Read before the selection is removed, since afterwards the caret would have other neighbours
    // to take its format from.
    const QTextCharFormat format = own ? *own : ToQt(InsertionRecord());
    // Qt clears the undo history when it is switched off. Older steps must not survive an edit
    // they do not know of, as their positions would no longer fit the text.
    if (undo == Undo::None) doc_.setUndoRedoEnabled(false);
    // Typing that follows typing joins the previous step, so one undo takes back the whole run.
    // Replacing a selection starts a new step, and so does typing after a caret move, a deletion
    // or an undo, since these clear typing_.
    const bool join = undo == Undo::Typing && typing_ && !cursor_.hasSelection();
    if (join) cursor_.joinPreviousEditBlock();
    else cursor_.beginEditBlock();
    if (cursor_.hasSelection()) cursor_.removeSelectedText();
    cursor_.insertText(inserted, format);
    cursor_.endEditBlock();
    if (undo == Undo::None) doc_.setUndoRedoEnabled(true);
    typing_ = undo == Undo::Typing;
    insertion_.reset();
    modified_ = true;
    Changed(true);
}

void Editor::SetText(const std::wstring& text) {
    const QString inserted = ToQt(text, text.size(), &astral_);
    // Switching undo off also drops the old history, so the user cannot undo back into the
    // previous text.
    doc_.setUndoRedoEnabled(false);
    cursor_.beginEditBlock();
    cursor_.select(QTextCursor::Document);
    cursor_.removeSelectedText();
    QTextCursor c(&doc_);
    // The paragraph left after the removal still has its old formats, and the inserted paragraphs
    // would inherit them.
    c.setBlockFormat(QTextBlockFormat());
    c.setBlockCharFormat(ToQt(default_));
    c.insertText(inserted, ToQt(default_));
    cursor_.endEditBlock();
    // The insert at its position has pushed the caret to the end of the new text.
    cursor_.setPosition(0);
    doc_.setUndoRedoEnabled(true);
    typing_ = false;
    insertion_.reset();
    modified_ = false;
    Changed(true);
}

bool Editor::UserInsert(const std::wstring& text) {
    if (Style() & ES_READONLY) return false;
    // The selected characters are about to go, so they count as room: with a limit of 10, a length
    // of 8 and 3 selected, 5 fit. Text that does not fit is refused whole, and the parent gets
    // EN_MAXTEXT.
    const int room = limit_ - (Length() - (SelMax() - SelMin()));
    if (static_cast<int>(text.size()) > room) {
        Command(EN_MAXTEXT);
        return false;
    }
    ReplaceSelection(text, Undo::Typing);
    return true;
}

void Editor::UserDelete(bool forward, bool word) {
    if (Style() & ES_READONLY) return;
    if (!cursor_.hasSelection()) {
        const auto op = forward ? (word ? QTextCursor::NextWord : QTextCursor::NextCharacter)
                                : (word ? QTextCursor::StartOfWord : QTextCursor::PreviousCharacter);
        // At a paragraph's start, deleting the word before takes just the break and joins the two
        // paragraphs.
        if (!forward && word && cursor_.atBlockStart()) cursor_.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        else if (!forward && word) {
            // The previous word is looked up with a copy, so that cursor_ keeps its anchor at the
            // caret and spans what is to be deleted.
            QTextCursor probe = cursor_;
            probe.movePosition(QTextCursor::PreviousWord);
            cursor_.setPosition(probe.position(), QTextCursor::KeepAnchor);
        } else cursor_.movePosition(op, QTextCursor::KeepAnchor);
        // At the very start or end of the text there is nothing to delete, so no undo step arises
        // and the parent hears nothing.
        if (!cursor_.hasSelection()) return;
    }
    cursor_.beginEditBlock();
    cursor_.removeSelectedText();
    cursor_.endEditBlock();
    typing_ = false;
    modified_ = true;
    Changed(true);
}

void Editor::DoUndo(bool redo) {
    if (redo ? !doc_.isRedoAvailable() : !doc_.isUndoAvailable()) return;
    // Qt moves the cursor it is given to the place of the undone or redone change; the caret
    // follows it there and any selection is dropped.
    QTextCursor c(&doc_);
    c.setPosition(cursor_.position());
    if (redo) doc_.redo(&c);
    else doc_.undo(&c);
    cursor_.setPosition(c.position());
    typing_ = false;
    insertion_.reset();
    modified_ = true;
    Changed(true);
}

void Editor::Select(int anchor, int active, bool keepInsertionFormat) {
    const int qa = QtPos(Clamp(anchor)), qp = QtPos(Clamp(active));
    // Only a caret that moves drops the insertion format.
    if (!keepInsertionFormat && (qa != cursor_.anchor() || qp != cursor_.position())) insertion_.reset();
    SelectQt(qa, qp);
}

void Editor::SelectQt(int anchor, int active) {
    // Inside an edit block the cursor leaves its remembered column unset (worked out by the next Up or Down)
    // instead of laying out and measuring the line at each move.
    cursor_.beginEditBlock();
    cursor_.setPosition(anchor);
    cursor_.setPosition(active, QTextCursor::KeepAnchor);
    cursor_.endEditBlock();
    // Ends the run of typing, so what is typed at the new place becomes an undo step of its own.
    typing_ = false;
    SelectionMoved();
}

// ---- layout and geometry

int Editor::ClientWidth() const {
    RECT r = {};
    GetClientRect(hwnd_, &r);
    return r.right - r.left;
}

int Editor::ClientHeight() const {
    RECT r = {};
    GetClientRect(hwnd_, &r);
    return r.bottom - r.top;
}

void Editor::Relayout() {
    const bool wraps = wrap_ && (Style() & ES_MULTILINE);
    // A width of -1 turns wrapping off in Qt. A wrapping width stays at least 1 even when the
    // margins are wider than the window: 300 pixels with margins of 4 and 4 give 292, and 5 pixels
    // give 1.
    const double width = wraps ? std::max(1, ClientWidth() - marginLeft_ - marginRight_) : -1;
    if (width != layoutWidth_) {
        layoutWidth_ = width;
        doc_.setTextWidth(width);
        // Paragraphs break differently at another width, so no counted line number holds any more.
        validBlocks_ = 0;
    }
}

// Paragraphs not laid out yet count with an estimated height.
double Editor::ContentHeight() const { return layout_->Height(); }

// linesBefore_[i] is the number of lines above block i, valid for entries 0 to validBlocks_.
// Counting goes on from there, laying out the blocks it passes, through throughBlock (negative:
// the last) or until untilLine is covered. Blocks of 2, 1 and 3 lines give 0, 2, 3, 6, and
// untilLine 2 stops after the second block, where the count reaches 3.
void Editor::EnsureLines(int throughBlock, int untilLine) const {
    const int blocks = doc_.blockCount();
    if (static_cast<int>(linesBefore_.size()) != blocks + 1) {
        linesBefore_.resize(static_cast<size_t>(blocks) + 1);
        validBlocks_ = std::min(validBlocks_, blocks);
    }
    linesBefore_[0] = 0;
    const int last = throughBlock < 0 ? blocks - 1 : std::min(throughBlock, blocks - 1);
    if (validBlocks_ > last || linesBefore_[static_cast<size_t>(validBlocks_)] > untilLine) return;
    QTextBlock b = doc_.findBlockByNumber(validBlocks_);
    for (int i = validBlocks_; i <= last && b.isValid(); ++i, b = b.next()) {
        // A block counts as at least one line, so the entries rise strictly and the search in
        // LineStart finds a single block.
        linesBefore_[static_cast<size_t>(i) + 1] = linesBefore_[static_cast<size_t>(i)] + std::max(1, layout_->Ensure(b)->lineCount());
        validBlocks_ = i + 1;
        if (linesBefore_[static_cast<size_t>(i) + 1] > untilLine) break;
    }
}

int Editor::LineCount() const {
    EnsureLines(-1);
    return linesBefore_.back();
}

// Adds the lines above the position's block to its line within the block. The blocks up to there
// get laid out, so a position far down a long text can be slow the first time.
int Editor::LineOfCp(int cp) const {
    const int qt = QtPos(Clamp(cp));
    const QTextBlock b = doc_.findBlock(qt);
    EnsureLines(b.blockNumber());
    const QTextLayout* layout = layout_->Ensure(b);
    int inBlock = 0;
    if (layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(qt - b.position());
        inBlock = line.isValid() ? line.lineNumber() : layout->lineCount() - 1;
    }
    return linesBefore_[b.blockNumber()] + inBlock;
}

int Editor::LineStart(int line) const {
    if (line < 0) return -1;
    EnsureLines(-1, line);
    const auto counted = linesBefore_.begin() + validBlocks_ + 1;
    // The last counted entry is still not above line only when the text has ended, so the line
    // does not exist.
    if (line >= *(counted - 1)) return -1;
    const auto it = std::upper_bound(linesBefore_.begin(), counted, line);
    const int block = static_cast<int>(it - linesBefore_.begin()) - 1;
    const QTextBlock b = doc_.findBlockByNumber(block);
    const QTextLayout* layout = layout_->Ensure(b);
    const int inBlock = line - linesBefore_[block];
    const int rel = layout && inBlock < layout->lineCount() ? layout->lineAt(inBlock).textStart() : 0;
    return Cp(b.position() + rel);
}

int Editor::LineLength(int cp) const {
    const int qt = QtPos(Clamp(cp));
    const QTextBlock b = doc_.findBlock(qt);
    const QTextLayout* layout = layout_->Ensure(b);
    if (!layout || layout->lineCount() == 0) return 0;
    QTextLine line = layout->lineForTextPosition(qt - b.position());
    if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
    const int s = b.position() + line.textStart();
    // The block's length includes its paragraph mark, which is not part of the line. Both ends are
    // converted before subtracting, so a pair counts as one character.
    const int e = std::min(s + line.textLength(), b.position() + b.length() - 1);
    return Cp(e) - Cp(s);
}

int Editor::LineTop(int line) const {
    const int start = LineStart(line);
    // A line past the end gets the bottom of the text, and ScrollTo cuts that to the furthest
    // scroll position.
    if (start < 0) return static_cast<int>(std::ceil(ContentHeight()));
    return PosFromChar(start).y + scrollY_;
}

void Editor::EnsureView() const { layout_->EnsureSpan(scrollY_, scrollY_ + std::max(1, ClientHeight())); }

POINT Editor::PosFromChar(int cp) const {
    // Comes before the position is asked for: real heights replacing estimates move the blocks
    // below them.
    EnsureView();
    const int qt = QtPos(Clamp(cp));
    const QPoint at = DocumentPos(qt);
    return POINT{marginLeft_ + at.x(), at.y() - scrollY_};
}

QPoint Editor::DocumentPos(int qt) const {
    // Remembered positions hold for the layout generation they were measured in. A full cache is
    // emptied as a whole rather than trimmed.
    if (positionsGeneration_ != layout_->Generation() || positions_.size() >= kCachedPositions) {
        positions_.clear();
        positionsGeneration_ = layout_->Generation();
    }
    if (const auto found = positions_.find(qt); found != positions_.end()) return found->second;
    const QTextBlock b = doc_.findBlock(qt);
    const QTextLayout* layout = layout_->Ensure(b);
    QPoint at(0, 0);
    if (layout && layout->lineCount() > 0) {
        const int rel = qt - b.position();
        QTextLine line = layout->lineForTextPosition(rel);
        if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
        const QPointF origin = layout->position();
        at = QPoint(static_cast<int>(std::lround(origin.x() + line.cursorToX(rel))),
                    static_cast<int>(std::lround(origin.y() + line.y())));
    }
    // Laying the block out (Ensure) changed the generation: the cache starts again from this position.
    if (positionsGeneration_ != layout_->Generation()) {
        positions_.clear();
        positionsGeneration_ = layout_->Generation();
    }
    positions_.emplace(qt, at);
    return at;
}

// Finds the block through the layout, then the line and the position in it by hand. With
// onCharacter the answer is the character under the point, otherwise the nearest gap between
// characters. Points above, below or left of the text are moved to its edge, except that with
// onCharacter a point below it gives the text's length.
int Editor::HitTest(POINT client, bool onCharacter) const {
    EnsureView();
    // The centre of the pixel: a position's own pixel, whose left edge EM_POSFROMCHAR gives, hits it.
    const QPointF point(client.x - marginLeft_ + 0.5, client.y + scrollY_ + 0.5);
    const double height = ContentHeight();
    if (point.y() >= height) {
        if (onCharacter) return Length();
    }
    const double y = std::clamp(point.y(), 0.0, std::max(0.0, height - 0.5));
    int qt = layout_->hitTest(QPointF(std::max(0.0, point.x()), y), Qt::FuzzyHit);
    if (qt < 0) qt = 0;
    const QTextBlock b = doc_.findBlock(qt);
    const QTextLayout* layout = layout_->Ensure(b);
    if (!layout || layout->lineCount() == 0) return Cp(qt);
    const QPointF origin = layout->position();
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    // Takes the first line whose bottom lies below the point; if there is none, the last line
    // stays chosen.
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine l = layout->lineAt(i);
        if (y < origin.y() + l.y() + l.height()) {
            line = l;
            break;
        }
    }
    int rel = line.xToCursor(point.x() - origin.x(),
                             onCharacter ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
    const int end = line.textStart() + line.textLength();
    // A point right of a wrapped line's end stays on that line.
    if (rel >= end && end < b.length() - 1 && end > line.textStart()) rel = end - (onCharacter ? 1 : 0);
    // The end of a wrapped line is the same position as the start of the next, where a caret would
    // then show. If the line ends in a space, the position before that space is used instead: a
    // line "one two " over 0 to 8 gives 7.
    if (!onCharacter && rel == end && line.lineNumber() + 1 < layout->lineCount()) {
        const QString text = b.text();
        if (rel > 0 && rel <= text.size() && text[rel - 1].isSpace()) rel = end - 1;
    }
    return Cp(b.position() + std::clamp(rel, 0, b.length() - 1));
}

int Editor::FirstVisibleLine() const {
    // At the top the answer is known without laying anything out.
    if (scrollY_ <= 0) return 0;
    return LineOfCp(HitTest(POINT{marginLeft_, 0}, true));
}

int Editor::LineHeightAt(int cp) const {
    const int qt = QtPos(Clamp(cp));
    const QTextBlock b = doc_.findBlock(qt);
    const QTextLayout* layout = layout_->Ensure(b);
    if (!layout || layout->lineCount() == 0) return QFontMetrics(doc_.defaultFont()).height();
    QTextLine line = layout->lineForTextPosition(qt - b.position());
    if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
    // The small amount taken off keeps rounding noise from adding a pixel: 16.0000001 gives 16,
    // not 17. At least 1 is returned, so a scroll by one line moves the view.
    return std::max(1, static_cast<int>(std::ceil(line.height() - 1e-6)));
}

// ---- scrolling

int Editor::MaxScroll() const {
    // The end's blocks laid out: scrolled to the bottom, the last line shows at the bottom whatever the estimates
    // above it.
    layout_->EnsureTail(ClientHeight());
    // Text shorter than the window cannot scroll; 500 pixels of text in a window of 200 scroll up
    // to 300.
    return std::max(0, static_cast<int>(std::ceil(ContentHeight() - 1e-6)) - ClientHeight());
}

void Editor::ScrollTo(int y) {
    y = std::clamp(y, 0, MaxScroll());
    if (y == scrollY_) return;
    // Positive when the view goes up and its content therefore down: from 100 to 60 gives 40, the
    // sign that ScrollClientPixels expects.
    const int shift = scrollY_ - y;
    scrollY_ = y;
    layout_->SetAnchor(scrollY_);
    // What stays in view moves on the screen; only the strip it uncovers is painted again.
    if (!qwin32::ui::ScrollClientPixels(hwnd_, shift)) InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateScrollBar();
    UpdateCaret();
}

void Editor::FollowLayout() {
    // Real heights have replaced estimates above the view. The scroll position takes the same
    // shift, so the text in view stays where the user sees it.
    if (const int shift = layout_->TakeShift()) {
        scrollY_ = std::clamp(scrollY_ + shift, 0, MaxScroll());
        UpdateScrollBar();
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
    layout_->SetAnchor(scrollY_);
    if (resizeEstimated_ && (eventMask_ & ENM_REQUESTRESIZE)) {
        const int height = static_cast<int>(std::ceil(ContentHeight() - 1e-6));
        if (height != notifiedHeight_) {
            notifiedHeight_ = height;
            RequestResize();
        }
    }
}

// Scrolls no further than needed to show the caret's line. In a window of 200 pixels, a line of 20
// at 190 ends at 210, so the view goes down by 10.
void Editor::ScrollCaret() {
    const POINT p = PosFromChar(Active());
    const int h = LineHeightAt(Active());
    if (p.y < 0) ScrollTo(scrollY_ + p.y);
    else if (p.y + h > ClientHeight()) ScrollTo(scrollY_ + p.y + h - ClientHeight());
}

void Editor::UpdateScrollBar() {
    if (!scrollBar_) return;
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = static_cast<int>(std::ceil(ContentHeight() - 1e-6));
    si.nPage = static_cast<UINT>(std::max(0, ClientHeight()));
    si.nPos = scrollY_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

void Editor::ScrollLines(int lines) {
    if (!lines) return;
    // Counts from the first visible line and puts the target's top at the top of the view. Keeping
    // the target on an existing line needs the full line count, which lays out the whole text.
    const int first = FirstVisibleLine();
    const int target = std::clamp(first + lines, 0, std::max(0, LineCount() - 1));
    ScrollTo(LineTop(target));
}

LRESULT Editor::VScroll(int code, WORD thumb) {
    switch (code) {
    // Line heights can differ, so a step up is as high as the line just above the view, at y -1,
    // and a step down as high as the first one in it.
    case SB_LINEUP: ScrollTo(scrollY_ - LineHeightAt(HitTest(POINT{marginLeft_, -1}, true))); break;
    case SB_LINEDOWN: ScrollTo(scrollY_ + LineHeightAt(HitTest(POINT{marginLeft_, 0}, true))); break;
    case SB_PAGEUP: ScrollTo(scrollY_ - std::max(1, ClientHeight())); break;
    case SB_PAGEDOWN: ScrollTo(scrollY_ + std::max(1, ClientHeight())); break;
    case SB_THUMBTRACK:
    // The message carries 16 bits, too few for positions above 65535; the current position helps
    // to find the full one.
    case SB_THUMBPOSITION: ScrollTo(qwin32::WidenScrollPosition(thumb, scrollY_)); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(MaxScroll()); break;
    default: break;
    }
    return 0;
}

// ---- notifications and drawing

void Editor::Command(WORD code) {
    // Sent and not posted: the parent's handler runs before this returns and may call back into
    // the editor, so members have to be up to date before a call.
    HWND parent = GetParent(hwnd_);
    if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), code), reinterpret_cast<LPARAM>(hwnd_));
}

// The header must be the first member of the notification's structure, because the parent gets its
// address and reads the whole structure from there. The parent's answer is returned, or 0 without
// a parent.
LRESULT Editor::Notify(NMHDR* header, UINT code) {
    HWND parent = GetParent(hwnd_);
    if (!parent) return 0;
    header->hwndFrom = hwnd_;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
    header->code = code;
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void Editor::RequestResize() {
    REQRESIZE r = {};
    r.rc.left = marginLeft_;
    r.rc.right = std::max(marginLeft_, ClientWidth() - marginRight_);
    r.rc.bottom = static_cast<LONG>(std::ceil(ContentHeight() - 1e-6));
    Notify(&r.nmhdr, EN_REQUESTRESIZE);
}

void Editor::SelectionMoved() {
    const int lo = SelMin(), hi = SelMax();
    if (redraw_) UpdateCaret();
    // The range told last is remembered, so calling this again without a move repaints and
    // notifies nothing; the caret is still updated above, as its line may have moved.
    if (lo == notifiedMin_ && hi == notifiedMax_) return;
    // A caret that moves with no selection before or after leaves the text's look unchanged, so
    // nothing needs painting.
    if (SelectionShown() && (lo != hi || notifiedMin_ != notifiedMax_)) {
        if (redraw_) InvalidateRect(hwnd_, nullptr, FALSE);
        else selectionPending_ = true;
    }
    // Stored before the parent is told, since a handler that changes the selection comes back
    // here.
    notifiedMin_ = lo;
    notifiedMax_ = hi;
    if (!(eventMask_ & ENM_SELCHANGE)) return;
    SELCHANGE s = {};
    s.chrg = CHARRANGE{lo, hi};
    s.seltyp = static_cast<WORD>(SelectionType());
    Notify(&s.nmhdr, EN_SELCHANGE);
}

// The closing step of an edit; text is false when only formats changed. With redraw off the
// display work is noted for SetRedraw, while the selection notice and EN_CHANGE still go out at
// once. With redraw on, EN_CHANGE follows the EN_UPDATE that Display sends.
void Editor::Changed(bool text) {
    ReleaseRemovedObjects();
    if (redraw_) {
        Display(text);
    } else {
        displayPending_ = true;
        textPending_ = textPending_ || text;
        SelectionMoved();
    }
    if (text && (eventMask_ & ENM_CHANGE)) Command(EN_CHANGE);
}

void Editor::SetRedraw(bool on) {
    redraw_ = on;
    if (!on || !displayPending_) return;
    // The flags are cleared before Display runs, because the parent's handlers called from there
    // may edit again and set them anew.
    displayPending_ = false;
    const bool text = textPending_;
    textPending_ = false;
    Display(text);
    std::vector<int> views;
    // Swapped out first, so the loop walks a list that no call made from it can alter.
    views.swap(viewsPending_);
    for (int id : views) ObjectViewChanged(id);
    if (selectionPending_) InvalidateRect(hwnd_, nullptr, FALSE);
    selectionPending_ = false;
}

void Editor::Display(bool text) {
    const int scrolledTo = scrollY_;
    Relayout();
    // A container that sizes itself to the text gets the laid-out height while few paragraphs wait; after a large
    // change it gets the estimate, told again as paragraphs are laid out (FollowLayout).
    resizeEstimated_ = (eventMask_ & ENM_REQUESTRESIZE) && layout_->Pending() > kExactResizeBlocks;
    if ((eventMask_ & ENM_REQUESTRESIZE) && !resizeEstimated_) layout_->EnsureThrough(-1);
    const int height = static_cast<int>(std::ceil(ContentHeight() - 1e-6));
    // Less text can leave the view beyond the end: scrolled to 500 with 300 now the furthest, it
    // goes back to 300. This comes before the scroll bar and the caret are updated, as both depend
    // on scrollY_.
    if (scrollY_ > MaxScroll()) {
        scrollY_ = MaxScroll();
        layout_->SetAnchor(scrollY_);
    }
    UpdateScrollBar();
    if (height != notifiedHeight_) {
        notifiedHeight_ = height;
        if (eventMask_ & ENM_REQUESTRESIZE) RequestResize();
    }
    SelectionMoved();
    if (text && (eventMask_ & ENM_UPDATE)) Command(EN_UPDATE);
    // Only what lies at or below the first changed paragraph is painted again, unless the view moved.
    const double changedTop = layout_->TakeChangedTop();
    if (changedTop < 0 || scrollY_ != scrolledTo) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    } else if (const int top = static_cast<int>(std::floor(changedTop)) - scrollY_; top < ClientHeight()) {
        // The change may start above the view: at 100 with the view scrolled to 150 the top is
        // -50, cut to 0. A change wholly below the view does not get here and paints nothing.
        const RECT below{0, std::max(0, top), ClientWidth(), ClientHeight()};
        InvalidateRect(hwnd_, &below, FALSE);
    }
}

bool Editor::SelectionShown() const {
    // Hiding on request wins over both the focus and the style.
    if (hideSelection_) return false;
    return focused_ || (Style() & ES_NOHIDESEL);
}

void Editor::UpdateCaret() {
    if (!focused_) return;
    const bool shown = !(Style() & ES_READONLY) && !cursor_.hasSelection();
    const int h = LineHeightAt(Active());
    // While a selection shows or the control is read-only there is no caret, so an existing one is
    // destroyed. It is created again here once it may show.
    if (!caretMade_ || !shown) {
        if (caretMade_) DestroyCaret();
        caretMade_ = false;
        if (!shown) return;
    }
    if (!caretMade_) {
        CreateCaret(hwnd_, nullptr, 1, h);
        caretMade_ = true;
        ShowCaret(hwnd_);
    }
    const POINT p = PosFromChar(Active());
    SetCaretPos(p.x, p.y);
}

void Editor::Paint() {
    // BeginPaint and EndPaint enclose the whole method, so the update region is validated even
    // when there is no painter or nothing to draw.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    QPainter* painter = dc ? qwin32::DcPainter(dc) : nullptr;
    if (painter && !IsRectEmpty(&ps.rcPaint)) {
        RECT client = {};
        GetClientRect(hwnd_, &client);
        painter->save();
        // Only what needs painting is drawn: after a scroll or an append that is a strip of the view.
        const QRect area = QRect(0, 0, client.right, client.bottom) &
                           QRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                                 ps.rcPaint.bottom - ps.rcPaint.top);
        // A transparent control leaves what is already behind it in place and draws just its text.
        if (!(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
            painter->fillRect(area, Color(systemBackground_ ? GetSysColor(COLOR_WINDOW) : background_));
        painter->setClipRect(area, Qt::IntersectClip);
        // From here the painter works in document coordinates: with a margin of 4 and the view
        // scrolled to 100, document point (0, 100) lands on client point (4, 0). The clip given to
        // the layout is moved the opposite way.
        painter->translate(marginLeft_, -scrollY_);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(area.left() - marginLeft_, area.top() + scrollY_, area.width(), area.height());
        context.palette.setColor(QPalette::Text, Color(GetSysColor(COLOR_WINDOWTEXT)));
        // The caret is the window's own (UpdateCaret), so the layout must not draw one.
        context.cursorPosition = -1;
        if (cursor_.hasSelection() && SelectionShown() && !SelectedObjectAlone()) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = cursor_;
            selection.format.setBackground(Color(GetSysColor(COLOR_HIGHLIGHT)));
            selection.format.setForeground(Color(GetSysColor(COLOR_HIGHLIGHTTEXT)));
            context.selections.append(selection);
        }
        layout_->draw(painter, context);
        // Back to client coordinates, in which the drop mark below is placed.
        painter->restore();
        if (dropCaret_ >= 0) {  // where a drag over the control would drop
            const POINT at = PosFromChar(dropCaret_);
            painter->fillRect(QRect(at.x, at.y, 1, LineHeightAt(dropCaret_)), Color(GetSysColor(COLOR_WINDOWTEXT)));
        }
        PaintObjects(dc, ps.rcPaint);
    }
    EndPaint(hwnd_, &ps);
}

LRESULT Editor::SelectionType() const {
    const int lo = SelMin(), hi = SelMax();
    if (lo == hi) return SEL_EMPTY;
    const std::wstring text = Text(lo, hi, false);
    // An embedded object stands in the text as U+FFFC. Two letters and one object give a size of 3
    // with 1 object and 2 characters, so the type is text, several characters and one object.
    const auto objects = std::count(text.begin(), text.end(), L'\xFFFC');
    const auto chars = static_cast<long>(text.size()) - objects;
    LRESULT type = 0;
    if (chars > 0) type |= SEL_TEXT;
    if (chars > 1) type |= SEL_MULTICHAR;
    if (objects > 0) type |= SEL_OBJECT;
    if (objects > 1) type |= SEL_MULTIOBJECT;
    return type;
}

}  // namespace qwin32::richedit
