// The person fields that the contact info and personal info records share, filled from a contact or the user.
#pragma once

#include "zqlib/biz/entity/Person.h"

namespace zqapi {

// r is the record's CRecordBuilder: texts become copies the record owns.
template <typename Builder>
void FillPersonFields(Builder& r, const zqbiz::CPerson& person) {
    const zqbiz::TPersonProfile& profile = person.Profile();
    r->name = r.Text(person.GetName());
    r->gender = person.m_gender;
    r->bloodType = person.m_bloodType;
    r->birthYear = person.m_birthYear;
    r->birthdayValid = person.m_birthdayValid ? 1 : 0;
    r->birthMonth = person.m_birthdayValid ? person.m_birthMonth : 0;
    r->birthDay = person.m_birthdayValid ? person.m_birthDay : 0;
    r->userRegion1 = r.Text(profile.userRegion.parts[0]);
    r->userRegion2 = r.Text(profile.userRegion.parts[1]);
    r->userRegion3 = r.Text(profile.userRegion.parts[2]);
    r->carrierRegion1 = r.Text(profile.carrierRegion.parts[0]);
    r->carrierRegion2 = r.Text(profile.carrierRegion.parts[1]);
    r->carrierRegion3 = r.Text(profile.carrierRegion.parts[2]);
    r->company = r.Text(profile.company);
    r->companyWebsite = r.Text(profile.companyWebsite);
    r->jobTitle = r.Text(profile.jobTitle);
    r->workEmail = r.Text(profile.workEmail);
    r->workPhone = r.Text(profile.workPhone);
}

}  // namespace zqapi
