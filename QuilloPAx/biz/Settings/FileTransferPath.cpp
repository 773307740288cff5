// The folder of received files (see FileTransferPath.h).
#include "FileTransferPath.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"

namespace Settings {

namespace {
constexpr wchar_t kSection[] = L"Settings";
constexpr wchar_t kKey[] = L"FileTransferPath";
}  // namespace

std::wstring GetFileTransferPath() {
    std::wstring folder = CConfigManager::GetCurUserConfig().GetString(kSection, kKey, L"");
    if (folder.empty()) {
        folder = Util::GetMyDocumentsFolder() + L"/AxQuilloFiles";
        // The service number names a sub-folder only when it is one plain path component.
        const std::wstring number = Util::CoreServiceId(Util::CoreCurrentAgent());
        if (!number.empty() && number != L"." && number != L".." &&
            number.find_first_of(L"/\\") == std::wstring::npos)
            folder += L"/" + number;
    }
    Util::CreateDirectoryRecursive(folder);
    return folder;
}

void SetFileTransferPath(const std::wstring& path) {
    CConfigManager::GetCurUserConfig().SetString(kSection, kKey, path, true);
}

}  // namespace Settings
