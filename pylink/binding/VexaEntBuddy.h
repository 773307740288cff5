// EntBuddy: a person of an enterprise directory (ent, cnt or ctm), a reference object over an imps_ent_buddy.
// Text names, GroupIds, IsSuperior and GetNext answer a neutral value on an object that is not valid; the
// other numbers and flags need a valid object (StaleObject otherwise).
#pragma once

#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaEntPermission.h"

#include <cstdint>
#include <string>
#include <vector>

struct imps_ent_buddy;

namespace pylink {

enum EntBuddyType { EBT_Normal = 0, EBT_Client = 1, EBT_Custom = 2 };  // EntBuddyType

class VexaEntBuddy : public RefObject<imps_ent_buddy> {
public:
    VexaEntBuddy() = default;
    explicit VexaEntBuddy(Handle handle) : RefObject(std::move(handle)) {}

    Text GetUserName() const;
    Text GetDisplayName() const;
    int GetPresence() const;
    Bytes GetGbCode() const;
    std::vector<int32_t> GetDids() const;
    Text GetRealName() const;
    Text GetPrsPortrait() const;
    Text GetPrsImpresa() const;
    Text GetPrsStatus() const;
    bool GetPrsCapVM() const;
    bool GetPrsCapTP() const;
    uint32_t GetCaps() const;
    Text GetFid() const;
    Text GetTid() const;
    Text GetWid() const;
    int ServiceStatus() const;
    Text GetPool() const;
    Text GetEmail() const;
    Text GetTitle() const;
    bool GetPrsSms() const;
    int32_t GetOrderId(int32_t did) const;
    int GetDeptAdmin() const;
    Text GetRemark() const;
    bool BelongToKrvn() const;
    bool IsTermPc() const;
    bool IsTermKjava() const;
    bool IsTermSms() const;
    bool IsTermWap() const;
    bool IsTermPpc() const;
    bool IsTermSymbian() const;
    bool IsTermOther() const;
    bool IsTermWeb() const;
    VexaEntPermission GetPermissionTo() const;
    VexaEntPermission GetPermissionFrom() const;
    int GetPrsDevice() const;
    int GetBuddyType() const;
    int GetBlock() const;
    int GetRelation() const;
    Text GetEid() const;
    Text GetCorp() const;
    Text GetDeskTel() const;
    Text GetOtherTel() const;
    bool IsSuperior() const;
    Text GetIMSUser() const;
    VexaEntBuddy GetNext() const;

    std::string Repr() const;

private:
    // A text of the record, "" when the object is not valid.
    Text Optional(const char* (*getter)(const imps_ent_buddy*)) const;
    bool Term(int (*test)(const imps_ent_buddy*)) const;
};

}  // namespace pylink
