#include "zqlib/sys/xml/XmlDocument.h"

#include <unordered_map>

#include "zqlib/sys/xml/XmlException.h"
#include "zqlib/sys/xml/XmlReader.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqsys {
namespace xml {

CXmlDocument::CXmlDocument() : CXmlNode(XML_NODE_DOCUMENT, std::wstring()) {}

void CXmlDocument::Accept(CXmlWriter& writer) const {
    AcceptChildren(writer);
}

CXmlNode* CXmlDocument::Clone() const {
    auto* copy = new CXmlDocument();
    copy->SetValue(GetValue());
    CloneChildrenInto(*copy);
    return copy;
}

void CXmlDocument::Parse(const std::wstring& text) {
    CXmlTextReader reader(text);
    if (!reader.Read()) throw CXmlException(XML_ERROR_DOCUMENT_EMPTY);

    // Open elements, innermost last; the tree is built without recursion.
    std::vector<CXmlElement*> open;
    do {
        CXmlNode* parent = open.empty() ? static_cast<CXmlNode*>(this) : open.back();
        switch (reader.GetType()) {
            case XML_TOKEN_START_TAG:
            case XML_TOKEN_EMPTY_TAG: {
                if (open.size() >= static_cast<size_t>(kMaxDepth))
                    throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                auto* element =
                    static_cast<CXmlElement*>(parent->LinkEndChild(new CXmlElement(reader.GetValue())));
                // A repeated name keeps its first position and takes the last value; the index keeps this
                // linear for elements with many attributes.
                std::unordered_map<std::wstring, size_t> index;
                for (const auto& attribute : reader.GetAttributes()) {
                    auto [it, added] = index.emplace(attribute.first, element->m_attributes.size());
                    if (added) {
                        element->m_attributes.push_back(attribute);
                    } else {
                        element->m_attributes[it->second].second = attribute.second;
                    }
                }
                if (reader.GetType() == XML_TOKEN_START_TAG) open.push_back(element);
                break;
            }
            case XML_TOKEN_END_TAG:
                if (open.empty() || open.back()->GetValue() != reader.GetValue()) {
                    throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                }
                open.pop_back();
                break;
            case XML_TOKEN_COMMENT:
                parent->LinkEndChild(new CXmlComment(reader.GetValue()));
                break;
            case XML_TOKEN_TEXT:
            case XML_TOKEN_CDATA:
                parent->LinkEndChild(new CXmlText(reader.GetValue(), reader.GetType() == XML_TOKEN_CDATA));
                break;
            case XML_TOKEN_DECLARATION: {
                std::wstring version;
                std::wstring encoding;
                if (!open.empty() || !reader.GetAttribute(L"version", version) ||
                    !reader.GetAttribute(L"encoding", encoding)) {
                    throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
                }
                LinkEndChild(new CXmlDeclaration(version, encoding, std::wstring()));
                break;
            }
        }
    } while (reader.Read());
    if (!open.empty()) throw CXmlException(XML_ERROR_DOCUMENT_ILLEGAL);
}

}  // namespace xml
}  // namespace zqsys
