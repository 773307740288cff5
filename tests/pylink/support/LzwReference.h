// An expander written from the wire format alone (12-bit codes, most significant bit first, 4095 ends a
// message, a dictionary kept across messages), used to check what the agent's compressor sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pylink_test {

class LzwReference {
public:
    // Expands one frame (2-byte length and codes); false when the frame is not well formed.
    bool Expand(const std::vector<uint8_t>& frame, std::string* out);

private:
    std::vector<std::string> dict_ = InitialDictionary();
    static std::vector<std::string> InitialDictionary();
};

}  // namespace pylink_test
