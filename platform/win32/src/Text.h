// Text conversions used inside the stand-in: wide (UTF-32 wchar_t) to and from UTF-8, and the ANSI code page.
#pragma once

#include <string>

#include "windef.h"

namespace qwin32::detail {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
// ANSI (code page 936) text, as the A functions take and give it.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// Null-safe views of the arguments of W and A functions.
inline std::wstring WideArg(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }
inline std::wstring AnsiArg(LPCSTR text) { return text ? AnsiToWide(text) : std::wstring(); }

// A path given to a W function as a file-system path: UTF-8, either separator read as '/'.
std::string ToPath(const std::wstring& path);

// Windows-style case-insensitive comparison key (ASCII and the simple Unicode letters folded to upper case).
std::wstring UpperKey(const std::wstring& text);

// Copies text into a caller's buffer of size characters (including the terminator), truncating as Windows does
// for window texts. Answers the characters copied, without the terminator.
int CopyTruncated(const std::wstring& text, LPWSTR buffer, int size);

}  // namespace qwin32::detail
