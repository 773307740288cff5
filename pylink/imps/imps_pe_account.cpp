/*
 * Runs the PE account that lives beside the main sign-in of an agent. Login sends a register
 * request with the known data versions; the answers come back as presences, which the account
 * presence handler sorts into configuration, status, logout and error. Configuration values land
 * in agent->features, from where the getters at the end hand them out, while the balance goes to
 * pe_self and the presence text to pe_params. The remaining functions ask for corporation
 * information and card probes.
 */
#include "pylink/imps/imps_pe_account.h"

#include "pylink/imps/imps_features.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kPeService[] = "ean.krvn";
const char kPeSuffix[] = "@ean.krvn";
constexpr size_t kMaxProbeId = 54;  // the id and "@ean.krvn" fit 64 bytes

// A null text keeps the old value, so a presence that lacks an element does not erase what an
// earlier one set. The old value is freed before the new one is stored, so text must not point
// into the field itself.
void Replace(char** field, const char* text) {
    if (text != nullptr) {
        imps_str_free(field);
        imps_str_set(field, text);
    }
}

// The PE versions sent with the login; "0" for a version not known.
const char* Version(const char* text) {
    return imps_text_empty(text) ? "0" : text;
}

}  // namespace

extern "C" {

// Gives back a pointer into the stored address, not a separate string: it must not be freed and
// dies when the field is next replaced. For the id "1234" it allocates 4 + 10 bytes, the suffix
// size including its terminating zero, and returns the address of the fifth character.
char* imps_make_pe_jid(char** field, const char* id) {
    if (field == nullptr || id == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(id);
    char* jid = static_cast<char*>(imps_malloc(n + sizeof kPeSuffix));
    if (jid == nullptr) {
        return nullptr;
    }
    std::memcpy(jid, id, n);
    std::memcpy(jid + n, kPeSuffix, sizeof kPeSuffix);
    // The old text is released only after the new one is complete, so id may be the field's own
    // current text and a failed allocation loses nothing.
    imps_str_free(field);
    *field = jid;
    return jid + n;
}

// The result only tells whether the request could be built and sent. Success is reported later,
// when imps_pe_apply_config handles the presence of the service.
int imps_pe_login(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:register", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kPeService);
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fid", agent->fid);
    iks* query = iks_find(x, "query");
    // The element is added even when no password digest is known; only its text is left out then.
    iks* md5 = iks_insert(query, "md5pass");
    if (agent->md5pass != nullptr) {
        iks_insert_cdata(md5, agent->md5pass, 0);
    }
    if (const char* show = imps_show_text(agent->initial_presence); show != nullptr) {
        iks_insert_cdata(iks_insert(query, "show"), show, 0);
    }
    iks* version = iks_insert(query, "version");
    // Each pair is an element name and the stored version. After a reset of pe_params its three
    // versions go out as "0", while the roster and group versions are separate fields of the
    // agent.
    const char* versions[][2] = {{"personal-info-version", agent->pe_params.info_version},
                                 {"contact-version", agent->pe_roster_version},
                                 {"group-version", agent->pe_group_version},
                                 {"permission-version", agent->pe_params.permission_version},
                                 {"cluster-category-version", agent->pe_params.category_version}};
    for (const auto& v : versions) {
        iks_insert_cdata(iks_insert(version, v[0]), Version(v[1]), 0);
    }
    return imps_agent_send(agent, 0, x);
}

// Sends a presence with show 0 to the service. The confirmation arrives as a presence without an
// error, for which imps_agent_jrcv_pe_account_presence notifies the host.
int imps_pe_logout(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_pres(0, nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", kPeService);
    return imps_agent_send(agent, 0, x);
}

// Takes over the service's answer to a login. A presence without a config element still counts as
// a login; the stored addresses, cookie and configuration then stay as they are.
void imps_pe_apply_config(imps_agent* agent, iks* presence) {
    if (agent == nullptr || agent->features == nullptr || presence == nullptr) {
        return;
    }
    imps_features* f = agent->features;
    const char* smsleft = iks_find_cdata(presence, "smsleft");
    if (smsleft != nullptr && agent->pe_self != nullptr) {
        Replace(&agent->pe_self->sms_left, smsleft);
    }
    if (iks* config = iks_find(presence, "config"); config != nullptr) {
        Replace(&f->pssic, iks_find_cdata(config, "pssic"));
        Replace(&f->pe_getportrait_url, iks_find_cdata(config, "getportraiturl"));
        Replace(&f->pe_setportrait_url, iks_find_cdata(config, "setportraiturl"));
        Replace(&f->pe_getexpress_url, iks_find_cdata(config, "getexpressurl"));
        // The old tree goes first, and with it the texts that imps_get_pe_xcfg_value has returned
        // from it.
        if (f->pe_config != nullptr) {
            iks_delete(f->pe_config);
        }
        // A copy is needed because the element belongs to the received packet, while the getters
        // read the configuration long after that.
        f->pe_config = iks_copy(config);
    }
    // The flag is set before the notification, so a host that calls imps_pe_logged_in from its
    // callback already gets 1.
    f->pe_logged_in = 1;
    imps_notify(agent, IMPS_NOTIFY_PE_LOGIN_SUCCESS, nullptr);
}

// Presences from any other sender go on to the contact handler. For the user's own address three
// cases follow in order: available and addressed to that same address means configuration or
// cookie, available otherwise means a status change, and show 0 means logout or error.
int imps_agent_jrcv_pe_account_presence(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->x == nullptr || agent->features == nullptr) {
        return 1;
    }
    const char* bare = imps_packet_sender(pak);
    if (bare == nullptr || agent->pe_jid == nullptr || !imps_text_eq(bare, agent->pe_jid)) {
        imps_agent_jrcv_pe_presence(agent, pak);
        return 1;
    }
    imps_features* f = agent->features;
    iks* x = pak->x;
    if (pak->show != 0 && imps_text_eq(iks_find_attrib(x, "to"), bare)) {
        iks* config = iks_find(x, "config");
        const char* pssic = config != nullptr ? iks_find_cdata(config, "pssic") : nullptr;
        iks* first = iks_first_tag(x);
        // The full configuration is applied when none is saved yet or when the stanza has more
        // after its first tag. A stanza marked "refresh-pssic", or a later one with a single
        // child, renews only the cookie and sends no login notification.
        if (!imps_text_eq(iks_find_attrib(x, "action"), "refresh-pssic") &&
            (f->pe_config == nullptr || (first != nullptr && iks_next(first) != nullptr))) {
            imps_pe_apply_config(agent, x);
        } else {
            Replace(&f->pssic, pssic);
        }
        return 1;
    }
    if (pak->show != 0) {
        // Unlike the fields set through Replace, the presence text is dropped even when the new
        // presence has none.
        imps_str_free(&agent->pe_params.xshow);
        imps_str_set(&agent->pe_params.xshow, iks_find_cdata(x, "xshow"));
        Replace(&f->pssic, iks_find_cdata(x, "pssic"));
        const char* smsleft = iks_find_cdata(x, "smsleft");
        if (smsleft != nullptr && agent->pe_self != nullptr) {
            Replace(&agent->pe_self->sms_left, smsleft);
        }
        // A presence that carries the balance counts as a balance update only, so it leaves the
        // current status alone.
        if (!imps_text_empty(iks_find_cdata(x, "show")) && smsleft == nullptr) {
            imps_agent_set_current_status(agent, static_cast<uint8_t>(pak->show));
        }
        return 1;
    }
    iks* error = iks_find(x, "error");
    if (error == nullptr) {
        imps_notify(agent, IMPS_NOTIFY_PE_LOGOUT_SUCCESS, nullptr);
        return 1;
    }
    const char* code = iks_find_attrib(error, "code");
    if (code != nullptr && agent->cb_s2c_error != nullptr) {
        // Cleared before the callback so that the host sees the account as signed out while it
        // handles the error. A code attribute of "401" reaches it as the number 401.
        f->pe_logged_in = 0;
        agent->cb_s2c_error(kPeService, static_cast<uint32_t>(std::atoi(code)), iks_find_cdata(x, "error"),
                            agent->user_data);
        imps_pending_jid_clear(agent);
    }
    return 1;
}

int imps_get_corporation_info(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:iq:corpinfo", imps_agent_fresh_stack(agent));
    return x != nullptr ? imps_agent_send(agent, 0, x) : -1;
}

int imps_agent_jrcv_corpinfo(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    // Corporation data counts only from the service itself.
    if (agent == nullptr || pak == nullptr || pak->subtype != IMPS_TYPE_RESULT || pak->query == nullptr ||
        !imps_push_sender_trusted(agent, pak)) {
        return 0;
    }
    iks* q = pak->query;
    // The fields point into the packet and are null for missing elements. They last only as long
    // as the packet, so a host that wants to keep them must copy them during the notification.
    imps_q_corporation_info info{iks_find_cdata(q, "eid"),     iks_find_cdata(q, "corp_code"),
                                 iks_find_cdata(q, "short_name"), iks_find_cdata(q, "address"),
                                 iks_find_cdata(q, "fax"),     iks_find_cdata(q, "telephone"), 0};
    imps_notify(agent, IMPS_NOTIFY_CORPORATION_INFO, &info);
    return 0;
}

// A full address wins; otherwise one is built from fid, or from mp when fid is null.
int imps_probe_vcard(imps_agent* agent, const char* fid, const char* mp, const char* jid) {
    if (agent == nullptr) {
        return -1;
    }
    if (!imps_text_empty(jid)) {
        return imps_send_vcard_probe(agent, jid);
    }
    const char* id = fid != nullptr ? fid : mp;
    // An id of 54 characters plus the 9 of the suffix and the terminating zero makes exactly 64
    // bytes; one of 55 is refused.
    if (id == nullptr || std::strlen(id) > kMaxProbeId) {
        return -1;
    }
    const std::string address = std::string(id) + kPeSuffix;
    return imps_send_vcard_probe(agent, address.c_str());
}

int imps_ent_probe_vcard(imps_agent* agent, const char* jid) {
    return agent != nullptr && !imps_text_empty(jid) ? imps_send_vcard_probe(agent, jid) : -1;
}

uint8_t imps_pe_can_login(const imps_agent* agent) { return agent != nullptr ? agent->personal : 0; }

uint8_t imps_pe_logged_in(const imps_agent* agent) {
    return agent != nullptr && agent->features != nullptr ? agent->features->pe_logged_in : 0;
}

// Read from the dispatched configuration of the main account, unlike the PE address of the same
// name, which comes from features.
const char* imps_get_xcfg_getportrait(const imps_agent* agent) {
    return agent != nullptr ? imps_get_dispatched_config_value(agent, "getportraiturl") : nullptr;
}

// This getter and those below return the agent's own pointers: callers must not free them and
// should copy what has to outlast the next update.
const char* imps_q_get_self_prs_status(const imps_agent* agent) {
    return agent != nullptr ? agent->params.xshow : nullptr;
}

const char* imps_q_get_pe_self_prs_status(const imps_agent* agent) {
    return agent != nullptr ? agent->pe_params.xshow : nullptr;
}

const char* imps_q_get_self_pool(const imps_agent* agent) { return agent != nullptr ? agent->self_pool : nullptr; }

const char* imps_get_pe_self_id(const imps_agent* agent) { return agent != nullptr ? agent->pe_jid : nullptr; }

const char* imps_get_pe_self_pool_value(const imps_agent* agent) {
    return agent != nullptr ? agent->pe_self_pool : nullptr;
}

const char* imps_get_pe_xcfg_cookie(const imps_agent* agent) {
    return agent != nullptr && agent->features != nullptr ? agent->features->pssic : nullptr;
}

const char* imps_get_pe_xcfg_getportrait(const imps_agent* agent) {
    return agent != nullptr && agent->features != nullptr ? agent->features->pe_getportrait_url : nullptr;
}

const char* imps_get_pe_xcfg_setportrait(const imps_agent* agent) {
    return agent != nullptr && agent->features != nullptr ? agent->features->pe_setportrait_url : nullptr;
}

const char* imps_get_pe_xcfg_getexpress(const imps_agent* agent) {
    return agent != nullptr && agent->features != nullptr ? agent->features->pe_getexpress_url : nullptr;
}

// Searches the saved copy of the config element, so it also reaches children that have no field of
// their own; null until a configuration has arrived.
const char* imps_get_pe_xcfg_value(const imps_agent* agent, const char* name) {
    iks* config = agent != nullptr && agent->features != nullptr ? agent->features->pe_config : nullptr;
    return config != nullptr && name != nullptr ? iks_find_cdata(config, name) : nullptr;
}

}  // extern "C"
