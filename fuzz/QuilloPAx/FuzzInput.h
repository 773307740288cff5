// The bytes a fuzzer decodes, read front to back; past the end every byte reads 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillo::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool More() const { return pos_ < size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t Word() {
        uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) word |= static_cast<uint32_t>(Byte()) << shift;
        return word;
    }
    // A character from three bytes: mostly ASCII and CJK ideographs, some of anything else in the BMP, or up to
    // U+10FFFF with allPlanes.
    wchar_t MixedChar(bool allPlanes = false) {
        const uint8_t kind = Byte();
        uint32_t low = Byte();
        low |= static_cast<uint32_t>(Byte()) << 8;
        if (kind < 96) return static_cast<wchar_t>(low % 128);
        if (kind < 192) return static_cast<wchar_t>(0x4E00 + low % 0x5200);
        return static_cast<wchar_t>(allPlanes ? (low | (kind & 0x0Fu) << 16) % 0x110000 : low);
    }
    // Fewer than maxLength such characters.
    std::wstring MixedText(size_t maxLength, bool allPlanes = false) {
        std::wstring text;
        for (size_t n = Byte() % maxLength; n > 0; --n) text.push_back(MixedChar(allPlanes));
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace quillo::fuzz
