/*
 * Turns the note's text into a one-line ASCII form and back by percent-encoding. A prefix marks
 * the encoded form, so plain values without it still read as text.
 */
#include "NoteText.h"

namespace memo {

namespace {

constexpr std::string_view kPrefix = "u8:";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string EncodeNoteText(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(kPrefix);
    out.reserve(kPrefix.size() + utf8.size() * 3);
    for (const char c : utf8) {
        // Unsigned, since a negative char shifted right would index outside kHex; a space, 0x20,
        // gives "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (Unreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// substr clamps at the end, so a value shorter than the prefix compares unequal.
bool IsEncodedNoteText(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

std::string DecodeNoteText(std::string_view stored) {
    if (stored == "0") return {};
    if (!IsEncodedNoteText(stored)) return std::string(stored);
    stored.remove_prefix(kPrefix.size());
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // Both digits must lie inside the value: "%4" at the end stays as it stands, while "%41"
        // becomes "A".
        if (stored[i] == '%' && i + 2 < stored.size() && HexValue(stored[i + 1]) >= 0 && HexValue(stored[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(stored[i + 1]) * 16 + HexValue(stored[i + 2]));
            i += 2;
        } else {
            out += stored[i];
        }
    }
    return out;
}

}  // namespace memo
