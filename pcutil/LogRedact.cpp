#include "pcutil/LogRedact.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pcutil {

namespace {

const wchar_t kMask[] = L"***";

bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

size_t SkipBlanks(const std::wstring& text, size_t pos, size_t end) {
    while (pos < end && IsBlank(text[pos])) {
        ++pos;
    }
    return pos;
}

bool IsXmlNameChar(wchar_t c) {
    return IsAsciiAlnum(c) || c == L'-' || c == L'_' || c == L'.' || c == L':' || c > 0x7F;
}

bool IsXmlNameStart(wchar_t c) {
    return IsXmlNameChar(c) && c != L'-' && c != L'.' && !(c >= L'0' && c <= L'9');
}

// '%' for percent-encoded names (a form field "user%5Bpassword%5D").
bool IsPairNameChar(wchar_t c) {
    return IsAsciiAlnum(c) || c == L'-' || c == L'_' || c == L'.' || c == L'%';
}

size_t SkipSpace(const std::wstring& text, size_t pos, size_t end) {
    while (pos < end && IsSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

// What may stand before the name of a name=value pair: the start of a query, a cookie list, a form body, a
// header line, a path segment or a JSON-like object.
bool IsPairBoundary(wchar_t c) {
    return IsSpace(c) || c == L'?' || c == L'&' || c == L';' || c == L'/' || c == L',' || c == L':' ||
           c == L'"' || c == L'\'' || c == L'{';
}

// Where the value of a pair ends. Base64 credentials hold '/', '+' and '=', so those do not end it.
bool IsPairEnd(wchar_t c) {
    return IsSpace(c) || c == L'&' || c == L';' || c == L'#' || c == L'?' || c == L'"' || c == L'\'' ||
           c == L'<' || c == L'>';
}

// The name in lower case, its %XX escapes decoded.
std::wstring NormalName(const std::wstring& text, size_t begin, size_t end) {
    std::wstring name;
    name.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        wchar_t c = text[i];
        if (c == L'%' && i + 2 < end && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            c = static_cast<wchar_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        name += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return name;
}

bool IsSecretName(const std::wstring& text, size_t begin, size_t end) {
    const std::wstring name = NormalName(text, begin, end);
    static const wchar_t* const kWords[] = {L"password", L"passwd", L"pwd",    L"credential", L"ssic",
                                            L"token",    L"secret", L"digest", L"kernel",     L"authorization"};
    for (const wchar_t* word : kWords) {
        if (name.find(word) != std::wstring::npos) {
            return true;
        }
    }
    // Signing keys and signatures of the service's requests: whole names only ("keyword" and "design" are not).
    return name == L"key" || name == L"sign";
}

bool IsSecretPairName(const std::wstring& text, size_t begin, size_t end) {
    if (end == begin + 1 && (text[begin] == L'c' || text[begin] == L'C')) {
        return true;  // the single-sign-on credential parameter of the service's web addresses
    }
    return IsSecretName(text, begin, end);
}

bool IsQuote(wchar_t c) {
    return c == L'"' || c == L'\'';
}

// Masks the value of a secret pair starting at pos: a quoted value (as cookies and authorisation parameters may
// carry it, a backslash escaping the next character) up to its closing quote, else up to the end of the pair.
// Returns the position after what was masked.
size_t AppendPairValueMasked(const std::wstring& text, size_t pos, size_t end, std::wstring& out) {
    if (pos < end && IsQuote(text[pos])) {
        const wchar_t quote = text[pos];
        size_t k = pos + 1;
        while (k < end && text[k] != quote) {
            k += text[k] == L'\\' ? 2 : 1;
        }
        k = std::min(k, end);
        out += quote;
        if (k > pos + 1) {
            out += kMask;
        }
        if (k < end) {
            out += quote;
            ++k;
        }
        return k;
    }
    size_t k = pos;
    while (k < end && !IsPairEnd(text[k])) {
        ++k;
    }
    if (k > pos) {
        out += kMask;
    }
    return k;
}

// Masks the JSON object or array at pos whole, strings in it included; an unterminated one up to end.
size_t AppendJsonNestingMasked(const std::wstring& text, size_t pos, size_t end, std::wstring& out) {
    size_t depth = 0;
    size_t k = pos;
    while (k < end) {
        const wchar_t c = text[k];
        if (IsQuote(c)) {
            ++k;
            while (k < end && text[k] != c) {
                k += text[k] == L'\\' ? 2 : 1;
            }
        } else if (c == L'{' || c == L'[') {
            ++depth;
        } else if ((c == L'}' || c == L']') && --depth == 0) {
            ++k;
            break;
        }
        ++k;
    }
    out += kMask;
    return std::min(k, end);
}

// Masks a JSON value starting at pos: a string up to its closing quote, an object or array whole, else up to
// the end of the member.
size_t AppendJsonValueMasked(const std::wstring& text, size_t pos, size_t end, std::wstring& out) {
    if (pos < end && IsQuote(text[pos])) {
        return AppendPairValueMasked(text, pos, end, out);
    }
    if (pos < end && (text[pos] == L'{' || text[pos] == L'[')) {
        return AppendJsonNestingMasked(text, pos, end, out);
    }
    size_t k = pos;
    while (k < end && !IsSpace(text[k]) && text[k] != L',' && text[k] != L'}' && text[k] != L']') {
        ++k;
    }
    if (k > pos) {
        out += kMask;
    }
    return k;
}

// Masks the value after an unquoted "name:" (a header, a log line, a member of a JSON-like object): a quoted
// value, an object or array, else the rest of the line, which a member's ',', '}' or ']' ends sooner.
size_t AppendLineValueMasked(const std::wstring& text, size_t pos, size_t end, bool member, std::wstring& out) {
    if (pos < end && (IsQuote(text[pos]) || text[pos] == L'{' || text[pos] == L'[')) {
        return AppendJsonValueMasked(text, pos, end, out);
    }
    size_t k = pos;
    while (k < end && text[k] != L'\r' && text[k] != L'\n' &&
           !(member && (text[k] == L',' || text[k] == L'}' || text[k] == L']'))) {
        ++k;
    }
    if (k > pos) {
        out += kMask;
    }
    return k;
}

// True when the name starting at pos (after its opening quote, if any) is a member of a JSON-like object: what
// comes before it, blanks and line ends aside, opens the object or ends the previous member.
bool IsObjectMember(const std::wstring& text, size_t pos, size_t begin) {
    while (pos > begin && IsSpace(text[pos - 1])) {
        --pos;
    }
    return pos > begin && (text[pos - 1] == L'{' || text[pos - 1] == L',');
}

// Copies text[begin, end) to out with the values of secret pairs masked: name=value, and for names that look
// secret also name = value with blanks around "=", the JSON member "name": value or name: value (its value may
// be on the next line), and the line "name: value".
void AppendPairsRedacted(const std::wstring& text, size_t begin, size_t end, std::wstring& out) {
    size_t i = begin;
    while (i < end) {
        if (IsPairNameChar(text[i]) && (i == begin || IsPairBoundary(text[i - 1]))) {
            size_t j = i;
            while (j < end && IsPairNameChar(text[j])) {
                ++j;
            }
            if (j < end && text[j] == L'=' && IsSecretPairName(text, i, j)) {
                out.append(text, i, j + 1 - i);
                i = AppendPairValueMasked(text, SkipBlanks(text, j + 1, end), end, out);
                continue;
            }
            const bool quotedName = i > begin && IsQuote(text[i - 1]) && j < end && text[j] == text[i - 1];
            size_t k = SkipBlanks(text, quotedName ? j + 1 : j, end);
            if (k < end && (text[k] == L'=' || text[k] == L':') && IsSecretName(text, i, j)) {
                if (text[k] == L'=') {
                    k = SkipBlanks(text, k + 1, end);
                    out.append(text, i, k - i);
                    i = AppendPairValueMasked(text, k, end, out);
                } else if (quotedName) {
                    k = SkipSpace(text, k + 1, end);
                    out.append(text, i, k - i);
                    i = AppendJsonValueMasked(text, k, end, out);
                } else {
                    // A member's value may be on the next line; a line's is on its own line.
                    const bool member = IsObjectMember(text, i, begin);
                    k = member ? SkipSpace(text, k + 1, end) : SkipBlanks(text, k + 1, end);
                    out.append(text, i, k - i);
                    i = AppendLineValueMasked(text, k, end, member, out);
                }
            } else {
                out.append(text, i, j - i);
                i = j;
            }
            continue;
        }
        out += text[i];
        ++i;
    }
}

bool HasNonSpace(const std::wstring& text, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (!IsSpace(text[i])) {
            return true;
        }
    }
    return false;
}

bool StartsWith(const std::wstring& text, size_t pos, const wchar_t* prefix) {
    return text.compare(pos, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// Inside a secret element: masks the text up to the next '<'; blanks alone stay. Returns where it stopped.
size_t AppendTextMasked(const std::wstring& text, size_t pos, std::wstring& out) {
    size_t next = text.find(L'<', pos);
    if (next == std::wstring::npos) {
        next = text.size();
    }
    if (HasNonSpace(text, pos, next)) {
        out += kMask;
    } else {
        out.append(text, pos, next - pos);
    }
    return next;
}

// Inside a secret element: masks the content of the section (comment or CDATA) at pos and keeps its delimiters.
size_t AppendSectionMasked(const std::wstring& text, size_t pos, const wchar_t* open, const wchar_t* close,
                           std::wstring& out) {
    const size_t from = pos + std::char_traits<wchar_t>::length(open);
    const size_t at = text.find(close, from);
    out += open;
    if (at == std::wstring::npos) {
        if (from < text.size()) {
            out += kMask;
        }
        return text.size();
    }
    if (at > from) {
        out += kMask;
    }
    out += close;
    return at + std::char_traits<wchar_t>::length(close);
}

struct TagInfo {
    bool secret = false;       // the element's name looks secret
    bool selfClosing = false;  // <name .../>
    size_t nameEnd = 0;        // the name runs from the position after "<" to here
};

// Copies the start tag at pos ("<" followed by a name) with secret attribute values masked (all of them when
// the element itself is secret or maskAll, inside a secret element). Returns the position after what was copied.
size_t AppendTagRedacted(const std::wstring& text, size_t pos, bool maskAll, std::wstring& out, TagInfo& info) {
    const size_t n = text.size();
    size_t i = pos + 1;
    while (i < n && IsXmlNameChar(text[i])) {
        ++i;
    }
    const size_t nameEnd = i;
    const bool secretElement = IsSecretName(text, pos + 1, i);
    maskAll = maskAll || secretElement;
    out.append(text, pos, i - pos);
    bool selfClosing = false;
    while (i < n) {
        const wchar_t c = text[i];
        if (c == L'>') {
            out += c;
            info = TagInfo{secretElement, selfClosing, nameEnd};
            return i + 1;
        }
        if (c == L'<') {
            info = TagInfo{secretElement, false, nameEnd};
            return i;  // an unterminated tag: the next tag starts here
        }
        selfClosing = c == L'/';
        if (!IsXmlNameChar(c)) {
            out += c;
            ++i;
            continue;
        }
        const size_t nameBegin = i;
        while (i < n && IsXmlNameChar(text[i])) {
            ++i;
        }
        const bool secret = maskAll || IsSecretPairName(text, nameBegin, i);
        out.append(text, nameBegin, i - nameBegin);
        while (i < n && IsSpace(text[i])) {
            out += text[i++];
        }
        if (i >= n || text[i] != L'=') {
            continue;
        }
        out += text[i++];
        while (i < n && IsSpace(text[i])) {
            out += text[i++];
        }
        if (i >= n) {
            break;
        }
        size_t valueBegin = i;
        size_t valueEnd;
        const wchar_t quote = text[i];
        if (IsQuote(quote)) {
            out += quote;
            valueBegin = i + 1;
            valueEnd = text.find(quote, valueBegin);
            if (valueEnd == std::wstring::npos) {
                valueEnd = n;
            }
        } else {
            valueEnd = valueBegin;
            while (valueEnd < n && !IsSpace(text[valueEnd]) && text[valueEnd] != L'>' && text[valueEnd] != L'<') {
                ++valueEnd;
            }
        }
        if (secret) {
            if (valueEnd > valueBegin) {
                out += kMask;
            }
        } else {
            AppendPairsRedacted(text, valueBegin, valueEnd, out);
        }
        i = valueEnd;
        if (IsQuote(quote) && i < n) {
            out += text[i++];
        }
    }
    info = TagInfo{secretElement, false, nameEnd};
    return i;
}

// The elements open inside a secret element, the secret element first, as ranges of their names in the text.
struct OpenElements {
    std::vector<std::pair<size_t, size_t>> names;

    bool NameIs(const std::wstring& text, const std::pair<size_t, size_t>& name, size_t begin, size_t end) const {
        return name.second - name.first == end - begin &&
               text.compare(name.first, end - begin, text, begin, end - begin) == 0;
    }
    // An end tag closes the innermost element when it names it, or the secret element itself (with everything
    // still open in it); any other end tag closes nothing, so the text after it stays masked. Constant time, so
    // that many stray end tags in a deep nest stay linear.
    void Close(const std::wstring& text, size_t begin, size_t end) {
        if (NameIs(text, names.back(), begin, end)) {
            names.pop_back();
        } else if (NameIs(text, names.front(), begin, end)) {
            names.clear();
        }
    }
};

// Inside a secret element: every text, CDATA section, comment and attribute value is masked, also in nested
// elements. Returns where it stopped; open is empty after the secret element's end tag.
size_t AppendSecretContent(const std::wstring& text, size_t pos, OpenElements& open, std::wstring& out) {
    const size_t n = text.size();
    if (text[pos] != L'<') {
        return AppendTextMasked(text, pos, out);
    }
    if (StartsWith(text, pos, L"<!--")) {
        return AppendSectionMasked(text, pos, L"<!--", L"-->", out);
    }
    if (StartsWith(text, pos, L"<![CDATA[")) {
        return AppendSectionMasked(text, pos, L"<![CDATA[", L"]]>", out);
    }
    if (pos + 1 < n && text[pos + 1] == L'/') {
        size_t nameEnd = pos + 2;
        while (nameEnd < n && IsXmlNameChar(text[nameEnd])) {
            ++nameEnd;
        }
        const size_t close = text.find(L'>', pos);
        const size_t end = close == std::wstring::npos ? n : close + 1;
        out.append(text, pos, end - pos);
        open.Close(text, pos + 2, nameEnd);
        return end;
    }
    if (pos + 1 < n && IsXmlNameStart(text[pos + 1])) {
        TagInfo tag;
        const size_t end = AppendTagRedacted(text, pos, true, out, tag);
        if (!tag.selfClosing) {
            open.names.emplace_back(pos + 1, tag.nameEnd);
        }
        return end;
    }
    out += L'<';  // a declaration, an instruction or a stray '<': what follows is masked as text
    return pos + 1;
}

}  // namespace

std::wstring RedactCredentials(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    OpenElements open;
    size_t segment = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!open.names.empty()) {
            i = AppendSecretContent(text, i, open, out);
            segment = i;
            continue;
        }
        if (text[i] == L'<' && i + 1 < text.size() && IsXmlNameStart(text[i + 1])) {
            AppendPairsRedacted(text, segment, i, out);
            TagInfo tag;
            const size_t start = i;
            i = AppendTagRedacted(text, i, false, out, tag);
            if (tag.secret && !tag.selfClosing) {
                open.names.emplace_back(start + 1, tag.nameEnd);
            }
            segment = i;
            continue;
        }
        ++i;
    }
    if (open.names.empty()) {
        AppendPairsRedacted(text, segment, text.size(), out);
    }
    return out;
}

}  // namespace pcutil
