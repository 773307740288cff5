/*
 * Builds the requests that read, probe and change contact cards, and the addresses for portrait
 * download and upload. CardIq makes the request, PoolOf supplies the pool of the addressee, Child
 * fills in the fields, and imps_agent_send sends the result. Probes also leave the address in
 * agent->probes, where imps_probe_pending_take looks it up when an answer comes. The two address
 * builders return text held in the agent, not a copy for the caller.
 */
#include "pylink/imps/imps_card_request.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A null text leaves the field out of the request, while an empty one still adds the element.
// Callers use null for fields they do not want to send.
void Child(iks* x, const char* name, const char* text) {
    if (text != nullptr) {
        iks_insert_cdata(iks_insert(x, name), text, 0);
    }
}

// The pool value that tells the service how the addressee relates to the user.
const char* PoolOf(imps_agent* agent, const char* jid) {
    if (imps_text_eq(jid, agent->jid)) {
        return agent->self_pool;
    }
    if (imps_text_eq(jid, agent->pe_jid)) {
        return agent->pe_self_pool;
    }
    imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, jid);
    return ref != nullptr && ref->buddy != nullptr ? ref->buddy->pool : nullptr;
}

// The query pointer leads into the request itself and is null when no request could be made, so
// callers test the returned value before using it.
iks* CardIq(imps_agent* agent, int type, iks** query) {
    iks* x = imps_make_iq(type, "vcard-temp", imps_agent_fresh_stack(agent));
    *query = x != nullptr ? iks_find(x, "query") : nullptr;
    return x;
}

int FindProbe(imps_agent* agent, const char* jid) {
    // The created check lets this run before the first probe has set up the array.
    for (int i = 0; imps_array_is_created(&agent->probes) && i < agent->probes.count; ++i) {
        if (imps_text_eq(static_cast<const char*>(imps_array_get(&agent->probes, i)), jid)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

extern "C" {

int imps_send_vcard_request(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = CardIq(agent, IMPS_TYPE_GET, &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", jid);
    imps_attr_if(x, "tl", PoolOf(agent, jid));
    // Only the user's own card is asked for with a version; "0" stands in when none is saved.
    if (imps_text_eq(jid, agent->jid)) {
        iks_insert_attrib(query, "version",
                          imps_text_empty(agent->params.card_version) ? "0" : agent->params.card_version);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_get_vcard(imps_agent* agent, const char* jid, imps_vcard_cb cb) {
    if (agent == nullptr) {
        return -1;
    }
    // One callback serves the whole agent: a second call replaces the callback of a request still
    // waiting. It is stored before sending, so it stays set even if the sending fails.
    agent->cb_update_vcard = cb;
    return imps_send_vcard_request(agent, jid);
}

// Returns 0 for null arguments and -1 when no request can be built. A repeated probe is sent again
// but its address is kept only once.
int imps_send_vcard_probe(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return 0;
    }
    iks* query = nullptr;
    iks* x = CardIq(agent, IMPS_TYPE_GET, &query);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", jid);
    iks_insert_attrib(x, "massopt", "1");
    iks_insert_attrib(query, "type", "probe");
    iks_insert_attrib(query, "jid", jid);
    // Remember the address: only an answer to a probe the agent sent may create a record for a stranger.
    if (FindProbe(agent, jid) < 0) {
        if (!imps_array_is_created(&agent->probes)) {
            imps_array_init(&agent->probes, 16);
        }
        // At the limit the entry at the front, the oldest, makes room. Its text is freed first,
        // because the array does not free its items.
        if (agent->probes.count >= IMPS_PROBES_IN_FLIGHT) {
            imps_free(imps_array_get(&agent->probes, 0));
            imps_array_remove(&agent->probes, 0);
        }
        char* copy = imps_strdup(jid);
        // The array takes over the copy only if the push succeeds; otherwise it is freed here. The
        // probe is sent in both cases, but without an entry its answer will not be recognised.
        if (copy != nullptr && imps_array_push(&agent->probes, copy) == 0) {
            imps_free(copy);
        }
    }
    return imps_agent_send(agent, 0, x);
}

// Uses up the entry: the first answer for an address gives 1, a second one gives 0 unless another
// probe was sent in between.
int imps_probe_pending_take(imps_agent* agent, const char* jid) {
    const int i = agent != nullptr && jid != nullptr ? FindProbe(agent, jid) : -1;
    if (i < 0) {
        return 0;
    }
    imps_free(imps_array_get(&agent->probes, i));
    imps_array_remove(&agent->probes, i);
    return 1;
}

void imps_probes_clear(imps_agent* agent) {
    // The texts must go before the array, whose storage holds the only pointers to them.
    for (int i = 0; imps_array_is_created(&agent->probes) && i < agent->probes.count; ++i) {
        imps_free(imps_array_get(&agent->probes, i));
    }
    imps_array_free(&agent->probes);
}

// Changes the card at pe_jid, whereas imps_set_my_ent_vcard addresses jid. Returns 0 once the
// request was built, whatever the sending gives.
int imps_set_my_vcard(imps_agent* agent, const char* nickname, int sex, const char* impresa, const char* portrait,
                      const char* birthday, const char* bloodtype, const char* smsleft, const char* name,
                      const char* title, const char* phone, const char* email, const char* company,
                      const char* companyhomepage) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = CardIq(agent, IMPS_TYPE_SET, &query);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "to", agent->pe_jid);
    imps_attr_if(x, "tl", agent->pe_self_pool);
    Child(query, "nickname", nickname);
    // A value outside 0 to 2 leaves the field out, so -1 can mean no change. One digit and the end
    // mark fit the buffer.
    if (sex >= 0 && sex <= 2) {
        char text[4];
        std::snprintf(text, sizeof text, "%d", sex);
        Child(query, "sex", text);
    }
    Child(query, "impresa", impresa);
    if (!imps_text_empty(portrait)) {
        // Only the file name is sent: "a/b/c.png" becomes "c.png", and a name without a slash goes
        // as it is.
        const char* slash = std::strrchr(portrait, '/');
        Child(query, "portrait", slash != nullptr ? slash + 1 : portrait);
    }
    const char* rest[][2] = {{"birthday", birthday}, {"bloodtype", bloodtype}, {"smsleft", smsleft},
                             {"name", name},         {"title", title},         {"phone", phone},
                             {"email", email},       {"company", company},     {"companyhomepage", companyhomepage}};
    for (const auto& r : rest) {
        Child(query, r[0], r[1]);
    }
    imps_agent_send(agent, 0, x);
    return 0;
}

// Takes the portrait as given, without cutting it to a file name, and passes on the result of the
// sending.
int imps_set_my_ent_vcard(imps_agent* agent, const char* impresa, const char* birthday, const char* bloodtype,
                          const char* phone, const char* email, const char* otherphone, const char* hobby,
                          const char* major, const char* focus, const char* portrait) {
    if (agent == nullptr) {
        return -1;
    }
    iks* query = nullptr;
    iks* x = CardIq(agent, IMPS_TYPE_SET, &query);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "to", agent->jid);
    imps_attr_if(x, "tl", agent->self_pool);
    const char* fields[][2] = {{"impresa", impresa}, {"birthday", birthday},     {"bloodtype", bloodtype},
                               {"phone", phone},     {"email", email},           {"otherphone", otherphone},
                               {"hobby", hobby},     {"major", major},           {"focus", focus},
                               {"portrait", portrait}};
    for (const auto& f : fields) {
        Child(query, f[0], f[1]);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_set_b_vcard(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    char id[64] = {};
    // Without a machine id nothing is sent, and the result is 0 and not an error.
    if (imps_machine_id(id, sizeof id) <= 0 || id[0] == '\0') {
        return 0;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:bvcard", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    Child(iks_find(x, "query"), "id2", id);
    return imps_agent_send(agent, 0, x);
}

// The text belongs to the agent and is freed by the next call that gets as far as building an
// address, so a caller that keeps it must copy it.
const char* imps_q_get_portrait_download_url(imps_agent* agent, const char* user_id, int size) {
    if (agent == nullptr || user_id == nullptr) {
        return nullptr;
    }
    const char* base = imps_get_dispatched_config_value(agent, "getportraiturl");
    if (base == nullptr) {
        return nullptr;
    }
    const char* domain = imps_text_empty(agent->domain_name) ? "krvn" : agent->domain_name;
    // User "ab" at domain "krvn" gives "sip:ab@krvn", 11 characters of the 63 allowed below.
    const std::string uri = std::string("sip:") + user_id + "@" + domain;
    const std::string url = std::string(base) + "?Uri=" + uri + "&Size=" + std::to_string(size) + "&c=" +
                            imps_str(agent->ssic);
    // Freed before the length check, so a refused address does not leave the previous user's
    // address behind.
    imps_str_free(&agent->portrait_url);
    // The address carries the session cookie: an address that would not fit is refused, never cut.
    if (uri.size() >= 64 || url.size() >= 1024) {
        return nullptr;
    }
    imps_str_set(&agent->portrait_url, url.c_str());
    return agent->portrait_url;
}

// Only reads the flag; asking does not clear it.
uint8_t imps_q_get_self_portrait_changed(imps_agent* agent) {
    return agent != nullptr ? agent->self_portrait_changed : 0;
}

const char* imps_get_upload_base_url(imps_agent* agent) { return agent != nullptr ? agent->upload_base_url : nullptr; }

// The link is built in file_work, so the next use of that buffer overwrites it and the caller must
// copy what it keeps.
const char* imps_get_upload_link(imps_agent* agent, const char* path) {
    if (agent == nullptr) {
        return nullptr;
    }
    // imps_url_join is given no buffer size, so the minimum is checked here when compiling.
    static_assert(sizeof agent->file_work >= 256, "the upload link is built in file_work");
    return imps_url_join(reinterpret_cast<char*>(agent->file_work), agent->upload_base_url, path);
}

}  // extern "C"
