// Escaping and scanning helpers shared by the XML writer, the XML reader and the log record text. Positions
// are pointers into a zero-terminated wide text; the readers append to their output and never clear it, and
// never look past the terminating zero. Stateless; callable from any thread.
#pragma once

#include <string>

namespace zqsys {
namespace xml {

// A blank between markup: white space by the Unicode character classes, carriage return and line feed.
bool IsXmlBlank(wchar_t c);

// Appends the escaped form of source to out: & < > " ' become entities, every character below U+0020 becomes
// a hexadecimal reference ("&#x0A;"), everything else is copied unchanged.
void XmlEscape(const std::wstring& source, std::wstring& out);

// True when tag is a prefix of the text at pos (compared case-insensitively when ignoreCase is set). A null
// position or an empty text gives false; an empty tag matches any non-empty text.
bool XmlStringEqual(const wchar_t* pos, const wchar_t* tag, bool ignoreCase);

// True when lowerTag, a lower-case ASCII text, is a prefix of the text at pos with ASCII letters folded. For
// tags without 'i' and 'k' (the only ASCII letters other characters lower-case to) this equals XmlStringEqual
// with ignoreCase, without the Unicode case mapping.
bool XmlAsciiPrefixNoCase(const wchar_t* pos, const wchar_t* lowerTag);

// Reads a token up to the terminator and appends it to out. Blanks may follow the token before the terminator
// but may not lead it or occur inside it. Returns the terminator's position, or null on failure (also when
// the text ends first).
const wchar_t* XmlReadToken(const wchar_t* pos, std::wstring& out, wchar_t terminator);

// Reads character data up to the terminator and appends it to out, decoding the entities &lt; &gt; &amp;
// &apos; &quot; (any case) and hexadecimal character references "&#xHHHH;" when decodeEntities is set.
// Returns the terminator's position, or null when the text ends first or an entity or reference is not valid.
const wchar_t* XmlReadText(const wchar_t* pos, std::wstring& out, wchar_t terminator, bool decodeEntities);

}  // namespace xml
}  // namespace zqsys
