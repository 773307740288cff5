// Handlers of the roster and group answers and of the service's roster pushes, and the fetch that follows the
// sign-in answer.
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Longest voice server host the record takes (its field held 127 characters).
constexpr size_t kMaxVoiceHost = 127;

// Status text of the subscription request that answers an "add" push on list 1.
const char kWelcome[] = "This is a welcome message from quillo enterprise edition !";

// Gives the sender's address without a copy: the text belongs to the packet, and it is null when
// the packet names no sender.
const char* Bare(const imps_packet* pak) {
    return pak->from != nullptr ? pak->from->partial : nullptr;
}

// The list of a packet: the sender's kind, list 1 without a sender.
imps_contacts* ListOf(imps_agent* agent, const imps_packet* pak) {
    return imps_agent_contacts_of(agent, Bare(pak));
}

// Anything but an answer may change the lists only when the service or the user's own account sent it.
bool Refused(imps_agent* agent, const imps_packet* pak) {
    // An answer passes whatever its sender; a packet of any other subtype must pass
    // imps_push_sender_trusted. The handlers call this before they touch a list, so a refused
    // packet leaves no trace but the log entry.
    if (pak->subtype == IMPS_TYPE_RESULT || imps_push_sender_trusted(agent, pak)) {
        return false;
    }
    imps_agent_log(agent, "roster push from %s ignored", imps_str(Bare(pak)));
    return true;
}

// A missing attribute keeps the version already held, so a packet without one does not wipe it.
void SetVersion(char** holder, const char* text) {
    if (text != nullptr) {
        imps_str_set(holder, text);
    }
}

// Gives the host its chance to prepare before the list changes, so it has to run ahead of the
// first change. The callback is optional.
void PrepareList(imps_contacts* list) {
    if (list->prepare_update_cb != nullptr) {
        list->prepare_update_cb(&list->buddylist, list->user_data);
    }
}

// Takes out the items that end a relation ("none" or "from" without an "ask"); a push also removes their
// buddies.
void PruneItems(imps_agent* agent, imps_packet* pak) {
    // The walk ends at the first child that is not an "item", so items behind another tag are not
    // looked at.
    iks* item = iks_first_tag(pak->query);
    while (item != nullptr && imps_text_eq(iks_name(item), "item")) {
        // The next item is read first because hiding the current one takes it out of the chain the
        // walk follows.
        iks* next = iks_next_tag(item);
        const char* subscription = iks_find_attrib(item, "subscription");
        if (iks_find_attrib(item, "ask") == nullptr &&
            (imps_text_eq(subscription, "none") || imps_text_eq(subscription, "from"))) {
            if (pak->subtype == IMPS_TYPE_SET) {
                imps_buddy_ref* ref =
                    imps_contacts_find_buddy(ListOf(agent, pak), iks_find_attrib(item, "jid"));
                // A nonzero result of imps_detach_buddy_in_session means the buddy must not be
                // removed here. The removal uses the list of the buddy's own client type.
                if (ref != nullptr && !imps_detach_buddy_in_session(agent, ref)) {
                    imps_contacts_remove_buddy(imps_agent_get_contacts(agent, ref->buddy->client_type),
                                               ref->buddy);
                }
            }
            // Hidden in answers and pushes alike, so the code that applies the query afterwards
            // does not file the contact again.
            iks_hide(item);
        }
        item = next;
    }
}

// Takes one batch of the login roster, which can come in several: "addition" starting with 0 marks
// the batch that starts afresh, and "last" starting with 1 marks the closing one. A batch with
// neither mark only adds its items.
void RosterResult(imps_agent* agent, imps_packet* pak, imps_contacts* list) {
    const char* addition = iks_find_attrib(pak->x, "addition");
    const char* last = iks_find_attrib(pak->x, "last");
    const char* version = iks_find_attrib(pak->query, "version");
    if (imps_text_starts_with(addition, '0')) {
        imps_contacts_clear_groups(list);
        // The pending addresses of list 2 are collected again from its type 2 items by
        // imps_contacts_update_while_login, so they start empty together with the groups.
        if (list->client_type == 2) {
            imps_pending_jid_clear(agent);
        }
    }
    // Versions are taken from the closing batch only; storing them earlier would record a version
    // for a roster that is still incomplete. The notification goes out before this batch's items
    // are filed.
    if (imps_text_starts_with(last, '1')) {
        imps_notify(agent, IMPS_NOTIFY_ENT_GET_PORTRAIT_READY, nullptr);
        if (list->client_type == 1) {
            SetVersion(&agent->roster_version, version);
            SetVersion(&agent->roster_rversion, iks_find_attrib(pak->query, "rversion"));
        } else {
            SetVersion(&agent->pe_roster_version, version);
        }
    }
    imps_contacts_update_while_login(list, pak->query);
    // The host's view is refreshed once, after the closing batch is filed, and only then does the
    // roster count as received.
    if (imps_text_starts_with(last, '1')) {
        imps_contacts_update_buddylist(list);
        agent->roster_received = 1;
    }
}

// Handles an "add" push of the personal list. A "prev-jid" means a known contact goes on under a
// new address, so open sessions are moved to it before the roster item is applied.
void AddPushPersonal(imps_agent* agent, imps_packet* pak) {
    SetVersion(&agent->pe_roster_version, iks_find_attrib(pak->query, "version"));
    iks* item = iks_find(pak->query, "item");
    const std::string jid = imps_str(item != nullptr ? iks_find_attrib(item, "jid") : nullptr);
    const char* prev = item != nullptr ? iks_find_attrib(item, "prev-jid") : nullptr;
    // Held as a string so that a missing type reads as empty; type[0] is then the closing zero and
    // matches neither '1' nor '0' below.
    const std::string type = imps_str(item != nullptr ? iks_find_attrib(item, "type") : nullptr);
    if (!jid.empty() && prev != nullptr) {
        for (imps_dorlan_session* s = agent->sessions; s != nullptr; s = s->next) {
            // A session named after the old address gets the new one for both its participant and
            // its id. A group session keeps its id and only has the participant's address changed.
            if (std::strcmp(s->id, prev) == 0) {
                imps_participant* p = imps_dorlan_session_find_participant(s, prev);
                if (p != nullptr) {
                    imps_str_set(&p->jid, jid.c_str());
                }
                imps_dorlan_session_set_id(agent, s, jid.c_str());
            } else if (s->is_group) {
                imps_participant* p = imps_dorlan_session_find_participant(s, prev);
                if (p != nullptr) {
                    imps_str_set(&p->jid, jid.c_str());
                }
            }
        }
    }
    // Must come before the lookup below, which searches for the new address and finds the contact
    // only once the item has been filed.
    imps_contacts_apply_roster(agent->pe_contacts, pak->query, "jabber:iq:roster", 1);
    if (prev != nullptr && type[0] == '1') {
        imps_buddy_ref* ref = imps_contacts_find_buddy(agent->pe_contacts, jid.c_str());
        if (ref != nullptr) {
            // The old presence is kept for the callback, which reports the change from it to 0
            // with an empty change mask.
            const uint8_t old = ref->buddy->presence;
            ref->buddy->presence = 0;
            if (agent->cb_presence_status != nullptr) {
                agent->cb_presence_status(0, old, 0, ref->buddy->presence_count, ref, agent->user_data);
            }
        }
    } else if (type[0] == '0' && !jid.empty()) {
        // Set before the probe is sent, so the mark is already there when the card arrives.
        agent->card_awaited = 1;
        imps_probe_vcard(agent, nullptr, nullptr, jid.c_str());
    }
}

}  // namespace

extern "C" {

// Answers are pruned and filed as login batches, while pushes change the lists according to the
// action of their first item. Other subtypes only mark the roster as arrived. The result is 1 on
// each path, including a refused or empty packet.
int imps_agent_jrcv_roster(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || Refused(agent, pak)) {
        return 1;
    }
    imps_contacts* list = ListOf(agent, pak);
    PrepareList(list);
    if (pak->subtype == IMPS_TYPE_RESULT) {
        // Pruning comes first because RosterResult would otherwise create records for contacts
        // whose relation has ended.
        PruneItems(agent, pak);
        RosterResult(agent, pak, list);
    } else if (pak->subtype == IMPS_TYPE_SET) {
        iks* item = iks_find(pak->query, "item");
        const char* action = item != nullptr ? iks_find_attrib(item, "action") : nullptr;
        if (imps_text_eq(action, "add")) {
            // On list 1 an "add" changes nothing locally; it is answered with a subscription
            // request. On the personal list the item is applied at once.
            if (list->client_type == 1) {
                const std::string jid = imps_str(iks_find_attrib(item, "jid"));
                if (!jid.empty()) {
                    imps_send_subscribe(agent, jid.c_str(), kWelcome);
                }
            } else {
                AddPushPersonal(agent, pak);
            }
        } else if (imps_text_eq(action, "delete")) {
            const char* jid = iks_find_attrib(item, "jid");
            imps_buddy_ref* ref = imps_contacts_find_buddy(list, jid);
            if (ref != nullptr) {
                // The words point into the packet and the buddy record, so they hold only during
                // the notification. It is raised before the removal, while the record still
                // exists.
                imps_notify_words deleted{{jid, ref->buddy->fid, ref->buddy->tid}, 0};
                imps_notify(agent, IMPS_NOTIFY_BUDDY_DELETED, &deleted);
                ref = imps_contacts_find_buddy(list, jid);  // the host may have changed the list
                if (ref != nullptr && !imps_detach_buddy_in_session(agent, ref)) {
                    imps_contacts_remove_buddy(list, ref->buddy);
                }
                // Runs even when the second lookup finds nothing, since the host may have removed
                // the contact during the notification.
                imps_contacts_update_buddylist(list);
            }
        } else {
            // A push with another action or none is a general update: versions are stored first,
            // then ended relations are pruned, and what is left is applied.
            const char* version = iks_find_attrib(pak->query, "version");
            if (list->client_type == 1) {
                SetVersion(&agent->roster_version, version);
                SetVersion(&agent->roster_rversion, iks_find_attrib(pak->query, "rversion"));
            } else {
                SetVersion(&agent->pe_roster_version, version);
                if (imps_text_eq(iks_find_attrib(pak->query, "type"), "localname")) {
                    imps_notify_words changed{
                        {Bare(pak), item != nullptr ? iks_find_attrib(item, "localname") : nullptr, nullptr},
                        0};
                    imps_notify(agent, IMPS_NOTIFY_LOCALNAME_CHANGED, &changed);
                }
            }
            PruneItems(agent, pak);
            imps_contacts_apply_roster(list, pak->query, "jabber:iq:roster", 1);
        }
        // Each of the push branches can add, remove or readdress contacts, so the index is rebuilt
        // once after them.
        imps_pe_rebuild_jid_index(agent);
    }
    list->roster_arrived = 1;
    return 1;
}

// Only updates fields of contacts that are already listed; nothing is filed, and the buddy list is
// not refreshed as a whole.
int imps_agent_jrcv_rosterinfo(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || Refused(agent, pak)) {
        return 1;
    }
    imps_contacts* list = ListOf(agent, pak);
    PrepareList(list);
    imps_contacts_apply_presence_items(list, pak->query);
    return 1;
}

int imps_agent_jrcv_newgroup(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || Refused(agent, pak)) {
        return 1;
    }
    // Only the first child is read, and the rename applies to list 1 whoever the sender is.
    iks* first = iks_first_tag(pak->query);
    if (first != nullptr) {
        imps_contacts_rename_group(agent->contacts, iks_find_attrib(first, "oldgroup"),
                                   iks_find_attrib(first, "newgroup"), iks_find_attrib(first, "ggb"));
    }
    return 1;
}

int imps_agent_jrcv_impszone(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || Refused(agent, pak)) {
        return 1;
    }
    // The same query type also carries the chat room list. It is told apart by its sender and must
    // leave here, before the items could be taken for contacts.
    if (pak->from != nullptr && imps_text_eq(pak->from->full, "conference.imps")) {
        imps_chatrooms_parse_list(agent->chatrooms, pak->query);
        return 1;
    }
    if (imps_text_eq(pak->ns, "jabber:iq:impszone")) {
        imps_contacts_apply_roster(ListOf(agent, pak), pak->query, "jabber:iq:impszone", 1);
    }
    return 1;
}

// Loads the groups from an answer or applies single changes from a push. An answer also fills the
// id map that imps_contacts_update_while_login files contacts by, so the groups have to be in
// place before the login roster is applied.
int imps_agent_jrcv_group(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || Refused(agent, pak)) {
        return 1;
    }
    imps_contacts* list = ListOf(agent, pak);
    const char* addition = iks_find_attrib(pak->x, "addition");
    const char* last = iks_find_attrib(pak->x, "last");
    const char* version = iks_find_attrib(pak->query, "version");
    char** group_version = list->client_type == 1 ? &agent->group_version : &agent->pe_group_version;
    if (agent->cb_prepare_update_buddylist != nullptr) {
        agent->cb_prepare_update_buddylist(&list->buddylist, agent->user_data);
    }
    if (pak->subtype == IMPS_TYPE_RESULT) {
        // A fresh load drops the map along with the old groups, because its entries are plain
        // pointers to them. imps_contacts_group_map then builds a new one from the default groups
        // just added.
        if (imps_text_starts_with(addition, '0')) {
            imps_contacts_reset(list);
            imps_contacts_add_default_groups(list);
            imps_ex_intmap*& map = agent->group_maps[list->client_type - 1];
            imps_ex_intmap_delete(map);
            map = nullptr;
        }
        imps_ex_intmap* map = imps_contacts_group_map(list, 1);
        // As with the roster, only the closing batch may set the version; an empty one is ignored.
        if (imps_text_starts_with(last, '1') && !imps_text_empty(version)) {
            imps_str_set(group_version, version);
        }
        for (iks* child = iks_first_tag(pak->query); child != nullptr; child = iks_next_tag(child)) {
            const char* name = iks_find_attrib(child, "name");
            if (name == nullptr) {
                continue;
            }
            const char* id_text = iks_find_attrib(child, "id");
            // A missing id counts as 0, the default group, which gets the built-in name when the
            // service sends an empty one.
            const int32_t id = id_text != nullptr ? std::atoi(id_text) : 0;
            if (id == 0 && *name == '\0') {
                name = kImpsDefaultGroupName;
            }
            imps_group* g = imps_contacts_add_group(list, name, id, iks_find_attrib(child, "gbcode"));
            if (g != nullptr) {
                imps_ex_intmap_set(map, id, reinterpret_cast<intptr_t>(g));
                g->flag = id == 0 ? IMPS_GROUP_DEFAULT : IMPS_GROUP_CUSTOM;
            }
        }
    } else {
        SetVersion(group_version, version);
        for (iks* child = iks_first_tag(pak->query); child != nullptr; child = iks_next_tag(child)) {
            const char* action = iks_find_attrib(child, "action");
            const char* id_text = iks_find_attrib(child, "group");
            const int32_t id = id_text != nullptr ? std::atoi(id_text) : 0;
            const char* name = iks_find_attrib(child, "name");
            const char* gbcode = iks_find_attrib(child, "gbcode");
            if (imps_text_eq(action, "create")) {
                imps_group* g = imps_contacts_add_group(list, name, id, gbcode);
                if (g != nullptr) {
                    g->flag = id == 0 ? IMPS_GROUP_DEFAULT : IMPS_GROUP_CUSTOM;
                }
            } else if (imps_text_eq(action, "rename")) {
                imps_group* g = imps_contacts_find_group(list, id);
                // Name and code are changed independently, so a push carrying only one of them
                // leaves the other as it was.
                if (g != nullptr && name != nullptr) {
                    imps_group_set_name(g, name);
                }
                if (g != nullptr && gbcode != nullptr) {
                    imps_group_set_gbcode(g, gbcode);
                }
            } else if (imps_text_eq(action, "delete") && id_text != nullptr) {
                imps_contacts_copy_group_members(list, 0, id);
                imps_contacts_delete_group(list, id);
            }
        }
    }
    imps_contacts_update_buddylist(list);
    return 1;
}

// Announces the sign-in and then requests the user's card, rosters and groups. It also sets the
// voice and upload addresses from the dispatched configuration. A dispatched result of 6 ends it
// right after the announcement.
int imps_after_auth(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr) {
        return 1;
    }
    // Only a result is a successful sign-in.
    if (pak->subtype != IMPS_TYPE_RESULT) {
        return 1;
    }
    imps_notify(agent, IMPS_NOTIFY_ENT_LOGIN_SUCCESS, nullptr);
    if (imps_get_dispatched_result(agent) == 6) {
        return 1;
    }
    const std::string own = imps_str(agent->jid);
    imps_send_vcard_request(agent, own.c_str());
    imps_agent_ent_request_rosters(agent);
    imps_request_groups_and_roster(agent);
    imps_send_glbpower_query(agent);
    imps_send_eglbpmt_query(agent);
    const char* poc = imps_get_dispatched_config_value(agent, "poc");
    const char* colon = poc != nullptr ? std::strchr(poc, ':') : nullptr;
    // The value has the form host:port; "host1:5060" gives the host "host1" and the port 5060.
    // Without a colon, or with more than 127 characters before it, the earlier host and port stay.
    if (colon != nullptr && static_cast<size_t>(colon - poc) <= kMaxVoiceHost) {
        imps_str_set(&agent->voice_server_host, std::string(poc, colon).c_str());
        agent->voice_server_port = static_cast<uint16_t>(std::atoi(colon + 1));
    }
    if (const char* upload = imps_get_dispatched_config_value(agent, "uploadfileurl"); upload != nullptr) {
        imps_url_parse(agent->upload_url, upload);
        imps_url_set_j2up_port(agent->upload_url, agent->upload_url->port);
        char base[IMPS_URL_FORMAT_SIZE] = "";
        imps_url_format(agent->upload_url, base);
        // The sum leaves room for the added slash and the closing zero: a base two characters
        // shorter than the buffer just fits, one character more is left out.
        if (base[0] != '\0' && std::strlen(base) + 1 < sizeof agent->upload_base_url) {
            std::snprintf(agent->upload_base_url, sizeof agent->upload_base_url, "%s/", base);
        } else {
            imps_debug("imps_after_auth: upload address does not fit, left out\n");
        }
    }
    imps_url_set_hosts(agent->upload_url, "", agent->voice_flag);
    // The fallback on the sign-in host applies only while no upload address is held, so a
    // configured or earlier one wins.
    if (agent->upload_base_url[0] == '\0') {
        const int n = std::snprintf(agent->upload_base_url, sizeof agent->upload_base_url, "http://%s:%d/j2up.do/",
                                    imps_str(agent->server_host), 8080);
        if (n < 0 || static_cast<size_t>(n) >= sizeof agent->upload_base_url) {
            // A cut address would point to a wrong place, so it is emptied instead.
            agent->upload_base_url[0] = '\0';
            imps_debug("imps_after_auth: upload address does not fit, left out\n");
        }
    }
    return 1;
}

}  // extern "C"
