// CPersonMainDropTarget: the main panel's drop target. It accepts only a tree drag (QuilloUI's token format) and
// asks the panel for the effect over the point and for the drop: a contact row dropped on a contact group is moved
// there, copied with Ctrl, or offered for adding when it is a stranger. UI thread only.
#pragma once

#include "QuilloPAx/UI/IDropTarget.h"

class person_page;

class CPersonMainDropTarget : public CIDropTarget {
public:
    CPersonMainDropTarget(HWND window, person_page* page);
    // The registered format of QuilloUI's tree drags.
    static CLIPFORMAT TreeDragFormat();

    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    bool OnDrop(const FORMATETC& format, STGMEDIUM& medium, DWORD* effect) override;

private:
    POINT ClientPoint(POINTL screen) const;

    person_page* m_page;
    POINT m_dropPoint{};
    DWORD m_dropKeys = 0;
};
