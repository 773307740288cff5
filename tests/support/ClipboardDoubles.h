// Test doubles for the clipboard and drag and drop. ClientOleCallback plays the client's editor callback by its
// rules (what it accepts at the query, what it takes in itself, what a copy puts on the clipboard); FakeDataObject
// offers fixed bytes per format and counts its references; ScriptedDropSource runs a step of input at each
// QueryContinueDrag and records what the loop tells it; RecordingDropTarget accepts a list of formats, chooses the
// effect from the keys and the allowed effects as the client's drop target base does, uses the drag-image helper
// and keeps what was dropped. Other programs are played through the toolkit: ForeignClipboard and SendQtDrag.
// None deletes itself: the test owns them and checks that every reference came back. Header-only.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <atlcomcli.h>
#include <objbase.h>
#include <qwin32ui.h>
#include <richole.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <windows.h>

namespace quillo::test {

inline const wchar_t* kPrivateTextFormat = L"Quillo_Unicode_Html_Format_V4";

// A global block holding the bytes.
inline HGLOBAL BlockOf(const void* data, size_t size) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size) {
        std::memcpy(GlobalLock(h), data, size);
        GlobalUnlock(h);
    }
    return h;
}
inline HGLOBAL TextBlock(const std::wstring& text) { return BlockOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }
inline std::string BlockBytes(HGLOBAL h) {
    const SIZE_T size = GlobalSize(h);
    std::string bytes(size, '\0');
    if (size) {
        std::memcpy(bytes.data(), GlobalLock(h), size);
        GlobalUnlock(h);
    }
    return bytes;
}

// Reference counting shared by the doubles: the test's own reference is 1; more Release calls are recorded.
struct Counted {
    LONG refs = 1;
    bool overReleased = false;
    ULONG Add() { return static_cast<ULONG>(++refs); }
    ULONG Drop() {
        if (refs <= 0) {
            overReleased = true;
            return 0;
        }
        return static_cast<ULONG>(--refs);
    }
};

class FakeDataObject : public IDataObject {
public:
    Counted count;
    std::vector<std::string> gets;  // "GetData <format>"
    // Bytes per format (TYMED_HGLOBAL); a bitmap for CF_BITMAP (TYMED_GDI, copied on each GetData).
    std::vector<std::pair<CLIPFORMAT, std::string>> blocks;
    HBITMAP bitmap = nullptr;

    ~FakeDataObject() {
        if (bitmap) DeleteObject(bitmap);
    }
    void Add(CLIPFORMAT format, const std::string& bytes) { blocks.push_back({format, bytes}); }
    void AddText(CLIPFORMAT format, const std::wstring& text) {
        Add(format, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *ppv = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.Drop(); }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
        gets.push_back("GetData " + std::to_string(f->cfFormat));
        *m = STGMEDIUM{};
        if (f->cfFormat == CF_BITMAP && bitmap && (f->tymed & TYMED_GDI)) {
            m->tymed = TYMED_GDI;
            m->hBitmap = static_cast<HBITMAP>(OleDuplicateData(bitmap, CF_BITMAP, 0));
            return S_OK;
        }
        for (const auto& [format, bytes] : blocks)
            if (format == f->cfFormat && (f->tymed & TYMED_HGLOBAL)) {
                m->tymed = TYMED_HGLOBAL;
                m->hGlobal = BlockOf(bytes.data(), bytes.size());
                return S_OK;
            }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        if (f->cfFormat == CF_BITMAP && bitmap) return S_OK;
        for (const auto& b : blocks)
            if (b.first == f->cfFormat) return S_OK;
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
        // Through a data object of the platform's, which enumerates the same formats.
        IDataObject* list = qwin32::NewDataObject();
        for (const auto& b : blocks) {
            FORMATETC f{b.first, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM m{};
            m.tymed = TYMED_HGLOBAL;
            m.hGlobal = BlockOf(b.second.data(), b.second.size());
            list->SetData(&f, &m, TRUE);
        }
        const HRESULT hr = list->EnumFormatEtc(DATADIR_GET, out);
        list->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

class ScriptedDropSource : public IDropSource {
public:
    Counted count;
    std::vector<std::function<void()>> steps;  // one per QueryContinueDrag, before it answers
    std::vector<std::string> calls;            // "Query esc keys", "Feedback effect"
    size_t next = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
            *ppv = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.Drop(); }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        calls.push_back("Query " + std::to_string(escape) + " " + std::to_string(keys));
        if (escape) return DRAGDROP_S_CANCEL;
        if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
        if (next >= steps.size()) return DRAGDROP_S_CANCEL;  // a script that ran out never hangs the test
        steps[next++]();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        calls.push_back("Feedback " + std::to_string(effect));
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

class RecordingDropTarget : public IDropTarget {
public:
    explicit RecordingDropTarget(std::vector<CLIPFORMAT> accepted) : accepted_(std::move(accepted)) {
        CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                         reinterpret_cast<void**>(&helper_));
    }
    ~RecordingDropTarget() {
        if (helper_) helper_->Release();
    }
    Counted count;
    std::vector<std::string> calls;  // "DragEnter keys x,y allowed>effect", "DragOver ...", "DragLeave", "Drop ..."
    std::vector<std::pair<CLIPFORMAT, std::string>> dropped;
    HWND window = nullptr;  // for the helper

    // The effect from the keys and the allowed effects, as the client's drop target base chooses it.
    static DWORD Choose(DWORD keys, DWORD allowed) {
        const bool ctrl = keys & MK_CONTROL, shift = keys & MK_SHIFT;
        const DWORD wanted = ctrl && shift ? DROPEFFECT_LINK : ctrl ? DROPEFFECT_COPY : shift ? DROPEFFECT_MOVE : 0;
        if (wanted) return (allowed & wanted) ? wanted : DROPEFFECT_NONE;
        for (DWORD e : {DWORD(DROPEFFECT_COPY), DWORD(DROPEFFECT_MOVE), DWORD(DROPEFFECT_LINK)})
            if (allowed & e) return e;
        return DROPEFFECT_NONE;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
            *ppv = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.Drop(); }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        if (!data) return E_INVALIDARG;
        POINT p{pt.x, pt.y};
        if (helper_) helper_->DragEnter(window, data, &p, *effect);
        matched_ = 0;
        for (CLIPFORMAT f : accepted_) {
            FORMATETC fe{f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            if (data->QueryGetData(&fe) == S_OK) {
                matched_ = f;
                break;
            }
        }
        return Note("DragEnter", keys, pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        POINT p{pt.x, pt.y};
        if (helper_) helper_->DragOver(&p, *effect);
        return Note("DragOver", keys, pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (helper_) helper_->DragLeave();
        calls.push_back("DragLeave");
        matched_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        if (!data) return E_INVALIDARG;
        POINT p{pt.x, pt.y};
        if (helper_) helper_->Drop(data, &p, *effect);
        Note("Drop", keys, pt, effect);
        if (*effect && matched_) {
            FORMATETC fe{matched_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM m{};
            if (SUCCEEDED(data->GetData(&fe, &m))) {
                dropped.push_back({matched_, BlockBytes(m.hGlobal)});
                ReleaseStgMedium(&m);
            }
        }
        matched_ = 0;
        *effect = dropEffect;
        return S_OK;
    }
    DWORD dropEffect = DROPEFFECT_NONE;  // what Drop tells the source (the client's base says none)

private:
    HRESULT Note(const char* what, DWORD keys, POINTL pt, DWORD* effect) {
        const DWORD allowed = *effect;
        *effect = matched_ ? Choose(keys, allowed) : DROPEFFECT_NONE;
        calls.push_back(std::string(what) + " " + std::to_string(keys) + " " + std::to_string(pt.x) + "," +
                        std::to_string(pt.y) + " " + std::to_string(allowed) + ">" + std::to_string(*effect));
        return S_OK;
    }
    std::vector<CLIPFORMAT> accepted_;
    CLIPFORMAT matched_ = 0;
    IDropTargetHelper* helper_ = nullptr;
};

// The client's editor callback by its rules: the query accepts the private text format, CF_BITMAP,
// CF_UNICODETEXT, CF_HDROP (and the contact format when contact drops are on) with S_FALSE; taking the data in
// inserts the text itself (answering 2) or sends one 22330 per file to the editor's parent; a copy puts the
// private format (bare "\r") and CF_UNICODETEXT ("\r\n") on the clipboard, objects written as "[obj]".
class ClientOleCallback : public IRichEditOleCallback {
public:
    explicit ClientOleCallback(HWND editor) : editor_(editor) {}
    Counted count;
    std::vector<std::string> calls;
    std::vector<std::wstring> files;  // paths of the 22330 messages
    CLIPFORMAT contactFormat = 0;     // set: contact drops on
    HRESULT reallyAnswer = 2;         // what taking text in answers (S_OK leaves the insertion to the control)

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRichEditOleCallback)) {
            *ppv = static_cast<IRichEditOleCallback*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.Drop(); }
    HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT) override {
        calls.push_back("DeleteObject");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT*, DWORD reco, BOOL really, HGLOBAL) override {
        calls.push_back("QueryAcceptData " + std::to_string(reco) + " " + std::to_string(really));
        if (!data) return E_INVALIDARG;
        const CLIPFORMAT priv = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kPrivateTextFormat));
        auto offers = [&](CLIPFORMAT f, DWORD tymed = TYMED_HGLOBAL) {
            FORMATETC fe{f, nullptr, DVASPECT_CONTENT, -1, tymed};
            return data->QueryGetData(&fe) == S_OK;
        };
        if (!really) {
            for (CLIPFORMAT f : {priv, CLIPFORMAT(CF_UNICODETEXT), CLIPFORMAT(CF_HDROP)})
                if (offers(f)) return S_FALSE;
            if (offers(CF_BITMAP, TYMED_GDI)) return S_FALSE;
            if (contactFormat && offers(contactFormat)) return S_FALSE;
            return DV_E_FORMATETC;
        }
        for (CLIPFORMAT f : {priv, CLIPFORMAT(CF_UNICODETEXT)}) {
            FORMATETC fe{f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM m{};
            if (FAILED(data->GetData(&fe, &m))) continue;
            std::wstring text = qwin32::ReadClipboardText(m.hGlobal, CF_UNICODETEXT);
            ReleaseStgMedium(&m);
            if (reallyAnswer == S_OK) return S_OK;
            SendMessageW(editor_, WM_CLEAR, 0, 0);
            const LRESULT limit = SendMessageW(editor_, EM_GETLIMITTEXT, 0, 0);
            const LRESULT length = GetWindowTextLengthW(editor_);
            const size_t room = static_cast<size_t>(std::max<LRESULT>(0, limit - length));
            if (text.size() > room) text.resize(room);
            SendMessageW(editor_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
            return 2;
        }
        FORMATETC fe{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        if (SUCCEEDED(data->GetData(&fe, &m))) {
            auto drop = static_cast<HDROP>(m.hGlobal);
            const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
                path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
                files.push_back(path);
                SendMessageW(GetParent(editor_), 22330, reinterpret_cast<WPARAM>(path.c_str()), 0);
            }
            ReleaseStgMedium(&m);
            return 2;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* range, DWORD reco, LPDATAOBJECT* out) override {
        calls.push_back("GetClipboardData " + std::to_string(reco));
        if (reco != RECO_COPY) return E_NOTIMPL;
        if (range->cpMin == range->cpMax) return E_FAIL;
        std::wstring text(static_cast<size_t>(range->cpMax - range->cpMin) + 1, L'\0');
        TEXTRANGEW tr{*range, text.data()};
        text.resize(static_cast<size_t>(SendMessageW(editor_, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr))));
        std::wstring shortcuts;
        for (wchar_t c : text) shortcuts += c == L'\xFFFC' ? std::wstring(L"[obj]") : std::wstring(1, c);
        std::wstring crlf;
        for (wchar_t c : shortcuts) crlf += c == L'\r' ? std::wstring(L"\r\n") : std::wstring(1, c);
        IDataObject* data = qwin32::NewDataObject();
        for (auto [format, body] : {std::pair{CLIPFORMAT(RegisterClipboardFormatW(kPrivateTextFormat)), shortcuts},
                                    std::pair{CLIPFORMAT(CF_UNICODETEXT), crlf}}) {
            FORMATETC fe{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM m{};
            m.tymed = TYMED_HGLOBAL;
            m.hGlobal = TextBlock(body);
            data->SetData(&fe, &m, TRUE);
        }
        *out = data;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL drag, DWORD, LPDWORD) override {
        calls.push_back("GetDragDropEffect " + std::to_string(drag));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }

private:
    HWND editor_;
};

// Another program's clipboard content (the toolkit takes the MIME data).
inline void ForeignClipboard(QMimeData* mime) { QGuiApplication::clipboard()->setMimeData(mime); }

// A drag of another program over a window of ours, as the toolkit delivers it to the window's widget: an enter and
// a move at the point (screen coordinates), then a drop there when asked. Answers the action the last event took.
inline Qt::DropAction SendQtDrag(HWND window, const QMimeData& mime, POINT screen, bool drop,
                                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* widget = qwin32::WindowWidget(window);
    if (!widget) return Qt::IgnoreAction;
    const QPoint local = widget->mapFromGlobal(QPoint(screen.x, screen.y));
    QDragEnterEvent enter(local, actions, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(local, actions, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &move);
    if (!drop) return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    QDropEvent event(QPointF(local), actions, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

}  // namespace quillo::test
