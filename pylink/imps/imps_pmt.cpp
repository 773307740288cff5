/*
 * Turns permission stanzas into the agent's records and tells the host about them. A global answer
 * is written straight into params.pmt, whereas a contact's answer is built in a temporary record
 * that lives only for the notification. Both go through the same table of item names, whose order
 * is shared with the parameters file. The four enterprise permissions have their own handler,
 * which updates the agent without a notification.
 */
#include "pylink/imps/imps_pmt.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// The item names in the record's (and the file's) order.
constexpr const char* kItems[IMPS_PMT_ITEM_COUNT] = {
    "quillo", "basic",    "identity", "phone",   "email",   "business", "ivr",
    "auth",   "stranger", "birthday", "presence", "contact", "buddy",   "location",
};

// Each item whose child is present takes its decimal value, cut to the low byte.
void ReadItems(iks* x, imps_q_pmt* pmt) {
    // An item without a child keeps its value, so a push that names only some items leaves the
    // others alone. A text of "300" is stored as 44, the low byte of 300.
    for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
        if (iks_find(x, kItems[i]) != nullptr) {
            const char* text = imps_child_text(x, kItems[i]);
            *imps_q_pmt_item(pmt, i) = static_cast<uint8_t>(std::strtol(imps_str(text), nullptr, 10));
        }
    }
}

}  // namespace

extern "C" {

// Gives items by position, so this table, kItems and the byte order in the parameters file must
// agree: index 0 is quillo, index 9 birthday. An index outside the table gives null, which callers
// must not write through.
uint8_t* imps_q_pmt_item(imps_q_pmt* pmt, int index) {
    uint8_t* items[IMPS_PMT_ITEM_COUNT] = {
        &pmt->quillo,   &pmt->basic,    &pmt->identity, &pmt->phone,   &pmt->email,
        &pmt->business, &pmt->ivr,      &pmt->auth,     &pmt->stranger, &pmt->birthday,
        &pmt->presence, &pmt->contact,  &pmt->buddy,    &pmt->location,
    };
    return index >= 0 && index < IMPS_PMT_ITEM_COUNT ? items[index] : nullptr;
}

imps_q_pmt* imps_q_get_glbpmt(imps_agent* agent) { return agent != nullptr ? &agent->params.pmt : nullptr; }

// Global ("jabber:iq:glbpmt") and per-contact ("jabber:iq:pmt") permission answers and pushes; only a trusted
// sender (the service or the user's own address) may change them.
int imps_agent_jrcv_pmt(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !imps_push_sender_trusted(agent, pak)) {
        return 1;
    }
    const bool global = pak->ns != nullptr && std::strcmp(pak->ns, "jabber:iq:glbpmt") == 0;
    // Zeroed and local to this call: the host must copy a contact's permissions during the
    // notification if it wants to keep them.
    imps_q_pmt contact{};
    imps_q_pmt* target = &contact;
    iks* source = pak->query;
    if (global) {
        target = &agent->params.pmt;
        const char* version = iks_find_attrib(pak->query, "version");
        if (version != nullptr) {
            imps_str_set(&agent->params.permission_version, version);
        }
        // An empty address marks the record as the global one.
        target->jid[0] = '\0';
    } else {
        // These defaults are set before reading, so they hold only where the item does not send
        // its own value.
        contact.quillo = 1;
        contact.birthday = 1;
        // Only the first item element is read; a query without one ends here with no notification.
        source = iks_find(pak->query, "item");
        if (source == nullptr) {
            return 1;
        }
        const char* jid = iks_find_attrib(source, "jid");
        if (jid != nullptr) {
            // An address that does not fit the record is refused rather than cut to another address.
            if (std::strlen(jid) >= IMPS_PMT_JID_SIZE) {
                return 1;
            }
            std::strcpy(contact.jid, jid);
        }
    }
    ReadItems(source, target);
    // Runs after ReadItems on purpose: for the global record these two values are fixed, whatever
    // the service sent.
    if (global) {
        target->quillo = 1;
        target->identity = 0;
    }
    // An answer to a request and an unasked push carry the same record but different notification
    // codes.
    imps_notify(agent, pak->subtype == IMPS_TYPE_RESULT ? IMPS_NOTIFY_Q_UPDATE_PMT : IMPS_NOTIFY_Q_PMT_CHANGED,
                target);
    return 1;
}

// The namespace of the packet, not the entry point, decides between global and contact handling.
int imps_agent_jrcv_glbpmt(void* user, imps_packet* pak) { return imps_agent_jrcv_pmt(user, pak); }

// The user's four enterprise global permissions.
int imps_agent_jrcv_eglbpmt(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !imps_push_sender_trusted(agent, pak)) {
        return 0;
    }
    struct Field {
        const char* name;
        uint8_t* value;
    };
    // Pairs each child name with its target byte; a child without text leaves the present value in
    // place.
    const Field fields[] = {{"mp", &agent->ent_global_permission.mobile_phone},
                            {"phone", &agent->ent_global_permission.phone},
                            {"otherphone", &agent->ent_global_permission.other_phone},
                            {"message", &agent->ent_global_permission.message}};
    for (const Field& f : fields) {
        const char* text = imps_child_text(pak->query, f.name);
        if (text != nullptr) {
            *f.value = static_cast<uint8_t>(std::strtol(text, nullptr, 10));
        }
    }
    return 0;
}

}  // extern "C"
