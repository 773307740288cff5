// Names that become one folder or file name inside a folder the program chose.
#pragma once

#include <string_view>

namespace qwin32 {

// True for one plain name: letters, digits, "_", "-" and ".", and not "." or ".." (no separator, nothing hidden in it).
inline bool IsPlainName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L'_' || c == L'-' || c == L'.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace qwin32
