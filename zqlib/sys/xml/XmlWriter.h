// Streaming XML writers. CXmlTextWriter appends XML text to a caller-owned wide string; the business layer
// builds every XML body it sends with one writer on the stack per body, and the document model serialises
// through it. Not thread-safe: a writer belongs to the thread that created it.
#pragma once

#include <string>
#include <vector>

namespace zqsys {
namespace xml {

class CXmlWriter {
  public:
    virtual ~CXmlWriter() = default;

    virtual void WriteStartDocument(const std::wstring& version, const std::wstring& encoding) = 0;
    virtual void WriteStartDocument(const wchar_t* version, const wchar_t* encoding) = 0;
    virtual void WriteStartElement(const std::wstring& name) = 0;
    virtual void WriteStartElement(const wchar_t* name) = 0;
    virtual void WriteEndElement() = 0;
    virtual void WriteString(const std::wstring& text) = 0;
    virtual void WriteString(const wchar_t* text) = 0;
    virtual void WriteCData(const std::wstring& text) = 0;
    virtual void WriteElementString(const wchar_t* name, const wchar_t* value) = 0;
    virtual void WriteElementString(const std::wstring& name, const std::wstring& value) = 0;
    virtual void WriteAttributeString(const wchar_t* name, const wchar_t* value) = 0;
    virtual void WriteAttributeString(const std::wstring& name, const std::wstring& value) = 0;
    virtual void WriteRaw(const wchar_t* text) = 0;
};

// Format flags of CXmlTextWriter; all senders use 0 (no line breaks, no indentation).
enum EXmlWriterFormat {
    XML_FORMAT_CR = 1,          // carriage return before each start tag
    XML_FORMAT_LF = 2,          // line feed before each start tag
    XML_FORMAT_INDENT = 4,      // two spaces per open element before each start tag
    XML_FORMAT_INDENT_TAB = 8,  // one tab per open element (when XML_FORMAT_INDENT is not set)
};

// Writes element names and attribute names as given (never escaped); attribute values and text are escaped,
// CDATA is written as it is (a "]]>" inside it is split across two sections). The output is only ever
// appended to. WriteAttributeString belongs directly after WriteStartElement or another attribute.
class CXmlTextWriter : public CXmlWriter {
  public:
    CXmlTextWriter(std::wstring& output, int formatFlags = 0);

    void WriteStartDocument(const std::wstring& version, const std::wstring& encoding) override;
    void WriteStartDocument(const wchar_t* version, const wchar_t* encoding) override;
    void WriteStartElement(const std::wstring& name) override;
    void WriteStartElement(const wchar_t* name) override;
    // Closes the innermost open element: " />" while its start tag is still open, else an end tag. Does
    // nothing when no element is open.
    void WriteEndElement() override;
    void WriteString(const std::wstring& text) override;
    void WriteString(const wchar_t* text) override;
    void WriteCData(const std::wstring& text) override;
    void WriteElementString(const wchar_t* name, const wchar_t* value) override;
    void WriteElementString(const std::wstring& name, const std::wstring& value) override;
    void WriteAttributeString(const wchar_t* name, const wchar_t* value) override;
    void WriteAttributeString(const std::wstring& name, const std::wstring& value) override;
    // Appends the text unchanged (closing a pending start tag first).
    void WriteRaw(const wchar_t* text) override;

  private:
    enum EState { STATE_START = 0, STATE_NODE = 1, STATE_IN_START_TAG = 2, STATE_CONTENT = 3 };

    void ClosePendingStartTag();
    void WritePrefix();

    std::wstring* m_output;
    std::vector<std::wstring> m_openElements;
    EState m_state = STATE_START;
    int m_formatFlags;
};

// Writes one typed attribute through WriteAttributeString; defined for int (decimal text).
template <typename T>
void WriteXmlAttribute(CXmlWriter& writer, const std::wstring& name, T value);

template <>
void WriteXmlAttribute<int>(CXmlWriter& writer, const std::wstring& name, int value);

}  // namespace xml
}  // namespace zqsys
