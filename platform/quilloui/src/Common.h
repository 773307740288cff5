// Pieces every part of QuilloUI shares: the log, the UI thread check, path resolution in the theme folder, and
// the number and colour syntax of layout and resource files.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace quilloui {

// One line to the log sink (qquilloui::SetLogSink), else standard error.
void Log(const std::string& line);

// Whether the calling thread is the factory's; logs the refused operation otherwise.
bool OnUiThread(const char* operation);

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// A path with either separator and repeated separators, relative paths taken from base; a component missing in
// exact case is matched without case. Answers the path as found (or as built, when nothing matched).
std::string ResolvePath(const std::wstring& base, const std::wstring& path);

// "#RRGGBB" as a COLORREF.
std::optional<COLORREF> ParseColor(const std::wstring& text);
// A decimal (optionally signed) or 0x-hex number that fits 32 bits.
std::optional<long long> ParseNumber(const std::wstring& text);

// Limits of every file QuilloUI reads.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr int kMaxDepth = 32;
constexpr int kMaxControls = 4000;

// Reads a whole file of at most kMaxFileBytes; false with a reason otherwise.
bool ReadSmallFile(const std::string& path, std::string* bytes, std::string* reason);

}  // namespace quilloui
