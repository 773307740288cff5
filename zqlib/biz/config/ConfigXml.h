// XML helpers of the configuration: the overlay of one tree onto another (navigation cache, settings files) and
// the lenient reading rules of configuration documents (an absent element or one without text leaves a field
// unchanged; numbers are trimmed of blanks and tabs and read in base 10; booleans are "true" in any case).
#pragma once

#include <cstdint>
#include <string>

#include "zqlib/sys/xml/XmlNode.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// Overlays source onto target: source's attributes replace target's; a text child of source replaces target's
// children; an element child merges into target's first child of its name (appended when there is none). When
// target has that name more than once (a repeated element), target becomes a copy of the whole source and the
// merge stops there. Works on a target without parent. Both must be of the same document kind (element or
// document).
void MergeXml(zqsys::xml::CXmlNode* target, const zqsys::xml::CXmlNode* source);

// The client element of the navigation requests: client type="PC" version=version platform="W6.0".
void WriteNavigationClient(zqsys::xml::CXmlWriter& writer, const wchar_t* version);

// Removes every "version" attribute of the subtree.
void StripVersionAttributes(zqsys::xml::CXmlNode* node);

// The first child of node that is an element named name; null when none.
zqsys::xml::CXmlElement* ChildElement(const zqsys::xml::CXmlNode* node, const wchar_t* name);

// The text of node's first child when it is a text node (false: value unchanged).
bool ReadXmlText(const zqsys::xml::CXmlNode* node, std::wstring& value);
// The text trimmed of blanks and tabs as a base-10 integer (false: value unchanged).
bool ReadXmlInt(const zqsys::xml::CXmlNode* node, int32_t& value);
// The text lower-cased and trimmed equals "true" (no text: false, value unchanged).
bool ReadXmlBool(const zqsys::xml::CXmlNode* node, bool& value);
// A trimmed base-10 integer of a text (false: value unchanged).
bool ParseTrimmedInt(const std::wstring& text, int32_t& value);

}  // namespace zqbiz
