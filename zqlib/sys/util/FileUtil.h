// Small file helpers over std::filesystem. Paths are wide text and go to the file system as UTF-8.
// Functions that may meet an unreadable path state let std::filesystem::filesystem_error pass, as noted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zqsys {

// The file-system path of a wide path (UTF-8 on this platform).
std::filesystem::path WideToPath(const std::wstring& path);

// Kind 1: the UTF-8 byte-order mark and the UTF-8 text; kind 2: the UTF-8 text without a mark. The text goes to a
// temporary file beside the target, which then replaces the target, so an existing file is never left half
// written. False when writing fails or the kind is unknown (the file is then left as it was).
bool WriteUtf8File(const std::wstring& text, const std::wstring& path, int kind);
// Reads a file that starts with the UTF-8 byte-order mark (opened read-only). False for a missing, unreadable or
// unmarked file, the output then untouched; malformed UTF-8 throws the conversion error of Utf8ToWide.
bool ReadUtf8File(const std::wstring& path, std::wstring& text);

// Creates the folder and its missing parents; an empty path creates nothing. Always true; a folder that cannot
// be created throws filesystem_error.
bool EnsureDirectory(const std::wstring& path);
// True when anything (file or folder) exists at the path; throws filesystem_error when that cannot be told.
bool DirectoryExists(const std::wstring& path);
// True when b was last written later than a; throws filesystem_error when either cannot be read.
bool IsFileNewer(const std::wstring& a, const std::wstring& b);

// Removes the file or the folder with its content; a missing path is no error. False when removal failed.
bool RemovePath(const std::wstring& path);
// Size of the file in bytes, or -1 when it is missing or not a regular file. (Named apart from the Win32
// GetFileSize on handles, which a zqsys name would hide.)
int64_t GetFileLength(const std::wstring& path);

}  // namespace zqsys
