/*
 * Turns what is dropped on the chat window into messages to that window. OnDrop accepts only
 * global-memory media, then tells a tree drag from a file list by the format; a tree token is
 * resolved to a tree and node, and these to a contact id. Messages are sent synchronously, so the
 * window finishes with one file before the next is read.
 */
#include "QuilloPAx/UI/TwoChatDropTarget.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/ZQLog.h"

#include <quilloui.h>
#include <shellapi.h>

#include <vector>

CLIPFORMAT CTwoChatDropTarget::TreeDragFormat() {
    // Registering a name again returns the same id, so this can be called on each drop.
    return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(ns_quillo_ui::kTreeDragFormat));
}

bool CTwoChatDropTarget::OnDrop(const FORMATETC& format, STGMEDIUM& medium, DWORD*) {
    if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) return true;
    HWND window = Window();
    if (format.cfFormat == TreeDragFormat()) {
        const void* bytes = GlobalLock(medium.hGlobal);
        const size_t size = GlobalSize(medium.hGlobal);
        ns_quillo_ui::icontrol* tree = nullptr;
        HTREEITEM node = nullptr;
        int32_t contact = 0;
        // The bytes are the UI library's token of the drag; a closed tree or a deleted node resolves to nothing.
        if (bytes && get_factory(nullptr)->resolve_drag(bytes, size, &tree, &node) && tree && node)
            contact = UiModules::Contacts().DraggedContactId(tree->get_tree(), node);
        GlobalUnlock(medium.hGlobal);
        if (contact != 0) SendMessageW(window, kContactDropped, static_cast<WPARAM>(contact), 0);
    } else if (format.cfFormat == CF_HDROP) {
        HDROP drop = static_cast<HDROP>(medium.hGlobal);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Each path read whole, whatever its length.
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::vector<wchar_t> path(length + 1, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            // The buffer dies with this iteration, so the receiver must copy the path if it keeps
            // it.
            SendMessageW(window, kFileDropped, reinterpret_cast<WPARAM>(path.data()), 0);
        }
    }
    return true;
}
