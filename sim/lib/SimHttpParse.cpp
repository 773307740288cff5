/*
 * Turns raw request text into checked values without keeping state between calls. ReadHttpHead
 * works on a buffer that may still be growing: it looks for the empty line, cuts the request line
 * and then the headers, and last derives body length, keep-alive and expectation from the
 * collected headers. DecodeForm and CookieValue split text that has already been isolated, such as
 * a query or a Cookie header. The helpers work on views into the caller's text, and what is handed
 * back is copied into strings.
 */
#include "sim/lib/SimHttpParse.h"

#include <cctype>

namespace quillo::sim {
namespace {

// The casts matter: std::tolower is undefined for a negative char, which bytes above 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Used for methods and header names. Blanks are refused, so "Host : x" fails as a header, and so
// is empty text.
bool IsToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
                                       std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool ContainsToken(std::string_view list, std::string_view token) {
    std::size_t start = 0;
    // With <= the empty item after a trailing comma is still examined; the loop ends once start is
    // list.size() + 1.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        if (EqualsNoCase(Trim(list.substr(start, comma - start)), token)) return true;
        start = comma + 1;
    }
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Example: "%41+b" becomes "A b", since 4 * 16 + 1 is 65. On false, out may hold the part decoded
// so far.
bool PercentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it
            // before text[i + 2] is read.
            if (i + 2 >= text.size()) return false;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the result, so a raw NUL and an escaped "%00" are both refused.
    return out.find('\0') == std::string::npos;
}

}  // namespace

// The pointer leads into headers and holds only while that vector is unchanged.
const std::string* THttpHead::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return &value;
    }
    return nullptr;
}

EHeadResult ReadHttpHead(std::string_view buffer, THttpHead& head, std::size_t& headLength, std::string& problem) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // A buffer of exactly kMaxHttpHead bytes without the empty line still asks for more; one
        // byte further is refused.
        if (buffer.size() > kMaxHttpHead) {
            problem = "head too large";
            return EHeadResult::TooLarge;
        }
        return EHeadResult::NeedMore;
    }
    // The terminator can arrive in the same read that passes the limit, so the finished head is
    // measured too, with its four closing bytes.
    if (end + 4 > kMaxHttpHead) {
        problem = "head too large";
        return EHeadResult::TooLarge;
    }
    // Clears what an earlier request left in a reused head. After a later Bad result the head is
    // only partly filled.
    head = THttpHead();
    headLength = end + 4;
    // The closing "\r\n\r\n" is left out, so the last line has no line end and find gives npos,
    // which stops the header loop.
    std::string_view text = buffer.substr(0, end);
    auto fail = [&](const char* why) {
        problem = why;
        return EHeadResult::Bad;
    };
    // Request line: method, target, version, separated by single blanks.
    std::size_t lineEnd = text.find("\r\n");
    std::string_view line = text.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    // A missing first blank carries npos into sp2, so one test below covers both. For "GET /
    // HTTP/1.1" sp1 is 3 and sp2 is 5.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return fail("bad request line");
    }
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!IsToken(method)) return fail("bad method");
    if (target.empty() || target.front() != '/') return fail("bad target");
    for (unsigned char c : target) {
        if (c <= 32 || c >= 127) return fail("bad target");
    }
    if (version == "HTTP/1.1") {
        head.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        head.minorVersion = 0;
    } else {
        return fail("bad version");
    }
    head.method = std::string(method);
    // Path and query stay percent-encoded; splitting at the first '?' leaves later ones in the
    // query.
    const std::size_t q = target.find('?');
    head.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) head.query = std::string(target.substr(q + 1));

    // lineEnd is the end of the previous line, so each header starts two bytes after it. A request
    // without headers skips the loop.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        line = text.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        if (line.empty()) return fail("empty header line");
        if (line.front() == ' ' || line.front() == '\t') return fail("folded header");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return fail("bad header");
        const std::string_view value = Trim(line.substr(colon + 1));
        // A lone CR or LF inside a value is refused here, while a tab and bytes above 127 pass.
        for (unsigned char c : value) {
            if ((c < 32 && c != '\t') || c == 127) return fail("bad header value");
        }
        if (head.headers.size() == kMaxHttpHeaders) return fail("too many headers");
        head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }

    // The body length is taken from Content-Length alone, so a body framed in another way could
    // not be delimited.
    if (head.Header("Transfer-Encoding") != nullptr) return fail("transfer encodings are not served");
    int lengths = 0;
    for (const auto& [key, value] : head.headers) {
        if (!EqualsNoCase(key, "Content-Length")) continue;
        // A second Content-Length is refused even when both values agree.
        if (++lengths > 1) return fail("content length given twice");
        // Only digits pass, and twelve of them are at most 999999999999, so std::stoull below can
        // neither throw nor overflow.
        if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) {
            return fail("bad content length");
        }
        head.contentLength = static_cast<std::size_t>(std::stoull(value));
    }
    // The larger limit depends on an exact path match, which is why the path must be read before
    // the length is judged.
    const std::size_t limit =
        head.path == kPortraitUploadPath || head.path == kPGroupPortraitUploadPath ? kMaxPortraitBody : kMaxHttpBody;
    if (head.contentLength > limit) return fail("body too large");
    const std::string* connection = head.Header("Connection");
    // HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open unless close is listed.
    if (head.minorVersion == 0) {
        head.keepAlive = connection != nullptr && ContainsToken(*connection, "keep-alive");
    } else {
        head.keepAlive = connection == nullptr || !ContainsToken(*connection, "close");
    }
    const std::string* expect = head.Header("Expect");
    if (expect != nullptr) {
        if (!EqualsNoCase(*expect, "100-continue")) return fail("unknown expectation");
        // An HTTP/1.0 client's expectation is accepted but leaves the flag false.
        head.expectContinue = head.minorVersion == 1;
    }
    return EHeadResult::Ok;
}

// Pairs are split before decoding, so an escaped "%26" stays inside its value. Empty text gives an
// empty map, which differs from nullopt. "a=1&&b" gives a = "1" and b = "".
std::optional<std::map<std::string, std::string>> DecodeForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t amp = text.find('&', start);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view pair = text.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        std::string name;
        std::string value;
        if (!PercentDecode(pair.substr(0, eq), name)) return std::nullopt;
        if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), value)) return std::nullopt;
        if (fields.size() == kMaxFormFields) return std::nullopt;
        // Names are compared after decoding, so "a=1&%61=2" counts as the same field twice and
        // fails the whole form.
        if (!fields.emplace(std::move(name), std::move(value)).second) return std::nullopt;
    }
    return fields;
}

// The name is matched with its case, and the first match wins. Only the first '=' splits a piece,
// so "k=x=y" gives "x=y" for k.
std::string CookieValue(const std::string& cookieHeader, std::string_view name) {
    std::string_view rest(cookieHeader);
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        const std::string_view piece = Trim(rest.substr(0, semi));
        // Without the npos case semi + 1 would wrap to 0, rest would never shrink and the loop
        // would not end.
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && Trim(piece.substr(0, eq)) == name) {
            return std::string(Trim(piece.substr(eq + 1)));
        }
    }
    return {};
}

}  // namespace quillo::sim
