#include "RichEditOleCallback.h"

#include "ZqRichEdit.h"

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

HRESULT CRichEditOleCallbackImpl::QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*, DWORD, BOOL, HGLOBAL) { return S_OK; }

HRESULT CRichEditOleCallbackImpl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CRichEditOleCallbackImpl::GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) { return E_NOTIMPL; }

HRESULT CRichEditOleCallbackImpl::GetDragDropEffect(BOOL, DWORD, LPDWORD) { return S_OK; }

HRESULT CRichEditOleCallbackImpl::GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU*) { return E_NOTIMPL; }
