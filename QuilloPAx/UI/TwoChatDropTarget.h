// CTwoChatDropTarget: the chat window's drop target. A contact dragged from a contact tree becomes message 22329
// (wparam the contact id) and each dropped file message 22330 (wparam its path) to the window, sent in the order
// of the drop list. Drops on the editors go through their own OLE callback instead. UI thread only.
#pragma once

#include "QuilloPAx/UI/IDropTarget.h"

class CTwoChatDropTarget : public CIDropTarget {
public:
    static constexpr UINT kContactDropped = 22329;
    static constexpr UINT kFileDropped = 22330;

    explicit CTwoChatDropTarget(HWND window) : CIDropTarget(window) {}
    // The tree-drag format (612 on Windows): the UI library's registered format.
    static CLIPFORMAT TreeDragFormat();

    bool OnDrop(const FORMATETC& format, STGMEDIUM& medium, DWORD* effect) override;
};
