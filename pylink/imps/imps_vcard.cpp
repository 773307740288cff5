/*
 * Holds user cards and turns card packets into agent state. A packet enters at imps_vcard_handle,
 * which sends it either to the probe path or to the answer path. The answer path first empties the
 * agent's stack2, then updates an own card, fills a card for a waiting one-shot callback, or
 * refreshes the nickname of a buddy whose card was awaited. The probe path reports the card to the
 * host and makes a new contact record only when the agent had asked about that address. Own cards
 * keep their texts on the heap, while cards of others borrow stack2 and last until it is next
 * emptied.
 */
#include "pylink/imps/imps_vcard.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_card_request.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The texts that imps_vcard_self_free releases. A new char* field of imps_vcard must be added here
// or own cards leak it, and also in kCardFields if the server sends it.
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

// The zero-filled block matters: null texts mean "not carried" to the getters and let the first
// SetField free an empty holder.
imps_vcard* imps_vcard_self_new(uint8_t client_type) {
    imps_vcard* card = static_cast<imps_vcard*>(imps_malloc(sizeof(imps_vcard)));
    if (card != nullptr) {
        card->client_type = client_type;
    }
    return card;
}

// For own cards only. A card filled from a stack has texts that belong to the stack, and they must
// not go through imps_str_free.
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

// The text is compared whole, so "0.0.0" gives 1 while "0.0.5" gives 0.
int imps_vcard_get_sms(const imps_vcard* card) {
    return card->sms_left == nullptr || std::strcmp(card->sms_left, "0.0.0") == 0 ? 1 : 0;
}

uint8_t imps_vcard_get_client_type(const imps_vcard* card) { return card->client_type; }

// Each getter lends the card's own pointer. It lasts until that field is set again, the card is
// freed or, for a card of another user, stack2 is emptied.
#define IMPS_VCARD_GETTER(field) \
    const char* imps_vcard_get_##field(const imps_vcard* card) { return card->field; }
IMPS_VCARD_GETTER(user_id)
IMPS_VCARD_GETTER(fid)
IMPS_VCARD_GETTER(mp)
IMPS_VCARD_GETTER(nickname)
IMPS_VCARD_GETTER(impresa)
IMPS_VCARD_GETTER(portrait)
IMPS_VCARD_GETTER(name)
IMPS_VCARD_GETTER(birthday)
IMPS_VCARD_GETTER(province)
IMPS_VCARD_GETTER(city)
IMPS_VCARD_GETTER(score)
IMPS_VCARD_GETTER(age)
IMPS_VCARD_GETTER(lunar_animal)
IMPS_VCARD_GETTER(horoscope)
IMPS_VCARD_GETTER(level)
IMPS_VCARD_GETTER(blood_type)
IMPS_VCARD_GETTER(phone)
IMPS_VCARD_GETTER(email)
IMPS_VCARD_GETTER(title)
IMPS_VCARD_GETTER(company)
IMPS_VCARD_GETTER(company_homepage)
IMPS_VCARD_GETTER(upper_score)
IMPS_VCARD_GETTER(province_code)
IMPS_VCARD_GETTER(sms_left)
IMPS_VCARD_GETTER(wid)
IMPS_VCARD_GETTER(other_phone)
IMPS_VCARD_GETTER(hobby)
IMPS_VCARD_GETTER(major)
IMPS_VCARD_GETTER(focus)
IMPS_VCARD_GETTER(remark)
IMPS_VCARD_GETTER(portrait_limit)
IMPS_VCARD_GETTER(forecast_area)
#undef IMPS_VCARD_GETTER

void imps_self_set_forecast_area(imps_agent* agent, const char* text) {
    // The own card owns its texts: the area outlives every card answer that empties stack2.
    if (agent != nullptr && agent->self != nullptr) {
        // Freed first because imps_str_set ignores a null text; without this step null could not
        // clear the area. The new text must therefore not be the card's current area itself.
        imps_str_free(&agent->self->forecast_area);
        imps_str_set(&agent->self->forecast_area, text);
    }
}

// Everything handed out from the old stack dies here: cards of others, search results and
// phonebook entries. Callers must hold no pointer into stack2 across this call.
ikstack* imps_agent_fresh_stack2(imps_agent* agent) {
    if (agent->stack2 != nullptr) {
        iks_stack_delete(agent->stack2);
    }
    // The two sizes are iksemel's starting chunks for nodes and for text; the stack grows beyond
    // them when needed.
    agent->stack2 = iks_stack_new(1024, 1024);
    // The phonebook chain lived in the old stack.
    agent->ecards = nullptr;
    return agent->stack2;
}

}  // extern "C"

namespace {

// Ties a member of imps_vcard to the child element that carries it, so that one loop in
// imps_vcard_parse can fill them all.
struct CardField {
    char* imps_vcard::*field;
    const char* child;
    bool counts;  // a change of this field sends the own presence again
};

// user_id is absent because it comes from the sender's address, not from a child. Element names do
// not always match the members, as with "lunaranimal" and "smsleft".
const CardField kCardFields[] = {
    {&imps_vcard::fid, "fid", false},
    {&imps_vcard::mp, "mp", false},
    {&imps_vcard::nickname, "nickname", true},
    {&imps_vcard::sex, "sex", false},
    {&imps_vcard::impresa, "impresa", true},
    {&imps_vcard::portrait, "portrait", true},
    {&imps_vcard::name, "name", false},
    {&imps_vcard::birthday, "birthday", false},
    {&imps_vcard::province, "province", false},
    {&imps_vcard::city, "city", false},
    {&imps_vcard::score, "score", false},
    {&imps_vcard::sms, "sms", true},
    {&imps_vcard::age, "age", false},
    {&imps_vcard::lunar_animal, "lunaranimal", false},
    {&imps_vcard::horoscope, "horoscope", false},
    {&imps_vcard::level, "level", false},
    {&imps_vcard::blood_type, "bloodtype", false},
    {&imps_vcard::phone, "phone", false},
    {&imps_vcard::email, "email", true},
    {&imps_vcard::title, "title", false},
    {&imps_vcard::company, "company", false},
    {&imps_vcard::company_homepage, "companyhomepage", false},
    {&imps_vcard::upper_score, "upperscore", false},
    {&imps_vcard::province_code, "provincecode", false},
    {&imps_vcard::sms_left, "smsleft", true},
    {&imps_vcard::wid, "wid", false},
    {&imps_vcard::other_phone, "otherphone", false},
    {&imps_vcard::hobby, "hobby", false},
    {&imps_vcard::major, "major", false},
    {&imps_vcard::focus, "focus", false},
    {&imps_vcard::remark, "remark", false},
    {&imps_vcard::portrait_limit, "portrait_limit", false},
    {&imps_vcard::forecast_area, "forecast_area", false},
};

// Null and "" count as different, two nulls as equal. When strcmp runs, both texts are present,
// since the first test has already caught a single null.
bool Differ(const char* a, const char* b) {
    return (a == nullptr) != (b == nullptr) || (a != nullptr && std::strcmp(a, b) != 0);
}

// Sets a field: own cards (no stack) own their texts, other cards take stack copies.
void SetField(imps_vcard* card, char* imps_vcard::*field, const char* text, ikstack* stack) {
    if (stack == nullptr) {
        // Clearing first lets a null text empty the field, as imps_str_set alone would keep the
        // old value.
        imps_str_free(&(card->*field));
        imps_str_set(&(card->*field), text);
    } else {
        // The former pointer is simply dropped; its memory returns with the whole stack. A length
        // of 0 makes iksemel measure the text itself.
        card->*field = text != nullptr ? iks_stack_strdup(stack, text, 0) : nullptr;
    }
}

// The fid or mp of a card from its owner's address: an 11-character local part is a mobile number.
void IdsFromJid(imps_vcard* card, ikstack* stack) {
    // Reads user_id, so callers must set that before calling. An address without "@" leaves both
    // ids as they were.
    const char* at = card->user_id != nullptr ? std::strchr(card->user_id, '@') : nullptr;
    if (at == nullptr) {
        return;
    }
    const size_t n = static_cast<size_t>(at - card->user_id);
    // At most 15 characters are taken, which is also what the 16-byte id buffers of
    // imps_vcard_probe_handle hold with their NUL.
    if (n > 15) {
        return;
    }
    const std::string local(card->user_id, n);
    // With mp still null, "12345678901@host" (11 characters) fills mp. "123456789@host" (9
    // characters) fills fid and replaces one that the card carried.
    if (n == 11 && card->mp == nullptr) {
        SetField(card, &imps_vcard::mp, local.c_str(), stack);
    } else {
        SetField(card, &imps_vcard::fid, local.c_str(), stack);
    }
}

}  // namespace

extern "C" {

int imps_vcard_parse(imps_vcard* card, iks* query, ikstack* stack) {
    if (card == nullptr || query == nullptr) {
        return 0;
    }
    int changed = 0;
    for (const CardField& f : kCardFields) {
        // An absent child keeps the field's old value, so a partial card updates just what it
        // names. A present child replaces the value, even with null.
        if (iks_find(query, f.child) == nullptr) {
            continue;
        }
        const char* text = imps_child_text(query, f.child);
        // The comparison has to come before SetField, which frees the old text of an own card. A
        // new city leaves the result 0; a new impresa makes it 1.
        if (f.counts && Differ(card->*f.field, text)) {
            changed = 1;
        }
        SetField(card, f.field, text, stack);
    }
    return changed;
}

// Replaces the phrases and custom statuses as a whole, and only when the version differs from the
// one stored. A configuration without a version is ignored.
void imps_vcard_config_read(imps_agent* agent, iks* config, int client_type) {
    imps_params* params = client_type == 1 ? &agent->params : &agent->pe_params;
    const char* version = imps_attr(config, "version");
    if (version == nullptr || imps_text_eq(version, params->card_version)) {
        return;
    }
    // Every slot is cleared before reading, so a shorter new list leaves no entries of the old one
    // behind.
    for (char*& p : params->phrases) {
        imps_str_free(&p);
    }
    for (imps_custom_status& s : params->custom_status) {
        imps_str_free(&s.xshow);
        // -1 stands for "no ssid", the same value that an entry without the attribute gets below.
        s.ssid = -1;
        s.show = 0;
    }
    int n = 0;
    // Elements beyond the fixed number of slots are dropped. A missing "phrases" element gives an
    // empty loop and leaves the slots cleared.
    for (iks* p = iks_first_tag(iks_find(config, "phrases")); p != nullptr && n < IMPS_PHRASE_COUNT;
         p = iks_next_tag(p)) {
        if (std::strcmp(iks_name(p), "phrase") == 0) {
            // A phrase without content still uses up its slot, which stays null, so later phrases
            // keep their positions.
            imps_str_set(&params->phrases[n++], imps_attr(p, "content"));
        }
    }
    n = 0;
    for (iks* d = iks_first_tag(iks_find(config, "selfstatus")); d != nullptr && n < IMPS_CUSTOM_STATUS_COUNT;
         d = iks_next_tag(d)) {
        if (std::strcmp(iks_name(d), "def") != 0) {
            continue;
        }
        imps_custom_status& s = params->custom_status[n++];
        const char* ssid = imps_attr(d, "ssid");
        const char* show = imps_attr(d, "show");
        s.ssid = ssid != nullptr ? static_cast<int32_t>(std::strtol(ssid, nullptr, 10)) : -1;
        // An unrecognised show text gives 0, the same as a cleared slot.
        s.show = imps_text_eq(show, "online") ? 1 : imps_text_eq(show, "dnd") ? 5 : imps_text_eq(show, "away") ? 3 : 0;
        imps_str_set(&s.xshow, imps_attr(d, "xshow"));
    }
    // Stored after the lists are rebuilt, so that a matching version means the slots already hold
    // that configuration.
    imps_str_free(&params->card_version);
    imps_str_set(&params->card_version, version);
}

// Packet handler; user is the agent. Decides whether a card is a probe result or an ordinary
// answer, and returns 0 when there is no query to read.
int imps_vcard_handle(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr) {
        return 0;
    }
    const char* sender = imps_packet_sender(pak);
    // An explicit type "probe" settles the matter. Otherwise only senders of client type 2 are
    // looked at more closely.
    bool probe = imps_text_eq(imps_attr(pak->query, "type"), "probe");
    if (!probe && sender != nullptr && imps_jid_client_type(sender) == 2) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(agent->pe_contacts, sender);
        // A sender missing from pe_contacts counts as probed, unless it is the user's own pe_jid,
        // which has no buddy entry to find. A buddy still pending counts as probed too.
        probe = (ref == nullptr && !imps_text_eq(sender, agent->pe_jid)) ||
                (ref != nullptr && ref->buddy->flag == IMPS_BUDDY_PENDING);
    }
    return probe ? imps_vcard_probe_handle(agent, pak) : imps_vcard_answer_handle(agent, pak);
}

// Handles the three uses of a card answer in order of precedence: own card, waiting callback,
// awaited buddy nickname.
int imps_vcard_answer_handle(imps_agent* agent, imps_packet* pak) {
    const char* sender = imps_packet_sender(pak);
    if (sender == nullptr) {
        return 0;
    }
    // Done before anything is parsed, because the cards of others built below place their texts in
    // the new stack.
    if (imps_agent_fresh_stack2(agent) == nullptr) {
        return 0;
    }
    const bool main_self = imps_text_eq(sender, agent->jid);
    const bool pe_self = imps_text_eq(sender, agent->pe_jid);
    if (main_self || pe_self) {
        imps_vcard* card = main_self ? agent->self : agent->pe_self;
        imps_params* params = main_self ? &agent->params : &agent->pe_params;
        if (card != nullptr) {
            // An answer without a version attribute keeps the stored info_version.
            imps_str_set(&params->info_version, imps_attr(pak->query, "version"));
            // The null stack selects heap copies, so the own card survives the next emptying of
            // stack2.
            const int changed = imps_vcard_parse(card, pak->query, nullptr);
            imps_str_free(&card->user_id);
            imps_str_set(&card->user_id, sender);
            if (pe_self) {
                // Must follow the user_id update, since the ids are cut from that address.
                IdsFromJid(card, nullptr);
            }
            // A nickname over 255 bytes is kept on the card but leaves login_name as it was.
            if (card->nickname != nullptr && std::strlen(card->nickname) <= 255) {
                imps_str_free(&agent->login_name);
                imps_str_set(&agent->login_name, card->nickname);
            }
            // Contacts see some card fields through presence, so the current status is sent again
            // only when one of the counting fields changed.
            if (changed) {
                if (main_self) {
                    imps_set_my_presence(agent, agent->im_status[0], agent->params.xshow);
                } else {
                    imps_pe_set_my_presence(agent, agent->current_status, agent->pe_params.xshow);
                }
            }
            if (iks* config = iks_find(pak->query, "config"); config != nullptr) {
                imps_vcard_config_read(agent, config, imps_jid_client_type(sender));
            }
            // Sent last, so the host finds the card, login name and configuration already updated.
            imps_notify(agent, IMPS_NOTIFY_VCARD_CHANGED, card);
        }
    } else if (agent->cb_update_vcard != nullptr) {
        // Card and texts share stack2, so nothing is freed here. The host may read them until
        // stack2 is next emptied.
        auto* card = static_cast<imps_vcard*>(iks_stack_alloc(agent->stack2, sizeof(imps_vcard)));
        if (card != nullptr) {
            // iks_stack_alloc does not clear its memory, and the parser leaves fields without a
            // child untouched.
            std::memset(card, 0, sizeof *card);
            imps_vcard_parse(card, pak->query, agent->stack2);
            card->user_id = iks_stack_strdup(agent->stack2, sender, 0);
            card->client_type = static_cast<uint8_t>(imps_jid_client_type(sender));
            if (card->client_type == 2) {
                IdsFromJid(card, agent->stack2);
            }
            if (imps_buddy_ref* ref = imps_find_buddy(agent, sender); ref != nullptr) {
                // Freed separately so that a card without a number clears the buddy's tid instead
                // of keeping an old one.
                imps_str_free(&ref->buddy->tid);
                if (!imps_text_empty(card->mp)) {
                    imps_str_set(&ref->buddy->tid, card->mp);
                }
            }
            // Taken out of the agent before it runs, so one registration gives at most one call.
            auto cb = agent->cb_update_vcard;
            agent->cb_update_vcard = nullptr;
            cb(card, agent->user_data);
        }
    } else {
        // An answer is accepted if its address is on the pending list or, failing that, if
        // card_awaited is set. Only the one that matched is used up; an answer nobody waits for
        // ends here.
        const bool pending = imps_pending_jid_remove(agent, sender) != 0;
        if (!pending && !agent->card_awaited) {
            return 0;
        }
        if (!pending) {
            agent->card_awaited = 0;
        }
        // A local shell is enough: its texts lie in stack2, and what the buddy keeps is copied
        // with imps_str_set.
        imps_vcard card{};
        imps_vcard_parse(&card, pak->query, agent->stack2);
        imps_buddy_ref* ref = imps_find_buddy(agent, sender);
        if (ref != nullptr && card.nickname != nullptr && agent->cb_presence_status != nullptr) {
            const uint8_t presence = ref->buddy->presence;
            imps_str_free(&ref->buddy->nickname);
            imps_str_set(&ref->buddy->nickname, card.nickname);
            imps_str_free(&ref->buddy->tid);
            if (!imps_text_empty(card.mp)) {
                imps_str_set(&ref->buddy->tid, card.mp);
            }
            // The same presence is passed twice because only the nickname is being reported, as
            // the mask says.
            agent->cb_presence_status(presence, presence, IMPS_MASK_NICKNAME, ref->buddy->presence_count, ref,
                                      agent->user_data);
        }
    }
    // The callback lasts for one answer: an own card or a failed card allocation also drops it,
    // without a call.
    agent->cb_update_vcard = nullptr;
    return 0;
}

// Works in three steps: refresh a known buddy, notify the host, then create a record if the agent
// had sent the probe and the address is still unknown.
int imps_vcard_probe_handle(imps_agent* agent, imps_packet* pak) {
    iks* q = pak->query;
    const char* sender = imps_packet_sender(pak);
    const char* jid = imps_attr(q, "jid");
    // The probed address is looked for in the attribute, then in the child, and finally taken from
    // the sender.
    if (jid == nullptr) {
        jid = imps_child_text(q, "jid");
    }
    if (jid == nullptr) {
        jid = sender;
    }
    // For fid and mp the attribute wins over the child of the same name.
    const char* fid = imps_attr(q, "fid") != nullptr ? imps_attr(q, "fid") : imps_child_text(q, "fid");
    const char* mp = imps_attr(q, "mp") != nullptr ? imps_attr(q, "mp") : imps_child_text(q, "mp");
    const char* status = imps_attr(q, "status");
    const char* fl = imps_attr(pak->x, "fl");
    auto text = [q](const char* name) { return imps_child_text(q, name); };
    // Only the answer to a probe the agent sent may make records for the address.
    const bool sent = imps_probe_pending_take(agent, jid) != 0;
    imps_buddy_ref* ref = imps_find_buddy(agent, jid);
    if (ref != nullptr) {
        // Children that the card lacks leave the buddy's texts alone, as imps_str_set ignores
        // null.
        imps_str_set(&ref->buddy->nickname, text("nickname"));
        imps_str_set(&ref->buddy->impresa, text("impresa"));
        imps_str_set(&ref->buddy->portrait, text("portrait"));
        if (status != nullptr) {
            ref->buddy->service_status = static_cast<uint8_t>(std::strtol(status, nullptr, 10));
        }
    }
    if (agent->cb_notification != nullptr) {
        char fid_buffer[16] = {};
        char mp_buffer[16] = {};
        // Fills whichever id the card lacks from the address: "123456789@host" without a fid
        // reports fid "123456789". An id that cannot be derived is reported as "", not null.
        if ((fid == nullptr || mp == nullptr) && jid != nullptr) {
            imps_jid_split(fid_buffer, sizeof fid_buffer, mp_buffer, sizeof mp_buffer, jid);
        }
        // Zeroing also sets the end member, the null word that closes the list of texts.
        imps_q_vcard_probed r{};
        r.fid = fid != nullptr ? fid : fid_buffer;
        r.mp = mp != nullptr ? mp : mp_buffer;
        r.nickname = text("nickname");
        r.impresa = text("impresa");
        r.portrait = text("portrait");
        r.level = text("level");
        r.sms = text("sms");
        r.sex = text("sex");
        r.birthday = text("birthday");
        r.age = text("age");
        r.province = text("province");
        r.city = text("city");
        r.name = text("name");
        r.phone = text("phone");
        r.email = text("email");
        r.title = text("title");
        r.company = text("company");
        r.company_homepage = text("companyhomepage");
        r.wid = text("wid");
        r.other_phone = text("otherphone");
        r.hobby = text("hobby");
        r.major = text("major");
        r.focus = text("focus");
        r.status = status;
        r.jid = jid;
        r.fl = fl;
        r.remark = text("remark");
        // The record, its two buffers and the packet's texts are all borrowed, so the host must
        // copy what it wants to keep after the call.
        imps_notify(agent, IMPS_NOTIFY_VCARD_PROBED, &r);
    }
    // An unrequested card stops here: it may refresh an existing buddy and reach the host, but
    // adds no contact.
    if (!sent || jid == nullptr) {
        return 0;
    }
    if (imps_jid_client_type(jid) == 1) {
        // An existing enterprise record is left as it is, which also prevents a second one for the
        // same address.
        if (imps_find_ent_buddy(agent, jid) != nullptr) {
            return 0;
        }
        imps_ent_buddy* p = imps_ent_buddy_new(nullptr, jid);
        if (p == nullptr) {
            return 0;
        }
        p->service_status = static_cast<uint8_t>(status != nullptr ? std::strtol(status, nullptr, 10) : 0);
        p->superior = 0;  // a probed stranger is not the user's superior
        // Records take the fid and mp that the card itself carried, not the ids derived from the
        // address for the notification.
        imps_str_set(&p->fid, fid);
        imps_str_set(&p->tid, mp);
        imps_str_set(&p->pool, fl);
        imps_str_set(&p->nickname, text("nickname"));
        imps_str_set(&p->impresa, text("impresa"));
        imps_str_set(&p->portrait, text("portrait"));
        imps_str_set(&p->email, text("email"));
        imps_str_set(&p->name, text("name"));
        imps_ent_buddy_set_type(p, text("type"));
        const char* message = text("message");
        p->permission_from.message = static_cast<uint8_t>(message != nullptr ? std::strtol(message, nullptr, 10) : 0);
        // Set by whether the card disclosed a number, not by a permission element.
        p->permission_from.mobile_phone = mp != nullptr ? 1 : 0;
        // Linked at the head of the list once filled, so the agent's list holds just complete
        // records.
        p->next = agent->loose_ent_buddies;
        agent->loose_ent_buddies = p;
        return 0;
    }
    // Contacts, strangers and already detached buddies are all checked, so repeated probes of one
    // address do not pile up records.
    if (ref != nullptr || imps_find_buddy_or_stranger(agent, jid) != nullptr ||
        imps_find_detached_buddy(agent, jid) != nullptr) {
        return 0;
    }
    imps_buddy_ref* detached = imps_buddy_new(jid, text("nickname"), 2);
    if (detached == nullptr) {
        return 0;
    }
    imps_buddy* b = detached->buddy;
    imps_str_set(&b->nickname, text("nickname"));
    imps_str_set(&b->fid, fid);
    imps_str_set(&b->pool, fl);
    imps_str_set(&b->tid, mp);
    imps_str_set(&b->impresa, text("impresa"));
    imps_str_set(&b->portrait, text("portrait"));
    imps_str_set(&b->email, text("email"));
    imps_str_set(&b->realname, text("name"));
    b->friend_type = 3;
    // From here the record is reached through the agent's detached list, where the check above
    // finds it on a later probe.
    detached->next = agent->detached;
    agent->detached = detached;
    return 0;
}

}  // extern "C"
