/*
 * Replaces an agent's phrase and custom status lists in its parameter records and sends the result
 * to the service as a configuration card. A set operation clears the local list, refills it from
 * the caller's array, builds the matching card and returns what the send returns; the getters only
 * read the records. There are two records, params and pe_params, and cards for the second are
 * addressed to pe_jid. Neither list stores its length: it ends at the first slot not in use, so
 * slots have to be filled from 0 without gaps.
 */
#include "pylink/imps/imps_ucfg.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>

namespace {

// Counts up to the first null slot, so the slots "a", null, "b" give 1.
int PhraseCount(const imps_params* params) {
    int n = 0;
    while (n < IMPS_PHRASE_COUNT && params->phrases[n] != nullptr) {
        ++n;
    }
    return n;
}

// All three fields must be set; a cleared slot has ssid -1, show 0 and no text.
bool InUse(const imps_custom_status& s) { return s.ssid != -1 && s.show != 0 && s.xshow != nullptr; }

int StatusCount(const imps_params* params) {
    int n = 0;
    while (n < IMPS_CUSTOM_STATUS_COUNT && InUse(params->custom_status[n])) {
        ++n;
    }
    return n;
}

// The card set that carries the configuration; its "config" element is returned through config.
iks* CardSet(imps_agent* agent, const char* to, const char* tl, iks** config) {
    iks* x = imps_make_iq(IMPS_TYPE_SET, "vcard-temp", imps_agent_fresh_stack(agent));
    // On failure config is left unwritten, so callers must test the returned card before they use
    // it.
    if (x == nullptr) {
        return nullptr;
    }
    imps_attr_if(x, "to", to);
    imps_attr_if(x, "tl", tl);
    *config = iks_insert(iks_find(x, "query"), "config");
    return x;
}

// Takes the phrases from the record, not from a caller's array, and stops where PhraseCount does.
void AddPhrases(iks* config, const imps_params* params) {
    iks* phrases = iks_insert(config, "phrases");
    for (int i = 0; i < PhraseCount(params); ++i) {
        iks_insert_attrib(iks_insert(phrases, "phrase"), "content", params->phrases[i]);
    }
}

// Clears the stored statuses, then stores and adds the given ones up to the first one not in use.
void SetStatuses(imps_params* params, iks* config, const imps_ucfg_status* given, int count) {
    // Every slot is cleared first, because StatusCount would otherwise run on from a shorter new
    // list into old entries. This frees the stored texts, so given must not point at them.
    for (imps_custom_status& s : params->custom_status) {
        imps_str_free(&s.xshow);
        s.ssid = -1;
        s.show = 0;
    }
    iks* selfstatus = iks_insert(config, "selfstatus");
    for (int i = 0; i < IMPS_CUSTOM_STATUS_COUNT && i < count && given != nullptr; ++i) {
        const imps_ucfg_status& g = given[i];
        // An unusable entry ends the list instead of being skipped, which keeps the stored slots
        // free of gaps.
        if (g.ssid < 0 || g.show == 0 || g.xshow == nullptr) {
            break;
        }
        char ssid[16];
        // The position is what gets sent and stored as ssid; the given ssid only has to be
        // non-negative. An entry with ssid 7 at position 0 becomes ssid 0.
        std::snprintf(ssid, sizeof ssid, "%d", i);
        iks* def = iks_insert(selfstatus, "def");
        iks_insert_attrib(def, "ssid", ssid);
        iks_insert_attrib(def, "show", imps_ucfg_show_word(g.show));
        iks_insert_attrib(def, "xshow", g.xshow);
        params->custom_status[i].ssid = i;
        // The reduced code is stored so that the record agrees with the word sent: show 6 is
        // stored as 5 and sent as "dnd".
        params->custom_status[i].show = imps_ucfg_show_code(g.show);
        imps_str_set(&params->custom_status[i].xshow, g.xshow);
    }
}

}  // namespace

extern "C" {

int imps_ucfg_show_code(int code) { return code == 5 || code == 6 ? 5 : code == 3 || code == 4 ? 3 : 1; }

const char* imps_ucfg_show_word(int code) {
    const int stored = imps_ucfg_show_code(code);
    return stored == 5 ? "dnd" : stored == 3 ? "away" : "online";
}

int imps_q_set_ucfg_phrases(imps_agent* agent, const char* const* phrases, int count) {
    if (agent == nullptr) {
        return -1;
    }
    imps_params* params = &agent->params;
    // The record is changed before the card is built, so the new phrases stay stored even when
    // this returns -1.
    for (char*& p : params->phrases) {
        imps_str_free(&p);
    }
    for (int i = 0; i < count && i < IMPS_PHRASE_COUNT && phrases != nullptr; ++i) {
        imps_str_set(&params->phrases[i], phrases[i]);
    }
    iks* config = nullptr;
    iks* x = CardSet(agent, nullptr, agent->self_pool, &config);
    if (x == nullptr) {
        return -1;
    }
    // Every given phrase goes on the wire; a null one is sent empty and ends the stored list.
    iks* list = iks_insert(config, "phrases");
    for (int i = 0; i < count && i < IMPS_PHRASE_COUNT && phrases != nullptr; ++i) {
        iks_insert_attrib(iks_insert(list, "phrase"), "content", imps_str(phrases[i]));
    }
    return imps_agent_send(agent, 0, x);
}

int imps_q_set_ucfg_custom_status(imps_agent* agent, const imps_ucfg_status* statuses, int count) {
    if (agent == nullptr) {
        return -1;
    }
    iks* config = nullptr;
    // The card comes first here: if it can't be built, the stored statuses are still untouched.
    iks* x = CardSet(agent, nullptr, agent->self_pool, &config);
    if (x == nullptr) {
        return -1;
    }
    SetStatuses(&agent->params, config, statuses, count);
    // The card also repeats the stored phrases, so both lists travel together.
    AddPhrases(config, &agent->params);
    return imps_agent_send(agent, 0, x);
}

// Works like the operation above on pe_params, but its card carries the statuses alone.
int imps_q_pe_set_ucfg_custom_status(imps_agent* agent, const imps_ucfg_status* statuses, int count) {
    if (agent == nullptr) {
        return -1;
    }
    iks* config = nullptr;
    iks* x = CardSet(agent, agent->pe_jid, agent->pe_self_pool, &config);
    if (x == nullptr) {
        return -1;
    }
    SetStatuses(&agent->pe_params, config, statuses, count);
    return imps_agent_send(agent, 0, x);
}

int imps_q_get_ucfg_phrase_count(imps_agent* agent) { return agent != nullptr ? PhraseCount(&agent->params) : 0; }
int imps_q_pe_get_ucfg_phrase_count(imps_agent* agent) {
    return agent != nullptr ? PhraseCount(&agent->pe_params) : 0;
}

// The index is checked against the capacity, not the count, so a free slot gives null. The text
// stays owned by the record, and a later set operation may free it.
const char* imps_q_get_ucfg_phrase(imps_agent* agent, int index) {
    return agent != nullptr && index >= 0 && index < IMPS_PHRASE_COUNT ? agent->params.phrases[index] : nullptr;
}
const char* imps_q_pe_get_ucfg_phrase(imps_agent* agent, int index) {
    return agent != nullptr && index >= 0 && index < IMPS_PHRASE_COUNT ? agent->pe_params.phrases[index] : nullptr;
}

int imps_q_get_ucfg_custom_status_count(imps_agent* agent) {
    return agent != nullptr ? StatusCount(&agent->params) : 0;
}
int imps_q_pe_get_ucfg_custom_status_count(imps_agent* agent) {
    return agent != nullptr ? StatusCount(&agent->pe_params) : 0;
}

// Returns the slot itself, not a copy, even when it isn't in use; the next set operation
// overwrites it in place.
imps_custom_status* imps_q_get_ucfg_custom_status(imps_agent* agent, int index) {
    return agent != nullptr && index >= 0 && index < IMPS_CUSTOM_STATUS_COUNT ? &agent->params.custom_status[index]
                                                                               : nullptr;
}
imps_custom_status* imps_q_pe_get_ucfg_custom_status(imps_agent* agent, int index) {
    return agent != nullptr && index >= 0 && index < IMPS_CUSTOM_STATUS_COUNT
               ? &agent->pe_params.custom_status[index]
               : nullptr;
}

}  // extern "C"
