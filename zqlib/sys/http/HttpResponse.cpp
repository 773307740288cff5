/*
 * Keeps the outcome of an exchange and picks the cookies out of its headers. SetResult stores
 * status, headers and body, then passes the value of each Set-Cookie line to ParseSetCookie and
 * keeps what parses. GetCookie searches those cookies by name, so it finds nothing until SetResult
 * has run. Parsing works on UTF-8 bytes, while names and values are kept as wide text.
 */
#include "zqlib/sys/http/HttpResponse.h"

#include <cctype>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys {
namespace http {
namespace {

// The cookie's own name and value take one of these, which leaves room for 15 attributes; further
// ones are ignored.
constexpr int kMaxCookiePairs = 16;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void CutTrailingBlanks(std::string& s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.pop_back();
    }
}

std::string AsciiLower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Header text from the wire may hold bytes that are not UTF-8; those become U+FFFD rather than failing the read.
std::wstring DecodeLenient(const std::string& bytes) {
    try {
        return Utf8ToWide(bytes);
    } catch (...) {
        // Once the strict conversion fails, every byte from 0x80 up becomes its own U+FFFD, even
        // where it was part of a valid sequence.
        std::wstring out;
        for (unsigned char c : bytes) {
            out += c < 0x80 ? static_cast<wchar_t>(c) : L'\xFFFD';
        }
        return out;
    }
}

std::wstring LowerName(std::wstring name) {
    ToLower(name);
    return name;
}

}  // namespace

// Cuts the text into pairs at ";" and "=", then maps them to fields. "id=abc; Path=/x" gives
// ("id", "abc") and ("path", "/x"). False comes back only when nothing but blanks precedes the
// first line end or zero byte.
bool ParseSetCookie(const std::string& input, CHttpCookie& cookie) {
    // The explicit length of 3 keeps the zero byte in the set; as a plain C string the set would
    // end before it.
    std::string text = input.substr(0, input.find_first_of(std::string("\r\n\0", 3)));
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t i = 0;
    const size_t n = text.size();
    for (int index = 0; index < kMaxCookiePairs; ++index) {
        while (i < n && IsBlank(text[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        size_t nameEnd = text.find_first_of(";=", i);
        if (nameEnd == std::string::npos) {
            nameEnd = n;
        }
        std::string name = text.substr(i, nameEnd - i);
        CutTrailingBlanks(name);
        std::string value;
        bool hasValue = true;
        if (nameEnd < n && text[nameEnd] == '=') {
            i = nameEnd + 1;
        } else if (index == 0) {
            // A first token without "=" is the value of a nameless cookie.
            name.clear();
        } else {
            i = nameEnd;
            hasValue = false;
        }
        if (hasValue) {
            while (i < n && IsBlank(text[i])) {
                ++i;
            }
            size_t end;
            if (i < n && text[i] == '"') {
                // Quoted: up to the closing quote (a backslash escapes one byte), then on to the next ";".
                size_t j = i + 1;
                // An escape at the very end can carry j past n, hence the j < n test below; an
                // unclosed quote takes all the remaining text.
                while (j < n && text[j] != '"') {
                    j += text[j] == '\\' ? 2 : 1;
                }
                end = j < n ? text.find(';', j) : std::string::npos;
                end = end == std::string::npos ? n : end;
                // The quotes stay in the value, and a ";" between them does not end it: "a;b" in
                // quotes is kept whole.
                value = text.substr(i, end - i);
            } else {
                end = text.find(';', i);
                end = end == std::string::npos ? n : end;
                value = text.substr(i, end - i);
                CutTrailingBlanks(value);
            }
            i = end;
        }
        if (index > 0) {
            // Attribute names are matched in lower case, while the cookie's own name keeps its
            // case.
            name = AsciiLower(name);
        }
        pairs.emplace_back(name, value);
        if (i < n && text[i] == ';') {
            ++i;
        }
    }
    if (pairs.empty()) {
        return false;
    }
    cookie.name = DecodeLenient(pairs[0].first);
    cookie.value = DecodeLenient(pairs[0].second);
    // Attributes are applied in order, so the last of a repeated name wins; unknown names are
    // dropped.
    for (size_t k = 1; k < pairs.size(); ++k) {
        const std::string& name = pairs[k].first;
        std::wstring* field = name == "path"       ? &cookie.path
                              : name == "domain"   ? &cookie.domain
                              : name == "expires"  ? &cookie.expires
                              : name == "max-age"  ? &cookie.maxAge
                              : name == "secure"   ? &cookie.secure
                              : name == "httponly" ? &cookie.httpOnly
                                                   : nullptr;
        if (field != nullptr) {
            *field = DecodeLenient(pairs[k].second);
        }
    }
    return true;
}

void CHttpResponse::SetResult(int status, const std::string& rawHeaders, const std::string& body) {
    m_status = status;
    m_rawHeaders = rawHeaders;
    m_body = body;
    m_bodyLength.store(m_body.size());

    std::vector<std::wstring> lines;
    SplitString(DecodeLenient(rawHeaders), L"\r\n", lines);
    for (const auto& line : lines) {
        // Only headers named Set-Cookie carry cookies; the status line and other headers never do.
        auto colon = line.find(L':');
        if (colon == std::wstring::npos) {
            continue;
        }
        std::wstring name = line.substr(0, colon);
        TrimString(name, L" \t");
        if (LowerName(name) != L"set-cookie") {
            continue;
        }
        CHttpCookie cookie;
        // Only the first colon splits the line, so a time in Expires stays whole. The text goes
        // back to UTF-8 because the parser works on bytes.
        if (ParseSetCookie(WideToUtf8(line.substr(colon + 1)), cookie)) {
            m_cookies.push_back(cookie);
        }
    }
}

// Ignores case and returns the first match, or a default cookie when there is none. The reference
// is to m_scratch, which the next call overwrites, so copy what must last.
const CHttpCookie& CHttpResponse::GetCookie(const std::wstring& name) {
    m_scratch = CHttpCookie();
    std::wstring wanted = LowerName(name);
    for (const auto& cookie : m_cookies) {
        if (LowerName(cookie.name) == wanted) {
            m_scratch = cookie;
            break;
        }
    }
    return m_scratch;
}

}  // namespace http
}  // namespace zqsys
