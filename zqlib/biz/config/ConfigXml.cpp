/*
 * Overlays one XML tree onto another and reads single values out of configuration elements.
 * MergeXml walks the source recursively and changes the target in place, cloning what it takes so
 * that the source stays whole. The readers build on each other: ReadXmlInt and ReadXmlBool get
 * their text from ReadXmlText, and their result tells the caller whether the field was touched.
 */
#include "zqlib/biz/config/ConfigXml.h"

#include <vector>

#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

namespace {

// Asks for the first child anew in each round, so no pointer to a removed node is used to move on.
void RemoveAllChildren(CXmlNode* node) {
    while (CXmlNode* child = node->FirstChild()) node->RemoveChild(child);
}

// Makes target (in its place) a copy of source: name, attributes and children.
void ReplaceWithCopy(CXmlNode* target, const CXmlNode* source) {
    RemoveAllChildren(target);
    if (CXmlElement* element = target->ToElement()) {
        // A copy of the list, because RemoveAttribute changes the element's own attributes during
        // the loop.
        const zqsys::xml::XmlAttributes attributes = element->GetAttributes();
        for (const auto& attribute : attributes) element->RemoveAttribute(attribute.first.c_str());
        element->SetValue(source->GetValue());
        if (const CXmlElement* from = source->ToElement()) {
            for (const auto& attribute : from->GetAttributes()) element->SetAttribute(attribute.first, attribute.second);
        }
    }
    for (const CXmlNode* child = source->FirstChild(); child; child = child->NextSibling()) {
        target->LinkEndChild(child->Clone());
    }
}

}  // namespace

void MergeXml(CXmlNode* target, const CXmlNode* source) {
    if (!target || !source) return;
    CXmlElement* targetElement = target->ToElement();
    const CXmlElement* sourceElement = source->ToElement();
    if (targetElement && sourceElement) {
        // Attributes that only the target has are kept.
        for (const auto& attribute : sourceElement->GetAttributes()) {
            targetElement->SetAttribute(attribute.first, attribute.second);
        }
    }
    for (const CXmlNode* child = source->FirstChild(); child; child = child->NextSibling()) {
        if (child->ToText()) {
            // Text replaces everything under the target: merging a source element with text "2"
            // into one with text "1" leaves "2", not "12".
            RemoveAllChildren(target);
            target->LinkEndChild(child->Clone());
            continue;
        }
        if (!child->ToElement()) continue;
        const wchar_t* name = child->GetValue().c_str();
        CXmlNode* match = target->FirstChild(name);
        if (!match) {
            target->LinkEndChild(child->Clone());
        } else if (match->NextSibling(name)) {
            // A repeated element: the source's whole tree takes the target's place. Done in place, so that a
            // target without parent (a document's root being merged) is handled alike.
            ReplaceWithCopy(target, source);
            // The copy already holds all of the source's children, so going on would merge them a
            // second time. For example, a target with items A and B and a source with item C ends
            // up with C alone.
            return;
        } else if (match->ToElement()) {
            MergeXml(match, child);
        } else {
            // The lookup by name can also find a node that is not an element. It cannot be merged
            // into, so the source's element takes the place of all the target's children.
            RemoveAllChildren(target);
            target->LinkEndChild(child->Clone());
        }
    }
}

void WriteNavigationClient(zqsys::xml::CXmlWriter& writer, const wchar_t* version) {
    writer.WriteStartElement(L"client");
    writer.WriteAttributeString(L"type", L"PC");
    writer.WriteAttributeString(L"version", version);
    writer.WriteAttributeString(L"platform", L"W6.0");
    writer.WriteEndElement();
}

void StripVersionAttributes(CXmlNode* node) {
    if (!node) return;
    if (CXmlElement* element = node->ToElement()) element->RemoveAttribute(L"version");
    for (CXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) StripVersionAttributes(child);
}

CXmlElement* ChildElement(const CXmlNode* node, const wchar_t* name) {
    if (!node) return nullptr;
    for (CXmlNode* child = node->FirstChild(name); child; child = child->NextSibling(name)) {
        // A node found by name need not be an element; such nodes are passed over.
        if (CXmlElement* element = child->ToElement()) return element;
    }
    return nullptr;
}

bool ReadXmlText(const CXmlNode* node, std::wstring& value) {
    if (!node) return false;
    const wchar_t* text = node->GetText();
    if (!text) return false;
    value = text;
    return true;
}

bool ParseTrimmedInt(const std::wstring& text, int32_t& value) {
    std::wstring trimmed = text;
    zqsys::TrimString(trimmed, L" \t");
    // The number goes into a local first, so that a failed parse leaves the caller's value alone.
    int parsed = 0;
    if (!zqsys::TryParseInt(trimmed, parsed)) return false;
    value = parsed;
    return true;
}

bool ReadXmlInt(const CXmlNode* node, int32_t& value) {
    std::wstring text;
    return ReadXmlText(node, text) && ParseTrimmedInt(text, value);
}

bool ReadXmlBool(const CXmlNode* node, bool& value) {
    std::wstring text;
    if (!ReadXmlText(node, text)) return false;
    // The result of ReadXmlBool says only that there was a text; whether it read "true" is in
    // value.
    zqsys::StringToBool(text, value);
    return true;
}

}  // namespace zqbiz
