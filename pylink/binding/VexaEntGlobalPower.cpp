/*
 * Reads the four power fields straight from the agent's record and widens or narrows them to
 * 32-bit integers. Each read goes through Bound(), so none has a neutral value to fall back on.
 */
#include "pylink/binding/VexaEntGlobalPower.h"

#include "pylink/imps/imps_records.h"

namespace pylink {

int32_t VexaEntGlobalPower::GetMeet() const { return static_cast<int32_t>(Bound()->meet); }
int32_t VexaEntGlobalPower::GetSecretVcard() const { return static_cast<int32_t>(Bound()->secret_vcard); }
int32_t VexaEntGlobalPower::GetAvoidDisturb() const { return static_cast<int32_t>(Bound()->avoid_disturb); }
// The record's field is called plus.
int32_t VexaEntGlobalPower::GetPluse() const { return static_cast<int32_t>(Bound()->plus); }

std::string VexaEntGlobalPower::Repr() const {
    return ReprOf("EntGlobalPower", [this] {
        // Order is meet, secret vcard, avoid disturb, plus; 1, 0, 2 and 0 print as 1/0/2/0.
        return std::to_string(GetMeet()) + "/" + std::to_string(GetSecretVcard()) + "/" +
               std::to_string(GetAvoidDisturb()) + "/" + std::to_string(GetPluse());
    });
}

}  // namespace pylink
