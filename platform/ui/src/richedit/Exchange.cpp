// The rich edit control's data exchange: copy, cut and paste through the clipboard, the control as a drop target,
// and dragging its selection out; the container's callback decides what the control takes in and gives out.
#include <QPainter>

#include <algorithm>

#include <qcom.h>

#include "Editor.h"
#include "qwin32ui.h"
#include "windows.h"

namespace qwin32::richedit {
namespace {

using quillo::com::ComObject;
using quillo::com::MakeObject;

// Asks for the whole content (index -1, no target device) in a global memory block, the one medium
// ImportText reads.
FORMATETC Format(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Only S_OK counts as an offer: QueryGetData may answer no with another success code, which
// SUCCEEDED would let through.
bool Offers(IDataObject* data, CLIPFORMAT format) {
    FORMATETC f = Format(format);
    return data->QueryGetData(&f) == S_OK;
}

// The callback with a reference of its own, so that it may be replaced while it runs.
CComPtr<IRichEditOleCallback> Hold(IRichEditOleCallback* callback) { return CComPtr<IRichEditOleCallback>(callback); }

// The control's drop target: it reaches its editor through the window, so that it answers "no drop" once the
// editor is gone.
class EditorDropTarget final : public ComObject<IDropTarget> {
public:
    explicit EditorDropTarget(HWND hwnd) : hwnd_(hwnd) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        // DragOver is not given the data object, so it is kept from here until DragLeave or Drop
        // lets it go.
        data_ = data;
        return Answer(keys, at, effect, false);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        return Answer(keys, at, effect, false);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        data_.Release();
        if (auto editor = FindEditor(hwnd_)) editor->DropLeft();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        data_ = data;
        // The drop is worked out while data_ still holds the object; the reference is given back
        // afterwards, so the target does not keep the source's data alive between drags.
        const HRESULT hr = Answer(keys, at, effect, true);
        data_.Release();
        return hr;
    }

private:
    HRESULT Answer(DWORD keys, POINTL at, DWORD* effect, bool drop) {
        auto editor = FindEditor(hwnd_);
        // The effect is both input and output: it arrives as the set the source allows and leaves
        // as the one chosen, so it is read before it is overwritten.
        const DWORD allowed = *effect;
        *effect = editor && data_ ? editor->DropEffect(data_, keys, at, allowed, drop) : DROPEFFECT_NONE;
        // A refusal is told through DROPEFFECT_NONE, not through a failure code.
        return S_OK;
    }
    HWND hwnd_;
    CComPtr<IDataObject> data_;
};

}  // namespace

// Makes a data object with the plain text of a range, for when the callback supplies none. The
// caller owns the returned reference and takes it over with Attach. If the memory block can't be
// had, the object comes back without text.
IDataObject* Editor::OwnData(int from, int to) const {
    std::wstring text = Text(from, to, true);
    // U+FFFC is the character that stands for an embedded object; it means nothing as plain text,
    // so "a", object, "b" is given out as "ab".
    text.erase(std::remove(text.begin(), text.end(), L'\xFFFC'), text.end());
    IDataObject* data = qwin32::NewDataObject();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (block) {
        auto* p = static_cast<wchar_t*>(GlobalLock(block));
        std::copy(text.begin(), text.end(), p);
        p[text.size()] = L'\0';
        GlobalUnlock(block);
        FORMATETC f = Format(CF_UNICODETEXT);
        STGMEDIUM medium = {};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = block;
        // TRUE hands the block to the data object, which then frees it. Only when SetData fails is
        // it still ours to free; freeing it after a success would free it twice.
        if (FAILED(data->SetData(&f, &medium, TRUE))) GlobalFree(block);
    }
    return data;
}

// An empty selection leaves the clipboard as it is, and a cut in a read-only control does nothing
// at all, not even the copy.
void Editor::Copy(bool cut) {
    const int from = SelMin(), to = SelMax();
    if (from == to) return;
    if (cut && (Style() & ES_READONLY)) return;
    CHARRANGE range{from, to};
    CComPtr<IDataObject> data;
    // Starting from a failure code lets a missing callback and one that declines take the same
    // path below, to the control's own text.
    HRESULT hr = E_NOTIMPL;
    if (callback_) {
        auto callback = Hold(callback_);
        hr = callback->GetClipboardData(&range, cut ? RECO_CUT : RECO_COPY, &data);
    }
    if (FAILED(hr) || !data) {
        data.Release();
        data.Attach(OwnData(from, to));
    }
    OleSetClipboard(data);
    if (!cut) return;
    // The range may have moved while the callback ran; cut what is selected now.
    if (SelMin() == SelMax()) return;
    // The edit block makes the removal one step for undo.
    cursor_.beginEditBlock();
    cursor_.removeSelectedText();
    cursor_.endEditBlock();
    typing_ = false;
    modified_ = true;
    Changed(true);
}

// Replaces the selection with the data's text and returns whether it did. Unicode is tried first,
// and the first format that is delivered ends the search even if its text is empty.
bool Editor::ImportText(IDataObject* data) {
    std::wstring text;
    for (CLIPFORMAT format : {CLIPFORMAT(CF_UNICODETEXT), CLIPFORMAT(CF_TEXT)}) {
        FORMATETC f = Format(format);
        STGMEDIUM medium = {};
        if (FAILED(data->GetData(&f, &medium))) continue;
        // A medium of another kind leaves the text empty, but it is still released below.
        if (medium.tymed == TYMED_HGLOBAL) text = qwin32::ReadClipboardText(medium.hGlobal, format);
        ReleaseStgMedium(&medium);
        break;
    }
    // The text is cut to the room under the limit ("\r\n" counts as one paragraph break).
    const int room = std::max(0, limit_ - (Length() - (SelMax() - SelMin())));
    // The selection counts as free room, since it is about to be replaced: with a limit of 100, a
    // length of 95 and 10 characters selected, the room is 100 - 85 = 15. With no room at all the
    // selection stays untouched.
    if (text.empty() || room == 0) return false;
    ReplaceSelection(text, Undo::Step, nullptr, static_cast<size_t>(room));
    ScrollCaret();
    return true;
}

// Offers the data to the callback first and falls back to text. True means the data was taken, by
// either of them.
bool Editor::Import(IDataObject* data, DWORD reco) {
    if (callback_) {
        auto callback = Hold(callback_);
        CLIPFORMAT format = 0;
        HRESULT hr = callback->QueryAcceptData(data, &format, reco, FALSE, nullptr);
        // FALSE above only asks whether the data would do; TRUE announces the real transfer, and
        // is sent only after the question was answered with success.
        if (SUCCEEDED(hr)) hr = callback->QueryAcceptData(data, &format, reco, TRUE, nullptr);
        if (FAILED(hr)) return false;
        if (hr != S_OK) return true;  // the callback took the data in itself
    }
    return ImportText(data);
}

void Editor::Paste() {
    if (Style() & ES_READONLY) return;
    CComPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(&data)) || !data) return;
    Import(data, RECO_PASTE);
}

LRESULT Editor::CanPaste(UINT format) {
    if (Style() & ES_READONLY) return FALSE;
    CComPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(&data)) || !data) return FALSE;
    if (format) {
        // The wider choice of media lets bitmaps and streams count too, which the callback may
        // accept though ImportText could not.
        FORMATETC f{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                    TYMED_HGLOBAL | TYMED_GDI | TYMED_ISTREAM};
        if (data->QueryGetData(&f) != S_OK) return FALSE;
    }
    if (callback_) {
        auto callback = Hold(callback_);
        CLIPFORMAT asked = static_cast<CLIPFORMAT>(format);
        return SUCCEEDED(callback->QueryAcceptData(data, &asked, RECO_PASTE, FALSE, nullptr));
    }
    // Without a callback only text can come in, so even a format found above gives no when no text
    // lies beside it.
    return Offers(data, CF_UNICODETEXT) || Offers(data, CF_TEXT);
}

// ---- drops

void Editor::RegisterDropTarget() {
    if (dropTarget_) return;
    // Detach leaves one reference in the plain pointer dropTarget_; it is given back below on
    // failure, or in RevokeDropTarget.
    dropTarget_ = MakeObject<EditorDropTarget>(hwnd_).Detach();
    if (FAILED(RegisterDragDrop(hwnd_, dropTarget_))) {
        dropTarget_->Release();
        // Null again after a failure, so that a later call may retry and RevokeDropTarget does not
        // revoke what was never registered.
        dropTarget_ = nullptr;
    }
}

void Editor::RevokeDropTarget() {
    if (!dropTarget_) return;
    RevokeDragDrop(hwnd_);
    dropTarget_->Release();
    dropTarget_ = nullptr;
}

// Moves the mark showing where a drop would land; -1 means none. DragOver comes again and again at
// the same place, so an unchanged position returns before it causes a repaint.
void Editor::SetDropCaret(int cp) {
    if (cp == dropCaret_) return;
    dropCaret_ = cp;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// Serves both hovering and dropping, so that a drop passes the same tests as the hover before it.
// It settles on one effect from the keys, the source's allowed set and the callback; hovering then
// only shows the caret, while a drop goes on to insert.
DWORD Editor::DropEffect(IDataObject* data, DWORD keys, POINTL screen, DWORD allowed, bool drop) {
    POINT client{screen.x, screen.y};
    ScreenToClient(hwnd_, &client);
    const int at = HitTest(client, false);
    auto refuse = [this] {
        SetDropCaret(-1);
        return DWORD(DROPEFFECT_NONE);
    };
    if (Style() & ES_READONLY) return refuse();
    // Our own selection dropped onto itself does nothing.
    if (draggingOut_ && at >= dragFrom_ && at <= dragTo_) return refuse();
    // One reference serves the whole call, so the callback that accepts the data is also the one
    // told to take it.
    CComPtr<IRichEditOleCallback> callback = Hold(callback_);
    if (callback) {
        CLIPFORMAT format = 0;
        if (FAILED(callback->QueryAcceptData(data, &format, RECO_DROP, FALSE, nullptr))) return refuse();
    } else if (!Offers(data, CF_UNICODETEXT) && !Offers(data, CF_TEXT)) {
        return refuse();
    }
    DWORD effect = (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    // If the source does not allow the wish, the other effect is tried: with Ctrl held and only a
    // move allowed, copy & move is 0 and the effect becomes move.
    if (!(effect & allowed)) effect = (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : (allowed & DROPEFFECT_MOVE);
    if (callback) callback->GetDragDropEffect(FALSE, keys, &effect);
    // The callback may have picked an effect the source never allowed; the source's set has the
    // last word.
    effect &= allowed;
    if (effect == DROPEFFECT_NONE) return refuse();
    if (!drop) {
        SetDropCaret(at);
        return effect;
    }
    SetDropCaret(-1);
    // An empty selection at the drop point makes ImportText insert there instead of replacing what
    // was selected. It also makes the growth in length below equal to what was inserted.
    Select(at, at);
    const int before = Length();
    if (callback) {
        CLIPFORMAT format = 0;
        const HRESULT hr = callback->QueryAcceptData(data, &format, RECO_DROP, TRUE, nullptr);
        if (FAILED(hr)) return DROPEFFECT_NONE;
        // S_OK leaves the insertion to the control; any other success code means the callback did
        // it. A drop that brought nothing in reports no effect, so that a source moving its text
        // does not delete it.
        if (hr == S_OK && !ImportText(data)) return DROPEFFECT_NONE;
    } else if (!ImportText(data)) {
        return DROPEFFECT_NONE;
    }
    // The source is this same editor, with StartDrag waiting in DoDragDrop; it needs the place and
    // length to find its text again.
    if (draggingOut_) {
        droppedAt_ = at;
        droppedLength_ = Length() - before;
    }
    return effect;
}

void Editor::StartDrag() {
    pendingDrag_ = false;
    const int from = SelMin(), to = SelMax();
    if (from == to) return;
    CHARRANGE range{from, to};
    CComPtr<IDataObject> data;
    HRESULT hr = E_NOTIMPL;
    CComPtr<IRichEditOleCallback> callback = Hold(callback_);
    if (callback) hr = callback->GetClipboardData(&range, RECO_DRAG, &data);
    if (FAILED(hr) || !data) {
        data.Release();
        data.Attach(OwnData(from, to));
    }
    // Moving would delete the source text, so a read-only control offers only a copy.
    DWORD allowed = (Style() & ES_READONLY) ? DROPEFFECT_COPY : (DROPEFFECT_COPY | DROPEFFECT_MOVE);
    if (callback) callback->GetDragDropEffect(TRUE, MK_LBUTTON, &allowed);
    if (!allowed) return;
    CComPtr<IDropSource> source;
    source.Attach(qwin32::NewDropSource());
    draggingOut_ = true;
    // The range is kept apart from the selection, because a drop into this same control moves the
    // selection.
    dragFrom_ = from;
    dragTo_ = to;
    droppedAt_ = -1;
    droppedLength_ = 0;
    DWORD effect = DROPEFFECT_NONE;
    auto self = FindEditor(hwnd_);  // alive through the drag, whatever a target does with the window
    // Returns only when the drag is over; a drop onto this control runs DropEffect inside this
    // call and fills in droppedAt_ and droppedLength_.
    const HRESULT result = DoDragDrop(data, source, allowed, &effect);
    draggingOut_ = false;
    // The window may be gone or have become read-only during the drag, so both are asked again
    // before any text is removed.
    if (!IsWindow(hwnd_) || result != DRAGDROP_S_DROP || effect != DROPEFFECT_MOVE || (Style() & ES_READONLY)) return;
    // A move takes the source away, after what the drop inserted before it.
    int s = dragFrom_, e = dragTo_;
    // Dragging 10 to 15 and dropping those 5 characters at 3 pushes the source to 15 to 20;
    // dropped at 30, the source stays where it was.
    if (droppedAt_ >= 0 && droppedAt_ <= s) s += droppedLength_, e += droppedLength_;
    // A cursor of its own covers the source range, since cursor_ may by now stand at the dropped
    // text.
    QTextCursor c = Range(s, e);
    c.beginEditBlock();
    c.removeSelectedText();
    c.endEditBlock();
    typing_ = false;
    modified_ = true;
    Changed(true);
}

}  // namespace qwin32::richedit
