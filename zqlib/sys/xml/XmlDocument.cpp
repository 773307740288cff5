/*
 * Builds the node tree from text and passes writing and cloning on to the children. Parse pulls
 * tokens from the reader one at a time and links each new node under the innermost open element,
 * or under the document when none is open. An array of open elements takes the place of recursion:
 * a start tag pushes, a matching end tag pops, and it must be empty when the tokens run out.
 */
#include "zqlib/sys/xml/XmlDocument.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "zqlib/sys/xml/XmlException.h"
#include "zqlib/sys/xml/XmlReader.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqsys {
namespace xml {

CXmlDocument::CXmlDocument() : CXmlNode(XML_NODE_DOCUMENT, std::wstring()) {}

void CXmlDocument::Accept(CXmlWriter& writer) const {
    // The document has no output of its own; only its children write.
    AcceptChildren(writer);
}

CXmlNode* CXmlDocument::Clone() const {
    auto* copy = new CXmlDocument();
    copy->SetValue(GetValue());
    CloneChildrenInto(*copy);
    return copy;
}

namespace {

// Moves the attributes read for an element into its list. A repeated name keeps its first position and takes
// the last value; short lists are searched directly, long ones through an index so this stays linear.
void MoveAttributes(XmlAttributeList& read, XmlAttributes& into) {
    constexpr size_t kScanLimit = 16;
    into.reserve(read.size());
    if (read.size() <= kScanLimit) {
        for (auto& attribute : read) {
            auto same = std::find_if(into.begin(), into.end(),
                                     [&](const auto& kept) { return kept.first == attribute.first; });
            if (same == into.end()) {
                into.push_back(std::move(attribute));
            } else {
                same->second = std::move(attribute.second);
            }
        }
        return;
    }
    std::unordered_map<std::wstring, size_t> index;
    for (auto& attribute : read) {
        // The name is copied into the index before the attribute is moved away. For a=1, b=2, a=3
        // the third insert fails and points to position 0, so the result is a=3, b=2.
        auto [it, added] = index.emplace(attribute.first, into.size());
        if (added) {
            into.push_back(std::move(attribute));
        } else {
            into[it->second].second = std::move(attribute.second);
        }
    }
}

}  // namespace

void CXmlDocument::Parse(const std::wstring& text) {
    // The text outlives the reader, which reads it in place.
    CXmlTextReader reader(text.c_str(), text.size());
    // This consumes the first token, which is why the loop below handles a token before reading
    // the next.
    if (!reader.Read()) throw CXmlException(XML_ERROR_DOCUMENT_EMPTY);

    // Open elements, innermost last; the tree is built without recursion.
    CXmlElement* open[kMaxDepth];
    size_t depth = 0;
    do {
        CXmlNode* parent = depth == 0 ? static_cast<CXmlNode*>(this) : open[depth - 1];
        switch (reader.GetType()) {
            case XML_TOKEN_START_TAG:
            case XML_TOKEN_EMPTY_TAG: {
                // Also keeps open[] within bounds. With 256 elements open, even an empty tag at
                // level 257 is refused.
                if (depth >= static_cast<size_t>(kMaxDepth)) throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                // Linking at once gives the tree ownership, so a later throw does not leak the
                // element.
                auto* element = static_cast<CXmlElement*>(
                    parent->LinkEndChild(new CXmlElement(std::move(reader.TakeValue()))));
                MoveAttributes(reader.TakeAttributes(), element->m_attributes);
                // An empty tag is not pushed, since no end tag will follow to pop it.
                if (reader.GetType() == XML_TOKEN_START_TAG) open[depth++] = element;
                break;
            }
            case XML_TOKEN_END_TAG:
                // An end tag must name the innermost open element, so <a><b></a> fails at </a>
                // because b is still open.
                if (depth == 0 || open[depth - 1]->GetValue() != reader.GetValue()) {
                    throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                }
                --depth;
                break;
            case XML_TOKEN_COMMENT:
                parent->LinkEndChild(new CXmlComment(std::move(reader.TakeValue())));
                break;
            case XML_TOKEN_TEXT:
            case XML_TOKEN_CDATA:
                parent->LinkEndChild(
                    new CXmlText(std::move(reader.TakeValue()), reader.GetType() == XML_TOKEN_CDATA));
                break;
            case XML_TOKEN_DECLARATION: {
                std::wstring version;
                std::wstring encoding;
                // Accepted only outside all elements, though not necessarily as the first node.
                // The standalone value is not read and is stored empty.
                if (depth != 0 || !reader.GetAttribute(L"version", version) ||
                    !reader.GetAttribute(L"encoding", encoding)) {
                    throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                }
                LinkEndChild(new CXmlDeclaration(version, encoding, std::wstring()));
                break;
            }
        }
    } while (reader.Read());
    // Text that ends with elements still open is refused, although their nodes are already linked.
    if (depth != 0) throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
}

}  // namespace xml
}  // namespace zqsys
