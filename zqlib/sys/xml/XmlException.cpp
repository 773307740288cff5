/*
 * Carries an XML error number through the common exception type and turns it into a fixed text on
 * request. The number goes to the base class as an unsigned short, while m_code keeps the full int
 * that GetMessage switches on.
 */
#include "zqlib/sys/xml/XmlException.h"

namespace zqsys {
namespace xml {

CXmlException::CXmlException(int code)
    : zq_exception(kCategory, static_cast<unsigned short>(code)), m_code(code) {}

std::wstring CXmlException::GetMessage() const {
    switch (m_code) {
        case XML_ERROR_OPEN_FILE:
            return L"Open File Error";
        case XML_ERROR_PARSE_ELEMENT:
            return L"Parse Element Error";
        case XML_ERROR_PARSE_TEXT:
            return L"Parse Text Node Error";
        case XML_ERROR_PARSE_COMMENT:
            return L"Parse Comment Error";
        case XML_ERROR_PARSE_DECLARATION:
            return L"Parse Declaration Error";
        case XML_ERROR_PARSE_CDATA:
            return L"Parse CData Error";
        case XML_ERROR_DOCUMENT_EMPTY:
            return L"Document Empty";
        case XML_ERROR_DOCUMENT_ILLEGAL:
            return L"Document Illegal";
        // Reached by XML_ERROR_NO_CONTENT as well as unknown numbers, so callers must expect an
        // empty message.
        default:
            return std::wstring();
    }
}

}  // namespace xml
}  // namespace zqsys
