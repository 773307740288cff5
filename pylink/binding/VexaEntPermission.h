// EntPermission: one set of permission flags (a reference object over an imps_permission, inside a directory
// person or the agent). A flag of 4 means the enterprise-wide setting applies: the same flag of the agent's
// enterprise-wide record is read instead (one level). Every name needs a valid object.
#pragma once

#include "pylink/binding/PylinkRef.h"

#include <string>

struct imps_permission;

namespace pylink {

enum EmptMassField { EMF_Mp = 1, EMF_Phone = 2, EMF_OtherPhone = 4, EMF_Message = 8 };  // EmptMassField

class VexaEntPermission : public RefObject<imps_permission> {
public:
    VexaEntPermission() = default;
    explicit VexaEntPermission(Handle handle) : RefObject(std::move(handle)) {}

    int GetMobilePhone() const;
    int GetPhone() const;
    int GetOtherPhone() const;
    int GetMessage() const;

    std::string Repr() const;

private:
    // The flag, resolved through the enterprise-wide record, as a signed byte.
    int Resolve(unsigned char imps_permission::*flag) const;
};

}  // namespace pylink
