#include "pylink/imps/imps_params.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

namespace {

// Own-card texts as the file carries them: words 1-25, then the kind byte, then words 27-34.
constexpr int kFirstTexts = 25;
constexpr int kLastTexts = 8;

char** SelfText(imps_vcard* card, int word) {
    char** words[] = {
        &card->user_id,  &card->fid,         &card->mp,        &card->nickname,   &card->sex,
        &card->impresa,  &card->portrait,    &card->name,      &card->birthday,   &card->province,
        &card->city,     &card->score,       &card->sms,       &card->age,        &card->lunar_animal,
        &card->horoscope, &card->level,      &card->blood_type, &card->phone,     &card->email,
        &card->title,    &card->company,     &card->company_homepage, &card->upper_score,
        &card->province_code, &card->sms_left, nullptr,        &card->wid,        &card->other_phone,
        &card->hobby,    &card->major,       &card->focus,     &card->remark,     &card->portrait_limit,
        &card->forecast_area,
    };
    return words[word];
}

imps_vcard* SelfOf(imps_agent* agent, int type) { return type == 1 ? agent->self : agent->pe_self; }

void LoadSelfTexts(imps_stream* in, imps_vcard* self, int first, int count) {
    for (int word = first; word < first + count; ++word) {
        char* text = imps_stream_get_string(in);
        if (self != nullptr) {
            imps_str_set(SelfText(self, word), text);
            if (text == nullptr) {
                imps_str_free(SelfText(self, word));
            }
        }
        imps_free(text);
    }
}

void SaveSelfTexts(imps_stream* out, imps_vcard* self, int first, int count) {
    for (int word = first; word < first + count; ++word) {
        imps_stream_put_string(out, self != nullptr ? *SelfText(self, word) : nullptr);
    }
}

}  // namespace

extern "C" {

imps_params* imps_agent_params(imps_agent* agent, int type) {
    return type == 1 ? &agent->params : &agent->pe_params;
}

void imps_parameters_reset(imps_params* params) {
    if (params == nullptr) {
        return;
    }
    imps_str_free(&params->info_version);
    imps_str_free(&params->permission_version);
    imps_str_free(&params->card_version);
    for (char*& phrase : params->phrases) {
        imps_str_free(&phrase);
    }
    for (imps_custom_status& status : params->custom_status) {
        imps_str_free(&status.xshow);
        status.ssid = -1;
        status.show = 0;
    }
    imps_str_free(&params->xshow);
    imps_str_free(&params->category_version);
    imps_str_free(&params->category_data);
    imps_category_map_free(&params->pe_extra);
    params->pmt.quillo = 1;
    params->pmt.birthday = 1;
}

void imps_agent_reset_parameters(imps_agent* agent, int type) {
    if (agent != nullptr) {
        imps_parameters_reset(imps_agent_params(agent, type));
    }
}

void imps_save_parameters(imps_agent* agent, const char* path, int type) {
    if (agent == nullptr || path == nullptr) {
        return;
    }
    imps_params* params = imps_agent_params(agent, type);
    imps_vcard* self = SelfOf(agent, type);
    imps_stream out;
    imps_stream_init(&out, agent->file_work, sizeof agent->file_work);
    imps_stream_open(&out, IMPS_STREAM_WRITE, path);
    if (!imps_stream_is_open(&out)) {
        return;
    }
    imps_stream_put_u16(&out, IMPS_PARAMS_FILE_MAGIC);
    imps_stream_put_u16(&out, IMPS_PARAMS_FILE_VERSION);
    imps_stream_put_string(&out, params->info_version);
    imps_stream_put_string(&out, params->permission_version);
    imps_stream_put_string(&out, params->card_version);
    SaveSelfTexts(&out, self, 1, kFirstTexts);
    imps_stream_put_u8(&out, self != nullptr ? self->client_type : static_cast<uint8_t>(type));
    SaveSelfTexts(&out, self, 27, kLastTexts);
    for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
        imps_stream_put_u8(&out, *imps_q_pmt_item(&params->pmt, i));
    }
    imps_stream_put_u32(&out, IMPS_PHRASE_COUNT);
    for (const char* phrase : params->phrases) {
        imps_stream_put_string(&out, phrase);
    }
    imps_stream_put_u32(&out, IMPS_CUSTOM_STATUS_COUNT);
    for (const imps_custom_status& status : params->custom_status) {
        imps_stream_put_u32(&out, static_cast<uint32_t>(status.ssid));
        imps_stream_put_u32(&out, static_cast<uint32_t>(status.show));
        imps_stream_put_string(&out, status.xshow);
    }
    imps_stream_put_string(&out, nullptr);  // the place of the presence text, which is never saved
    imps_stream_put_string(&out, params->category_version);
    imps_stream_put_string(&out, params->category_data);
    if (type != 1) {
        imps_pe_cluster_category_save(&out, &params->pe_extra);
    }
    imps_stream_close(&out);
}

void imps_load_parameters(imps_agent* agent, const char* path, int type) {
    if (agent == nullptr) {
        return;
    }
    imps_params* params = imps_agent_params(agent, type);
    imps_stream in;
    imps_stream_init(&in, agent->file_work, sizeof agent->file_work);
    imps_stream_open(&in, IMPS_STREAM_READ, path);
    imps_parameters_reset(params);
    if (!imps_stream_is_open(&in)) {
        return;
    }
    if (imps_stream_eof(&in) || imps_stream_get_u16(&in) != IMPS_PARAMS_FILE_MAGIC ||
        imps_stream_get_u16(&in) != IMPS_PARAMS_FILE_VERSION) {
        imps_stream_close(&in);
        return;
    }
    char** versions[] = {&params->info_version, &params->permission_version, &params->card_version};
    for (char** version : versions) {
        char* text = imps_stream_get_string(&in);
        imps_str_set(version, text);
        imps_free(text);
    }
    imps_vcard* self = SelfOf(agent, type);
    LoadSelfTexts(&in, self, 1, kFirstTexts);
    imps_stream_get_u8(&in);
    if (self != nullptr) {
        self->client_type = static_cast<uint8_t>(type);
    }
    LoadSelfTexts(&in, self, 27, kLastTexts);
    for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
        *imps_q_pmt_item(&params->pmt, i) = imps_stream_get_u8(&in);
    }
    // Counts come from the file: stop at its end rather than trusting them.
    const uint32_t phrases = imps_stream_get_u32(&in);
    for (uint32_t i = 0; i < phrases && !imps_stream_eof(&in); ++i) {
        char* text = imps_stream_get_string(&in);
        if (i < IMPS_PHRASE_COUNT) {
            imps_str_set(&params->phrases[i], text);
        }
        imps_free(text);
    }
    const uint32_t statuses = imps_stream_get_u32(&in);
    for (uint32_t i = 0; i < statuses && !imps_stream_eof(&in); ++i) {
        const int32_t ssid = static_cast<int32_t>(imps_stream_get_u32(&in));
        const int32_t show = static_cast<int32_t>(imps_stream_get_u32(&in));
        char* text = imps_stream_get_string(&in);
        if (i < IMPS_CUSTOM_STATUS_COUNT) {
            params->custom_status[i].ssid = ssid;
            params->custom_status[i].show = show;
            imps_str_set(&params->custom_status[i].xshow, text);
        }
        imps_free(text);
    }
    char* xshow = imps_stream_get_string(&in);
    imps_str_set(&params->xshow, xshow);
    imps_free(xshow);
    char* category_version = imps_stream_get_string(&in);
    imps_str_set(&params->category_version, category_version);
    imps_free(category_version);
    char* category_data = imps_stream_get_string(&in);
    imps_str_set(&params->category_data, category_data);
    imps_free(category_data);
    if (type == 1) {
        imps_clusterlist* list = imps_agent_clusterlist(agent, 1);
        if (list != nullptr && params->category_data != nullptr) {
            imps_cluster_category_merge(list, imps_cluster_category_parse(params->category_data));
            imps_cluster_category_other_last(&list->categories);
        }
    } else if (!imps_stream_eof(&in)) {
        imps_pe_cluster_category_load(agent, &in, &params->pe_extra);
    }
    imps_stream_close(&in);
}

void imps_q_save_parameters(imps_agent* agent, const char* path) { imps_save_parameters(agent, path, 1); }
void imps_q_load_parameters(imps_agent* agent, const char* path) { imps_load_parameters(agent, path, 1); }
void imps_save_pe_parameters(imps_agent* agent, const char* path) { imps_save_parameters(agent, path, 2); }
void imps_load_pe_parameters(imps_agent* agent, const char* path) { imps_load_parameters(agent, path, 2); }

}  // extern "C"
