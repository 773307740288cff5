/*
 * Turns drag callbacks into calls on the page, in client coordinates. DragOver asks the page for
 * the effect; Drop stores the point and keys before handing over to the base class, because
 * OnDrop's parameters carry neither and it needs both for drop_row.
 */
#include "QuilloPAx/UI/PersonMainDropTarget.h"

#include "QuilloPAx/UI/person_page.h"

#include <quilloui.h>

CPersonMainDropTarget::CPersonMainDropTarget(HWND window, person_page* page) : CIDropTarget(window), m_page(page) {}

CLIPFORMAT CPersonMainDropTarget::TreeDragFormat() {
    // Windows answers the same number for a name that is already registered, so asking again each
    // time is harmless.
    return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(ns_quillo_ui::kTreeDragFormat));
}

POINT CPersonMainDropTarget::ClientPoint(POINTL screen) const {
    POINT p{screen.x, screen.y};
    ScreenToClient(Window(), &p);
    return p;
}

HRESULT CPersonMainDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
    if (!effect) return S_OK;
    // Only a drag that carries the tree format may drop here.
    *effect = Accepted() && m_page ? m_page->drag_effect(ClientPoint(point), keys) : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CPersonMainDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    m_dropPoint = ClientPoint(point);
    m_dropKeys = keys;
    return CIDropTarget::Drop(data, keys, point, effect);
}

bool CPersonMainDropTarget::OnDrop(const FORMATETC& format, STGMEDIUM& medium, DWORD*) {
    if (format.cfFormat != TreeDragFormat() || medium.tymed != TYMED_HGLOBAL || !medium.hGlobal || !m_page)
        return true;
    const void* bytes = GlobalLock(medium.hGlobal);
    if (bytes) {
        // Ctrl counts if it was set in the keys given to Drop or is down right now.
        const bool copy = (m_dropKeys & MK_CONTROL) != 0 || GetKeyState(VK_CONTROL) < 0;
        m_page->drop_row(bytes, GlobalSize(medium.hGlobal), m_dropPoint, copy);
    }
    GlobalUnlock(medium.hGlobal);
    return true;
}
