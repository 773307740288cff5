#include "RichEditOleCallback.h"

#include <qwin32ui.h>
#include <quilloui.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>

#include "DataObject.h"
#include "QuilloPAx/Main/UiModules.h"
#include "ZqRichEdit.h"

namespace {

constexpr wchar_t kPrivateTextFormat[] = L"Quillo_Unicode_Html_Format_V4";
// Tells the control that the callback took the data in and it inserts nothing itself.
constexpr HRESULT kTakenIn = 2;

FORMATETC Format(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

CLIPFORMAT PrivateTextFormat() { return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(kPrivateTextFormat)); }

// A contact tree's drag: a token of the UI library that it resolves to the tree and the node.
CLIPFORMAT TreeDragFormat() {
    return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(ns_quillo_ui::kTreeDragFormat));
}

bool Offers(IDataObject* data, CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
    FORMATETC request = Format(format, tymed);
    return data->QueryGetData(&request) == S_OK;
}

// The data object of a copy holds one reference here until it is handed out; any failure lets it go.
struct ReleaseObject {
    void operator()(IDataObject* object) const { object->Release(); }
};
using HeldDataObject = std::unique_ptr<ZqRichEditDrop::CDataObject, ReleaseObject>;

// Gives the object a block with the text and its terminator; the object owns the block from then on.
HRESULT SetTextData(ZqRichEditDrop::CDataObject& object, CLIPFORMAT format, const std::wstring& text) {
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* target = static_cast<wchar_t*>(::GlobalLock(block));
    if (target == nullptr) {
        ::GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = L'\0';
    ::GlobalUnlock(block);
    FORMATETC request = Format(format);
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    if (FAILED(object.SetData(&request, &medium, TRUE))) {
        ::GlobalFree(block);
        return E_FAIL;
    }
    return S_OK;
}

// In characters, a paragraph break counting one.
LONG TextLength(CZqRichEdit& editor) {
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    return static_cast<LONG>(editor.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
}

}  // namespace

HRESULT CRichEditOleCallbackImpl::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::uuid || riid == IRichEditOleCallback::uuid) {
        *object = static_cast<IRichEditOleCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CRichEditOleCallbackImpl::AddRef() { return static_cast<ULONG>(++m_references); }

ULONG CRichEditOleCallbackImpl::Release() {
    if (m_references.load() == 0) return 0;
    const LONG left = --m_references;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CRichEditOleCallbackImpl::GetNewStorage(LPSTORAGE*) { return E_NOTIMPL; }

HRESULT CRichEditOleCallbackImpl::GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) {
    return E_NOTIMPL;
}

HRESULT CRichEditOleCallbackImpl::ShowContainerUI(BOOL) { return E_NOTIMPL; }

HRESULT CRichEditOleCallbackImpl::QueryInsertObject(LPCLSID, LPSTORAGE, LONG) { return S_OK; }

HRESULT CRichEditOleCallbackImpl::DeleteObject(LPOLEOBJECT object) {
    m_editor->RemoveImageObject(object);
    return S_OK;
}

// The requested format and reco are not consulted: the data's own formats decide.
HRESULT CRichEditOleCallbackImpl::QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT*, DWORD, BOOL really, HGLOBAL) {
    return really ? ImportDataObject(data) : CanAcceptData(data);
}

HRESULT CRichEditOleCallbackImpl::CanAcceptData(IDataObject* data) const {
    if (data == nullptr) return E_INVALIDARG;
    const CLIPFORMAT privateFormat = PrivateTextFormat();
    if (privateFormat != 0 && Offers(data, privateFormat)) return S_FALSE;
    if (Offers(data, CF_BITMAP, TYMED_GDI) || Offers(data, CF_UNICODETEXT) || Offers(data, CF_HDROP)) return S_FALSE;
    if (m_acceptContactDrop && Offers(data, TreeDragFormat())) return S_FALSE;
    return DV_E_FORMATETC;
}

HRESULT CRichEditOleCallbackImpl::ImportDataObject(IDataObject* data) {
    if (data == nullptr) return E_INVALIDARG;
    const CLIPFORMAT privateFormat = PrivateTextFormat();
    if (privateFormat == 0) return E_FAIL;
    HRESULT result = E_FAIL;
    if (ImportText(data, privateFormat, result) || ImportText(data, CF_UNICODETEXT, result)) return result;

    FORMATETC files = Format(CF_HDROP);
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&files, &medium))) {
        if (medium.tymed == TYMED_HGLOBAL) SendDroppedFiles(medium.hGlobal);
        ::ReleaseStgMedium(&medium);
        return kTakenIn;
    }
    if (m_acceptContactDrop) {
        result = ImportContact(data);
        if (result != E_NOTIMPL) return result;
    }
    // A bitmap alone is accepted at the query but never taken in.
    return E_NOTIMPL;
}

// Pasted or dropped text replaces the selection as plain text in the current format, cut to the room under the
// limit; its shortcuts become emoticons. False when the data has no text in that format.
bool CRichEditOleCallbackImpl::ImportText(IDataObject* data, CLIPFORMAT format, HRESULT& result) {
    FORMATETC request = Format(format);
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&request, &medium))) return false;
    if (medium.tymed != TYMED_HGLOBAL || ::GlobalLock(medium.hGlobal) == nullptr) {
        ::ReleaseStgMedium(&medium);
        result = E_FAIL;
        return true;
    }
    // Read within the block's size: a block without its terminator gives no text.
    const std::wstring text = qwin32::ReadClipboardText(medium.hGlobal, CF_UNICODETEXT);
    ::GlobalUnlock(medium.hGlobal);
    ::ReleaseStgMedium(&medium);

    CHARRANGE selection{};
    m_editor->SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    const CZqRichEdit::CRedrawPause pause(*m_editor);  // the text and its emoticons laid out and painted once
    m_editor->SendMessage(WM_CLEAR, 0, 0);
    const LONG before = TextLength(*m_editor);
    if (!text.empty()) m_editor->InsertTextLimited(selection.cpMin, text, true);
    // A line break of "\r\n" becomes one character: the inserted length is measured, not taken from the text.
    const LONG inserted = TextLength(*m_editor) - before;
    if (inserted > 0) m_editor->ConvertEmoticons(selection.cpMin, selection.cpMin + inserted, false);
    result = kTakenIn;
    return true;
}

// One 22330 per file in list order, each path read at its full length.
void CRichEditOleCallbackImpl::SendDroppedFiles(HGLOBAL block) {
    auto drop = static_cast<HDROP>(block);
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        std::wstring path(static_cast<size_t>(length) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), length + 1));
        if (path.size() != length) continue;
        NotifyParent(kDroppedFile, reinterpret_cast<WPARAM>(path.c_str()));
    }
}

// A contact node of a live contact tree sends 22329 with its contact; a group node, another control or a closed
// tree sends nothing. E_NOTIMPL when the data holds no tree drag.
HRESULT CRichEditOleCallbackImpl::ImportContact(IDataObject* data) {
    FORMATETC request = Format(TreeDragFormat());
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&request, &medium))) return E_NOTIMPL;
    const void* bytes = medium.tymed == TYMED_HGLOBAL ? ::GlobalLock(medium.hGlobal) : nullptr;
    if (bytes == nullptr) {
        ::ReleaseStgMedium(&medium);
        return E_FAIL;
    }
    ns_quillo_ui::icontrol* tree = nullptr;
    HTREEITEM node = nullptr;
    int32_t contact = 0;
    if (get_factory(nullptr)->resolve_drag(bytes, ::GlobalSize(medium.hGlobal), &tree, &node) && tree != nullptr) {
        if (ns_quillo_ui::itree* control = tree->get_tree())
            contact = UiModules::Contacts().DraggedContactId(control, node);
    }
    ::GlobalUnlock(medium.hGlobal);
    ::ReleaseStgMedium(&medium);
    if (contact != 0) NotifyParent(kDroppedContact, static_cast<WPARAM>(contact));
    return kTakenIn;
}

void CRichEditOleCallbackImpl::NotifyParent(UINT message, WPARAM wParam) {
    HWND parent = ::GetParent(m_editor->m_hWnd);
    if (parent != nullptr && ::IsWindow(parent)) ::SendMessageW(parent, message, wParam, 0);
}

HRESULT CRichEditOleCallbackImpl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CRichEditOleCallbackImpl::GetClipboardData(CHARRANGE* range, DWORD reco, LPDATAOBJECT* out) {
    if (reco != RECO_COPY) return E_NOTIMPL;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (m_editor->SendMessage(EM_SELECTIONTYPE, 0, 0) == SEL_EMPTY) return E_FAIL;
    CHARRANGE copied{};
    if (range != nullptr) {
        copied = *range;
    } else {
        m_editor->SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&copied));
    }

    HeldDataObject object(new ZqRichEditDrop::CDataObject);
    object->AddRef();
    std::wstring text = m_editor->GetTextWithShortcuts(copied.cpMin, copied.cpMax - copied.cpMin);
    if (!text.empty()) {
        const CLIPFORMAT privateFormat = PrivateTextFormat();
        if (privateFormat == 0) return E_FAIL;
        const HRESULT result = SetTextData(*object, privateFormat, text);
        if (FAILED(result)) return result;
    }
    // Other programs read paragraph breaks as "\r\n".
    std::wstring lines;
    lines.reserve(text.size() + text.size() / 16);
    for (wchar_t c : text) {
        lines += c;
        if (c == L'\r') lines += L'\n';
    }
    if (lines.empty()) return E_UNEXPECTED;
    const HRESULT result = SetTextData(*object, CF_UNICODETEXT, lines);
    if (FAILED(result)) return result;
    *out = object.release();
    return result;
}

HRESULT CRichEditOleCallbackImpl::GetDragDropEffect(BOOL, DWORD, LPDWORD) { return S_OK; }

HRESULT CRichEditOleCallbackImpl::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) { return E_NOTIMPL; }
