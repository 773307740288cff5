/*
 * Splits an address text from left to right into its parts and derives a type from scheme, group
 * tag, domain and parameters. Parse empties the old parts first and stores new ones only once a
 * number was found, so a refused text leaves no half-filled address. The text itself stays in
 * either case, and equality rests on it alone.
 */
#include "zqlib/biz/entity/OvtUri.h"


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
    // A text without a colon right after its first word run, such as "12345", is refused.
    if (p == 0 || p >= n || t[p] != L':') return false;
    const size_t schemeEnd = p++;

    // (\w+G)?(\d+): the optional group takes the last "G" of the word run that is followed by a digit; without
    // one the number starts right after the colon.
    size_t runEnd = p;
    while (runEnd < n && IsWord(t[runEnd])) ++runEnd;
    size_t numberStart = p;
    // Scanning from the end finds the longest tag: "sip:TG12" gives tag "TG" and number "12",
    // "sip:AG1G2" gives "AG1G" and "2". "sip:G12" has nothing before its "G", so no tag is taken
    // and the number check below refuses it.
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
    // The "@" is optional: "tel:123abc" has number "123" and domain "abc". It parses with true yet
    // keeps type 0, so a true result does not mean a known type.
    if (domainStart < n && t[domainStart] == L'@') ++domainStart;
    size_t domainEnd = domainStart;
    while (domainEnd < n && t[domainEnd] != L';') ++domainEnd;

    m_scheme = t.substr(0, schemeEnd);
    m_groupTag = t.substr(p, numberStart - p);
    m_number = t.substr(numberStart, numberEnd - numberStart);
    m_domain = t.substr(domainStart, domainEnd - domainStart);
    // Keeps the leading ";", so the loop below meets an empty piece first and drops it.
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

    // Pieces between ";" (empty ones dropped); in each, the first two non-empty parts between "=" are name and
    // value (a piece without "=" has the value ""). The first value of a name is kept.
    const std::wstring& params = m_parameters;
    for (size_t at = 0; at < params.size();) {
        size_t end = params.find(L';', at);
        if (end == std::wstring::npos) end = params.size();
        size_t parts[2][2] = {{0, 0}, {0, 0}};
        int found = 0;
        for (size_t q = at; q < end && found < 2;) {
            size_t partEnd = q;
            while (partEnd < end && params[partEnd] != L'=') ++partEnd;
            // Empty parts are skipped, so "=a==b" still gives name "a" and value "b"; in "a=b=c"
            // the "c" is not read.
            if (partEnd > q) {
                parts[found][0] = q;
                parts[found][1] = partEnd;
                ++found;
            }
            q = partEnd + 1;
        }
        if (found > 0) {
            std::wstring name = params.substr(parts[0][0], parts[0][1] - parts[0][0]);
            std::wstring value = found > 1 ? params.substr(parts[1][0], parts[1][1] - parts[1][0]) : std::wstring();
            // Overrides the type found from the scheme, and is tested on each piece, also on a
            // repeated "t" whose value the map does not keep. 0x16 shares bits with other types,
            // so test for it by equality.
            if (name == L"t" && value == L"robot") m_type = TypeRobot;
            m_parameterMap.emplace(std::move(name), std::move(value));
        }
        at = end + 1;
    }
    return true;
}

std::wstring COvtUri::GetParameter(const std::wstring& name) const {
    // A parameter without a value also gives an empty text; GetParameterMap tells it from an
    // absent one.
    auto it = m_parameterMap.find(name);
    return it == m_parameterMap.end() ? std::wstring() : it->second;
}

COvtUri MakeTelUri(const std::wstring& number) { return COvtUri(L"tel:" + number); }
COvtUri MakeSipUri(const std::wstring& value) { return COvtUri(L"sip:" + value); }
COvtUriPtr MakeOvtUriPtr(const COvtUri* uri) {
    // Copies the address, so a change made through the holder does not reach the caller's object.
    return uri ? std::make_shared<COvtUri>(*uri) : std::make_shared<COvtUri>();
}

}  // namespace zqbiz
