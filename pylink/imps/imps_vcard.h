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


struct imps_agent;
struct imps_packet;
struct iks_struct;
struct ikstack_struct;

// Notification 34: a probed card, fields in order (borrowed texts), ending with a null word.
struct imps_q_vcard_probed {
    const char* fid;
    const char* mp;
    const char* nickname;
    const char* impresa;
    const char* portrait;
    const char* level;
    const char* sms;
    const char* sex;
    const char* birthday;
    const char* age;
    const char* province;
    const char* city;
    const char* name;
    const char* phone;
    const char* email;
    const char* title;
    const char* company;
    const char* company_homepage;
    const char* wid;
    const char* other_phone;
    const char* hobby;
    const char* major;
    const char* focus;
    const char* status;
    const char* jid;
    const char* fl;
    const char* remark;
    const char* end;
};
enum { IMPS_NOTIFY_VCARD_PROBED = 34 };

// Fills a card from a card element: each present child sets its field (own cards own their texts; other cards
// take copies from the stack). 1 when the nickname, impresa, portrait, sms, email or SMS-left text changed.
int imps_vcard_parse(imps_vcard* card, iks_struct* query, ikstack_struct* stack);
// The quick phrases and custom statuses of an own card's configuration (client type 1: params, else pe_params).
void imps_vcard_config_read(imps_agent* agent, iks_struct* config, int client_type);
int imps_vcard_probe_handle(imps_agent* agent, imps_packet* pak);
int imps_vcard_answer_handle(imps_agent* agent, imps_packet* pak);

}  // extern "C"
