/*
 * Carries one drag at a time through m_accepted and m_matched. DragEnter sets them from the first
 * format the data offers, DragOver answers from them without asking the data again, and DragLeave
 * or Drop clears them. Formats therefore have to be added before a drag enters. The shell helper
 * is optional: without it the drag works but has no picture.
 */
#include "QuilloPAx/UI/IDropTarget.h"

#include <objbase.h>

CIDropTarget::CIDropTarget(HWND window) : m_window(window) {
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                reinterpret_cast<void**>(&m_helper))))
        m_helper = nullptr;
}

CIDropTarget::~CIDropTarget() {
    if (m_helper) m_helper->Release();
    m_helper = nullptr;
}

HRESULT CIDropTarget::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CIDropTarget::AddRef() { return static_cast<ULONG>(++m_references); }

ULONG CIDropTarget::Release() {
    // The count is kept in a local because the member is gone after the delete.
    const LONG count = --m_references;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

void CIDropTarget::AddSuportedFormat(const FORMATETC& format) {
    m_matched = nullptr;  // the list may move
    m_formats.push_back(format);
}

// Held keys are binding: Shift with only copy allowed gives none, not copy. Without keys the first
// allowed of copy, move and link is taken.
DWORD CIDropTarget::ChooseEffect(DWORD keys, DWORD allowed) const {
    if (!m_accepted) return DROPEFFECT_NONE;
    const bool control = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    DWORD wanted = DROPEFFECT_NONE;
    if (control && shift) wanted = DROPEFFECT_LINK;
    else if (control) wanted = DROPEFFECT_COPY;
    else if (shift) wanted = DROPEFFECT_MOVE;
    if (wanted != DROPEFFECT_NONE) return (allowed & wanted) ? wanted : DROPEFFECT_NONE;
    for (DWORD effect : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
        if (allowed & effect) return effect;
    return DROPEFFECT_NONE;
}

HRESULT CIDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    if (!data) return E_INVALIDARG;
    POINT at{point.x, point.y};
    if (m_helper) m_helper->DragEnter(m_window, data, &at, effect ? *effect : 0);
    m_matched = nullptr;
    m_accepted = false;
    for (FORMATETC& format : m_formats)
        if (data->QueryGetData(&format) == S_OK) {
            m_matched = &format;
            m_accepted = true;
            break;
        }
    // On entry the value holds what the source allows, on return the one effect chosen.
    if (effect) *effect = ChooseEffect(keys, *effect);
    return S_OK;
}

HRESULT CIDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
    POINT at{point.x, point.y};
    if (m_helper) m_helper->DragOver(&at, effect ? *effect : 0);
    if (effect) *effect = ChooseEffect(keys, *effect);
    return S_OK;
}

HRESULT CIDropTarget::DragLeave() {
    if (m_helper) m_helper->DragLeave();
    m_accepted = false;
    m_matched = nullptr;
    return S_OK;
}

HRESULT CIDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    if (!data) return E_INVALIDARG;
    POINT at{point.x, point.y};
    if (m_helper) m_helper->Drop(data, &at, effect ? *effect : 0);
    // Chosen before the state is cleared, since ChooseEffect reads m_accepted. A null effect
    // allows nothing, so OnDrop is not called.
    const DWORD chosen = ChooseEffect(keys, effect ? *effect : 0);
    // Keeps this target alive while OnDrop runs (it may close the window that registered it).
    AddRef();
    if (chosen != DROPEFFECT_NONE && m_accepted && m_matched) {
        // A copy, because m_matched points into m_formats and OnDrop could add a format, which
        // moves the list.
        FORMATETC format = *m_matched;
        STGMEDIUM medium{};
        if (data->GetData(&format, &medium) == S_OK) {
            DWORD dropEffect = chosen;
            // On false the medium now belongs to OnDrop's side, which must release it.
            if (OnDrop(format, medium, &dropEffect)) ReleaseStgMedium(&medium);
        }
    }
    m_accepted = false;
    m_matched = nullptr;
    if (effect) *effect = DROPEFFECT_NONE;
    // This may delete the object, so no member may be touched after it.
    Release();
    return S_OK;
}
