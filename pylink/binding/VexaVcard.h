// Vcard: a user card of the agent library (a reference object over an imps_vcard): the agent's own cards, a
// card handed to a callback (valid during the call) or a card of a search result's copy. Every name reads the
// card when asked and needs a valid object (StaleObject otherwise).
#pragma once

#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"

#include <string>

struct imps_vcard;

namespace pylink {

enum SexType : int { SX_Unknown = 0, SX_Male = 1, SX_Female = 2 };  // SexType

class VexaVcard : public RefObject<imps_vcard> {
public:
    VexaVcard() = default;
    explicit VexaVcard(Handle handle) : RefObject(std::move(handle)) {}

    Text GetUserId() const;
    Text GetNickname() const;
    Text GetImpresa() const;
    Text GetPortrait() const;
    Text GetName() const;
    Text GetProvince() const;
    Text GetCity() const;
    Text GetFid() const;
    Text GetMp() const;
    Text GetScore() const;
    bool GetSms() const;
    Text GetAge() const;
    Text GetLunarAnimal() const;
    Text GetHoroscope() const;
    Text GetLevel() const;
    Text GetBloodType() const;
    Text GetPhone() const;
    Text GetEmail() const;
    Text GetTitle() const;
    Text GetCompany() const;
    Text GetCompanyHomepage() const;
    Text GetProvinceCode() const;
    Text GetSmsLeft() const;
    SexType GetSex() const;
    Text GetBirthday() const;
    Text GetWid() const;
    Text GetOtherphone() const;
    Text GetHobby() const;
    Text GetMajor() const;
    Text GetFocus() const;
    Text GetUpperScore() const;
    ImpsClientType GetClientType() const;
    Text GetRemark() const;
    Text GetPortraitLimit() const;
    Text GetForecastArea() const;

    std::string Repr() const;
};

}  // namespace pylink
