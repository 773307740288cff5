/*
 * Holds character data as the node value and picks the writer call by the CDATA flag, which Clone
 * carries over to the copy.
 */
#include "zqlib/sys/xml/XmlNode.h"

#include <utility>

#include "zqlib/sys/xml/XmlWriter.h"

namespace zqsys {
namespace xml {

CXmlText::CXmlText(std::wstring text, int cdata)
    : CXmlNode(XML_NODE_TEXT, std::move(text)), m_cdata(cdata != 0) {}

// A null text becomes an empty node, since a std::wstring must not be built from null.
CXmlText::CXmlText(const wchar_t* text, int cdata)
    : CXmlNode(XML_NODE_TEXT, text != nullptr ? text : L""), m_cdata(cdata != 0) {}

CXmlText::~CXmlText() = default;

void CXmlText::Accept(CXmlWriter& writer) const {
    if (m_cdata) {
        writer.WriteCData(GetValue());
    } else {
        writer.WriteString(GetValue());
    }
}

CXmlNode* CXmlText::Clone() const {
    return new CXmlText(GetValue(), m_cdata ? 1 : 0);
}

}  // namespace xml
}  // namespace zqsys
