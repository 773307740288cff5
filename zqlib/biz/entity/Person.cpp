/*
 * Keeps a person's names, address and display name in step and copies persons so that they share
 * no address or profile. The address setters and the name and nickname setters end in
 * UpdateDisplayName, which picks the name to show. The profile record is made on the first write,
 * and readers get a common empty one until then.
 */
#include "zqlib/biz/entity/Person.h"

namespace zqbiz {

bool CPerson::SetUri(const std::wstring& text) {
    // An equal text returns before the display name is rebuilt, so a name given through
    // SetDisplayName survives.
    if (text == m_uri->GetText()) return false;
    m_uri->Assign(text);
    UpdateDisplayName();
    return true;
}

void CPerson::SetUri(const COvtUriPtr& uri) {
    // Takes the caller's object without copying, so a later SetUri with a text changes it for its
    // other holders too. Null is replaced because the other methods dereference m_uri unchecked.
    m_uri = uri ? uri : std::make_shared<COvtUri>();
    UpdateDisplayName();
}

void CPerson::UpdateDisplayName() {
    if (!m_nickname.empty()) {
        m_displayName = m_nickname;
    } else if (!m_name.empty()) {
        m_displayName = m_name;
    } else {
        m_displayName = m_uri->GetNumber();
    }
}

bool CPerson::SetName(const std::wstring& name) {
    const bool changed = Set(m_name, name);
    // Runs even when the name is unchanged, which ends a name given through SetDisplayName.
    UpdateDisplayName();
    return changed;
}

bool CPerson::SetNickname(const std::wstring& nickname) {
    const bool changed = Set(m_nickname, nickname);
    UpdateDisplayName();
    return changed;
}

bool CPerson::SetLocalName(const std::wstring& localName) {
    // Cutting before the comparison makes a second call with the same overlong text answer false.
    return Set(m_localName, localName.substr(0, kMaxLocalNameLength));
}

CPerson& CPerson::operator=(const CPerson& other) {
    if (this != &other) {
        // The base assignment shares the address pointer, so it must come before CopyFrom, which
        // replaces it with a copy.
        CParticipant::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

// A field added to CPerson must be added here: otherwise a copied person has its default and an
// assigned one keeps its old value.
void CPerson::CopyFrom(const CPerson& other) {
    m_uri = std::make_shared<COvtUri>(*other.m_uri);  // a copy changes its address apart from the original
    m_localName = other.m_localName;
    m_name = other.m_name;
    m_nickname = other.m_nickname;
    m_mobileNo = other.m_mobileNo;
    m_gender = other.m_gender;
    m_birthYear = other.m_birthYear;
    m_birthMonth = other.m_birthMonth;
    m_birthDay = other.m_birthDay;
    m_birthdayValid = other.m_birthdayValid;
    m_lunarAnimal = other.m_lunarAnimal;
    m_horoscope = other.m_horoscope;
    m_bloodType = other.m_bloodType;
    m_portraitCrc = other.m_portraitCrc;
    m_serviceLevel = other.m_serviceLevel;
    m_serviceFlag = other.m_serviceFlag;
    m_sid = other.m_sid;
    m_carrier = other.m_carrier;
    m_carrierStatus = other.m_carrierStatus;
    m_serviceIds = other.m_serviceIds;
    m_profile = other.m_profile ? std::make_unique<TPersonProfile>(*other.m_profile) : nullptr;
}

const TPersonProfile& CPerson::Profile() const {
    static const TPersonProfile kEmpty;
    // A reference taken before the first write stays on the empty record; fetch it again after
    // MutableProfile.
    return m_profile ? *m_profile : kEmpty;
}

TPersonProfile& CPerson::MutableProfile() {
    if (!m_profile) m_profile = std::make_unique<TPersonProfile>();
    return *m_profile;
}

std::wstring CPerson::GetIdentity() const { return m_uri->IsPlainTel() ? m_sid : m_uri->GetText(); }

void CPerson::ResetPersonalInfo() {
    for (std::wstring* text : {&m_localName, &m_name, &m_nickname, &m_mobileNo, &m_sid}) text->clear();
    // A missing profile is already empty, so none is made here.
    if (m_profile) {
        TPersonProfile& p = *m_profile;
        for (std::wstring* text : {&p.city, &p.nation, &p.province, &p.homePhone, &p.workPhone, &p.otherPhone,
                                   &p.personalEmail, &p.workEmail, &p.otherEmail, &p.emailBindingAlias, &p.company,
                                   &p.companyWebsite, &p.jobTitle}) {
            text->clear();
        }
    }
    m_carrier = kHomeCarrier;
    m_gender = 0;
    m_birthYear = m_birthMonth = m_birthDay = 0;
    m_birthdayValid = 0;
    m_lunarAnimal = m_horoscope = m_bloodType = 0;
    m_serviceFlag = 0;
    m_carrierStatus = 0;
    m_portraitCrc = -1;
    m_serviceLevel = -1;
    m_participantType = 0;
}

bool IsKrvnCarrier(const CPerson& person) { return person.GetCarrier() == kHomeCarrier; }

}  // namespace zqbiz
