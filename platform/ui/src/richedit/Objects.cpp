// The rich edit control's embedded objects: insertion, lookup, layout, drawing and release, and the COM objects
// through which the client reaches them.
#include "Objects.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <qcom.h>

#include "Editor.h"
#include "qwin32ui.h"

namespace qwin32::richedit {
namespace {

constexpr DWORD kReobjectSize32 = 56;  // the record's size in a 32-bit client

// Accepts the record size of either client, so cbStruct may be 56 or this build's
// sizeof(REOBJECT); GetObject and InsertObject refuse any other value, zero included, with
// E_INVALIDARG.
bool KnownSize(DWORD cbStruct) { return cbStruct == kReobjectSize32 || cbStruct == sizeof(REOBJECT); }

// HIMETRIC (1/100 mm) to pixels at 96 per inch, and back.
int Pixels(LONG himetric) { return static_cast<int>(std::lround(himetric * 96.0 / 2540.0)); }

// Returns 0 for ordinary text, which callers treat as "no object". intProperty also gives 0 when
// the property is missing.
int ObjectIdOf(const QTextFormat& format) {
    return format.objectType() == kObjectType ? format.intProperty(kObjectId) : 0;
}

using quillo::com::ComObject;

// Keeps just the window handle and looks the editor up anew on each call. A client may hold this
// interface longer than the editor exists; calls then answer E_FAIL or a count of 0 instead of
// reaching a dead editor.
class RichEditOle final : public ComObject<IRichEditOle> {
public:
    explicit RichEditOle(HWND hwnd) : hwnd_(hwnd) {}

    // Hands out a new site on each call, already carrying the reference that the caller has to
    // release.
    HRESULT STDMETHODCALLTYPE GetClientSite(LPOLECLIENTSITE* site) override {
        if (!site) return E_INVALIDARG;
        *site = FindEditor(hwnd_) ? NewClientSite(hwnd_) : nullptr;
        return *site ? S_OK : E_FAIL;
    }
    LONG STDMETHODCALLTYPE GetObjectCount() override {
        const auto editor = FindEditor(hwnd_);
        return editor ? editor->ObjectCount() : 0;
    }
    LONG STDMETHODCALLTYPE GetLinkCount() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetObject(LONG iob, REOBJECT* info, DWORD flags) override {
        const auto editor = FindEditor(hwnd_);
        return editor ? editor->GetObject(iob, info, flags) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE InsertObject(REOBJECT* info) override {
        const auto editor = FindEditor(hwnd_);
        return editor ? editor->InsertObject(info) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ConvertObject(LONG, REFCLSID, LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateAs(REFCLSID, REFCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCSTR, LPCSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDvaspect(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HandsOffStorage(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LONG, LPSTORAGE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ImportDataObject(LPDATAOBJECT, CLIPFORMAT, HGLOBAL) override { return E_NOTIMPL; }

private:
    HWND hwnd_;
};

// A container without storage: nothing to save, no moniker, no container object.
class ClientSite final : public ComObject<IOleClientSite, IOleWindow> {
public:
    explicit ClientSite(HWND hwnd) : hwnd_(hwnd) {}

    HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        // The out pointer is cleared even though the call fails, as COM callers expect;
        // GetContainer does the same.
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
        if (!hwnd) return E_INVALIDARG;
        *hwnd = hwnd_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    HWND hwnd_;
};

// Tied to the object by window and id, not by pointer, so a notification that arrives after the
// object was removed finds nothing in ObjectViewChanged and is dropped.
class ViewSink final : public ComObject<IAdviseSink> {
public:
    ViewSink(HWND hwnd, int id) : hwnd_(hwnd), id_(id) {}

    void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override {
        if (const auto editor = FindEditor(hwnd_)) editor->ObjectViewChanged(id_);
    }
    void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
    void STDMETHODCALLTYPE OnSave() override {}
    void STDMETHODCALLTYPE OnClose() override {}

private:
    HWND hwnd_;
    int id_;
};

// Connects the sink to the object's view, or disconnects the present one when sink is null.
// Objects without IViewObject are skipped silently: they can still be inserted but announce no
// view changes.
void SetViewSink(IOleObject* object, IAdviseSink* sink) {
    IViewObject* view = nullptr;
    if (SUCCEEDED(object->QueryInterface(&view)) && view) {
        view->SetAdvise(DVASPECT_CONTENT, 0, sink);
        view->Release();
    }
}

}  // namespace

// The three factories return an object that already holds one reference, owned by the caller.
// InsertObject relies on this: it adds a reference to a client's site but not to one made here.
IRichEditOle* NewRichEditOle(HWND hwnd) { return new RichEditOle(hwnd); }
IOleClientSite* NewClientSite(HWND hwnd) { return new ClientSite(hwnd); }
IAdviseSink* NewViewSink(HWND hwnd, int id) { return new ViewSink(hwnd, id); }

// qobject_cast to QTextObjectInterface ends up here, which is how Qt's document layout gets at the
// handler's sizing and drawing functions. Other names go on to QObject.
void* ObjectHandler::qt_metacast(const char* name) {
    // Qt finds the interface by its name; without moc the answer is given here.
    if (name && std::strcmp(name, qobject_interface_iid<QTextObjectInterface*>()) == 0)
        return static_cast<QTextObjectInterface*>(this);
    return QObject::qt_metacast(name);
}

QSizeF ObjectHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return editor_->ObjectLayoutSize(ObjectIdOf(format));
}

// ---- the editor's side

QSizeF Editor::ObjectLayoutSize(int id) const {
    // An id that is not registered gets an empty size, so the object has to be in objectsById_
    // before its character enters the document.
    const auto it = objectsById_.find(id);
    if (it == objectsById_.end()) return QSizeF(0, 0);
    return QSizeF(it->second->width, it->second->height);
}

// Binary search, valid because ObjectsChanged keeps objects_ sorted by qt. Returns null unless an
// object sits exactly at this Qt position.
const Embedded* Editor::ObjectAt(int qt) const {
    const auto it = std::lower_bound(objects_.begin(), objects_.end(), qt,
                                     [](const Embedded* o, int position) { return o->qt < position; });
    return it != objects_.end() && (*it)->qt == qt ? *it : nullptr;
}

// Brings the object lists in line with a document change that replaced `removed` characters at
// `position` by `added` new ones. objectsById_ owns the registered objects; objects_ holds plain
// pointers to those in the text, ordered by position. An object may be registered but not yet in
// objects_, which is the state InsertObject creates just before it inserts the character.
void Editor::ObjectsChanged(int position, int removed, int added) {
    if (objectsById_.empty()) return;
    auto byPosition = [](const Embedded* o, int at) { return o->qt < at; };
    const auto first = std::lower_bound(objects_.begin(), objects_.end(), position, byPosition);
    // [first, last) are the objects whose characters were in the replaced range, in old positions.
    // With objects at 3, 10 and 20, and 5 characters at 8 replaced by 2, the range is [8, 13): it
    // holds the object at 10, and the one at 20 moves by -3 to 17.
    const auto last = std::lower_bound(first, objects_.end(), position + removed, byPosition);
    const int delta = added - removed;
    // No object was in the range and none waits for its character: none can be in it now (a removed one does not
    // come back), so a paste or typing only moves those after it instead of reading every fragment it added.
    if (first == last && objects_.size() == objectsById_.size()) {
        for (auto it = last; it != objects_.end(); ++it) (*it)->qt += delta;
        return;
    }
    // The object characters now in the changed range, in order.
    std::vector<Embedded*> now;
    const int end = position + added;
    for (QTextBlock b = doc_.findBlock(position); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The walk starts at the block containing the position, so fragments that end before
            // the range or start after it have to be passed over.
            if (fragment.position() + fragment.length() <= position || fragment.position() >= end) continue;
            const int id = ObjectIdOf(fragment.charFormat());
            const auto known = id ? objectsById_.find(id) : objectsById_.end();
            // The format may name an object that is no longer registered; such a character is left
            // without one.
            if (known == objectsById_.end()) continue;
            known->second->qt = fragment.position();
            now.push_back(known->second.get());
        }
    }
    // Done before the lists are altered, while `last` is still valid. Objects that survived inside
    // the range already got their new position from the walk above.
    for (auto it = last; it != objects_.end(); ++it) (*it)->qt += delta;
    // Those of the range that are not there any more are set aside; the new ones were registered by InsertObject.
    for (auto it = first; it != last; ++it) {
        if (std::find(now.begin(), now.end(), *it) != now.end()) continue;
        auto owned = objectsById_.find((*it)->id);
        // Only ownership moves here; the Embedded stays at its address, so pointers to it remain
        // good. Calling the client and releasing the COM references is left to
        // ReleaseRemovedObjects, which also clears the undo stacks.
        removed_.push_back(std::move(owned->second));
        objectsById_.erase(owned);
    }
    const auto at = objects_.erase(first, last);
    // The walk went forward through the text, so `now` is in document order, and putting it in
    // place of the old range keeps objects_ sorted for the binary searches.
    objects_.insert(at, now.begin(), now.end());
}

// Lets go of the objects set aside in removed_. It loops because the client's callback may itself
// cause more objects to be removed while one batch is being handled.
void Editor::ReleaseRemovedObjects() {
    while (!removed_.empty()) {
        // An object let go cannot come back by undo: its character would stand for nothing.
        doc_.clearUndoRedoStacks();
        std::vector<std::unique_ptr<Embedded>> batch;
        // Swapping the list out first means that removals made during the callbacks go into a
        // fresh removed_ and do not disturb the iteration over this batch.
        batch.swap(removed_);
        for (auto& o : batch) {
            // Held over the call: the callback may replace itself or destroy the window.
            if (IRichEditOleCallback* callback = callback_) {
                callback->AddRef();
                callback->DeleteObject(o->object);
                callback->Release();
            }
            // The object is cut off from the editor before it is closed: first the view sink, then
            // the site. After that the references taken in InsertObject are given back, the
            // object's first, then those to its site and sink.
            SetViewSink(o->object, nullptr);
            o->object->SetClientSite(nullptr);
            o->object->Close(OLECLOSE_NOSAVE);
            o->object->Release();
            if (o->site) o->site->Release();
            if (o->sink) o->sink->Release();
        }
    }
}

// Empties both lists and releases everything at once. Objects in the text go first, in document
// order. The lookup is not checked because each pointer in objects_ must have its owner in
// objectsById_.
void Editor::ReleaseAllObjects() {
    for (Embedded* o : objects_) {
        auto owned = objectsById_.find(o->id);
        removed_.push_back(std::move(owned->second));
        objectsById_.erase(owned);
    }
    objects_.clear();
    for (auto& [id, o] : objectsById_) removed_.push_back(std::move(o));  // registered, not yet in the text
    objectsById_.clear();
    ReleaseRemovedObjects();
}

// Finds the object by one of three keys: an index in document order, the character position in
// info->cp, or the start of a non-empty selection. Any other negative index, or a place without an
// object, gives E_INVALIDARG.
HRESULT Editor::GetObject(LONG iob, REOBJECT* info, DWORD flags) const {
    if (!info || !KnownSize(info->cbStruct)) return E_INVALIDARG;
    const Embedded* o = nullptr;
    if (iob >= 0) {
        if (iob < ObjectCount()) o = objects_[static_cast<size_t>(iob)];
    } else if (iob == REO_IOB_USE_CP) {
        if (info->cp >= 0 && info->cp < Length()) o = ObjectAt(QtPos(info->cp));
    } else if (iob == REO_IOB_SELECTION) {
        if (SelMax() > SelMin()) o = ObjectAt(QtPos(SelMin()));
    }
    if (!o) return E_INVALIDARG;
    // The caller's size has to survive the clearing of the record. info->cp was read as a search
    // key above, so the clearing must not come earlier. Interface pointers that were not asked for
    // stay null.
    const DWORD size = info->cbStruct;
    *info = REOBJECT{};
    info->cbStruct = size;
    info->cp = Cp(o->qt);
    info->clsid = o->clsid;
    info->sizel = o->himetric;
    info->dvaspect = o->aspect;
    info->dwFlags = o->flags;
    // Computed afresh on each call and not kept with the object: it is set only if the selection
    // covers exactly this one character, such as 4 to 5 for an object at 4.
    if (SelMin() == info->cp && SelMax() == info->cp + 1) info->dwFlags |= REO_SELECTED;
    info->dwUser = o->user;
    if (flags & REO_GETOBJ_POLEOBJ) {
        info->poleobj = o->object;
        // The caller receives its own reference and has to release it; the same holds for the site
        // below.
        o->object->AddRef();
    }
    if ((flags & REO_GETOBJ_POLESITE) && o->site) {
        info->polesite = o->site;
        o->site->AddRef();
    }
    return S_OK;
}

// Registers the object, connects it to a site and a view sink, then puts its character into the
// text. The arguments are checked before any reference is taken, so a refused call leaves nothing
// to undo.
HRESULT Editor::InsertObject(const REOBJECT* info) {
    if (!info || !KnownSize(info->cbStruct) || !info->poleobj) return E_INVALIDARG;
    auto o = std::make_unique<Embedded>();
    o->id = nextObjectId_++;
    o->object = info->poleobj;
    o->object->AddRef();
    o->clsid = info->clsid;
    o->aspect = info->dvaspect ? info->dvaspect : static_cast<DWORD>(DVASPECT_CONTENT);
    // Only these flags are remembered; others the client passes, such as REO_SELECTED, are
    // dropped, since GetObject derives the selection state itself.
    o->flags = info->dwFlags & (REO_RESIZABLE | REO_BELOWBASELINE | REO_INVERTEDSELECT | REO_DYNAMICSIZE |
                                REO_BLANK | REO_DONTNEEDPALETTE | REO_STATIC);
    o->user = info->dwUser;
    o->site = info->polesite ? info->polesite : NewClientSite(hwnd_);
    // A site from the client needs a reference of its own, while a new one comes with it. Either
    // way the editor owns exactly one, which ReleaseRemovedObjects gives back.
    if (info->polesite) o->site->AddRef();
    o->object->SetClientSite(o->site);
    o->himetric = info->sizel;
    // The object is asked for its extent only if the client gave no size in either direction. If
    // it does not answer, the size stays zero and nothing is drawn for it.
    if (o->himetric.cx == 0 && o->himetric.cy == 0) {
        SIZEL asked{};
        if (SUCCEEDED(o->object->GetExtent(o->aspect, &asked))) o->himetric = asked;
    }
    // 2540 HIMETRIC units are one inch, so an extent of 2540 becomes 96 pixels. Negative extents
    // are cut to 0.
    o->width = std::max(0, Pixels(o->himetric.cx));
    o->height = std::max(0, Pixels(o->himetric.cy));
    o->sink = NewViewSink(hwnd_, o->id);
    SetViewSink(o->object, o->sink);

    // The object's character takes the format at the insertion point, marked as the object.
    const int id = o->id;
    // Must come before the character is inserted: the insertion leads to ObjectsChanged and
    // ObjectLayoutSize, which look the id up here and would otherwise find no object and a zero
    // size. `o` is empty afterwards, hence the copy of the id.
    objectsById_.emplace(id, std::move(o));
    const int at = info->cp == REO_CP_SELECTION ? -1 : Clamp(info->cp);
    // At a given position the format comes from the character before it, so inserting at 7 uses
    // that of 6; at 0 there is none before, and the record at 0 is used.
    QTextCharFormat format = ToQt(at < 0 ? InsertionRecord() : (at > 0 ? RecordAt(at - 1) : RecordAt(at)));
    format.setObjectType(kObjectType);
    format.setProperty(kObjectId, id);
    // Below the baseline: the object's bottom on the line's descent.
    if (info->dwFlags & REO_BELOWBASELINE) format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    const std::wstring character(1, L'\xFFFC');
    if (at < 0) {
        ReplaceSelection(character, Undo::Step, &format);
    } else {
        QTextCursor c(&doc_);
        c.setPosition(QtPos(at));
        c.insertText(QString(QChar::ObjectReplacementCharacter), format);
        // This branch writes to the document directly, without ReplaceSelection, so it marks the
        // text as modified and reports the change itself.
        modified_ = true;
        Changed(true);
    }
    return S_OK;
}

// Gives the object's rectangle in window pixels, scrolling included, and optionally the top and
// bottom of its line. When the block has no usable line the result is empty and the two outputs
// are left untouched, so callers set them beforehand.
QRect Editor::ObjectRect(const Embedded& o, int* lineTop, int* lineBottom) const {
    // No EnsureView: drawing lays the view out first, and a view not laid out since a change is all invalid.
    const QTextBlock b = doc_.findBlock(o.qt);
    const QTextLayout* layout = layout_->Ensure(b);
    if (!layout || layout->lineCount() == 0) return QRect();
    const int rel = o.qt - b.position();
    const unsigned long long laidOut = layout_->LayoutNumber(b.blockNumber());
    Embedded::Spot& spot = o.spot;
    // The spot within the block is reused as long as the block has not been laid out again and the
    // object's offset in it is the same. Only values relative to the block are cached, so
    // scrolling or a block moved by edits above needs no new computation.
    if (laidOut == 0 || spot.laidOut != laidOut || spot.offset != rel) {
        QTextLine line = layout->lineForTextPosition(rel);
        if (!line.isValid()) return QRect();
        spot.laidOut = laidOut;
        spot.offset = rel;
        spot.x = line.cursorToX(rel);
        spot.lineY = line.y();
        spot.lineHeight = line.height();
        // On the baseline, or with its bottom on the line's foot (Qt puts a bottom-aligned object there).
        spot.bottom = line.y() + line.ascent() + ((o.flags & REO_BELOWBASELINE) ? line.descent() : 0);
    }
    const QPointF origin = layout->position();
    if (lineTop) *lineTop = static_cast<int>(std::floor(origin.y() + spot.lineY)) - scrollY_;
    // Top rounds down and bottom rounds up so that the whole line is covered: a line from 120.7 to
    // 135.9 with scrollY_ 50 gives 70 and 86.
    if (lineBottom) *lineBottom = static_cast<int>(std::ceil(origin.y() + spot.lineY + spot.lineHeight)) - scrollY_;
    const double x = origin.x() + spot.x;
    const double bottom = origin.y() + spot.bottom;
    // The rectangle is built upwards from its bottom edge: a bottom of 133.6 rounds to 134, and
    // with a height of 40 and scrollY_ 50 the top is 44.
    return QRect(marginLeft_ + static_cast<int>(std::lround(x)), static_cast<int>(std::lround(bottom)) - o.height - scrollY_,
                 o.width, o.height);
}

// True if the selection is a single character and that character is an object; PaintObjects then
// draws the focus frame around it.
bool Editor::SelectedObjectAlone() const {
    return SelMax() == SelMin() + 1 && ObjectAt(cursor_.selectionStart()) != nullptr;
}

void Editor::PaintObjects(HDC dc, const RECT& area) {
    if (objects_.empty()) return;
    const QRect paint(area.left, area.top, area.right - area.left, area.bottom - area.top);
    // Objects lie in document order, so their lines go down the page: start at the first line that reaches the area
    // and stop at the first that starts below it.
    const auto first = std::partition_point(objects_.begin(), objects_.end(), [&](const Embedded* o) {
        int bottom = 0;
        ObjectRect(*o, nullptr, &bottom);
        // The bottom is exclusive, so a line ending at 100 does not reach an area that starts at
        // 100.
        return bottom <= paint.top();
    });
    const bool alone = SelectedObjectAlone() && SelectionShown();
    for (auto it = first; it != objects_.end(); ++it) {
        int top = 0;
        const QRect r = ObjectRect(**it, &top);
        // QRect::bottom() is the last row inside: for an area from 0 to 100 it is 99, so a line
        // starting at 100 ends the loop. The line's top is tested, not the object's, because a
        // small object may start lower than a taller one after it on the same line.
        if (top > paint.bottom()) break;
        if (r.isEmpty() || !r.intersects(paint)) continue;
        // QRect's right and bottom are inclusive while RECT's are exclusive, hence the added 1:
        // left 10 and width 20 give right() 29 and a RECT edge of 30.
        const RECT bounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
        OleDraw((*it)->object, (*it)->aspect, dc, &bounds);
        // Undoes the clipping and any state the object's drawing left in the device context, so
        // neither affects the focus frame or the next object.
        RestoreDC(dc, saved);
        if (alone && (*it)->qt == cursor_.selectionStart()) DrawFocusRect(dc, &bounds);
    }
}

// Reached from ViewSink when an object reports a new look; repaints just its rectangle. An id no
// longer registered is ignored.
void Editor::ObjectViewChanged(int id) {
    const auto it = objectsById_.find(id);
    if (it == objectsById_.end()) return;
    if (!redraw_) {  // painted when redrawing is on again
        displayPending_ = true;
        // Only immediate repeats are left out, so an object that changes many times in a row is
        // queued once, but alternating objects can appear more than once.
        if (viewsPending_.empty() || viewsPending_.back() != id) viewsPending_.push_back(id);
        return;
    }
    const QRect r = ObjectRect(*it->second);
    if (r.isEmpty()) return;
    const RECT dirty{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    InvalidateRect(hwnd_, &dirty, FALSE);
}

}  // namespace qwin32::richedit
