/*
 * Appends XML to the caller's string as each call arrives, so nothing can be taken back. A start
 * tag is left without its '>' so that attributes can follow; the next content or element closes
 * it, and WriteEndElement turns it into an empty tag instead. The stack of open names supplies the
 * end tags and the indentation depth. Elements still open when the writer is destroyed stay
 * unclosed.
 */
#include "zqlib/sys/xml/XmlWriter.h"

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlEscape.h"

namespace zqsys {
namespace xml {

namespace {
std::wstring FromText(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}
}  // namespace

CXmlTextWriter::CXmlTextWriter(std::wstring& output, int formatFlags)
    : m_output(&output), m_formatFlags(formatFlags) {}

// Leaves m_state as it is: each caller must set a new state afterwards, or the next call would add
// a second '>'.
void CXmlTextWriter::ClosePendingStartTag() {
    if (m_state == STATE_IN_START_TAG) *m_output += L'>';
}

// Must run before the new name is pushed, so that the depth counts ancestors only: the root gets
// no indentation, its child two spaces or one tab.
void CXmlTextWriter::WritePrefix() {
    if (m_formatFlags & XML_FORMAT_CR) *m_output += L'\r';
    if (m_formatFlags & XML_FORMAT_LF) *m_output += L'\n';
    if (m_formatFlags & XML_FORMAT_INDENT) {
        m_output->append(2 * m_openElements.size(), L' ');
    } else if (m_formatFlags & XML_FORMAT_INDENT_TAB) {
        m_output->append(m_openElements.size(), L'\t');
    }
}

void CXmlTextWriter::WriteStartDocument(const std::wstring& version, const std::wstring& encoding) {
    *m_output += L"<?xml version=\"";
    *m_output += version;
    *m_output += L"\" encoding=\"";
    *m_output += encoding;
    *m_output += L"\"?>";
    m_state = STATE_NODE;
}

void CXmlTextWriter::WriteStartDocument(const wchar_t* version, const wchar_t* encoding) {
    WriteStartDocument(FromText(version), FromText(encoding));
}

void CXmlTextWriter::WriteStartElement(const std::wstring& name) {
    ClosePendingStartTag();
    WritePrefix();
    *m_output += L'<';
    *m_output += name;
    m_openElements.push_back(name);
    m_state = STATE_IN_START_TAG;
}

void CXmlTextWriter::WriteStartElement(const wchar_t* name) {
    WriteStartElement(FromText(name));
}

void CXmlTextWriter::WriteEndElement() {
    if (m_openElements.empty()) return;
    if (m_state == STATE_IN_START_TAG) {
        *m_output += L" />";
    } else {
        *m_output += L"</";
        *m_output += m_openElements.back();
        *m_output += L'>';
    }
    m_openElements.pop_back();
    m_state = STATE_NODE;
}

void CXmlTextWriter::WriteString(const std::wstring& text) {
    ClosePendingStartTag();
    XmlEscape(text, *m_output);
    // Even an empty text leaves the start tag closed, so the element ends as <a></a> and not as <a
    // />.
    m_state = STATE_CONTENT;
}

void CXmlTextWriter::WriteString(const wchar_t* text) {
    WriteString(FromText(text));
}

void CXmlTextWriter::WriteCData(const std::wstring& text) {
    ClosePendingStartTag();
    // "]]>" would end the section early: end the section between "]]" and ">" and open a new one.
    *m_output += L"<![CDATA[";
    size_t from = 0;
    // For "a]]>b" the match is at 1: "a]]" goes into the first section, from becomes 3, and ">b"
    // goes into the second.
    for (size_t at; (at = text.find(L"]]>", from)) != std::wstring::npos; from = at + 2) {
        m_output->append(text, from, at + 2 - from);
        *m_output += L"]]><![CDATA[";
    }
    m_output->append(text, from, std::wstring::npos);
    *m_output += L"]]>";
    m_state = STATE_CONTENT;
}

void CXmlTextWriter::WriteElementString(const wchar_t* name, const wchar_t* value) {
    WriteElementString(FromText(name), FromText(value));
}

// The element is complete on return and never enters m_openElements, so it needs no
// WriteEndElement.
void CXmlTextWriter::WriteElementString(const std::wstring& name, const std::wstring& value) {
    ClosePendingStartTag();
    WritePrefix();
    *m_output += L'<';
    *m_output += name;
    *m_output += L'>';
    XmlEscape(value, *m_output);
    *m_output += L"</";
    *m_output += name;
    *m_output += L'>';
    m_state = STATE_NODE;
}

void CXmlTextWriter::WriteAttributeString(const wchar_t* name, const wchar_t* value) {
    WriteAttributeString(FromText(name), FromText(value));
}

void CXmlTextWriter::WriteAttributeString(const std::wstring& name, const std::wstring& value) {
    *m_output += L' ';
    *m_output += name;
    *m_output += L"=\"";
    XmlEscape(value, *m_output);
    *m_output += L'"';
}

void CXmlTextWriter::WriteRaw(const wchar_t* text) {
    ClosePendingStartTag();
    // A null text adds nothing, but the pending start tag has still been closed.
    if (text != nullptr) *m_output += text;
    m_state = STATE_CONTENT;
}

// A full specialisation is an ordinary function, so it is defined once here and only declared in
// the header.
template <>
void WriteXmlAttribute<int>(CXmlWriter& writer, const std::wstring& name, int value) {
    writer.WriteAttributeString(name, IntToString(value));
}

}  // namespace xml
}  // namespace zqsys
