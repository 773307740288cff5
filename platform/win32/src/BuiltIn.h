// Built-in modules (qwin32.h): what LoadLibrary, GetProcAddress and FreeLibrary ask before the file system.
#pragma once

#include <string>

#include "winbase.h"

namespace qwin32::detail {

HMODULE LoadBuiltInModule(const std::wstring& path);
bool IsBuiltInModule(HMODULE module);
FARPROC BuiltInProcAddress(HMODULE module, const char* name);

}  // namespace qwin32::detail
