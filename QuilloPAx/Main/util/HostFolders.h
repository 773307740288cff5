// The folders QuilloPAx works in. Paths are wide text; QuilloPAx's file calls accept "\" and "/" alike and doubled
// separators. Folders are made 0700. The base data folder is $XDG_DATA_HOME/EQuillo/QuilloPAx.
#pragma once

#include <string>

namespace Util {

// Makes the folder and its missing parents (0700); failures are ignored.
void CreateDirectoryRecursive(const std::wstring& path);

// QuilloPAx's own file (the shared object or program that holds this code) and its folder.
std::wstring GetModulePath();
std::wstring GetModuleFolder();

// The install folder held by the main object (SetInstallPath); the module folder until it is set.
void SetInstallPath(const std::wstring& folder);
std::wstring GetInstallPath();
// The install folder joined with a relative path; a component that does not exist in exactly this case is
// matched without regard to case (the files may come from a system that ignores case).
std::wstring ResolveInstallPath(const std::wstring& relative);
std::wstring GetMenuFolder();
std::wstring GetThemeDefaultFolder();

std::wstring GetAppDataFolder();
// The user's documents folder (made when missing); the home folder when it cannot be made.
std::wstring GetMyDocumentsFolder();
std::wstring GetCommonAppDataFolder();
// Private temporary folder + "/QuilloPAx" (created).
std::wstring GetTempFolder();
// GetAppDataFolder + "/EQuillo/QuilloPAx" (created).
std::wstring GetBaseDataFolder();
// GetBaseDataFolder (GetTempFolder) + "/" + the signed-in user's service id (created); the base folder alone when
// nobody is signed in or the service id is not a safe path component (then an error is logged).
std::wstring GetUserDataFolder();
std::wstring GetUserTempFolder();

}  // namespace Util
