#include "zqlib/sys/xml/XmlReader.h"

#include <cwchar>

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

CXmlTextReader::CXmlTextReader(const std::wstring& text) : m_text(text.substr(0, text.find(L'\0'))) {}

void CXmlTextReader::SkipBlanks() {
    while (m_pos < m_text.size() && IsXmlBlank(m_text[m_pos])) ++m_pos;
}

bool CXmlTextReader::Read() {
    m_attributes.clear();
    m_value.clear();
    SkipBlanks();
    if (m_pos >= m_text.size()) return false;
    const wchar_t* p = Current();
    if (*p != L'<') {
        ReadText();
    } else if (XmlStringEqual(p, L"<?xml", true)) {
        ReadDeclaration();
    } else if (XmlStringEqual(p, L"<![CDATA[", true)) {
        ReadCData();
    } else if (XmlStringEqual(p, L"<!--", true)) {
        ReadComment();
    } else if (XmlStringEqual(p, L"</", true)) {
        ReadEndElement();
    } else {
        ReadStartElement();
    }
    return true;
}

void CXmlTextReader::ReadText() {
    const wchar_t* start = Current();
    const wchar_t* end = XmlReadText(start, m_value, L'<', true);
    if (end == nullptr) throw CXmlException(XML_ERROR_PARSE_TEXT);
    m_pos += end - start;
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
    m_pos += p + 1 - start;
    m_attributes.emplace_back(std::move(name), std::move(value));
}

void CXmlTextReader::ReadStartElement() {
    ++m_pos;
    // The name ends at a blank, at ">" or at "/>", so <a/> is an empty element named a.
    size_t nameEnd = m_pos;
    while (nameEnd < m_text.size()) {
        wchar_t c = m_text[nameEnd];
        if (IsXmlBlank(c) || c == L'>' || (c == L'/' && m_text.compare(nameEnd, 2, L"/>") == 0)) break;
        ++nameEnd;
    }
    if (nameEnd >= m_text.size() || nameEnd == m_pos) throw CXmlException(XML_ERROR_PARSE_ELEMENT);
    m_value.assign(m_text, m_pos, nameEnd - m_pos);
    m_pos = nameEnd;
    for (;;) {
        SkipBlanks();
        if (m_pos >= m_text.size()) throw CXmlException(XML_ERROR_PARSE_ELEMENT);
        if (m_text[m_pos] == L'>') {
            ++m_pos;
            m_type = XML_TOKEN_START_TAG;
            return;
        }
        if (m_text.compare(m_pos, 2, L"/>") == 0) {
            m_pos += 2;
            m_type = XML_TOKEN_EMPTY_TAG;
            return;
        }
        ReadAttribute(XML_ERROR_PARSE_ELEMENT);
    }
}

void CXmlTextReader::ReadUntil(const wchar_t* end, int errorCode) {
    size_t at = m_text.find(end, m_pos);
    if (at == std::wstring::npos) throw CXmlException(errorCode);
    m_value.assign(m_text, m_pos, at - m_pos);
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
    m_pos += 9;
    ReadUntil(L"]]>", XML_ERROR_PARSE_CDATA);
    m_type = XML_TOKEN_CDATA;
}

void CXmlTextReader::ReadDeclaration() {
    m_pos += 5;
    for (;;) {
        SkipBlanks();
        if (m_pos >= m_text.size()) throw CXmlException(XML_ERROR_PARSE_DECLARATION);
        if (m_text.compare(m_pos, 2, L"?>") == 0) {
            m_pos += 2;
            m_type = XML_TOKEN_DECLARATION;
            return;
        }
        ReadAttribute(XML_ERROR_PARSE_DECLARATION);
    }
}

}  // namespace xml
}  // namespace zqsys
