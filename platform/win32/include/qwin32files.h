// Free disk space and the user's profile integers. Declared here rather than in winbase.h, which nearly every unit
// includes.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "windef.h"

// The bytes free to the caller, in all, and free on the file system that holds the folder (statvfs). A path that
// does not exist fails (ERROR_PATH_NOT_FOUND). Any of the three outputs may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
// There is no win.ini: every key answers its default.
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue);

namespace qwin32 {

// Answers GetDiskFreeSpaceExW's bytes free to the caller for a folder in place of the file system (nullopt: fail
// with ERROR_PATH_NOT_FOUND). Null restores statvfs. For tests.
using DiskFreeSource = std::function<std::optional<ULONGLONG>(const std::wstring& folder)>;
void SetDiskFreeSource(DiskFreeSource source);

}  // namespace qwin32
