/*
 * Cuts XML text into tokens one at a time, keeping just a position and the current token. Read
 * drops the old token, skips blanks and picks a method by the next characters; that method moves
 * the position past the token and sets the value, attributes and type. Looking one character ahead
 * relies on the zero that follows the text. End tags are not matched against start tags here, so
 * nesting is left to the caller.
 */
#include "zqlib/sys/xml/XmlReader.h"

#include <cwchar>
#include <string_view>

#include "zqlib/sys/xml/XmlEscape.h"
#include "zqlib/sys/xml/XmlException.h"

namespace zqsys {
namespace xml {

bool CXmlReader::GetAttribute(int index, std::wstring& name, std::wstring& value) const {
    if (index < 0 || static_cast<size_t>(index) >= m_attributes.size()) return false;
    name = m_attributes[index].first;
    value = m_attributes[index].second;
    return true;
}

bool CXmlReader::GetAttribute(const wchar_t* name, std::wstring& value) const {
    if (name == nullptr) return false;
    for (const auto& attribute : m_attributes) {
        if (attribute.first == name) {
            value = attribute.second;
            return true;
        }
    }
    return false;
}

// m_copy is declared before m_text and m_size, so it is built first and they can be taken from it;
// reordering the members would break this. Without a zero in the text, find returns npos and
// substr keeps everything.
CXmlTextReader::CXmlTextReader(const std::wstring& text)
    : m_copy(text.substr(0, text.find(L'\0'))), m_text(m_copy.c_str()), m_size(m_copy.size()) {}

CXmlTextReader::CXmlTextReader(const wchar_t* text, size_t length) : m_text(text), m_size(length) {
    // A zero inside the range shortens it: the five characters a, b, zero, c, d give a size of 2.
    if (const wchar_t* zero = std::char_traits<wchar_t>::find(text, length, L'\0')) m_size = zero - text;
}

void CXmlTextReader::SkipBlanks() {
    while (m_pos < m_size && IsXmlBlank(m_text[m_pos])) ++m_pos;
}

bool CXmlTextReader::Read() {
    // The caller may have moved both out through TakeValue and TakeAttributes, and ReadAttribute
    // appends, so they must start empty.
    m_attributes.clear();
    m_value.clear();
    SkipBlanks();
    if (m_pos >= m_size) return false;
    const wchar_t* p = Current();
    if (*p != L'<') {
        ReadText();
        return true;
    }
    // The markup is told by the character after '<'; its keywords compare without regard to ASCII case.
    switch (p[1]) {
        case L'?':
            if (XmlAsciiPrefixNoCase(p + 2, L"xml")) {
                ReadDeclaration();
                return true;
            }
            break;
        case L'!':
            if (XmlAsciiPrefixNoCase(p + 2, L"[cdata[")) {
                ReadCData();
                return true;
            }
            if (p[2] == L'-' && p[3] == L'-') {
                ReadComment();
                return true;
            }
            break;
        case L'/':
            ReadEndElement();
            return true;
        default:
            break;
    }
    ReadStartElement();
    return true;
}

void CXmlTextReader::ReadText() {
    const wchar_t* start = Current();
    const wchar_t* end = XmlReadText(start, m_value, L'<', true);
    if (end == nullptr) throw CXmlException(XML_ERROR_PARSE_TEXT);
    m_pos += end - start;
    // Read has already skipped the blanks before the text; the loop drops those after it.
    size_t keep = m_value.size();
    while (keep > 0 && IsXmlBlank(m_value[keep - 1])) --keep;
    m_value.resize(keep);
    m_type = XML_TOKEN_TEXT;
}

void CXmlTextReader::ReadAttribute(int errorCode) {
    std::wstring name;
    std::wstring value;
    const wchar_t* start = Current();
    const wchar_t* p = XmlReadToken(start, name, L'=');
    if (p == nullptr) throw CXmlException(errorCode);
    ++p;
    while (IsXmlBlank(*p)) ++p;
    const wchar_t quote = *p;
    if (quote != L'\'' && quote != L'"') throw CXmlException(errorCode);
    p = XmlReadText(p + 1, value, quote, true);
    if (p == nullptr) throw CXmlException(errorCode);
    // p stands at the closing quote, which is skipped too: for a='1' it is at offset 4, so the
    // position moves by 5.
    m_pos += p + 1 - start;
    m_attributes.emplace_back(std::move(name), std::move(value));
}

void CXmlTextReader::ReadStartElement() {
    ++m_pos;
    // The name ends at a blank, at ">" or at "/>", so <a/> is an empty element named a.
    size_t nameEnd = m_pos;
    while (nameEnd < m_size) {
        wchar_t c = m_text[nameEnd];
        // A slash ends the name only right before '>', so <a/b> is named a/b.
        if (c == L'>' || (c == L'/' && m_text[nameEnd + 1] == L'>') || IsXmlBlank(c)) break;
        ++nameEnd;
    }
    // Text that ends inside the name and an empty name, as in <>, are both errors.
    if (nameEnd >= m_size || nameEnd == m_pos) throw CXmlException(XML_ERROR_PARSE_ELEMENT);
    m_value.assign(m_text + m_pos, nameEnd - m_pos);
    m_pos = nameEnd;
    for (;;) {
        SkipBlanks();
        if (m_pos >= m_size) throw CXmlException(XML_ERROR_PARSE_ELEMENT);
        if (m_text[m_pos] == L'>') {
            ++m_pos;
            m_type = XML_TOKEN_START_TAG;
            return;
        }
        if (m_text[m_pos] == L'/' && m_text[m_pos + 1] == L'>') {
            m_pos += 2;
            m_type = XML_TOKEN_EMPTY_TAG;
            return;
        }
        ReadAttribute(XML_ERROR_PARSE_ELEMENT);
    }
}

void CXmlTextReader::ReadUntil(const wchar_t* end, int errorCode) {
    const std::wstring_view text(m_text, m_size);
    // The search starts after the opening mark, so <!----> is an empty comment, while <!--> alone
    // has no end and throws.
    const size_t at = text.find(end, m_pos);
    if (at == std::wstring_view::npos) throw CXmlException(errorCode);
    m_value.assign(m_text + m_pos, at - m_pos);
    m_pos = at + std::wcslen(end);
}

void CXmlTextReader::ReadEndElement() {
    m_pos += 2;
    ReadUntil(L">", XML_ERROR_PARSE_ELEMENT);
    m_type = XML_TOKEN_END_TAG;
}

void CXmlTextReader::ReadComment() {
    m_pos += 4;
    ReadUntil(L"-->", XML_ERROR_PARSE_COMMENT);
    m_type = XML_TOKEN_COMMENT;
}

void CXmlTextReader::ReadCData() {
    // Skips the nine characters of the opening mark. Unlike ReadText, this keeps blanks at both
    // ends.
    m_pos += 9;
    ReadUntil(L"]]>", XML_ERROR_PARSE_CDATA);
    m_type = XML_TOKEN_CDATA;
}

void CXmlTextReader::ReadDeclaration() {
    m_pos += 5;
    for (;;) {
        SkipBlanks();
        if (m_pos >= m_size) throw CXmlException(XML_ERROR_PARSE_DECLARATION);
        if (m_text[m_pos] == L'?' && m_text[m_pos + 1] == L'>') {
            m_pos += 2;
            m_type = XML_TOKEN_DECLARATION;
            return;
        }
        ReadAttribute(XML_ERROR_PARSE_DECLARATION);
    }
}

}  // namespace xml
}  // namespace zqsys
