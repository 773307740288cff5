// Text helpers of the WinINet stand-in (wide text is UTF-32 here; the wire carries UTF-8).
#pragma once

#include <string>

namespace wininet_detail {

std::string ToUtf8(const std::wstring& text);
// Decodes UTF-8; a byte that does not start a valid sequence stands for itself (Latin-1), so any header block
// converts without loss of its ASCII parts.
std::wstring FromUtf8Lenient(const std::string& bytes);
// Wide text from a pointer and a length in characters; (DWORD)-1 means "up to the terminating zero".
std::wstring WideFrom(const wchar_t* text, unsigned long length);

}  // namespace wininet_detail
