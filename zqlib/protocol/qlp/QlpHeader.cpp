/*
 * Splits a received header value into a main value and a list of parameters, and writes both back
 * as wide text or as UTF-8. Text is checked for line breaks before it is read or added, and both
 * reading and AddParam end in AddTrimmedParam, which gives stored names the lower-case form that
 * FindParam compares with. The writers work from the stored members, not from the virtual
 * GetValue, so a subclass that overrides GetValue does not change what they write.
 */
#include "zqlib/protocol/qlp/QlpHeader.h"

#include <algorithm>

#include "zqlib/protocol/qlp/QlpText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {

CQlpHeader::CQlpHeader(const std::wstring& name) : m_name(name) {
    CheckSingleLine(m_name, "header name");
    zqsys::TrimString(m_name, L" \t");
    UpperQlp(m_name);
}

CQlpHeader::CQlpHeader(const std::wstring& name, const std::wstring& text) : CQlpHeader(name) {
    CQlpHeader::Parse(text);
}

CQlpHeader::~CQlpHeader() = default;

void CQlpHeader::Parse(const std::wstring& text) {
    // This check stands outside the try block, so refused text reaches the caller as an exception
    // and leaves the header unchanged, while a failure during the reading itself is swallowed.
    CheckSingleLine(text, "header value");
    try {
        ReadValueAndParams(text);
    } catch (...) {
        // A value that cannot be read completely keeps what was read so far.
    }
}

void CQlpHeader::ReadValueAndParams(const std::wstring& text) {
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
    bool haveValue = false;
    while (true) {
        const wchar_t* semi = std::find(p, end, L';');
        // The length is tested before trimming: ";a=1" skips the empty piece and takes "a=1" as
        // the value, but " ;a=1" has a first piece of one blank, so the value is empty and a=1
        // becomes a parameter.
        if (semi > p) {
            if (!haveValue) {
                m_value = TrimmedCopy(p, semi);
                haveValue = true;
            } else {
                const wchar_t* b = p;
                const wchar_t* e = semi;
                while (b < e && IsQlpBlank(*b)) ++b;
                while (e > b && IsQlpBlank(e[-1])) --e;
                if (b < e) {
                    // Only the first "=" divides, so "a=b=c" gives the name "a" and the value
                    // "b=c".
                    const wchar_t* eq = std::find(b, e, L'=');
                    if (eq != e) {
                        AddTrimmedParam(b, eq, eq + 1, e);
                    } else {
                        AddTrimmedParam(b, b, b, e);
                    }
                }
            }
        }
        if (semi == end) break;
        p = semi + 1;
    }
    if (!haveValue) m_value = TrimmedCopy(text.data(), end);
}

void CQlpHeader::AddTrimmedParam(const wchar_t* nameBegin, const wchar_t* nameEnd, const wchar_t* valueBegin,
                                 const wchar_t* valueEnd) {
    std::wstring name = TrimmedCopy(nameBegin, nameEnd);
    LowerQlp(name);
    m_params.emplace_back(std::move(name), TrimmedCopy(valueBegin, valueEnd));
}

void CQlpHeader::AddParam(const std::wstring& name, const std::wstring& value) {
    CheckSingleLine(name, "parameter name");
    CheckSingleLine(value, "parameter value");
    AddTrimmedParam(name.data(), name.data() + name.size(), value.data(), value.data() + value.size());
}

const CQlpHeaderParam* CQlpHeader::GetParamAt(int index) const {
    if (index < 0 || index >= GetParamCount()) return nullptr;
    // The pointer leads into m_params, so adding a parameter may invalidate it.
    return &m_params[static_cast<size_t>(index)];
}

const CQlpHeaderParam* CQlpHeader::FindParam(const std::wstring& name) const {
    // The key is not trimmed here; an empty one finds the first parameter written without "=".
    std::wstring key = name;
    LowerQlp(key);
    for (const CQlpHeaderParam& param : m_params) {
        if (param.GetName() == key) return &param;
    }
    return nullptr;
}

void CQlpHeader::AppendTo(std::wstring& out) const {
    out += m_name;
    out += L": ";
    out += m_value;
    for (const CQlpHeaderParam& param : m_params) {
        out += L';';
        if (!param.GetName().empty()) {
            out += param.GetName();
            out += L'=';
        }
        out += param.GetValue();
    }
}

void CQlpHeader::AppendUtf8To(std::string& out) const {
    const std::size_t start = out.size();
    try {
        CUtf8Writer writer(out, 16 + m_name.size() + m_value.size());
        WriteUtf8(writer);
        writer.Finish();
    } catch (...) {
        // Cuts off a partly written header, so that out again holds just what the caller had in
        // it.
        out.resize(start);
        throw;
    }
}

void CQlpHeader::WriteUtf8(CUtf8Writer& writer) const {
    writer.Put(m_name);
    writer.PutAscii(": ");
    writer.Put(m_value);
    for (const CQlpHeaderParam& param : m_params) {
        writer.PutAscii(';');
        if (!param.GetName().empty()) {
            writer.Put(param.GetName());
            writer.PutAscii('=');
        }
        writer.Put(param.GetValue());
    }
}

std::wstring CQlpHeader::ToString() const {
    std::wstring out;
    AppendTo(out);
    return out;
}

std::string CQlpHeader::ToUtf8String() const {
    std::string out;
    AppendUtf8To(out);
    return out;
}

std::wstring CQlpHeader::GetValue() const { return m_value; }

void CQlpHeader::SetValueText(std::wstring value) {
    CheckSingleLine(value, "header value");
    m_value = std::move(value);
}

}  // namespace qlp
}  // namespace zqprotocol
