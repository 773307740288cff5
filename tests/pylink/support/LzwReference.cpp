/*
 * Decodes length-prefixed frames of 12-bit LZW codes back into text. A frame is first unpacked
 * into codes, then each code is looked up in a dictionary that grows as it goes and stays in the
 * object, so frames must be expanded in the order they were sent.
 */
#include "tests/pylink/support/LzwReference.h"

namespace pylink_test {

// Codes 0 to 255 stand for the single bytes; learned strings start at 256.
std::vector<std::string> LzwReference::InitialDictionary() {
    std::vector<std::string> d;
    for (int i = 0; i < 256; ++i) {
        d.emplace_back(1, static_cast<char>(i));
    }
    return d;
}

bool LzwReference::Expand(const std::vector<uint8_t>& frame, std::string* out) {
    out->clear();
    if (frame.size() < 2) {
        return false;
    }
    const size_t length = static_cast<size_t>(frame[0] << 8 | frame[1]);
    // The length excludes its own two bytes.
    if (length + 2 != frame.size()) {
        return false;
    }
    std::vector<unsigned> codes;
    uint64_t bits = 0;
    int nbits = 0;
    for (size_t i = 2; i < frame.size(); ++i) {
        bits = bits << 8 | frame[i];
        nbits += 8;
        while (nbits >= 12) {
            codes.push_back(static_cast<unsigned>(bits >> (nbits - 12)) & 0xFFF);
            nbits -= 12;
        }
    }
    std::string previous;
    bool first = true;
    for (unsigned code : codes) {
        if (code == 4095) {
            return true;
        }
        std::string entry;
        if (code < dict_.size()) {
            entry = dict_[code];
        } else if (code == dict_.size() && !first) {
            // The code names the entry about to be added, which must be the previous text plus its
            // own first byte: after "a", code 256 gives "aa".
            entry = previous + previous[0];
        } else {
            return false;
        }
        // Growth stops at 4095 entries, since that number is the end code. The first code of a
        // frame has no predecessor and adds nothing.
        if (!first && dict_.size() < 4095) {
            dict_.push_back(previous + entry[0]);
        }
        *out += entry;
        previous = entry;
        first = false;
    }
    return false;  // no end code
}

}  // namespace pylink_test
