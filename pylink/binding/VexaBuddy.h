// Buddy: one filing of a contact in one group (a reference object over an imps_buddy_ref), or a mimic that
// carries a user id, display name, fid and tid of its own. Properties read the record at the moment of the
// call; on an object that is not valid, the names with a neutral answer give it and the others raise
// StaleObject.
#pragma once

#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>
#include <string>

struct imps_buddy_ref;

namespace pylink {

class VexaGroup;

class VexaBuddy {
public:
    VexaBuddy() = default;
    explicit VexaBuddy(Handle handle) : handle_(std::move(handle)) {}
    VexaBuddy(std::string user_id, std::string display_name, std::string fid, std::string tid)
        : user_id_(std::move(user_id)), display_name_(std::move(display_name)), fid_(std::move(fid)),
          tid_(std::move(tid)) {}

    bool IsMimic() const { return !user_id_.empty() || !display_name_.empty() || !fid_.empty() || !tid_.empty(); }
    bool IsValid() const { return handle_ && handle_->alive; }
    bool IsStale() const { return handle_ && !handle_->alive; }

    Text GetUserName() const;
    BuddyFlag GetFlag() const;
    Text GetDisplayName() const;
    ChannelType GetChannelType() const;
    int GetPresence() const;
    Bytes GetGbCode() const;
    VexaGroup Group() const;
    int32_t GroupId() const;
    int GetBlocked() const;
    Text GetLocalname() const;
    Text GetOriginalName() const;
    Text GetRealName() const;
    Text GetPrsPortrait() const;
    Text GetPrsImpresa() const;
    Text GetPrsStatus() const;
    int GetPrsDevice() const;
    bool GetPrsSms() const;
    bool GetPrsCapVM() const;
    bool GetPrsCapTP() const;
    int GetFrientType() const;
    int GetLevel() const;
    uint32_t GetCaps() const;
    Text GetFid() const;
    Text GetTid() const;
    int ServiceStatus() const;
    uint32_t GetMaxFileSize() const;
    Text GetPool() const;
    Text GetRingCode() const;
    Text GetRingName() const;
    Text GetRingSinger() const;
    Text GetRingInfo() const;
    Text GetRingPrice() const;
    Text GetRingPrelistenUrl() const;
    Text GetRingSP() const;
    bool IsVMsgSupported() const;
    bool IsTermPc() const;
    bool IsTermKjava() const;
    bool IsTermSms() const;
    bool IsTermWap() const;
    bool IsTermPpc() const;
    bool IsTermSymbian() const;
    bool IsTermOther() const;
    bool IsTermWeb() const;
    bool IsCastUpdated() const;
    void ClearCastUpdatedFlag();
    bool GetMark() const;
    void SetMark(bool mark);
    void ToggleMark();
    VexaBuddy GetNext() const;
    bool BelongToKrvn() const;
    ImpsClientType GetClientType() const;
    Text GetWid() const;
    Text GetEmail() const;
    Text GetTitle() const;
    int GetDeptAdmin() const;
    Text GetRemark() const;
    uint32_t GetPresenceCount() const;
    Text GetDeskTel() const;
    Text GetOtherTel() const;
    bool IsSuperior() const;
    Text GetIMSUser() const;

    bool operator==(const VexaBuddy& other) const;
    size_t Hash() const;
    std::string Repr() const;
    const Handle& handle() const { return handle_; }

private:
    imps_buddy_ref* record() const;  // null when not valid
    imps_buddy_ref* Bound() const;   // throws StaleObject when not valid
    // A text that a mimic or an invalid object answers with "".
    Text Optional(const char* (*getter)(const imps_buddy_ref*)) const;

    Handle handle_;
    std::string user_id_;
    std::string display_name_;
    std::string fid_;
    std::string tid_;
};

}  // namespace pylink
