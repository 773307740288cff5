// The tree's drags as OLE drags: the token travels in a data object of this process, in the format registered
// under the drag format's name, and the drop side reads it back through the factory.
#include <cstring>

#include <atlcomcli.h>
#include <ole2.h>
#include <qwin32ui.h>

#include "qquilloui.h"

namespace qquilloui {

DragStarter OleDragStarter() {
    return [](const std::wstring& format, const std::string& bytes) {
        const UINT cf = RegisterClipboardFormatW(format.c_str());
        HGLOBAL block = cf ? GlobalAlloc(GMEM_MOVEABLE, bytes.size()) : nullptr;
        if (!block) return;
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        CComPtr<IDataObject> data;
        data.Attach(qwin32::NewDataObject());
        FORMATETC f{static_cast<CLIPFORMAT>(cf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = block;
        if (FAILED(data->SetData(&f, &medium, TRUE))) {
            GlobalFree(block);
            return;
        }
        CComPtr<IDropSource> source;
        source.Attach(qwin32::NewDropSource());
        DWORD effect = DROPEFFECT_NONE;
        DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    };
}

}  // namespace qquilloui
