/*
 * Reads bitmap files from the install folder into memory and registers each under a numeric id in
 * the module's resource instance, then has CSmileCanvas register its dialog template.
 */
#include "PaxUiInit.h"

#include <windows.h>

#include <atlbase.h>
#include <qwin32.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "smile_canvas/SmileCanvas.h"

namespace {

void RegisterBitmapFile(UINT id, const std::wstring& relative) {
    std::ifstream in(Util::ToFsPath(Util::ResolveInstallPath(relative)), std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing, unreadable or empty file ends here: the id is not registered, and Init carries on
    // with the next resource.
    if (bytes.empty()) {
        ZQLOG_ERROR(L"bitmap %u: its file is missing", id);
        return;
    }
    qwin32::RegisterResource(ATL::_AtlBaseModule.GetResourceInstance(), RT_BITMAP, MAKEINTRESOURCEW(id),
                             std::move(bytes));
}

}  // namespace

namespace PaxUi {

void Init() {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so a file that failed to load is not tried again by a later
    // call.
    done = true;
    RegisterBitmapFile(213, L"face/Portraits/fallback_person.bmp");
    RegisterBitmapFile(214, L"face/Portraits/fallback_group.bmp");
    CSmileCanvas::RegisterDialogTemplate();
}

}  // namespace PaxUi
