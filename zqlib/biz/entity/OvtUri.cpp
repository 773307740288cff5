#include "zqlib/biz/entity/OvtUri.h"

#include <vector>

#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

bool IsWord(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

COvtUri::COvtUri(const std::wstring& text) : m_text(text) { Parse(); }

bool COvtUri::Assign(const std::wstring& text) {
    m_text = text;
    return Parse();
}

void COvtUri::Reset() {
    m_type = TypeUnknown;
    m_scheme.clear();
    m_groupTag.clear();
    m_number.clear();
    m_domain.clear();
    m_parameters.clear();
    m_parameterMap.clear();
}

bool COvtUri::Parse() {
    Reset();
    const std::wstring& t = m_text;
    const size_t n = t.size();
    if (n > kMaxTextLength) return false;

    // (\w+):
    size_t p = 0;
    while (p < n && IsWord(t[p])) ++p;
    if (p == 0 || p >= n || t[p] != L':') return false;
    const size_t schemeEnd = p++;

    // (\w+G)?(\d+): the optional group takes the last "G" of the word run that is followed by a digit; without
    // one the number starts right after the colon.
    size_t runEnd = p;
    while (runEnd < n && IsWord(t[runEnd])) ++runEnd;
    size_t numberStart = p;
    for (size_t g = runEnd; g > p + 1; --g) {
        const size_t at = g - 1;  // candidate "G", with at least one word character before it
        if (t[at] == L'G' && at + 1 < runEnd && IsDigit(t[at + 1])) {
            numberStart = at + 1;
            break;
        }
    }
    size_t numberEnd = numberStart;
    while (numberEnd < n && IsDigit(t[numberEnd])) ++numberEnd;
    if (numberEnd == numberStart) return false;

    // @?([^;]*)?(.*)?
    size_t domainStart = numberEnd;
    if (domainStart < n && t[domainStart] == L'@') ++domainStart;
    size_t domainEnd = domainStart;
    while (domainEnd < n && t[domainEnd] != L';') ++domainEnd;

    m_scheme = t.substr(0, schemeEnd);
    m_groupTag = t.substr(p, numberStart - p);
    m_number = t.substr(numberStart, numberEnd - numberStart);
    m_domain = t.substr(domainStart, domainEnd - domainStart);
    m_parameters = t.substr(domainEnd);

    const bool foreign = m_domain.find(kForeignOperatorDomainMark) != std::wstring::npos;
    if (m_scheme == L"tel") {
        if (m_domain.empty()) {
            m_type = TypeTel;
        } else if (foreign) {
            m_type = TypeTelForeign;
        }
    } else if (m_scheme == L"sip") {
        if (m_groupTag.empty()) {
            m_type = TypeSip;
        } else if (m_groupTag == L"TG") {
            m_type = TypeSipTG;
        } else if (m_groupTag == L"PG") {
            m_type = TypeSipPG;
        } else if (m_groupTag == L"SG") {
            m_type = TypeSipSG;
        } else {
            m_type = foreign ? TypeSipForeignGroup : TypeUnknown;
        }
    }

    if (!m_parameters.empty()) {
        std::vector<std::wstring> pieces;
        zqsys::SplitString(m_parameters, L";", pieces);
        for (const std::wstring& piece : pieces) {
            std::vector<std::wstring> parts;
            if (!zqsys::SplitString(piece, L"=", parts)) continue;
            const std::wstring value = parts.size() > 1 ? parts[1] : std::wstring();
            m_parameterMap.emplace(parts[0], value);
            if (parts[0] == L"t" && value == L"robot") m_type = TypeRobot;
        }
    }
    return true;
}

std::wstring COvtUri::GetParameter(const std::wstring& name) const {
    auto it = m_parameterMap.find(name);
    return it == m_parameterMap.end() ? std::wstring() : it->second;
}

COvtUri MakeTelUri(const std::wstring& number) { return COvtUri(L"tel:" + number); }
COvtUri MakeSipUri(const std::wstring& value) { return COvtUri(L"sip:" + value); }
COvtUriPtr MakeOvtUriPtr(const COvtUri* uri) {
    return uri ? std::make_shared<COvtUri>(*uri) : std::make_shared<COvtUri>();
}

}  // namespace zqbiz
