// The player's XML reader: a recursive descent over the bytes, bounded by its limits.
#include "qflashxml.h"

#include <cstdint>

namespace qflash {

// Compares names byte for byte, prefix and case included. Null means the attribute is absent,
// while an empty value still gives a pointer. The pointer leads into this element and goes stale
// with it.
const std::string* XmlElement::Attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes)
        if (name == key) return &value;
    return nullptr;
}

// Looks at direct children only and gives the first match in document order; later children of the
// same name have to be reached through the list itself.
const XmlElement* XmlElement::Child(std::string_view childName) const {
    for (const XmlElement& child : children)
        if (child.name == childName) return &child;
    return nullptr;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Any byte from 0x80 up passes, so names in multi-byte UTF-8 are taken byte by byte without
// checking which letters they spell. The parameter is unsigned because a signed char would make
// those bytes negative and fail the test.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Does not check its input: CharData has already refused surrogates and values above 0x10FFFF. For
// example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

class Reader {
public:
    // Keeps a view of the text, not a copy, so the caller's bytes must outlive the reader.
    Reader(std::string_view text, const XmlLimits& limits) : s_(text), limits_(limits) {}

    // Applies the grammar in order: optional byte order mark, prolog, one root element, trailing
    // comments and instructions, end of input. The size limit is tested before any byte is looked
    // at.
    bool Document(XmlElement* root) {
        if (s_.size() > limits_.bytes) return Fail("too large");
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        if (!Misc(true)) return false;
        if (!Peek("<")) return Fail("no root element");
        if (!Element(root, 1)) return false;
        // After the root, the flag changes only the reason given for a DOCTYPE; it is refused in
        // both places.
        if (!Misc(false)) return false;
        // A second root element or stray text stops Misc without an error and is caught here.
        if (pos_ != s_.size()) return Fail("content after the root element");
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    // Keeps the first reason, so an outer level that fails as well cannot hide the innermost
    // cause. It returns false so that callers can fail in one statement.
    bool Fail(const char* reason) {
        if (error_.empty()) error_ = reason;
        return false;
    }
    // Near the end substr just yields fewer bytes, so the comparison fails. It would throw if pos_
    // passed the size, so pos_ may only step over bytes already seen to be there.
    bool Peek(std::string_view what) const { return s_.substr(pos_, what.size()) == what; }
    void SkipSpace() {
        while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
    }
    // Skips to the end marker; false when it never comes.
    bool SkipPast(std::string_view end) {
        // pos_ stays where it was when the marker is missing.
        const size_t at = s_.find(end, pos_);
        if (at == std::string_view::npos) return false;
        pos_ = at + end.size();
        return true;
    }

    // Whitespace, comments and processing instructions around the root; a declaration must name UTF-8 if any.
    bool Misc(bool prolog) {
        for (;;) {
            SkipSpace();
            if (Peek("<?")) {
                const size_t start = pos_;
                if (!SkipPast("?>")) return Fail("unterminated processing instruction");
                const std::string_view pi = s_.substr(start, pos_ - start);
                // The space after "<?xml" tells the declaration from instructions such as
                // "<?xml-stylesheet", which are skipped unread.
                if (pi.substr(0, 5) == "<?xml" && pi.size() > 5 && IsSpace(pi[5]) && !DeclaresUtf8(pi))
                    return Fail("not UTF-8");
            } else if (Peek("<!--")) {
                if (!SkipPast("-->")) return Fail("unterminated comment");
            } else if (Peek("<!")) {
                return Fail(prolog && Peek("<!DOCTYPE") ? "DOCTYPE" : "markup declaration");
            } else {
                return true;
            }
        }
    }

    static bool DeclaresUtf8(std::string_view declaration) {
        const size_t at = declaration.find("encoding");
        // XML without a stated encoding is UTF-8 by default.
        if (at == std::string_view::npos) return true;
        size_t i = declaration.find_first_of("\"'", at);
        if (i == std::string_view::npos) return false;
        const size_t end = declaration.find(declaration[i], i + 1);
        if (end == std::string_view::npos) return false;
        std::string name(declaration.substr(i + 1, end - i - 1));
        // Upper-cases ASCII letters only, so encoding='utf-8' compares equal to "UTF-8".
        for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return name == "UTF-8" || name == "UTF8";
    }

    bool Name(std::string* out) {
        if (pos_ >= s_.size() || !IsNameStart(static_cast<unsigned char>(s_[pos_]))) return Fail("bad name");
        const size_t start = pos_;
        while (pos_ < s_.size() && IsNameChar(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        out->assign(s_.substr(start, pos_ - start));
        return true;
    }

    // Character data up to the stop character, with references decoded.
    bool CharData(char stop, std::string* out) {
        // Returns true both at the stop character and at the end of input, without consuming the
        // stop. Callers must test for the end themselves, as Element does for attributes and for
        // content.
        while (pos_ < s_.size() && s_[pos_] != stop) {
            const char c = s_[pos_];
            // Reached only for attribute values; in content '<' is itself the stop character and
            // ends the loop first.
            if (c == '<') return Fail("'<' in a value");
            if (c != '&') {
                // The run up to the next markup or reference is copied at once: a value may be hundreds of KiB.
                size_t end = pos_ + 1;
                while (end < s_.size() && s_[end] != stop && s_[end] != '<' && s_[end] != '&') ++end;
                out->append(s_.substr(pos_, end - pos_));
                pos_ = end;
                continue;
            }
            const size_t end = s_.find(';', pos_);
            // Allows at most 11 characters between '&' and ';', which bounds leading zeros. The
            // longest plain form, "&#x10FFFF;", has 8.
            if (end == std::string_view::npos || end - pos_ > 12) return Fail("bad reference");
            const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            if (ref == "lt") out->push_back('<');
            else if (ref == "gt") out->push_back('>');
            else if (ref == "amp") out->push_back('&');
            else if (ref == "quot") out->push_back('"');
            else if (ref == "apos") out->push_back('\'');
            else if (ref.size() > 1 && ref[0] == '#') {
                // Only a lower-case x marks hexadecimal; in "&#X41;" the X is read as a decimal
                // digit and refused.
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                if (digits.empty()) return Fail("bad reference");
                uint32_t cp = 0;
                for (char d : digits) {
                    int v = -1;
                    if (d >= '0' && d <= '9') v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                    if (v < 0) return Fail("bad reference");
                    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                    // Testing after each digit also rules out overflow: the largest value carried
                    // on is 0x10FFFF, and times 16 plus 15 it still fits in 32 bits.
                    if (cp > 0x10FFFF) return Fail("bad reference");
                }
                // Zero and the surrogate range are not XML characters, and a surrogate has no
                // valid UTF-8 form.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail("bad reference");
                AppendUtf8(cp, out);
            } else {
                return Fail("unknown entity");
            }
        }
        return true;
    }

    // Expects pos_ on the '<' and leaves it just past the element's end. It calls itself for each
    // child, so the depth limit is also what bounds the use of the stack.
    bool Element(XmlElement* e, int depth) {
        if (depth > limits_.depth) return Fail("too deep");
        // Counts over the whole document, not per parent.
        if (++elements_ > limits_.elements) return Fail("too many elements");
        ++pos_;  // '<'
        if (!Name(&e->name)) return false;
        for (;;) {
            // Remembers whether any space was skipped: attributes must be set apart, so a="1"b="2"
            // ends in "bad tag", while "/>" and ">" need no space before them.
            const size_t before = pos_;
            SkipSpace();
            if (Peek("/>")) {
                pos_ += 2;
                return true;
            }
            if (Peek(">")) {
                ++pos_;
                break;
            }
            if (pos_ == before) return Fail("bad tag");
            std::string key, value;
            if (!Name(&key)) return false;
            SkipSpace();
            if (!Peek("=")) return Fail("attribute without value");
            ++pos_;
            SkipSpace();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Fail("unquoted attribute");
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside.
            const char quote = s_[pos_++];
            if (!CharData(quote, &value)) return false;
            if (pos_ >= s_.size()) return Fail("unterminated attribute");
            ++pos_;
            // Runs before the key is moved into the list. The cap of 64 below also keeps this
            // linear search short.
            if (e->Attribute(key)) return Fail("repeated attribute");
            if (e->attributes.size() >= 64) return Fail("too many attributes");
            e->attributes.emplace_back(std::move(key), std::move(value));
        }
        // Content.
        for (;;) {
            if (pos_ >= s_.size()) return Fail("unterminated element");
            if (Peek("</")) {
                pos_ += 2;
                std::string end;
                if (!Name(&end)) return false;
                SkipSpace();
                // Names must match exactly; only space may stand between the name and '>'.
                if (end != e->name || !Peek(">")) return Fail("mismatched end tag");
                ++pos_;
                return true;
            }
            if (Peek("<!--")) {
                if (!SkipPast("-->")) return Fail("unterminated comment");
            } else if (Peek("<![CDATA[")) {
                // 9 is the length of "<![CDATA[".
                const size_t start = pos_ + 9;
                pos_ = start;
                if (!SkipPast("]]>")) return Fail("unterminated CDATA");
                // Copied raw, with no references decoded. For "<![CDATA[a<b]]>" at 0, start is 9
                // and pos_ ends at 15, so 15 - 3 - 9 = 3 bytes are taken.
                e->text.append(s_.substr(start, pos_ - 3 - start));
            } else if (Peek("<?")) {
                if (!SkipPast("?>")) return Fail("unterminated processing instruction");
            } else if (Peek("<!")) {
                return Fail("markup declaration");
            } else if (Peek("<")) {
                // The child is filled in place. Its address holds during the recursion because the
                // nested call adds to the child's own list, not to this one.
                e->children.emplace_back();
                if (!Element(&e->children.back(), depth + 1)) return false;
            } else if (!CharData('<', &e->text)) {
                // Text around children is joined into one string: "a<b/>c" gives "ac", and
                // whitespace is kept.
                return false;
            }
        }
    }

    std::string_view s_;
    XmlLimits limits_;
    size_t pos_ = 0;
    int elements_ = 0;
    std::string error_;
};

}  // namespace

// Parses into a local element, so root is untouched on failure. Both root and error may be null;
// error is written only on failure.
bool ParseXml(std::string_view text, const XmlLimits& limits, XmlElement* root, std::string* error) {
    Reader reader(text, limits);
    XmlElement parsed;
    const bool ok = reader.Document(&parsed);
    if (ok && root) *root = std::move(parsed);
    if (!ok && error) *error = reader.Error();
    return ok;
}

// Appends to out without clearing it. All five predefined characters are replaced, so the result
// suits quoted attributes as well as text. The text must not be a view into out, which may
// reallocate.
void AppendXmlText(std::string_view text, std::string* out) {
    size_t plain = 0;  // the start of the run not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const char* reference = nullptr;
        switch (text[i]) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '"': reference = "&quot;"; break;
            case '\'': reference = "&apos;"; break;
            // Continues the for loop, leaving the character in the pending run.
            default: continue;
        }
        // For "a<b", i is 1: "a" and "&lt;" are appended, plain becomes 2, and the last append
        // adds "b".
        out->append(text.substr(plain, i - plain));
        out->append(reference);
        plain = i + 1;
    }
    out->append(text.substr(plain));
}

std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendXmlText(text, &out);
    return out;
}

}  // namespace qflash
