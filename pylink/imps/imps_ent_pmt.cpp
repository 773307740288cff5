/*
 * Builds and sends the requests that read or change who may see phone numbers and send messages,
 * and applies the service's answers and pushes to the person records in memory. Request functions
 * build an iq on the agent's stack, fill its query and hand it to imps_agent_send without changing
 * any local record. The records change when the matching receive handler runs: it checks the
 * sender, finds the persons by jid, writes permission_to or permission_from, and then notifies.
 * The four directory permissions share one index order, which names, bytes and mask bits must all
 * follow.
 */
#include "pylink/imps/imps_ent_pmt.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The index is the contract: entry i names the byte that Bytes returns for i and the bit 1 << i of
// the mass request's mask. Reordering one without the others would store a value under the wrong
// permission.
const char* const kPmtNames[4] = {"mp", "phone", "otherphone", "message"};
constexpr int kItemsPerRequest = 30;
constexpr size_t kMaxUserlistJid = 31;

// Lets the handlers loop over the four fields beside kPmtNames. The index is not checked, so
// callers must stay within 0 to 3.
uint8_t* Bytes(imps_permission* p, int i) {
    uint8_t* bytes[4] = {&p->mobile_phone, &p->phone, &p->other_phone, &p->message};
    return bytes[i];
}

// A missing or non-numeric text gives 0, so callers that must tell "absent" from "0" test the text
// first. The cast keeps the low eight bits: "256" becomes 0 and "-1" becomes 255.
uint8_t Atoi(const char* text) {
    return static_cast<uint8_t>(text != nullptr ? std::atoi(text) : 0);
}

// The length 0 makes iksemel measure the text itself. It copies the text into the tree's own
// memory, so the temporary string may die at the end of the statement.
void Number(iks* parent, const char* name, int32_t value) {
    iks_insert_cdata(iks_insert(parent, name), std::to_string(value).c_str(), 0);
}

// "item" of an epmt request: each value but -1 as a child.
void EpmtItem(iks* query, const char* jid, const int32_t values[4]) {
    iks* item = iks_insert(query, "item");
    imps_attr_if(item, "jid", jid);
    for (int i = 0; i < 4; ++i) {
        if (values[i] != -1) {
            Number(item, kPmtNames[i], values[i]);
        }
    }
}

// Permission answers and pushes count only from the service itself.
imps_agent* Trusted(void* user, imps_packet* pak) {
    // The null result covers a missing agent, packet or query as well as a foreign sender, so each
    // handler needs one test before it reads pak->query. Handlers then return 0 and change
    // nothing.
    auto* agent = static_cast<imps_agent*>(user);
    return agent != nullptr && pak != nullptr && pak->query != nullptr && imps_push_sender_trusted(agent, pak)
               ? agent
               : nullptr;
}

// The mark sits on the stanza's root, while the list version is read from the query below it. Only
// the first character is compared.
bool LastPage(imps_packet* pak) {
    const char* last = iks_find_attrib(pak->x, "last");
    return last != nullptr && last[0] == '1';
}

}  // namespace

extern "C" {

int imps_set_ent_global_permission(imps_agent* agent, int32_t mp, int32_t phone, int32_t other_phone,
                                   int32_t message) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:eglbpmt", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    const int32_t values[4] = {mp, phone, other_phone, message};
    iks* query = iks_find(x, "query");
    for (int i = 0; i < 4; ++i) {
        // Only 0 and 1 are sent here, unlike the per-person item, which leaves out just -1. With
        // (1, -1, 4, 0) the query holds mp 1 and message 0, and the other two permissions are not
        // mentioned.
        if (values[i] == 0 || values[i] == 1) {
            Number(query, kPmtNames[i], values[i]);
        }
    }
    return imps_agent_send(agent, 0, x);
}

int imps_set_ent_buddy_permission(imps_agent* agent, const char* jid, int32_t mp, int32_t phone,
                                  int32_t other_phone, int32_t message) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:epmt", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    const int32_t values[4] = {mp, phone, other_phone, message};
    EpmtItem(iks_find(x, "query"), jid, values);
    return imps_agent_send(agent, 0, x);
}

void imps_set_ent_buddy_permission_list(imps_agent* agent, const char* const* jids, int count, int32_t mp,
                                        int32_t phone, int32_t other_phone, int32_t message) {
    if (agent == nullptr || jids == nullptr) {
        return;
    }
    const int32_t values[4] = {mp, phone, other_phone, message};
    // Splits the list into requests of at most 30 items: 65 jids go out as 30, 30 and 5. A count
    // of zero or less sends nothing. Send results are dropped, and if a request cannot be built
    // the loop stops, with the earlier batches already sent.
    for (int start = 0; start < count; start += kItemsPerRequest) {
        iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:epmt", imps_agent_fresh_stack(agent));
        if (x == nullptr) {
            return;
        }
        iks* query = iks_find(x, "query");
        for (int i = start; i < count && i < start + kItemsPerRequest; ++i) {
            EpmtItem(query, jids[i], values);
        }
        imps_agent_send(agent, 0, x);
    }
}

int imps_set_contacts_pmt_mass(imps_agent* agent, uint32_t mask, const char* userlist, int flag) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:epmtmass", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks* query = iks_find(x, "query");
    for (int i = 0; i < 4; ++i) {
        // Bit i selects kPmtNames[i], so mask 9 (bits 0 and 3) sends mp and message, both with the
        // same flag. Bits above 3 are ignored.
        if (mask & (1u << i)) {
            iks_insert_cdata(iks_insert(query, kPmtNames[i]), flag != 0 ? "1" : "0", 0);
        }
    }
    if (userlist != nullptr) {
        iks_insert_cdata(iks_insert(query, "userlist"), userlist, 0);
    }
    return imps_agent_send(agent, 0, x);
}

int imps_q_get_psnpmt(imps_agent* agent, const char* jid) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:iq:pmt", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", "ean.krvn");
    imps_attr_if(x, "from", agent->pe_jid);
    iks* item = iks_insert(iks_find(x, "query"), "item");
    imps_attr_if(item, "jid", jid);
    // The item's "p" comes from the matching entry in pe_contacts, not from the enterprise
    // directory or agent->contacts. Without a jid or a match there is no pool to add.
    imps_buddy_ref* ref = jid != nullptr ? imps_contacts_find_buddy(agent->pe_contacts, jid) : nullptr;
    imps_attr_if(item, "p", ref != nullptr ? ref->buddy->pool : nullptr);
    return imps_agent_send(agent, 0, x);
}

int imps_q_pe_set_pmt(imps_agent* agent, const char* jid, uint8_t identity, uint8_t phone, uint8_t email,
                      uint8_t business, uint8_t ivr, uint8_t birthday, uint8_t presence, uint8_t contact,
                      uint8_t buddy, uint8_t location) {
    if (agent == nullptr) {
        return -1;
    }
    // The jid decides both namespace and shape: with one, the values go inside an item naming that
    // person; with a null or empty one, they go straight under the query as the global setting.
    const bool one = !imps_text_empty(jid);
    iks* x = imps_make_iq(IMPS_TYPE_SET, one ? "jabber:iq:pmt" : "jabber:iq:glbpmt", imps_agent_fresh_stack(agent));
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(x, "to", "ean.krvn");
    iks* parent = iks_find(x, "query");
    if (one) {
        parent = iks_insert(parent, "item");
        iks_insert_attrib(parent, "jid", jid);
    }
    const struct {
        const char* name;
        uint8_t value;
    } kItems[] = {{"identity", identity}, {"phone", phone},       {"email", email},     {"business", business},
                  {"ivr", ivr},           {"birthday", birthday}, {"presence", presence}, {"contact", contact},
                  {"buddy", buddy},       {"location", location}};
    // All ten values are sent every time and none means "leave as is", so a caller changing one
    // must pass the current values of the rest.
    for (const auto& item : kItems) {
        Number(parent, item.name, item.value);
    }
    return imps_agent_send(agent, 0, x);
}

// Updates permission_from, along with the mobile number that arrives in "mp" in place of a flag.
// Items for persons not found are skipped, yet the version still advances on the last page.
int imps_agent_jrcv_to_self_pmt(void* user, imps_packet* pak) {
    imps_agent* agent = Trusted(user, pak);
    if (agent == nullptr) {
        return 0;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        imps_ent_buddy* p = imps_find_ent_buddy(agent, iks_find_attrib(item, "jid"));
        if (p == nullptr) {
            continue;
        }
        const char* mp = iks_find_attrib(item, "mp");
        // A single space marks a hidden number; other text is the number itself and goes into tid.
        if (imps_text_eq(mp, " ")) {
            p->permission_from.mobile_phone = 0;  // the number stays hidden; tid keeps its text
        } else {
            p->permission_from.mobile_phone = 1;
            imps_str_free(&p->tid);
            imps_str_set(&p->tid, mp);
        }
        const char* message = iks_find_attrib(item, "message");
        // An empty or absent value keeps the earlier permission, where Atoi would have turned it
        // into 0.
        if (!imps_text_empty(message)) {
            p->permission_from.message = Atoi(message);
        }
    }
    // The version is stored only with the last page, so a list that breaks off halfway is not
    // recorded as received.
    if (LastPage(pak)) {
        imps_str_free(&agent->to_self_pmt_version);
        imps_str_set(&agent->to_self_pmt_version, iks_find_attrib(pak->query, "version"));
        imps_notify(agent, IMPS_NOTIFY_ENT_UPDATE_TO_SELF_PMT_VERSION, nullptr);
    }
    return 0;
}

int imps_agent_jrcv_to_other_pmt(void* user, imps_packet* pak) {
    imps_agent* agent = Trusted(user, pak);
    if (agent == nullptr) {
        return 0;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        imps_ent_buddy* p = imps_find_ent_buddy(agent, iks_find_attrib(item, "jid"));
        // All four bytes are overwritten, so an attribute missing from the item stores 0.
        for (int i = 0; p != nullptr && i < 4; ++i) {
            *Bytes(&p->permission_to, i) = Atoi(iks_find_attrib(item, kPmtNames[i]));
        }
    }
    if (LastPage(pak) && agent->cb_notification != nullptr) {
        imps_str_free(&agent->to_other_pmt_version);
        imps_str_set(&agent->to_other_pmt_version, iks_find_attrib(pak->query, "version"));
        imps_notify(agent, IMPS_NOTIFY_ENT_UPDATE_TO_OTHER_PMT_VERSION, nullptr);
    }
    return 0;
}

int imps_agent_jrcv_epmt(void* user, imps_packet* pak) {
    imps_agent* agent = Trusted(user, pak);
    if (agent == nullptr) {
        return 0;
    }
    for (iks* item = iks_first_tag(pak->query); item != nullptr; item = iks_next_tag(item)) {
        const char* jid = iks_find_attrib(item, "jid");
        imps_ent_buddy* p = jid != nullptr ? imps_find_ent_buddy(agent, jid) : nullptr;
        if (p == nullptr) {
            continue;
        }
        // The same person may also be in the personal contacts with a separate set of permissions.
        // That copy is updated too, but only if the entry has permissions.
        imps_buddy_ref* ref = imps_contacts_find_buddy(agent->contacts, jid);
        for (int i = 0; i < 4; ++i) {
            const uint8_t value = Atoi(iks_find_cdata(item, kPmtNames[i]));
            *Bytes(&p->permission_to, i) = value;
            if (ref != nullptr && ref->buddy->has_permissions) {
                *Bytes(&ref->buddy->permission_to, i) = value;
            }
        }
        imps_notify(agent, IMPS_NOTIFY_ENT_UPDATE_EPMT_LIST, p);
    }
    return 0;
}

int imps_agent_jrcv_epmtmass(void* user, imps_packet* pak) {
    imps_agent* agent = Trusted(user, pak);
    if (agent == nullptr) {
        return 0;
    }
    const char* texts[4];
    for (int i = 0; i < 4; ++i) {
        // A null text means the push does not name that permission, and the later steps use this
        // to leave it alone. The pointers belong to the packet's tree.
        texts[i] = iks_find_cdata(pak->query, kPmtNames[i]);
    }
    const char* userlist = iks_find_cdata(pak->query, "userlist");
    imps_ent_contacts* store = agent->ent_contacts;
    for (imps_ent_buddy* p = store != nullptr ? store->buddies : nullptr; p != nullptr; p = p->next) {
        // First everyone in the directory is reset to 4, then the listed persons get the pushed
        // value, so this loop must run before the list is read. With mp "1" and userlist "a,b",
        // all three phone bytes become 4 for everyone, then mobile_phone becomes 1 for a and b.
        if (texts[0] != nullptr) {
            p->permission_to.mobile_phone = p->permission_to.phone = p->permission_to.other_phone = 4;
        }
        if (texts[3] != nullptr) {
            p->permission_to.message = 4;
        }
    }
    if (userlist != nullptr) {
        const std::string list(userlist);
        // For "a,b" start goes 0, 2, 4 and the loop ends, as 4 exceeds the size 3. A trailing
        // comma gives one last empty entry, which is skipped below.
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            const std::string jid = list.substr(start, end - start);
            start = end + 1;
            // Entries longer than an address can be are skipped.
            imps_ent_buddy* p = !jid.empty() && jid.size() <= kMaxUserlistJid
                                    ? imps_ent_contacts_get_buddy(store, jid.c_str())
                                    : nullptr;
            for (int i = 0; p != nullptr && i < 4; ++i) {
                if (texts[i] != nullptr) {
                    *Bytes(&p->permission_to, i) = Atoi(texts[i]);
                }
            }
        }
    }
    // The receiver gets the packet's own text, or null when there was no list, and must copy it to
    // keep it beyond the packet.
    imps_notify(agent, IMPS_NOTIFY_ENT_UPDATE_EPMT_MASS, const_cast<char*>(userlist));
    return 0;
}

// The person is looked up by the packet's sender, not by a jid inside the item, so an update
// changes the sender's own record.
void imps_apply_update_pmt(imps_agent* agent, imps_packet* pak) {
    iks* item = agent != nullptr && pak != nullptr && pak->x != nullptr ? iks_find(pak->x, "item") : nullptr;
    const char* sender = pak != nullptr ? imps_packet_sender(pak) : nullptr;
    imps_ent_buddy* p = item != nullptr && sender != nullptr ? imps_find_ent_buddy(agent, sender) : nullptr;
    if (p == nullptr) {
        return;
    }
    const char* message = iks_find_attrib(item, "message");
    if (!imps_text_empty(message)) {
        p->permission_from.message = Atoi(message);
    }
    const char* mp = iks_find_attrib(item, "mp");
    // An absent "mp" leaves number and flag untouched; a single space clears both.
    if (mp != nullptr) {
        imps_str_free(&p->tid);
        if (imps_text_eq(mp, " ")) {
            p->permission_from.mobile_phone = 0;
        } else {
            imps_str_set(&p->tid, mp);
            p->permission_from.mobile_phone = 1;
        }
        // The entry in agent->contacts holds its own tid, which a change to the directory record
        // alone would not reach.
        if (imps_buddy_ref* ref = imps_contacts_find_buddy(agent->contacts, sender); ref != nullptr) {
            imps_str_free(&ref->buddy->tid);
            imps_str_set(&ref->buddy->tid, mp);
        }
    }
    imps_notify(agent, IMPS_NOTIFY_ENT_UPDATE_PMT, p);
}

}  // extern "C"
