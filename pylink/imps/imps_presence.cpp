// Received presences of list buddies, directory persons and the user's own accounts, address changes, and the
// presences the agent sends.
#include "pylink/imps/imps_cluster_proto.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A child element: whether it is there, and its text ("" when it has none).
struct Child {
    bool present = false;
    const char* text = "";
};

// The text is the packet's own string, so it is usable only while the packet lives; whoever keeps
// it copies it with imps_str_set. A missing child and an empty one both give "", and only present
// tells them apart: callers leave the stored value alone for the first and clear it for the
// second.
Child Find(iks* x, const char* name) {
    Child c;
    iks* child = iks_find(x, name);
    if (child != nullptr) {
        c.present = true;
        const char* text = iks_cdata(iks_child(child));
        c.text = text != nullptr ? text : "";
    }
    return c;
}

// Stores a changed text and sets its mask bit; an unset field always takes the text.
void Change(char** field, const Child& c, uint32_t bit, uint32_t* mask) {
    // An absent child says nothing about the field, so the stored value stays. An empty child
    // differs from a stored text, so it clears the field and still sets the bit.
    if (c.present && !imps_text_eq(*field, c.text)) {
        imps_str_set(field, c.text);
        *mask |= bit;
    }
}

// "0..." and a missing text count as nothing in list-2 presences.
const char* ZeroIsEmpty(const Child& c) {
    return c.text[0] == '0' ? "" : c.text;
}

// atoi stops at the first character that is no digit and the cast keeps the low eight bits: ""
// gives 0, "12" gives 12, "300" gives 44.
uint8_t Decimal(const char* text) {
    return static_cast<uint8_t>(std::atoi(text));
}

// The element is inserted even when the text is empty. Find on the receiving side then sees it as
// present with "", which clears the field there, while leaving the element out would keep the old
// value.
void AddChild(iks* x, const char* name, const char* text) {
    iks* child = iks_insert(x, name);
    if (!imps_text_empty(text)) {
        // Length 0 makes iksemel measure the string itself.
        iks_insert_cdata(child, text, 0);
    }
}

void AddFormatted(iks* x, const char* name, const char* format, uint32_t value) {
    // The longest result is the ten digits of a "%u", so 16 bytes suffice for the two formats in
    // use. A new format must take exactly one 32-bit unsigned value and stay below 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    AddChild(x, name, text);
}

// The own presence: type and show of the code, then the status text and fid.
iks* OwnPresence(imps_agent* agent, uint8_t code, const char* status) {
    iks* x = imps_make_pres(code, nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return nullptr;
    }
    // A null status leaves xshow out; an empty one sends an empty xshow, which the handlers below
    // read as a cleared status text.
    if (status != nullptr) {
        AddChild(x, "xshow", status);
    }
    if (!imps_text_empty(agent->fid)) {
        AddChild(x, "fid", agent->fid);
    }
    return x;
}

void AddDeviceAndCapability(imps_agent* agent, iks* x, bool max_file) {
    AddFormatted(x, "device", "%u", agent->device);
    // Eight zero-padded hex digits, the form imps_parse_capability reads back: 0x1f goes out as
    // "0000001f".
    AddFormatted(x, "capability", "%08x", agent->capability);
    if (max_file) {
        AddFormatted(x, "maxfile", "%u", agent->max_file_size);
    }
}

// The user's own account (or another IM service of the user) announcing its status.
int OwnStatus(imps_agent* agent, imps_packet* pak) {
    const char* server = pak->from != nullptr ? pak->from->server : nullptr;
    // The slot of the matching name is also the service number handed to imps_agent_set_status, so
    // the order of im_service_names matters. Names are compared as prefixes without regard to
    // case, and the first match wins. A packet without a server skips the loop and is left as not
    // handled.
    for (int i = 0; i < 4 && server != nullptr; ++i) {
        const char* name = agent->im_service_names[i];
        if (name == nullptr || strncasecmp(server, name, std::strlen(name)) != 0) {
            continue;
        }
        // An error is looked at before the status, so a refused service never changes the stored
        // status or xshow. The packet counts as handled even when the error has no code and the
        // host is not told.
        iks* error = iks_find(pak->x, "error");
        if (error != nullptr) {
            const char* code = iks_find_attrib(error, "code");
            if (code != nullptr && agent->cb_s2c_error != nullptr) {
                const char* text = iks_cdata(iks_child(error));
                const char* bare = pak->from->partial != nullptr ? pak->from->partial : "krvn";
                agent->cb_s2c_error(bare, static_cast<uint32_t>(std::strtoul(code, nullptr, 10)),
                                    imps_str(text), agent->user_data);
            }
            return 1;
        }
        // A show of 0 is taken without storing anything, so the own status is not set to 0 from
        // here.
        if (pak->show == 0) {
            return 1;
        }
        // The text is stored before imps_agent_set_status runs, so whatever that call triggers
        // already finds the new one. imps_subscribe_unread_email later sends it as well.
        const Child xshow = Find(pak->x, "xshow");
        if (xshow.present) {
            imps_str_set(&agent->params.xshow, xshow.text);
        }
        imps_agent_set_status(agent, static_cast<uint8_t>(i), static_cast<uint8_t>(pak->show));
        return 1;
    }
    return 0;
}

void RaisePresence(imps_agent* agent, uint8_t show, uint8_t old, uint32_t mask, imps_buddy_ref* ref) {
    if (agent->cb_presence_status != nullptr) {
        // The host gets the live entry, so every field of the buddy and its presence_count must be
        // stored before this call; only the old presence is passed apart.
        agent->cb_presence_status(show, old, mask, ref->buddy->presence_count, ref, agent->user_data);
    }
}

// Unlike Change this sets no mask bit, so the host is not told that such a field was replaced.
void Store(char** field, const Child& c) {
    if (c.present) {
        imps_str_set(field, c.text);
    }
}

// The pool value a presence carries in "fl".
void TakePool(char** pool, const imps_packet* pak) {
    // The value goes back to the contact as "tl" when imps_send_probe addresses it. A presence
    // without the attribute keeps the last known one.
    const char* value = iks_find_attrib(pak->x, "fl");
    if (value != nullptr) {
        imps_str_set(pool, value);
    }
}

bool IsPresence(const imps_packet* pak) {
    return pak != nullptr && pak->type == IMPS_PAK_PRESENCE &&
           !imps_text_eq(iks_find_attrib(pak->x, "type"), "probe");
}

// Stores a changed fid or mobile number on the person, the list entries and the strangers of the address,
// then reports the unchanged presence with the mask when the host listens.
void SetIdText(imps_agent* agent, const char* address, imps_ent_buddy* person,
               std::initializer_list<imps_buddy_ref*> entries, char* imps_ent_buddy::*person_field,
               char* imps_buddy::*field, const char* text, uint32_t mask) {
    if (person != nullptr) {
        imps_str_set(&(person->*person_field), text);
    }
    // Entries may hold null where a look-up found nothing. A buddy is shared by all its filings,
    // so setting it through one entry updates it in every group.
    for (imps_buddy_ref* ref : entries) {
        if (ref != nullptr) {
            imps_str_set(&(ref->buddy->*field), text);
        }
    }
    // The walk does not stop at a match, so several stranger entries of one address all take the
    // text. Strangers are updated silently; only the person and the given entries are reported
    // below.
    for (imps_buddy_ref* s = agent->strangers; s != nullptr; s = s->next) {
        if (imps_text_eq(s->buddy->jid, address)) {
            imps_str_set(&(s->buddy->*field), text);
        }
    }
    // Reporting starts after all records have the new text, so a host that reads any of them from
    // its callback sees one consistent state. Old and new presence are passed as the same value,
    // which leaves the mask as the only news.
    if (agent->cb_presence_status != nullptr) {
        if (person != nullptr && agent->cb_ent_presence_status != nullptr) {
            agent->cb_ent_presence_status(person->presence, person->presence, mask, person, agent->user_data);
        }
        for (imps_buddy_ref* ref : entries) {
            if (ref != nullptr) {
                RaisePresence(agent, ref->buddy->presence, ref->buddy->presence, mask, ref);
            }
        }
    }
}

}  // namespace

extern "C" {

// Reads hex digits of either case without a prefix: "0000001F" gives 31. A character that is no
// hex digit still takes a place and counts as 0, so "1g" gives 16. With more than eight characters
// the high bits fall out and the last eight decide.
uint32_t imps_parse_capability(const char* text) {
    uint32_t value = 0;
    for (const char* c = imps_str(text); *c != '\0'; ++c) {
        uint32_t digit = 0;
        if (*c >= '0' && *c <= '9') {
            digit = static_cast<uint32_t>(*c - '0');
        } else if (*c >= 'a' && *c <= 'f') {
            digit = static_cast<uint32_t>(*c - 'a' + 10);
        } else if (*c >= 'A' && *c <= 'F') {
            digit = static_cast<uint32_t>(*c - 'A' + 10);
        }
        value = value * 16 + digit;
    }
    return value;
}

int imps_agent_jrcv_presence_status(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || !IsPresence(pak) || pak->from == nullptr) {
        return 0;
    }
    const char* bare = pak->from->partial;
    imps_buddy_ref* ref = imps_contacts_find_buddy(agent->contacts, bare);
    // The own address goes to OwnStatus even if the user is also on the list. So does an address
    // without a user part, as services have, unless it is filed as a contact; then it is handled
    // like any other buddy below.
    if (imps_text_eq(bare, agent->jid) || (pak->from->user == nullptr && ref == nullptr)) {
        return OwnStatus(agent, pak);
    }
    if (ref == nullptr) {
        return 0;
    }
    imps_buddy* b = ref->buddy;
    // Taken before anything is stored, because b->presence is overwritten below and the callback
    // needs both values.
    const uint8_t old = b->presence;
    const auto show = static_cast<uint8_t>(pak->show);
    // Without a type attribute the packet only brings details: the texts are stored, but the
    // presence stays and is reported unchanged.
    const bool typed = iks_find_attrib(pak->x, "type") != nullptr;
    uint32_t mask = 0;
    TakePool(&b->pool, pak);
    const Child fid = Find(pak->x, "fid");
    // An empty fid element does not clear the stored fid, unlike the texts that go through Store
    // and Change.
    if (!imps_text_empty(fid.text)) {
        imps_str_set(&b->fid, fid.text);
    }
    Store(&b->nick_gbcode, Find(pak->x, "gbcode"));
    Store(&b->email, Find(pak->x, "email"));
    const Child nickname = Find(pak->x, "nickname");
    Change(&b->impresa, Find(pak->x, "impresa"), IMPS_MASK_IMPRESA, &mask);
    Change(&b->portrait, Find(pak->x, "portrait"), IMPS_MASK_PORTRAIT, &mask);
    Change(&b->nickname, nickname, IMPS_MASK_NICKNAME, &mask);
    Change(&b->status, Find(pak->x, "xshow"), IMPS_MASK_XSHOW, &mask);
    // The nickname also replaces realname and localname, even when it is unchanged and no mask bit
    // was set. An empty nickname element empties all three.
    if (nickname.present) {
        imps_str_set(&b->realname, nickname.text);
        imps_str_set(&b->localname, nickname.text);
    }
    const Child sms = Find(pak->x, "sms");
    // The bit is set whenever the element is there, changed or not, while the personal list
    // handler compares first.
    if (sms.present) {
        imps_str_set(&b->sms, sms.text);
        mask |= IMPS_MASK_SMS;
    }
    if (typed) {
        b->presence = show;
    }
    if (show == 1) {
        b->service_status = 1;
    }
    const Child ims_user = Find(pak->x, "ims_user");
    const Child maxfile = Find(pak->x, "maxfile");
    if (show != 0) {
        const Child capability = Find(pak->x, "capability");
        const Child device = Find(pak->x, "device");
        // A capability without a device resets the device to 0, since the missing text reads as 0.
        // A device alone leaves the capability as it was.
        if (capability.present) {
            b->caps = imps_parse_capability(capability.text);
            b->device = Decimal(device.text);
        } else if (device.present) {
            b->device = Decimal(device.text);
        }
        // A missing maxfile reads as 0 here, so each presence with a nonzero show must repeat the
        // limit or it is lost. The directory handler keeps the old value instead.
        b->max_file_size = static_cast<uint32_t>(std::strtoul(maxfile.text, nullptr, 10));
        if (ims_user.present) {
            imps_str_set(&b->ims_user, ims_user.text);
            mask |= IMPS_MASK_IMS_USER;
        }
    } else {
        b->caps = 0;
        b->device = 0;
        // Only at show 0 does the sms text set the service status, and an empty or missing one
        // keeps the last: "3" gives 3.
        if (!imps_text_empty(sms.text)) {
            b->service_status = Decimal(sms.text);
        }
        b->max_file_size = 0;
        // A stored ims_user is dropped at show 0 even if the packet carries one; the packet's is
        // taken only when none was stored.
        if (b->ims_user != nullptr) {
            imps_str_free(&b->ims_user);
            mask |= IMPS_MASK_IMS_USER;
        } else if (ims_user.present) {
            imps_str_set(&b->ims_user, ims_user.text);
            mask |= IMPS_MASK_IMS_USER;
        }
    }
    imps_contacts_recount(agent->contacts);
    // With a stored presence of 1, a typed packet of show 0 reports 0 with old 1; an untyped one
    // reports 1 with old 1, so the host sees no status change.
    RaisePresence(agent, typed ? show : old, old, mask, ref);
    return 1;
}

int imps_agent_jrcv_pe_presence(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || !IsPresence(pak) || pak->from == nullptr) {
        return 0;
    }
    imps_buddy_ref* ref = imps_contacts_find_buddy(agent->pe_contacts, pak->from->partial);
    if (ref == nullptr) {
        return 0;
    }
    imps_buddy* b = ref->buddy;
    const uint8_t old = b->presence;
    const auto show = static_cast<uint8_t>(pak->show);
    const bool typed = iks_find_attrib(pak->x, "type") != nullptr;
    uint32_t mask = 0;
    TakePool(&b->pool, pak);
    Store(&b->nick_gbcode, Find(pak->x, "gbcode"));
    Store(&b->realname, Find(pak->x, "name"));
    const Child xshow = Find(pak->x, "xshow");
    Change(&b->impresa, Find(pak->x, "impresa"), IMPS_MASK_IMPRESA, &mask);
    Change(&b->nickname, Find(pak->x, "nickname"), IMPS_MASK_NICKNAME, &mask);
    Change(&b->status, xshow, IMPS_MASK_XSHOW, &mask);
    Child portrait = Find(pak->x, "portrait");
    // Only the text is replaced and present stays set, so a portrait of "0" clears the stored one
    // and raises its bit. The sms below works the same way.
    portrait.text = ZeroIsEmpty(portrait);
    Change(&b->portrait, portrait, IMPS_MASK_PORTRAIT, &mask);
    // A typed presence without xshow means the contact has no status text any more, so the old one
    // is emptied. An untyped one says nothing about it and keeps it.
    if (typed && !xshow.present && !imps_text_empty(b->status)) {
        imps_str_set(&b->status, "");
        mask |= IMPS_MASK_XSHOW;
    }
    Child sms = Find(pak->x, "sms");
    sms.text = ZeroIsEmpty(sms);
    Change(&b->sms, sms, IMPS_MASK_SMS, &mask);
    if (show == 0) {
        b->caps = 0;
        b->device = 0;
    } else {
        const Child capability = Find(pak->x, "capability");
        const Child device = Find(pak->x, "device");
        // The capability is taken only together with a device. Alone it changes neither value,
        // while a device alone is accepted.
        if (!capability.present) {
            if (device.present) {
                b->device = Decimal(device.text);
            }
        } else if (device.present) {
            b->caps = imps_parse_capability(capability.text);
            b->device = Decimal(device.text);
        }
    }
    if (typed) {
        b->presence = show;
        if (show == 1) {
            b->service_status = 1;
        }
    }
    // The count must go up before RaisePresence, which passes it to the host. It rises for a typed
    // packet with a show element and for each packet of show 0, even if the presence stays the
    // same.
    if ((typed && iks_find(pak->x, "show") != nullptr) || show == 0) {
        ++b->presence_count;
    }
    if (typed && b->presence != old) {
        imps_contacts_recount(agent->pe_contacts);
    }
    RaisePresence(agent, typed ? show : old, old, mask, ref);
    return 1;
}

int imps_agent_jrcv_ent_presence(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || !IsPresence(pak) || pak->from == nullptr) {
        return 0;
    }
    imps_ent_buddy* p = imps_find_ent_buddy(agent, pak->from->partial);
    if (p == nullptr) {
        return 0;
    }
    const uint8_t old = p->presence;
    const auto show = static_cast<uint8_t>(pak->show);
    const bool typed = iks_find_attrib(pak->x, "type") != nullptr;
    uint32_t mask = 0;
    TakePool(&p->pool, pak);
    Store(&p->gbcode, Find(pak->x, "gbcode"));
    const Child name = Find(pak->x, "name");
    const Child nickname = Find(pak->x, "nickname");
    // The nickname stands in only when the name element is missing; an empty name element empties
    // the name.
    if (name.present) {
        imps_str_set(&p->name, name.text);
    } else if (nickname.present) {
        imps_str_set(&p->name, nickname.text);
    }
    const Child maxfile = Find(pak->x, "maxfile");
    if (maxfile.present) {
        p->max_file_size = static_cast<uint32_t>(std::strtoul(maxfile.text, nullptr, 10));
    }
    Store(&p->email, Find(pak->x, "email"));
    Change(&p->impresa, Find(pak->x, "impresa"), IMPS_MASK_IMPRESA, &mask);
    Change(&p->portrait, Find(pak->x, "portrait"), IMPS_MASK_PORTRAIT, &mask);
    Change(&p->nickname, nickname, IMPS_MASK_NICKNAME, &mask);
    Change(&p->status, Find(pak->x, "xshow"), IMPS_MASK_XSHOW, &mask);
    const Child sms = Find(pak->x, "sms");
    if (sms.present) {
        p->service_status = Decimal(sms.text);
        mask |= IMPS_MASK_SMS;
    }
    const Child device = Find(pak->x, "device");
    if (device.present) {
        p->device = Decimal(device.text);
    }
    Child capability = Find(pak->x, "capability");
    if (typed) {
        p->presence = show;
        // The order must follow the IMPS_ENT_STORE_ values, because buddy_type is the index: 0
        // enterprise, 1 and 2 the other two. A person of a higher type is counted in no store.
        imps_ent_contacts* stores[] = {agent->ent_contacts, agent->cnt_contacts, agent->ctm_contacts};
        imps_ent_contacts* store = p->buddy_type <= 2 ? stores[p->buddy_type] : nullptr;
        // Only a step between 0 and another value moves the count: 0 to 1 adds one, 1 to 3
        // nothing, 3 to 0 takes one off. The test for more than 0 keeps the 16-bit count from
        // wrapping to 65535.
        if (old == 0 && show != 0 && store != nullptr) {
            ++store->online_count;
        } else if (old != 0 && show == 0) {
            if (store != nullptr && store->online_count > 0) {
                --store->online_count;
            }
            // Replaces whatever the packet carried, so that the parse further down stores 0 for a
            // person who has just gone to show 0.
            capability = {true, "0"};
        }
    }
    // Must follow the sms step: with sms "5" and show 1 the service status ends as 1.
    if (show == 1) {
        p->service_status = 1;
    }
    if (capability.present) {
        p->caps = imps_parse_capability(capability.text);
    }
    const Child ims_user = Find(pak->x, "ims_user");
    if (show == 0 && p->ims_user != nullptr) {
        imps_str_free(&p->ims_user);
        mask |= IMPS_MASK_IMS_USER;
    } else if (ims_user.present) {
        imps_str_set(&p->ims_user, ims_user.text);
        mask |= IMPS_MASK_IMS_USER;
    }
    // The user's own record is updated at show 0 as well, but the host is not told of it.
    if (agent->cb_ent_presence_status != nullptr &&
        !(show == 0 && imps_text_eq(pak->from->partial, agent->jid))) {
        agent->cb_ent_presence_status(typed ? show : old, old, mask, p, agent->user_data);
    }
    return 1;
}

int imps_agent_jrcv_fid_change(imps_agent* agent, imps_packet* pak, const char* old_fid,
                               const char* new_fid) {
    if (agent == nullptr || pak == nullptr || pak->from == nullptr || old_fid == nullptr ||
        new_fid == nullptr) {
        return 0;
    }
    const char* address = pak->from->partial;
    imps_ent_buddy* person = imps_find_ent_buddy(agent, address);
    imps_buddy_ref* entry = imps_contacts_find_buddy(agent->contacts, address);
    char pe_jid[IMPS_SESSION_ID_SIZE];
    // The personal list files contacts under their fid, so its entry is found by the old one. An
    // address of 64 characters or more would be cut off and could name someone else, so it counts
    // as not found.
    const int n = std::snprintf(pe_jid, sizeof pe_jid, "%s@%s", old_fid, kImpsPersonalDomain);
    imps_buddy_ref* pe_entry = n > 0 && static_cast<size_t>(n) < sizeof pe_jid
                                   ? imps_contacts_find_buddy(agent->pe_contacts, pe_jid)
                                   : nullptr;
    SetIdText(agent, address, person, {entry, pe_entry}, &imps_ent_buddy::fid, &imps_buddy::fid, new_fid,
              IMPS_MASK_FID);
    // Raised after the records hold the new fid, and also when no record matched the address.
    imps_notify_words changed{{address, old_fid, new_fid}, 0};
    imps_notify(agent, IMPS_NOTIFY_FID_CHANGED, &changed);
    return 1;
}

int imps_agent_jrcv_mp_change(imps_agent* agent, imps_packet* pak, const char* /*old_mp*/,
                              const char* new_mp) {
    if (agent == nullptr || pak == nullptr || pak->from == nullptr || new_mp == nullptr) {
        return 0;
    }
    const char* address = pak->from->partial;
    imps_ent_buddy* person = imps_find_ent_buddy(agent, address);
    // Records are found by address alone, so the old number is not needed. The personal list is
    // not searched here, unlike for a fid change.
    imps_buddy_ref* entry = imps_contacts_find_buddy(agent->contacts, address);
    SetIdText(agent, address, person, {entry}, &imps_ent_buddy::tid, &imps_buddy::tid, new_mp,
              IMPS_MASK_MOBILE);
    return 1;
}

int imps_set_my_presence(imps_agent* agent, uint8_t presence, const char* status) {
    // The result of the send is dropped; a caller that needs it uses imps_send_my_presence
    // directly.
    imps_send_my_presence(agent, presence, status);
    return 0;
}

int imps_send_my_presence(imps_agent* agent, uint8_t presence, const char* status) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = OwnPresence(agent, presence, status);
    if (x == nullptr) {
        return -1;
    }
    // All six elements go out even when a field is unset, so a text the user has removed is
    // cleared at the receivers too.
    if (const imps_vcard* self = agent->self; self != nullptr) {
        AddChild(x, "nickname", imps_str(self->nickname));
        AddChild(x, "portrait", imps_str(self->portrait));
        AddChild(x, "impresa", imps_str(self->impresa));
        AddChild(x, "wid", imps_str(self->wid));
        AddChild(x, "name", imps_str(self->name));
        AddChild(x, "email", imps_str(self->email));
    }
    AddDeviceAndCapability(agent, x, true);
    const char* iuri = imps_get_dispatched_im_sinfo_value(agent, "iuri");
    if (iuri != nullptr) {
        AddChild(x, "ims_user", iuri);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_pe_set_my_presence(imps_agent* agent, uint8_t presence, const char* status) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = OwnPresence(agent, presence, status);
    if (x == nullptr) {
        return -1;
    }
    if (agent->pe_jid != nullptr) {
        iks_insert_attrib(x, "to", agent->pe_jid);
    }
    if (agent->pe_self_pool != nullptr) {
        iks_insert_attrib(x, "tl", agent->pe_self_pool);
    }
    if (const imps_vcard* pe = agent->pe_self; pe != nullptr) {
        // An unset nickname or portrait is left out, which lets receivers keep theirs, while
        // impresa is sent even when unset and clears the old one.
        if (pe->nickname != nullptr) {
            AddChild(x, "nickname", pe->nickname);
        }
        AddChild(x, "impresa", imps_str(pe->impresa));
        if (pe->portrait != nullptr) {
            AddChild(x, "portrait", pe->portrait);
        }
        // Anything but an sms setting of 1 in the main card, including no card at all, is sent as
        // "0"; imps_agent_jrcv_pe_presence stores that as an empty text.
        AddChild(x, "sms", agent->self != nullptr && imps_vcard_get_sms(agent->self) == 1 ? "1" : "0");
    }
    AddDeviceAndCapability(agent, x, true);
    // The result is kept because the clusters are left only after the presence is handed over, and
    // they are left even if that send failed.
    const int result = imps_agent_send(agent, 0, x);
    // Invisible also leaves every PE cluster.
    if (presence == 7) {
        imps_pe_clusters_leave(agent);
    }
    return result;
}

int imps_subscribe_unread_email(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_pres(1, nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", "mail.krvn");
    if (agent->params.xshow != nullptr) {
        AddChild(x, "xshow", agent->params.xshow);
    }
    if (agent->self_pool != nullptr) {
        iks_insert_attrib(x, "fl", agent->self_pool);
    }
    // The fid travels as an attribute here, whereas OwnPresence sends it as a child element.
    if (agent->fid != nullptr) {
        iks_insert_attrib(x, "fid", agent->fid);
    }
    if (const imps_vcard* self = agent->self; self != nullptr) {
        if (self->nickname != nullptr) {
            AddChild(x, "nickname", self->nickname);
        }
        AddChild(x, "impresa", imps_str(self->impresa));
        const char* fields[][2] = {{"portrait", self->portrait}, {"sms", self->sms}, {"level", self->level}};
        for (const auto& f : fields) {
            if (f[1] != nullptr) {
                AddChild(x, f[0], f[1]);
            }
        }
    }
    AddDeviceAndCapability(agent, x, false);
    return imps_agent_send(agent, 0, x);
}

int imps_send_probe(imps_agent* agent, const imps_buddy_ref* ref) {
    if (agent == nullptr || ref == nullptr || ref->buddy == nullptr) {
        return -1;
    }
    iks* x = imps_make_s10n(IMPS_TYPE_PROBE, ref->buddy->jid, nullptr, imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    if (!imps_text_empty(ref->buddy->pool)) {
        iks_insert_attrib(x, "tl", ref->buddy->pool);
    }
    return imps_agent_send(agent, 0, x);
}

void imps_probe_tick(imps_agent* agent) {
    imps_contacts* list = agent != nullptr ? agent->contacts : nullptr;
    if (list == nullptr) {
        return;
    }
    // Widened to 64 bits before the multiplication so that a long pause cannot overflow. With an
    // interval of 2, two ticks give 4 and pass; with an interval of 1 they give 2 and do not.
    if (list->roster_arrived && !list->probe_done &&
        static_cast<uint64_t>(agent->ticks - list->last_probe_tick) * agent->timer_interval >= 3) {
        for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
            if (g->flag != IMPS_GROUP_STRANGERS || g->first == nullptr) {
                continue;
            }
            // One probe goes to the first entry of a filled stranger group. The early return
            // leaves probe_done at 0 and the new tick restarts the wait; once a probe has been
            // sent, the search ends here.
            if (list->probes_sent == 0) {
                imps_send_probe(agent, g->first);
                ++list->probes_sent;
                list->last_probe_tick = agent->ticks;
                return;
            }
            break;
        }
    }
    list->probe_done = 1;
}

int imps_set_capability(imps_agent* agent, uint32_t capability, uint8_t device, uint32_t max_file_size) {
    // Nothing is sent here; the values go out with the next presence that AddDeviceAndCapability
    // completes.
    if (agent != nullptr) {
        agent->capability = capability;
        agent->device = device;
        agent->max_file_size = max_file_size;
    }
    return 0;
}

void imps_set_reply_mode(imps_agent* agent, const imps_msg* related, uint8_t mode) {
    if (agent == nullptr) {
        return;
    }
    // Only the pointer is kept, so the message must stay alive for as long as the agent may use
    // it.
    agent->reply_related = related;
    agent->reply_kind = mode;
    // Mode 8 starts with an empty area; the other modes leave its old content in place.
    if (mode == 8) {
        std::memset(agent->reply_area, 0, sizeof agent->reply_area);
    }
}

void imps_enable_audio_stream(imps_agent* agent, uint8_t mode) {
    if (agent != nullptr) {
        // Over HTTP the requested mode is ignored and 2 is used.
        agent->voice_flag = agent->use_http == 1 ? 2 : mode;
    }
}

}  // extern "C"
