// The root of a parsed or built XML tree; its children are the top-level nodes in document order.
#pragma once

#include <string>

#include "zqlib/sys/xml/XmlNode.h"

namespace zqsys {
namespace xml {

class CXmlDocument : public CXmlNode {
  public:
    // Deepest element nesting that Parse accepts; deeper text is refused as illegal, so that neither parsing
    // nor later walks of the tree can exhaust the stack.
    static constexpr int kMaxDepth = 256;

    CXmlDocument();

    virtual CXmlDocument* ToDocument() { return this; }
    void Accept(CXmlWriter& writer) const override;
    CXmlNode* Clone() const override;

    // Reads the text and appends its nodes to the document (earlier children stay). Throws CXmlException:
    // 3 to 7 from the reader, 8 for an empty or blank text, 9 for a misplaced or unmatched tag or
    // declaration, a declaration without version and encoding, or nesting deeper than kMaxDepth. Nodes
    // appended before an error stay in the document.
    void Parse(const std::wstring& text);
};

}  // namespace xml
}  // namespace zqsys
