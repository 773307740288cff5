// The exception of the XML layer: category 0x0101, the XML error number as its code, and a fixed message per
// number. The reader and CXmlDocument::Parse throw it for malformed text; callers raise number 1 themselves
// when a parsed document lacks the content they need.
#pragma once

#include <string>

#include "zqlib/sys/util/Exception.h"

namespace zqsys {
namespace xml {

enum EXmlError {
    XML_ERROR_NO_CONTENT = 1,
    XML_ERROR_OPEN_FILE = 2,
    XML_ERROR_PARSE_ELEMENT = 3,
    XML_ERROR_PARSE_TEXT = 4,
    XML_ERROR_PARSE_COMMENT = 5,
    XML_ERROR_PARSE_DECLARATION = 6,
    XML_ERROR_PARSE_CDATA = 7,
    XML_ERROR_DOCUMENT_EMPTY = 8,
    XML_ERROR_DOCUMENT_ILLEGAL = 9,
};

class CXmlException : public zq_exception {
  public:
    static constexpr unsigned short kCategory = 0x0101;

    explicit CXmlException(int code);

    // The XML error number (EXmlError).
    int GetErrorCode() const { return m_code; }
    std::wstring GetMessage() const override;

  private:
    int m_code;
};

}  // namespace xml
}  // namespace zqsys
