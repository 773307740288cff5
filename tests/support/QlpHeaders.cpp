/*
 * Picks header values out of message texts and masks call numbers with plain string searches,
 * which match names exactly, case included.
 */
#include "tests/support/QlpHeaders.h"

#include <algorithm>

namespace quillo::test {

std::string QlpHeaderValue(const std::string& message, const std::string& name) {
    const std::string head = message.substr(0, message.find("\r\n\r\n"));
    const std::string prefix = name + ":";
    for (size_t line = 0; line < head.size();) {
        // The last line of the head has lost its line break, so find gives npos and min turns that
        // into the head's end; line then moves past the size and the loop stops.
        const size_t end = std::min(head.find("\r\n", line), head.size());
        if (end - line >= prefix.size() && head.compare(line, prefix.size(), prefix) == 0) {
            size_t value = line + prefix.size();
            if (value < end && head[value] == ' ') ++value;
            return head.substr(value, end - value);
        }
        line = end + 2;
    }
    return {};
}

std::string QlpWithoutCallId(const std::string& message) {
    std::string out = message;
    const std::string marker = "\r\nI: ";
    // The marker starts with a line break, so "I: 42" becomes "I: #" only at the start of a line.
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        const size_t digits = at + marker.size();
        size_t end = digits;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        // Only a whole number that ends its line is a call id.
        if (end > digits && out.compare(end, 2, "\r\n") == 0) out.replace(digits, end - digits, "#");
    }
    return out;
}

}  // namespace quillo::test
