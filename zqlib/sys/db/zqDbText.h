// Texts as SQLite gives them, in UTF-8, read into wide strings.
#pragma once

#include <string>

namespace zqsys::zqsqlite3 {

// The wide form of bytes bytes of UTF-8 text as SQLite gives it (every code point as stored); a byte that begins
// no valid sequence reads as U+FFFD, so text that an older file holds malformed still reads.
std::wstring TextFromUtf8(const void* text, int bytes);

}  // namespace zqsys::zqsqlite3
