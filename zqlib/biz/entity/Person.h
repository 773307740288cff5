// CPerson: a person known to the service (the signed-in user or a contact): profile texts, birth date, regions,
// carrier and service state. Every setter answers true only on a real change; managers raise their change
// signals from that answer. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "zqlib/biz/entity/Participant.h"

namespace zqbiz {

// The home carrier's name, the default of a person's carrier.
inline constexpr const wchar_t* kHomeCarrier = L"KRVN";

struct TRegion {
    std::wstring parts[3];
    // The three parts joined by ".".
    std::wstring ToString() const { return parts[0] + L"." + parts[1] + L"." + parts[2]; }
};

// The profile texts a person may have beyond name and numbers. Most contacts have none, so they are kept in a
// record of their own, made on the first write, and a contact known only by its address stays small.
struct TPersonProfile {
    std::wstring city, nation, province;
    std::wstring homePhone, workPhone, otherPhone, personalEmail, workEmail, otherEmail;
    std::wstring emailBindingAlias, furtherText1, company, companyWebsite, jobTitle, furtherText2;
    std::wstring registerEmail;
    TRegion carrierRegion, userRegion;
};

class CPerson : public CParticipant {
  public:
    CPerson() = default;
    CPerson(const CPerson& other) : CParticipant(other) { CopyFrom(other); }
    CPerson& operator=(const CPerson& other);

    static constexpr size_t kMaxLocalNameLength = 64;

    // Stores the text in the address and re-parses it; updates the display name. True when the text changed.
    virtual bool SetUri(const std::wstring& text);
    // Replaces the address object (null: an empty address) and updates the display name.
    virtual void SetUri(const COvtUriPtr& uri);
    // Nickname when set, else name, else the address's number.
    virtual void UpdateDisplayName();
    virtual int GetPortraitCrc() const { return m_portraitCrc; }
    virtual bool SetPortraitCrc(int crc) { return Set(m_portraitCrc, crc); }
    virtual int GetGender() const { return m_gender; }

    bool SetName(const std::wstring& name);
    bool SetNickname(const std::wstring& nickname);
    bool SetMobileNo(const std::wstring& mobileNo) { return Set(m_mobileNo, mobileNo); }
    // Keeps the first 64 characters of a longer text.
    bool SetLocalName(const std::wstring& localName);
    bool SetSid(const std::wstring& sid) { return Set(m_sid, sid); }
    bool SetCarrier(const std::wstring& carrier) { return Set(m_carrier, carrier); }

    const std::wstring& GetLocalName() const { return m_localName; }
    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetNickname() const { return m_nickname; }
    const std::wstring& GetMobileNo() const { return m_mobileNo; }
    const std::wstring& GetSid() const { return m_sid; }
    const std::wstring& GetCarrier() const { return m_carrier; }
    int GetServiceLevel() const { return m_serviceLevel; }

    // The sid for a plain tel address, else the address text: what requests carry as From.
    std::wstring GetIdentity() const;

    // The profile (an empty one while none was written).
    const TPersonProfile& Profile() const;
    // The profile for writing, made when missing.
    TPersonProfile& MutableProfile();

    // Empties the personal profile (texts, birth date, codes), resets carrier, crc, service level and participant
    // type; register-email, the regions and the two further texts stay.
    void ResetPersonalInfo();

  protected:
    void CopyFrom(const CPerson& other);

    template <typename T>
    static bool Set(T& field, const T& value) {
        if (field == value) return false;
        field = value;
        return true;
    }

  public:
    // Profile fields, read and written by the managers that parse and cache them.
    std::wstring m_localName, m_name, m_nickname, m_mobileNo;
    int32_t m_gender = 0;
    int16_t m_birthYear = 0, m_birthMonth = 0, m_birthDay = 0;
    uint8_t m_birthdayValid = 0;
    int32_t m_lunarAnimal = 0, m_horoscope = 0, m_bloodType = 0;
    int32_t m_portraitCrc = -1, m_serviceLevel = -1, m_serviceFlag = 0;
    std::wstring m_sid;
    std::wstring m_carrier = kHomeCarrier;
    int32_t m_carrierStatus = 0;
    std::set<int32_t> m_serviceIds;

  private:
    std::unique_ptr<TPersonProfile> m_profile;
};

// True when the person's carrier is the home carrier.
bool IsKrvnCarrier(const CPerson& person);

}  // namespace zqbiz
