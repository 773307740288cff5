// imps_vcard: a user card. The agent's own cards (self and pe_self) own their texts (imps_str_set), so that a
// repeated own card replaces its texts instead of piling up copies.
#pragma once

#include <cstdint>

extern "C" {

struct imps_vcard {
    char* user_id;
    char* fid;
    char* mp;
    char* nickname;
    char* sex;
    char* impresa;
    char* portrait;
    char* name;
    char* birthday;
    char* province;
    char* city;
    char* score;
    char* sms;
    char* age;
    char* lunar_animal;
    char* horoscope;
    char* level;
    char* blood_type;
    char* phone;
    char* email;
    char* title;
    char* company;
    char* company_homepage;
    char* upper_score;
    char* province_code;
    char* sms_left;
    uint8_t client_type;
    char* wid;
    char* other_phone;
    char* hobby;
    char* major;
    char* focus;
    char* remark;
    char* portrait_limit;
    char* forecast_area;
};

// A zeroed own card of a client type, or null.
imps_vcard* imps_vcard_self_new(uint8_t client_type);
// Frees an own card and its texts.
void imps_vcard_self_free(imps_vcard* card);
// Derived getters (the card must not be null): the first digit of sex, 0 without; 1 when the card has no SMS
// credit text or it is "0.0.0".
int imps_vcard_get_sex(const imps_vcard* card);
int imps_vcard_get_sms(const imps_vcard* card);

}  // extern "C"
