#include "pcutil/LogRedact.h"

#include <algorithm>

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

bool IsPairNameChar(wchar_t c) {
    return IsAsciiAlnum(c) || c == L'-' || c == L'_' || c == L'.';
}

// What may stand before the name of a name=value pair: the start of a query, a cookie list, a form body, a
// header line or a path segment.
bool IsPairBoundary(wchar_t c) {
    return IsSpace(c) || c == L'?' || c == L'&' || c == L';' || c == L'/' || c == L',' || c == L':' ||
           c == L'"' || c == L'\'';
}

// Where the value of a pair ends. Base64 credentials hold '/', '+' and '=', so those do not end it.
bool IsPairEnd(wchar_t c) {
    return IsSpace(c) || c == L'&' || c == L';' || c == L'#' || c == L'?' || c == L'"' || c == L'\'' ||
           c == L'<' || c == L'>';
}

bool IsSecretName(const std::wstring& text, size_t begin, size_t end) {
    std::wstring name;
    name.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        wchar_t c = text[i];
        name += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    static const wchar_t* const kWords[] = {L"password", L"passwd", L"pwd",    L"credential", L"ssic",
                                            L"token",    L"secret", L"digest", L"kernel"};
    for (const wchar_t* word : kWords) {
        if (name.find(word) != std::wstring::npos) {
            return true;
        }
    }
    return false;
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

// Masks a JSON value starting at pos: a string up to its closing quote, else up to the end of the member.
size_t AppendJsonValueMasked(const std::wstring& text, size_t pos, size_t end, std::wstring& out) {
    if (pos < end && IsQuote(text[pos])) {
        return AppendPairValueMasked(text, pos, end, out);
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

// Copies text[begin, end) to out with the values of secret pairs masked: name=value, and for names that look
// secret also name = value with blanks around "=" and the JSON member "name": value.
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
            if (k < end && (text[k] == L'=' || (quotedName && text[k] == L':')) && IsSecretName(text, i, j)) {
                const bool json = text[k] == L':';
                k = SkipBlanks(text, k + 1, end);
                out.append(text, i, k - i);
                i = json ? AppendJsonValueMasked(text, k, end, out) : AppendPairValueMasked(text, k, end, out);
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
};

// Copies the start tag at pos ("<" followed by a name) with secret attribute values masked (all of them when
// the element itself is secret). Returns the position after what was copied.
size_t AppendTagRedacted(const std::wstring& text, size_t pos, std::wstring& out, TagInfo& info) {
    const size_t n = text.size();
    size_t i = pos + 1;
    while (i < n && IsXmlNameChar(text[i])) {
        ++i;
    }
    const bool secretElement = IsSecretName(text, pos + 1, i);
    out.append(text, pos, i - pos);
    bool selfClosing = false;
    while (i < n) {
        const wchar_t c = text[i];
        if (c == L'>') {
            out += c;
            info = TagInfo{secretElement, selfClosing};
            return i + 1;
        }
        if (c == L'<') {
            info = TagInfo{secretElement, false};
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
        const bool secret = secretElement || IsSecretPairName(text, nameBegin, i);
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
    info = TagInfo{secretElement, false};
    return i;
}

// Inside a secret element (depth counts the elements open in it, itself included): every text, CDATA section
// and comment is masked, also in nested elements, whose tags follow the usual attribute rules. Returns where
// it stopped; depth drops to 0 after the secret element's end tag.
size_t AppendSecretContent(const std::wstring& text, size_t pos, size_t& depth, std::wstring& out) {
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
        const size_t close = text.find(L'>', pos);
        const size_t end = close == std::wstring::npos ? n : close + 1;
        out.append(text, pos, end - pos);
        --depth;
        return end;
    }
    if (pos + 1 < n && IsXmlNameStart(text[pos + 1])) {
        TagInfo tag;
        const size_t end = AppendTagRedacted(text, pos, out, tag);
        if (!tag.selfClosing) {
            ++depth;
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
    size_t secretDepth = 0;
    size_t segment = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (secretDepth > 0) {
            i = AppendSecretContent(text, i, secretDepth, out);
            segment = i;
            continue;
        }
        if (text[i] == L'<' && i + 1 < text.size() && IsXmlNameStart(text[i + 1])) {
            AppendPairsRedacted(text, segment, i, out);
            TagInfo tag;
            i = AppendTagRedacted(text, i, out, tag);
            if (tag.secret && !tag.selfClosing) {
                secretDepth = 1;
            }
            segment = i;
            continue;
        }
        ++i;
    }
    if (secretDepth == 0) {
        AppendPairsRedacted(text, segment, text.size(), out);
    }
    return out;
}

}  // namespace pcutil
