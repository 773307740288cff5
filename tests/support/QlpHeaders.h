// Header lines of QLP message texts as the scripted peers record them, read without a regular expression (a unit
// that instantiates <regex> takes seconds longer to compile, and most peers are header-only).
#pragma once

#include <string>

namespace quillo::test {

// The value of the first header line of that name in a message's head (after "name:" and at most one blank);
// empty without one.
std::string QlpHeaderValue(const std::string& message, const std::string& name);
// The message with the number of its "I" (call id) line replaced by "#", for exact comparisons.
std::string QlpWithoutCallId(const std::string& message);

}  // namespace quillo::test
