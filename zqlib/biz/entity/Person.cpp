#include "zqlib/biz/entity/Person.h"

namespace zqbiz {

bool CPerson::SetUri(const std::wstring& text) {
    if (text == m_uri->GetText()) return false;
    m_uri->Assign(text);
    UpdateDisplayName();
    return true;
}

void CPerson::SetUri(const COvtUriPtr& uri) {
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
    UpdateDisplayName();
    return changed;
}

bool CPerson::SetNickname(const std::wstring& nickname) {
    const bool changed = Set(m_nickname, nickname);
    UpdateDisplayName();
    return changed;
}

bool CPerson::SetLocalName(const std::wstring& localName) {
    return Set(m_localName, localName.substr(0, kMaxLocalNameLength));
}

std::wstring CPerson::GetIdentity() const { return m_uri->IsPlainTel() ? m_sid : m_uri->GetText(); }

void CPerson::ResetPersonalInfo() {
    for (std::wstring* text : {&m_localName, &m_name, &m_nickname, &m_mobileNo, &m_city, &m_nation, &m_province,
                               &m_homePhone, &m_workPhone, &m_otherPhone, &m_personalEmail, &m_workEmail,
                               &m_otherEmail, &m_emailBindingAlias, &m_company, &m_companyWebsite, &m_jobTitle,
                               &m_sid}) {
        text->clear();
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
