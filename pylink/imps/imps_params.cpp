/*
 * Keeps the two parameter records of an agent and carries them, with the matching own card, to and
 * from a file. Saving streams the record field by field through a write callback. Loading resets
 * the record, checks the header, reads the rest into a temporary ParamsFile and only then moves
 * the texts into the agent. WriteParams and ParamsFile::Read must name the same fields in the same
 * order, since the file has no field tags. Both directions work in the agent's file_work buffer,
 * so a save and a load on one agent must not overlap.
 */
#include "pylink/imps/imps_params.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_file_io.h"
#include "pylink/imps/imps_limits.h"
#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_stream_reader.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <string>
#include <vector>

namespace {

// Own-card texts as the file carries them: words 1-25, then the kind byte, then words 27-34.
constexpr int kFirstTexts = 25;
constexpr int kLastTexts = 8;

// Maps a word number of the file to the address of its card field, counting from 0. Word 0,
// user_id, lies outside the saved ranges; word 25 is sms_left, word 26 is null because the kind
// byte takes that place, and word 34 is forecast_area. There is no bounds check, so callers must
// stay within 0 to 34 and step over 26. Moving an entry changes the meaning of files already
// written.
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

// Without a card it still writes one null string per word, so the fields that follow keep their
// place in the file.
void SaveSelfTexts(imps_stream* out, imps_vcard* self, int first, int count) {
    for (int word = first; word < first + count; ++word) {
        imps_stream_put_string(out, self != nullptr ? *SelfText(self, word) : nullptr);
    }
}

// Carries the arguments of a save through the single context pointer of the write callback.
struct SaveJob {
    imps_agent* agent;
    int type;
};

// Writes the whole file in the order that imps_load_parameters and ParamsFile::Read expect; a
// change of layout here needs the same change there.
void WriteParams(imps_stream* out, void* context) {
    const SaveJob* job = static_cast<const SaveJob*>(context);
    imps_params* params = imps_agent_params(job->agent, job->type);
    imps_vcard* self = SelfOf(job->agent, job->type);
    imps_stream_put_u16(out, IMPS_PARAMS_FILE_MAGIC);
    imps_stream_put_u16(out, IMPS_PARAMS_FILE_VERSION);
    imps_stream_put_string(out, params->info_version);
    imps_stream_put_string(out, params->permission_version);
    imps_stream_put_string(out, params->card_version);
    SaveSelfTexts(out, self, 1, kFirstTexts);
    imps_stream_put_u8(out, self != nullptr ? self->client_type : static_cast<uint8_t>(job->type));
    SaveSelfTexts(out, self, 27, kLastTexts);
    for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
        imps_stream_put_u8(out, *imps_q_pmt_item(&params->pmt, i));
    }
    // All slots are written, null ones included, with the count in front. The reader goes by that
    // count, so it can take a file with a different number of phrases.
    imps_stream_put_u32(out, IMPS_PHRASE_COUNT);
    for (const char* phrase : params->phrases) {
        imps_stream_put_string(out, phrase);
    }
    imps_stream_put_u32(out, IMPS_CUSTOM_STATUS_COUNT);
    for (const imps_custom_status& status : params->custom_status) {
        imps_stream_put_u32(out, static_cast<uint32_t>(status.ssid));
        imps_stream_put_u32(out, static_cast<uint32_t>(status.show));
        imps_stream_put_string(out, status.xshow);
    }
    imps_stream_put_string(out, nullptr);  // the place of the presence text, which is never saved
    imps_stream_put_string(out, params->category_version);
    imps_stream_put_string(out, params->category_data);
    // The category list comes last, which lets the reader tell by the end of the file whether it
    // is there.
    if (job->type != 1) {
        imps_pe_cluster_category_save(out, &params->pe_extra);
    }
}

// Everything a parameters file holds after its magic and version, as read (owned texts).
struct ParamsFile {
    char* versions[3] = {};
    // One array for both ranges without the kind byte: indexes 0 to 24 hold words 1 to 25, indexes
    // 25 to 32 hold words 27 to 34.
    char* self[kFirstTexts + kLastTexts] = {};
    uint8_t pmt[IMPS_PMT_ITEM_COUNT] = {};
    // The length comes from the file and may exceed the slots of the record; Apply takes only as
    // many as fit.
    std::vector<char*> phrases;
    struct Status {
        int32_t ssid;
        int32_t show;
        char* xshow;
    };
    std::vector<Status> statuses;
    char* tail[3] = {};  // the place of the presence text, the category version and data
    std::string pe_categories;  // type 2: the category list as the file holds it

    // Frees what Take has not moved out: everything after a failed read, and otherwise leftovers
    // such as phrases beyond the record's slots or card texts when the agent has no card.
    ~ParamsFile() {
        for (char*& t : versions) imps_str_free(&t);
        for (char*& t : self) imps_str_free(&t);
        for (char*& t : phrases) imps_str_free(&t);
        for (Status& st : statuses) imps_str_free(&st.xshow);
        for (char*& t : tail) imps_str_free(&t);
    }

    // False when the file is cut short or a count breaks its bound.
    bool Read(imps_stream_reader& r, int type) {
        // The bounds on the counts come from the configured limits, not from the sizes of the
        // record.
        const imps_limits* limits = imps_limits_get();
        for (char*& t : versions) t = r.String();
        for (int i = 0; i < kFirstTexts; ++i) self[i] = r.String();
        r.U8();  // the kind byte: the type being loaded decides
        for (int i = 0; i < kLastTexts; ++i) self[kFirstTexts + i] = r.String();
        for (uint8_t& b : pmt) b = r.U8();
        const uint32_t phrase_count = r.U32();
        // The count is checked before the loop, so a damaged value cannot drive a huge number of
        // allocations. After a short read the count itself means nothing, hence that test comes
        // first.
        if (r.short_read || phrase_count > limits->max_param_phrases) {
            return false;
        }
        for (uint32_t i = 0; i < phrase_count && !r.short_read; ++i) {
            phrases.push_back(r.String());
        }
        const uint32_t status_count = r.U32();
        if (r.short_read || status_count > limits->max_param_phrases) {
            return false;
        }
        for (uint32_t i = 0; i < status_count && !r.short_read; ++i) {
            Status st{};
            st.ssid = static_cast<int32_t>(r.U32());
            st.show = static_cast<int32_t>(r.U32());
            st.xshow = r.String();
            statuses.push_back(st);
        }
        for (char*& t : tail) t = r.String();
        if (r.short_read) {
            return false;
        }
        // A file that ends right after the tail texts is still whole; pe_categories then stays
        // empty and Apply skips the category list.
        if (type != 1 && !imps_stream_eof(r.s)) {
            const uint32_t count = r.U32();
            if (r.short_read || count > limits->max_pe_categories) {
                return false;
            }
            // The list is packed again into memory in the stream's own form, so that Apply can
            // hand it to the ordinary loader later, once the whole file has proved readable.
            PutU32(&pe_categories, count);
            for (uint32_t i = 0; i < count && !r.short_read; ++i) {
                PutU32(&pe_categories, r.U32());
                char* path = r.String();
                const std::string text = imps_str(path);
                imps_str_free(&path);
                // The length goes in front of the text as two bytes, high byte first: a path of
                // 300 bytes gives 1 and 44, since 1 * 256 + 44 = 300.
                pe_categories.push_back(static_cast<char>(text.size() >> 8));
                pe_categories.push_back(static_cast<char>(text.size() & 0xFF));
                pe_categories += text;
            }
        }
        return !r.short_read;
    }

    // Moves the texts into the record and the card, and must run only after Read has returned
    // true. It expects a freshly reset record: slots the file does not fill keep their reset
    // values.
    void Apply(imps_agent* agent, imps_params* params, int type) {
        char** fields[] = {&params->info_version, &params->permission_version, &params->card_version};
        for (int i = 0; i < 3; ++i) {
            Take(fields[i], versions[i]);
        }
        if (imps_vcard* card = SelfOf(agent, type); card != nullptr) {
            for (int i = 0; i < kFirstTexts + kLastTexts; ++i) {
                // Skips word 26: i = 24 gives word 25, i = 25 gives word 27, and the last, i = 32,
                // gives word 34.
                const int word = i < kFirstTexts ? 1 + i : 27 + (i - kFirstTexts);
                imps_str_free(SelfText(card, word));
                Take(SelfText(card, word), self[i]);
            }
            card->client_type = static_cast<uint8_t>(type);
        }
        for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
            *imps_q_pmt_item(&params->pmt, i) = pmt[i];
        }
        // Two limits apply: a file with 25 phrases fills the 20 slots and the other five are freed
        // with this object, while one with 3 leaves the remaining slots as the reset left them.
        for (size_t i = 0; i < phrases.size() && i < IMPS_PHRASE_COUNT; ++i) {
            Take(&params->phrases[i], phrases[i]);
        }
        for (size_t i = 0; i < statuses.size() && i < IMPS_CUSTOM_STATUS_COUNT; ++i) {
            params->custom_status[i].ssid = statuses[i].ssid;
            params->custom_status[i].show = statuses[i].show;
            Take(&params->custom_status[i].xshow, statuses[i].xshow);
        }
        Take(&params->xshow, tail[0]);
        Take(&params->category_version, tail[1]);
        Take(&params->category_data, tail[2]);
        // The main categories are kept as text and parsed again here into the live cluster list.
        // The reordering by imps_cluster_category_other_last has to follow the merge, because the
        // merge may add entries.
        if (type == 1) {
            imps_clusterlist* list = imps_agent_clusterlist(agent, 1);
            if (list != nullptr && params->category_data != nullptr) {
                imps_cluster_category_merge(list, imps_cluster_category_parse(params->category_data));
                imps_cluster_category_other_last(&list->categories);
            }
        } else if (!pe_categories.empty()) {
            // A stream over the packed bytes in memory, so the loader reads them just as it would
            // read a file.
            imps_stream mem;
            imps_stream_init(&mem, pe_categories.data(), static_cast<int>(pe_categories.size()));
            imps_pe_cluster_category_load(agent, &mem, &params->pe_extra);
        }
    }

    // Passes ownership from text to field. The old value is freed first, and nulling the source
    // keeps the destructor from freeing the same text a second time.
    static void Take(char** field, char*& text) {
        imps_str_free(field);
        *field = text;
        text = nullptr;
    }
    // Appends the value with its highest byte first: 258 becomes the bytes 0, 0, 1, 2.
    static void PutU32(std::string* out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out->push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
};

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
    // The job lives on this stack frame, so WriteParams may use it only while imps_file_save is
    // running.
    SaveJob job{agent, type};
    imps_file_save(path, agent->file_work, sizeof agent->file_work, WriteParams, &job);
}

void imps_load_parameters(imps_agent* agent, const char* path, int type) {
    if (agent == nullptr) {
        return;
    }
    imps_params* params = imps_agent_params(agent, type);
    imps_stream in;
    imps_stream_init(&in, agent->file_work, sizeof agent->file_work);
    imps_stream_open(&in, IMPS_STREAM_READ, path);
    // The reset stands ahead of every later return, so versions from an earlier session cannot
    // survive a failed load.
    imps_parameters_reset(params);
    if (!imps_stream_is_open(&in)) {
        return;
    }
    // The order of the tests matters: each get consumes two bytes, so the magic must be read
    // before the version, and the check for the end guards against an empty file.
    if (imps_stream_eof(&in) || imps_stream_get_u16(&in) != IMPS_PARAMS_FILE_MAGIC ||
        imps_stream_get_u16(&in) != IMPS_PARAMS_FILE_VERSION) {
        imps_stream_close(&in);
        return;
    }
    // The whole file is read before anything is taken: a cut file or one whose counts break the bounds leaves
    // the record reset (the next login asks for full data) and the own card as it was.
    ParamsFile file;
    imps_stream_reader r{&in};
    const bool whole = file.Read(r, type);
    // The file can be closed here because Read has copied all it needs; Apply works from memory
    // alone.
    imps_stream_close(&in);
    if (!whole) {
        imps_debug("imps_load_parameters: %s is not a whole parameters file\n", path);
        return;
    }
    file.Apply(agent, params, type);
}

void imps_q_save_parameters(imps_agent* agent, const char* path) { imps_save_parameters(agent, path, 1); }
void imps_q_load_parameters(imps_agent* agent, const char* path) { imps_load_parameters(agent, path, 1); }
void imps_save_pe_parameters(imps_agent* agent, const char* path) { imps_save_parameters(agent, path, 2); }
void imps_load_pe_parameters(imps_agent* agent, const char* path) { imps_load_parameters(agent, path, 2); }

}  // extern "C"
