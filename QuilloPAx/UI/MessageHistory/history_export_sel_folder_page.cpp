/*
 * Supplies the folder for the export. init() creates the default folder and puts it in a read-only
 * box, browse() replaces the text and get_folder() reads it back, so the box itself holds the
 * choice.
 */
#include "history_export_sel_folder_page.h"

#include <objbase.h>
#include <shlobj.h>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/SharedControls.h"

using ns_quillo_ui::icontrol;

// Empty when the documents folder comes back empty; otherwise D:/Docs, for example, gives
// D:/Docs/equillo history.
std::wstring history_export_sel_folder_page::default_folder() {
    std::wstring documents = Util::GetMyDocumentsFolder();
    if (documents.empty()) return std::wstring();
    // Joined as text: the documents folder may hold characters a narrow path conversion refuses.
    if (documents.back() != L'/') documents += L'/';
    return documents + L"equillo history";
}

void history_export_sel_folder_page::init() {
    browse_button = bind(5);
    folder_edit = bind(4);
    const std::wstring folder = default_folder();
    if (!folder.empty()) Util::CreateDirectoryRecursive(folder);
    if (folder_edit) {
        folder_edit->set_text(folder.c_str(), 1);
        folder_edit->set_style(folder_edit->get_style() | 0x80);
        SetEditReadOnly(folder_edit, true);
        folder_edit->set_bk_color(L"edit_bk_color2");
    }
    SkinButton(browse_button);
}

std::wstring history_export_sel_folder_page::get_folder() const {
    return folder_edit ? folder_edit->get_text() : std::wstring();
}

namespace {

// TRUE tells the dialog that data is a path string and not an item list; data is the lParam set in
// browse().
int CALLBACK SelectDefaultFolder(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

void history_export_sel_folder_page::browse() {
    // Whatever the box holds, the picker opens on the default folder.
    const std::wstring start = default_folder();
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = parent_frame ? parent_frame->get_hwnd() : nullptr;
    info.pszDisplayName = name;
    info.lpszTitle = L"选择导出位置:";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = &SelectDefaultFolder;
    // The callback reads start through this pointer, so the string has to outlive the modal
    // dialog.
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    // Cancelled: the box keeps its text.
    if (chosen == nullptr) return;
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path) && folder_edit) {
        folder_edit->set_text(path, 1);
        folder_edit->redraw();
    }
    // The shell allocates the item list for the caller, so it is freed even when it yielded no
    // path.
    CoTaskMemFree(chosen);
}

void history_export_sel_folder_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control != nullptr && control == browse_button && message == ns_quillo_ui::kEventCommand) browse();
}
