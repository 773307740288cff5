// EntGlobalPower: the enterprise-wide powers of the user (a reference object over the agent's imps_glbpower).
// Every name needs a valid object.
#pragma once

#include "pylink/binding/PylinkRef.h"

#include <cstdint>
#include <string>

struct imps_glbpower;

namespace pylink {

class VexaEntGlobalPower : public RefObject<imps_glbpower> {
public:
    VexaEntGlobalPower() = default;
    explicit VexaEntGlobalPower(Handle handle) : RefObject(std::move(handle)) {}

    int32_t GetMeet() const;
    int32_t GetSecretVcard() const;
    int32_t GetAvoidDisturb() const;
    int32_t GetPluse() const;

    std::string Repr() const;
};

}  // namespace pylink
