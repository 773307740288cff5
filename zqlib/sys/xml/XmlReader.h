// The pull reader under CXmlDocument::Parse: cuts a wide text into tokens (tags, text, comments, CDATA
// sections and the XML declaration). Malformed text throws CXmlException. Not thread-safe; one reader per
// parse.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zqsys {
namespace xml {

enum EXmlTokenType {
    XML_TOKEN_START_TAG = 0,
    XML_TOKEN_END_TAG = 1,
    XML_TOKEN_EMPTY_TAG = 2,
    XML_TOKEN_COMMENT = 3,
    XML_TOKEN_TEXT = 4,
    XML_TOKEN_CDATA = 5,
    XML_TOKEN_DECLARATION = 6,
};

using XmlAttributeList = std::vector<std::pair<std::wstring, std::wstring>>;

class CXmlReader {
  public:
    virtual ~CXmlReader() = default;

    // Reads the next token; false at the end of the text.
    virtual bool Read() = 0;

    EXmlTokenType GetType() const { return m_type; }
    // The tag name, or the text of a text, comment or CDATA token.
    const std::wstring& GetValue() const { return m_value; }
    const XmlAttributeList& GetAttributes() const { return m_attributes; }
    // The attribute at an index in reading order; false past the end.
    bool GetAttribute(int index, std::wstring& name, std::wstring& value) const;
    // The value of the first attribute with exactly that name; false when absent.
    bool GetAttribute(const wchar_t* name, std::wstring& value) const;
    // The current token's name or text and attributes, for a caller that moves them out instead of copying;
    // the next Read replaces both.
    std::wstring& TakeValue() { return m_value; }
    XmlAttributeList& TakeAttributes() { return m_attributes; }

  protected:
    XmlAttributeList m_attributes;
    std::wstring m_value;
    EXmlTokenType m_type = XML_TOKEN_TEXT;
};

// Reads a copy of the text, or a text in place that outlives the reader; the text ends at its first zero
// character, if it holds one.
class CXmlTextReader : public CXmlReader {
  public:
    explicit CXmlTextReader(const std::wstring& text);
    // Reads [text, text + length) without copying it; text[length] must be zero.
    CXmlTextReader(const wchar_t* text, size_t length);
    CXmlTextReader(const CXmlTextReader&) = delete;
    CXmlTextReader& operator=(const CXmlTextReader&) = delete;

    bool Read() override;

  protected:
    virtual void ReadDeclaration();
    virtual void ReadStartElement();
    virtual void ReadEndElement();
    virtual void ReadCData();
    virtual void ReadComment();
    virtual void ReadText();

  private:
    const wchar_t* Current() const { return m_text + m_pos; }
    void SkipBlanks();
    // Reads name = 'value' at the current position into the attribute list; throws errorCode on failure.
    void ReadAttribute(int errorCode);
    // Moves past the text up to the next occurrence of end, which is skipped too; the text in between becomes
    // the value. Throws errorCode when end does not occur.
    void ReadUntil(const wchar_t* end, int errorCode);

    std::wstring m_copy;     // the text, when the reader holds a copy
    const wchar_t* m_text;   // zero-terminated
    size_t m_size;           // characters before the terminating zero
    size_t m_pos = 0;
};

}  // namespace xml
}  // namespace zqsys
