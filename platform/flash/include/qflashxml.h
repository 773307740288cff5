// The small XML reader of the movie player: movie files and ExternalInterface requests and answers. It reads
// UTF-8 elements, attributes, text, CDATA, comments and processing instructions, and refuses a DOCTYPE, entities
// other than the five predefined and character references, and input past its limits, which it checks while
// reading, before any element beyond them is made. Texts and names stay UTF-8, whitespace kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qflash {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    std::string text;  // the element's own character data, concatenated

    // The attribute's value, or null when absent.
    const std::string* Attribute(std::string_view key) const;
    // The first child of that name, or null.
    const XmlElement* Child(std::string_view childName) const;
};

struct XmlLimits {
    size_t bytes = 256 * 1024;
    int depth = 16;  // the root is at depth 1
    int elements = 4096;
};

// Reads one document; false with a short reason (no input text in it) when the input is not well-formed or passes
// a limit.
bool ParseXml(std::string_view text, const XmlLimits& limits, XmlElement* root, std::string* error);

// Text for element content and attribute values: & < > " ' escaped.
std::string EscapeXmlText(std::string_view text);
// The same, appended to out.
void AppendXmlText(std::string_view text, std::string* out);

}  // namespace qflash
