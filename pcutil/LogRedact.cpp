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

// Copies text[begin, end) to out with the values of secret name=value pairs masked.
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
                i = AppendPairValueMasked(text, j + 1, end, out);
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

// Masks the text content of a secret element starting at pos (plain text up to the next tag, or one CDATA
// section); returns the position after what was masked.
size_t AppendContentMasked(const std::wstring& text, size_t pos, std::wstring& out) {
    static const std::wstring kCdataOpen = L"<![CDATA[";
    if (text.compare(pos, kCdataOpen.size(), kCdataOpen) == 0) {
        const size_t from = pos + kCdataOpen.size();
        size_t close = text.find(L"]]>", from);
        out += kCdataOpen;
        if (close == std::wstring::npos) {
            out += kMask;
            return text.size();
        }
        if (close > from) {
            out += kMask;
        }
        out += L"]]>";
        return close + 3;
    }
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

// Copies the start tag at pos ("<" followed by a name) with secret attribute values masked, and masks the
// element's content when the element itself is secret. Returns the position after what was copied.
size_t AppendTagRedacted(const std::wstring& text, size_t pos, std::wstring& out) {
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
            ++i;
            if (secretElement && !selfClosing) {
                i = AppendContentMasked(text, i, out);
            }
            return i;
        }
        if (c == L'<') {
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
    return i;
}

}  // namespace

std::wstring RedactCredentials(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t segment = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == L'<' && i + 1 < text.size() && IsXmlNameStart(text[i + 1])) {
            AppendPairsRedacted(text, segment, i, out);
            i = AppendTagRedacted(text, i, out);
            segment = i;
            continue;
        }
        ++i;
    }
    AppendPairsRedacted(text, segment, text.size(), out);
    return out;
}

}  // namespace pcutil
