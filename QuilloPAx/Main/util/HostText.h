// Text and path helpers of QuilloPAx's host services: UTF-8 conversion and the file-path form that accepts either
// separator and doubled ones.
#pragma once

#include <string>

namespace Util {

// Conversions through a code page (invalid input becomes U+FFFD or the page's default character).
std::wstring CodePageToWide(unsigned codePage, const std::string& text);
std::string WideToCodePage(unsigned codePage, const std::wstring& text);

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// A path as the file system takes it: "\" becomes "/", runs of separators become one (a leading "//" too).
std::string ToFsPath(const std::wstring& path);

// An id that may become a path component: 1 to 64 ASCII letters, digits, "-" and "_".
bool IsSafePathId(const std::wstring& id);

}  // namespace Util
