/*
 * Reads permission flags, replacing a flag that defers to the enterprise-wide setting with that
 * setting.
 */
#include "pylink/binding/VexaEntPermission.h"

#include "pylink/imps/imps_ent.h"

#include <cstdint>

namespace pylink {

// The pointer to member names one field, so the same flag is read from both this record and the
// fallback.
int VexaEntPermission::Resolve(unsigned char imps_permission::*flag) const {
    uint8_t value = Bound()->*flag;
    if (value == 4) {
        // Without an enterprise-wide record the value stays 4.
        if (const imps_permission* fallback = imps_agent_get_ent_global_permission(Agent())) {
            // Not tested again: a 4 found here is returned as 4, so the lookup cannot loop.
            value = fallback->*flag;
        }
    }
    // Signed reading of the byte: 255 comes out as -1.
    return static_cast<int8_t>(value);
}

int VexaEntPermission::GetMobilePhone() const { return Resolve(&imps_permission::mobile_phone); }
int VexaEntPermission::GetPhone() const { return Resolve(&imps_permission::phone); }
int VexaEntPermission::GetOtherPhone() const { return Resolve(&imps_permission::other_phone); }
int VexaEntPermission::GetMessage() const { return Resolve(&imps_permission::message); }

std::string VexaEntPermission::Repr() const {
    return ReprOf("EntPermission", [this] {
        return std::to_string(GetMobilePhone()) + "/" + std::to_string(GetPhone()) + "/" +
               std::to_string(GetOtherPhone()) + "/" + std::to_string(GetMessage());
    });
}

}  // namespace pylink
