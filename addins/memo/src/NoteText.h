// The note's text as the settings file keeps it: "u8:" and the UTF-8 text percent-encoded, so that it stays ASCII
// on one line and no character is lost to the ANSI code page. The same form carries the text to the add-in when
// the note is sent.
#pragma once

#include <string>
#include <string_view>

namespace memo {

// "u8:" and every byte but letters, digits and "-._~" as %XX.
std::string EncodeNoteText(std::string_view utf8);
// The UTF-8 text of a stored value: "u8:..." decoded (a "%" not followed by two hex digits stays as it is); "0"
// (what a missing key reads as) and "" are the empty note; any other value is taken as it stands.
std::string DecodeNoteText(std::string_view stored);
// Whether the value is in the encoded form.
bool IsEncodedNoteText(std::string_view stored);

}  // namespace memo
