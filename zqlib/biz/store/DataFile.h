// The local data files under the data folder the host gives at start-up: the process-wide files (remembered
// accounts, settings), one folder per user with that user's caches, and the user's portrait files.
//
// Text files are stored as the UTF-8 byte-order mark, the character U+0001 and the Base64 form of the text's
// UTF-8 bytes compressed with raw deflate; a marked file whose text does not begin with U+0001 is plain text and
// read as it is. Reading never throws: a missing, unmarked or damaged file (bad Base64 or deflate, more than
// kMaxInflatedSize when inflated, invalid UTF-8) reads as an empty text, which callers treat as a missing cache.
//
// A user-id or portrait name becomes a path component only when it is 1 to 64 ASCII letters, digits, "-" or "_"
// (portrait names may also hold an inner "."); otherwise nothing is touched and an Error is logged. Files are
// written to a temporary name and renamed, with mode 0600; folders are made with mode 0700. Host thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zqbiz {

// Kinds of the process-wide files.
enum EGlobalFileKind : int32_t { GlobalFileAccounts = 0, GlobalFileSetting = 1, GlobalFileConfiguration = 2 };

// Kinds of the per-user files.
enum EUserDataFileKind : int32_t {
    UserFileConfiguration = 0,
    UserFileSetting = 1,
    UserFileExtension = 2,
    UserFileUserInfo = 3,
    UserFileContacts = 4,
    UserFileContactsInfo = 5,
    UserFileContactsPermission = 6,
    UserFileUserPermissions = 7,
    UserFileCapability = 8,
    UserFileHistory = 9,
    UserFileSystemMessage = 10,
};

constexpr size_t kMaxInflatedSize = 16u << 20;

// The process-wide data folder (empty until set: then nothing is read or written).
void SetDataFolder(const std::wstring& folder);
std::wstring GetDataFolder();

// True when name may become one path component: 1 to 64 of A-Z a-z 0-9 "-" "_", and with allowInnerDot also "."
// other than first or last.
bool IsSafePathName(const std::wstring& name, bool allowInnerDot = false);

// Raw deflate (window bits -15, default level, memory level 9), and its inflation bounded to limit bytes (false,
// out empty, for a damaged stream or one that inflates beyond limit).
bool DeflateRawBytes(const std::string& in, std::string& out);
bool InflateRawBytes(const std::string& in, std::string& out, size_t limit);
// Whether text holds only Base64 characters with at most two "=" at its end.
bool IsBase64Text(const std::string& text);

// The bytes of a stored text file, and the text of such bytes (empty for anything unreadable).
std::string EncodeDataFileText(const std::wstring& text);
std::wstring DecodeDataFileBytes(const std::string& bytes);

// A whole file read and decoded as the data files are (no suffix added); empty when it cannot be read.
std::wstring ReadTextFile(const std::filesystem::path& path);

// The per-user file's path without the ".xml" suffix; empty for an unsafe user-id, an unknown kind or no data
// folder.
std::filesystem::path GetUserDataFilePath(const std::wstring& userId, int32_t kind);
std::wstring LoadUserDataFile(const std::wstring& userId, int32_t kind);
// False (and logged) when nothing could be written.
bool SaveUserDataFile(const std::wstring& userId, int32_t kind, const std::wstring& text);
bool DeleteUserDataFile(const std::wstring& userId, int32_t kind);

// Kind 2 always reads empty and stores nothing.
std::wstring LoadGlobalFile(int32_t kind);
bool SaveGlobalFile(const std::wstring& text, int32_t kind);

// Portrait files: the crc as 4 little-endian bytes, then the image bytes.
bool WritePortraitFile(const std::wstring& userId, const std::wstring& name, const std::string& image, int32_t crc);
// False for an unsafe name, a missing file or one shorter than 4 bytes.
bool ReadPortraitFile(const std::wstring& name, const std::wstring& userId, int32_t& crc, std::string& image);

// Writes bytes to a temporary file beside path (mode 0600) and renames it over path; false on any failure.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& bytes);
// Makes the folder and its missing parents below the data folder with mode 0700.
bool EnsurePrivateFolder(const std::filesystem::path& folder);

}  // namespace zqbiz
