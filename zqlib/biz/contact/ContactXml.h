// Lenient reading of the contact list's XML: attributes with a short and a long name (the short one wins),
// integers trimmed of blanks and tabs (anything else reads as 0), texts split keeping empty pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zqlib/sys/xml/XmlNode.h"

namespace zqbiz {

// The attribute's value, or null.
inline const wchar_t* ContactAttr(const zqsys::xml::CXmlElement* e, const wchar_t* name) {
    return e ? e->Attribute(name) : nullptr;
}
// The short name's value, else the long name's, else null.
inline const wchar_t* ContactAttr2(const zqsys::xml::CXmlElement* e, const wchar_t* shortName, const wchar_t* longName) {
    const wchar_t* value = ContactAttr(e, shortName);
    return value ? value : ContactAttr(e, longName);
}
inline std::wstring ContactText(const wchar_t* value) { return value ? value : L""; }

// The first element child of parent, and the next element after node (null when none).
inline const zqsys::xml::CXmlElement* ContactFirstElement(const zqsys::xml::CXmlNode* parent) {
    for (const zqsys::xml::CXmlNode* node = parent ? parent->FirstChild() : nullptr; node; node = node->NextSibling()) {
        if (const zqsys::xml::CXmlElement* e = node->ToElement()) return e;
    }
    return nullptr;
}
inline const zqsys::xml::CXmlElement* ContactNextElement(const zqsys::xml::CXmlNode* node) {
    for (node = node ? node->NextSibling() : nullptr; node; node = node->NextSibling()) {
        if (const zqsys::xml::CXmlElement* e = node->ToElement()) return e;
    }
    return nullptr;
}

// A trimmed decimal 32-bit integer (false, value unchanged, for anything else).
bool ParseContactInt(const std::wstring& text, int32_t& value);
// The integer, or 0 when the text is not one.
int32_t ContactInt(const wchar_t* value);
// "d.h:m:s" as seconds, computed in 64 bits; false for text off that form or a duration too long to keep.
bool ParseSmsOnlineDuration(const std::wstring& text, int64_t& seconds);
// Pieces between separators, empty ones kept.
std::vector<std::wstring> SplitKeepingEmpty(const std::wstring& text, wchar_t separator);

}  // namespace zqbiz
