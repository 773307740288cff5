// The binding's own text and byte types. The library's texts leave as Text (Python str, UTF-8 decoded with
// surrogateescape, so bytes that are not UTF-8 round-trip) or Bytes (Python bytes); arguments arrive as TextArg
// (str encoded the same way, or any bytes-like) and refuse a zero byte. Plain structs, so the native classes
// carry no Python; the module registers their conversions (never a std::string converter, whose registry is
// process-wide).
#pragma once

#include <string>

namespace pylink {

struct Text {
    std::string bytes;
    Text() = default;
    Text(const char* text) : bytes(text != nullptr ? text : "") {}  // NOLINT: a null text reads as ""
    Text(std::string text) : bytes(std::move(text)) {}               // NOLINT
};

struct Bytes {
    std::string bytes;
    Bytes() = default;
    Bytes(const char* text) : bytes(text != nullptr ? text : "") {}  // NOLINT
    Bytes(std::string text) : bytes(std::move(text)) {}              // NOLINT
};

// A text argument: never holds a zero byte.
struct TextArg {
    std::string bytes;
    const char* c_str() const { return bytes.c_str(); }
    bool empty() const { return bytes.empty(); }
};

// A text argument that may be None (a null text); any str, the empty one too, gives its bytes.
struct MaybeTextArg {
    std::string bytes;
    bool present = false;
    const char* get() const { return present ? bytes.c_str() : nullptr; }
};

// A binary argument (any bytes-like object); zero bytes allowed.
struct BytesArg {
    std::string bytes;
};

}  // namespace pylink
