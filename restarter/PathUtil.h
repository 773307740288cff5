// Paths of the restarter. Either separator counts as one; joined paths use the system's separator.
#pragma once

#include <initializer_list>
#include <string>

// The program's own path, computed once.
const std::wstring& ModulePath();
// The program's folder (the module path up to its last separator), computed once.
const std::wstring& ModuleDirectory();
// The log file: the program's folder joined with "upgrade.log", computed once.
const std::wstring& LogFilePath();
std::wstring TrimSeparators(const std::wstring& part);
// Joins up to ten parts, skipping empty ones and trimming each part's separators (a leading one of the first
// part is kept, so absolute paths stay absolute).
std::wstring JoinPath(std::initializer_list<std::wstring> parts);
std::wstring BackupName(const std::wstring& path);
