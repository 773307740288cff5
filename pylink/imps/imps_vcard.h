// imps_vcard: a user card. The agent's own cards (self and pe_self) own their texts (imps_str_set), so that a
// repeated own card replaces its texts instead of piling up copies.
#pragma once

#include <cstdint>

extern "C" {

struct imps_agent;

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
uint8_t imps_vcard_get_client_type(const imps_vcard* card);
// Plain getters of the card's texts (null when the card did not carry them). The card must not be null.
const char* imps_vcard_get_user_id(const imps_vcard* card);
const char* imps_vcard_get_fid(const imps_vcard* card);
const char* imps_vcard_get_mp(const imps_vcard* card);
const char* imps_vcard_get_nickname(const imps_vcard* card);
const char* imps_vcard_get_impresa(const imps_vcard* card);
const char* imps_vcard_get_portrait(const imps_vcard* card);
const char* imps_vcard_get_name(const imps_vcard* card);
const char* imps_vcard_get_birthday(const imps_vcard* card);
const char* imps_vcard_get_province(const imps_vcard* card);
const char* imps_vcard_get_city(const imps_vcard* card);
const char* imps_vcard_get_score(const imps_vcard* card);
const char* imps_vcard_get_age(const imps_vcard* card);
const char* imps_vcard_get_lunar_animal(const imps_vcard* card);
const char* imps_vcard_get_horoscope(const imps_vcard* card);
const char* imps_vcard_get_level(const imps_vcard* card);
const char* imps_vcard_get_blood_type(const imps_vcard* card);
const char* imps_vcard_get_phone(const imps_vcard* card);
const char* imps_vcard_get_email(const imps_vcard* card);
const char* imps_vcard_get_title(const imps_vcard* card);
const char* imps_vcard_get_company(const imps_vcard* card);
const char* imps_vcard_get_company_homepage(const imps_vcard* card);
const char* imps_vcard_get_upper_score(const imps_vcard* card);
const char* imps_vcard_get_province_code(const imps_vcard* card);
const char* imps_vcard_get_sms_left(const imps_vcard* card);
const char* imps_vcard_get_wid(const imps_vcard* card);
const char* imps_vcard_get_other_phone(const imps_vcard* card);
const char* imps_vcard_get_hobby(const imps_vcard* card);
const char* imps_vcard_get_major(const imps_vcard* card);
const char* imps_vcard_get_focus(const imps_vcard* card);
const char* imps_vcard_get_remark(const imps_vcard* card);
const char* imps_vcard_get_portrait_limit(const imps_vcard* card);
const char* imps_vcard_get_forecast_area(const imps_vcard* card);
// Stores a copy of the text as the forecast area of the agent's own card (null clears it).
void imps_self_set_forecast_area(imps_agent* agent, const char* text);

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
// Empties the agent's stack2 (search results, phonebook chains and cards of others live there) and returns it,
// or null when no stack could be made.
ikstack_struct* imps_agent_fresh_stack2(imps_agent* agent);

// One phonebook entry of a phonebook answer: texts in stack2, chained through next.
struct imps_ecard {
    char* uid;
    char* fn;
    char* n_family;
    char* n_given;
    char* n_middle;
    char* n_prefix;
    char* n_suffix;
    char* version;
    char* nickname;
    char* photo;
    char* bday;
    char* addr_dom;
    char* addr_intl;
    char* addr_postal;
    char* addr_parcel;
    char* addr_work;
    char* addr_home;
    char* addr_pref;
    char* org;
    char* categories;
    char* title;
    char* label_dom;
    char* label_intl;
    char* label_postal;
    char* label_parcel;
    char* label_work;
    char* label_home;
    char* label_pref;
    char* tel_voice;
    char* tel_pref;
    char* tel_work;
    char* tel_home;
    char* tel_fax;
    char* tel_msg;
    char* tel_cell;
    char* tel_pager;
    char* tel_bbs;
    char* tel_modem;
    char* tel_car;
    char* tel_isdn;
    char* tel_video;
    char* tel_pcs;
    char* email_internet;
    char* email_x400;
    char* email_pref;
    char* mailer;
    char* tz;
    char* geo;
    char* role;
    char* key;
    char* logo;
    char* agent;
    char* rev;
    char* sound;
    imps_ecard* next;
};
// Forgets the last phonebook chain and empties stack2; returns the address of the chain head.
imps_ecard** imps_ecards_reset(imps_agent* agent);
// Appends a zeroed entry (uid and fn copied when given) to the chain; null when memory is short.
imps_ecard* imps_ecard_new(imps_agent* agent, imps_ecard** head, const char* uid, const char* fn);

// Mail settings kept by the secretary service (notification 55; borrowed texts, valid during the call).
struct imps_secretary_mail_setting {
    const char* id;
    const char* title;
    const char* username;
    const char* password;
    const char* protocol;
    const char* server;
    const char* port;
    const char* web_addr;
    const char* freq;
    const char* ssl;
    const char* remind;
    const char* modifytime;
};
int imps_edit_secretary_mail_setting(imps_agent* agent, int id, const char* title, const char* user,
                                     const char* passwd, const char* protocol, const char* server, const char* port,
                                     const char* address, const char* freq, int ssl, int remind);
int imps_send_secretary_mail_setting(imps_agent* agent, const char* id, const char* title, const char* user,
                                     const char* passwd, const char* protocol, const char* server, const char* port,
                                     const char* address, const char* freq, int ssl, int remind);
int imps_delete_secretary_mail_setting(imps_agent* agent, int id);
int imps_get_secretary_mail_setting_list(imps_agent* agent);

// Base and extended cards of client-enterprise (cnt) and self-managed (ctm) contacts (notifications 90-93;
// borrowed texts ending with a null word, valid during the call).
struct imps_ent_base_vcard {
    const char* jid;
    const char* name;
    const char* sex;
    const char* nationality;
    const char* english_name;
    const char* mp;
    const char* fid;
    const char* email;
    const char* corporation;
    const char* department;
    const char* title;
    const char* phone;
    const char* spare_email;
    const char* corp_addr;
    const char* corp_postcode;
    const char* fax;
    const char* emergency_man;
    const char* emergency_tel;
    const char* end;
};
struct imps_ent_xtype_vcard {
    const char* jid;
    const char* hometel;
    const char* email;
    const char* homepage;
    const char* im_tool1;
    const char* im_num1;
    const char* im_tool2;
    const char* im_num2;
    const char* im_tool3;
    const char* im_num3;
    const char* address;
    const char* postcode;
    const char* marriage;
    const char* hobby;
    const char* end;
};
int imps_get_cnt_base_vcard(imps_agent* agent, const char* jid);
int imps_get_cnt_xtype_vcard(imps_agent* agent, const char* jid);
int imps_get_ctm_base_vcard(imps_agent* agent, const char* jid);
int imps_get_ctm_xtype_vcard(imps_agent* agent, const char* jid);
int imps_send_ent_vcard_query(imps_agent* agent, const char* ns, const char* jid);
int imps_edit_ctm_base_vcard(imps_agent* agent, const char* jid, const char* name, const char* sex,
                             const char* nationality, const char* english_name, const char* mp, const char* fid,
                             const char* email, const char* corporation, const char* department, const char* title,
                             const char* phone, const char* spare_email, const char* corp_addr,
                             const char* corp_postcode, const char* fax, const char* emergency_man,
                             const char* emergency_tel);
int imps_edit_cnt_extend_vcard(imps_agent* agent, const char* jid, const char* hometel, const char* email,
                               const char* homepage, const char* im_tool1, const char* im_num1,
                               const char* im_tool2, const char* im_num2, const char* im_tool3,
                               const char* im_num3, const char* address, const char* postcode,
                               const char* marriage, const char* hobby);
int imps_edit_ctm_extend_vcard(imps_agent* agent, const char* jid, const char* hometel, const char* email,
                               const char* homepage, const char* im_tool1, const char* im_num1,
                               const char* im_tool2, const char* im_num2, const char* im_tool3,
                               const char* im_num3, const char* address, const char* postcode,
                               const char* marriage, const char* hobby);
int imps_send_ent_xtype_vcard(imps_agent* agent, const char* ns, const char* jid, const char* hometel,
                              const char* email, const char* homepage, const char* im_tool1, const char* im_num1,
                              const char* im_tool2, const char* im_num2, const char* im_tool3,
                              const char* im_num3, const char* address, const char* postcode,
                              const char* marriage, const char* hobby);

enum {
    IMPS_NOTIFY_PHONEBOOK_UPDATE = 5,
    IMPS_NOTIFY_SECRETARY_MAIL_SETTING = 55,
    IMPS_NOTIFY_SECRETARY_MAIL_SETTING_DEL = 56,
    IMPS_NOTIFY_CNT_BASE_VCARD = 90,
    IMPS_NOTIFY_CTM_BASE_VCARD = 91,
    IMPS_NOTIFY_CNT_EXTEND_VCARD = 92,
    IMPS_NOTIFY_CTM_EXTEND_VCARD = 93,
};

}  // extern "C"
