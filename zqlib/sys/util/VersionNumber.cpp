/*
 * Joins the stored parts as decimal digits, stopping at the first part that is -1.
 */
#include "zqlib/sys/util/VersionNumber.h"

namespace zqsys {

std::wstring VersionToString(const VersionNumber& version) {
    std::wstring out;
    for (int32_t part : version.parts) {
        if (part == -1) break;
        out += std::to_wstring(part);
    }
    return out;
}

}  // namespace zqsys
