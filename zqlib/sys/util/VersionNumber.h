// VersionNumber: a four-part version (each part -1 when absent) and its compact text form.
#pragma once

#include <cstdint>
#include <string>

namespace zqsys {

struct VersionNumber {
    int32_t parts[4] = {-1, -1, -1, -1};
};

// The decimal parts up to the first absent one, with no separator: 4, 0, 2510, absent gives "402510".
std::wstring VersionToString(const VersionNumber& version);

}  // namespace zqsys
