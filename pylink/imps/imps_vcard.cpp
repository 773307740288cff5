#include "pylink/imps/imps_vcard.h"

#include "pylink/imps/imps_util.h"

#include <cstring>

namespace {

char* imps_vcard::*const kTexts[] = {
    &imps_vcard::user_id,     &imps_vcard::fid,          &imps_vcard::mp,
    &imps_vcard::nickname,    &imps_vcard::sex,          &imps_vcard::impresa,
    &imps_vcard::portrait,    &imps_vcard::name,         &imps_vcard::birthday,
    &imps_vcard::province,    &imps_vcard::city,         &imps_vcard::score,
    &imps_vcard::sms,         &imps_vcard::age,          &imps_vcard::lunar_animal,
    &imps_vcard::horoscope,   &imps_vcard::level,        &imps_vcard::blood_type,
    &imps_vcard::phone,       &imps_vcard::email,        &imps_vcard::title,
    &imps_vcard::company,     &imps_vcard::company_homepage, &imps_vcard::upper_score,
    &imps_vcard::province_code, &imps_vcard::sms_left,   &imps_vcard::wid,
    &imps_vcard::other_phone, &imps_vcard::hobby,        &imps_vcard::major,
    &imps_vcard::focus,       &imps_vcard::remark,       &imps_vcard::portrait_limit,
    &imps_vcard::forecast_area,
};

}  // namespace

extern "C" {

imps_vcard* imps_vcard_self_new(uint8_t client_type) {
    imps_vcard* card = static_cast<imps_vcard*>(imps_malloc(sizeof(imps_vcard)));
    if (card != nullptr) {
        card->client_type = client_type;
    }
    return card;
}

void imps_vcard_self_free(imps_vcard* card) {
    if (card == nullptr) {
        return;
    }
    for (char* imps_vcard::*field : kTexts) {
        imps_str_free(&(card->*field));
    }
    imps_free(card);
}

int imps_vcard_get_sex(const imps_vcard* card) { return card->sex != nullptr ? card->sex[0] - '0' : 0; }

int imps_vcard_get_sms(const imps_vcard* card) {
    return card->sms_left == nullptr || std::strcmp(card->sms_left, "0.0.0") == 0 ? 1 : 0;
}

}  // extern "C"
