// pylink_testhost: a test-only Python module over libpylink_native. It drives a library agent whose contact
// lists it fills with fixture records, hands out pylink objects over them, removes records the way the library
// does, and reports the live handle and agent counters. The library's timers read a fake clock, and the machine
// identity is fixed. For the desktop functions it sets the window system's tick count, feeds it user input and
// reads and writes the user's registry values.
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/PylinkNotificationType.h"
#include "pylink/binding/VexaAsk.h"
#include "pylink/binding/VexaChatroomCommand.h"
#include "pylink/binding/VexaEntBuddy.h"
#include "pylink/binding/VexaEntGlobalPower.h"
#include "pylink/binding/VexaEntGroup.h"
#include "pylink/binding/VexaGroup.h"
#include "pylink/binding/VexaMsg.h"
#include "pylink/binding/VexaVcard.h"
#include "pylink/binding/VexaCluster.h"
#include "pylink/binding/VexaClusterMember.h"
#include "pylink/binding/VexaClusterVcard.h"
#include "pylink/binding/VexaClusterCategory.h"
#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/binding/VexaQ_FtInfo.h"
#include "pylink/binding/VexaQ_Pmt.h"
#include "pylink/binding/VexaQ_Session.h"
#include "pylink/binding/VexaQ_SessionChangeInfo.h"
#include "pylink/binding/VexaSearchResult.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <boost/python.hpp>

#include <qwin32.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bp = boost::python;
using pylink::TextArg;

namespace {

// Process-wide fake time in seconds, read by the library through FakeNow and moved only by SetNow,
// so timers stand still until a test advances them.
uint32_t g_now = 1000;
uint32_t FakeNow() { return g_now; }

// Writes at most capacity bytes without a terminator; the length tells the caller how many. The -1
// leaves the literal's closing zero out of the count.
int FixedDisk(char* buf, int* length, int capacity) {
    static const char kDisk[] = "TESTDISK-0001";
    const int n = std::min(static_cast<int>(sizeof kDisk - 1), capacity);
    std::memcpy(buf, kDisk, static_cast<size_t>(n));
    *length = n;
    return 1;
}

// Reports that there is no network address, with length 0 and result 0 where FixedDisk returns 1.
// The identity then doesn't vary with the network hardware of the machine running the tests.
int NoMac(char*, int* length, int) {
    *length = 0;
    return 0;
}

// Owns one library agent and the link that ties Python objects to it. Methods find or create a
// record in the agent and return a value object over a handle from AcquireHandle, so a test can
// watch what happens to that object when the record goes. After Destroy the methods that go
// through Agent() or List() raise an error instead of touching the agent.
class TestHost {
public:
    TestHost() {
        // Set before the agent is created so that times taken during its setup already come from
        // the fake clock.
        imps_set_clock(FakeNow);
        // Static, because the library is given only a pointer to this table and it has to outlive
        // the constructor.
        static const imps_machine_sources sources = {FixedDisk, NoMac};
        imps_machine_set_sources(&sources);
        if (imps_agent_init(&agent_) != 0) {
            // The destructor does not run for an object whose constructor throws, so whatever the
            // failed setup left behind is released here.
            imps_agent_destroy(agent_);
            throw std::runtime_error("imps_agent_init failed");
        }
        link_ = pylink::CreateAgentLink(agent_);
    }
    ~TestHost() { Destroy(); }

    // Can be called from Python and runs again in the destructor; the null check makes the second
    // run skip the agent.
    void Destroy() {
        DropMessages();
        changes_.clear();
        // The change records and the search result were made with the link, so they are let go
        // while the link and the agent still exist.
        search_ = pylink::VexaSearchResult();
        if (agent_ != nullptr) {
            // The link is ended before the records are freed. In the other order, handles would
            // for a moment still count as live over freed memory.
            pylink::KillAgentLink(link_);
            imps_agent_destroy(agent_);
            agent_ = nullptr;
            link_.reset();
        }
    }

    pylink::VexaGroup AddGroup(int client_type, int id, const TextArg& name, const TextArg& gbcode) {
        // An empty gbcode is passed as null, so a test can make a group without one.
        imps_group* g = imps_contacts_add_group(List(client_type), name.c_str(), id,
                                                gbcode.empty() ? nullptr : gbcode.c_str());
        return pylink::VexaGroup(pylink::AcquireHandle(link_, g));
    }

    pylink::VexaGroup FirstGroup(int client_type) {
        return pylink::VexaGroup(pylink::AcquireHandle(link_, List(client_type)->buddylist.groups));
    }

    // Files the contact in the group (creating the contact on first use); returns that entry.
    pylink::VexaBuddy AddBuddy(int client_type, const TextArg& jid, int group_id) {
        imps_contacts* list = List(client_type);
        // The group has to exist already; the contact is created here only when the list does not
        // know the jid.
        imps_group* g = imps_contacts_find_group(list, group_id);
        if (g == nullptr) {
            throw std::invalid_argument("no such group");
        }
        imps_buddy_ref* existing = imps_contacts_find_buddy(list, jid.c_str());
        // A contact in several groups is one record with one entry for each group. Filing a known
        // jid again therefore makes a new entry over the same record, and a field changed through
        // one entry shows in the others.
        imps_buddy_ref* ref = existing != nullptr ? imps_buddy_ref_new(existing->buddy)
                                                  : imps_buddy_new(jid.c_str(), nullptr, list->client_type);
        // Only a result of 1 means the list took the entry. Otherwise it still belongs to this
        // method and is freed before the error is raised.
        if (imps_contacts_insert_ref(list, ref, g) != 1) {
            imps_buddy_ref_free(ref);
            throw std::invalid_argument("not filed");
        }
        return pylink::VexaBuddy(pylink::AcquireHandle(link_, ref));
    }

    // Sets a field of the contact's record: a text field by name or a number field.
    void Set(int client_type, const TextArg& jid, const std::string& field, bp::object value) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(List(client_type), jid.c_str());
        if (ref == nullptr) {
            throw std::invalid_argument("no such buddy");
        }
        imps_buddy* b = ref->buddy;
        bp::extract<long long> number(value);
        // Decides between number fields and text fields by the Python type of the value. The str
        // and bytes tests keep a text such as "5" out of the number branch even if a registered
        // converter would accept it.
        if (number.check() && !PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
            const long long n = number();
            // Byte fields keep the low eight bits, so 256 is stored as 0; the 32-bit fields keep
            // the low 32.
            if (field == "presence") b->presence = static_cast<uint8_t>(n);
            else if (field == "device") b->device = static_cast<uint8_t>(n);
            else if (field == "blocked") b->blocked = static_cast<uint8_t>(n);
            else if (field == "service_status") b->service_status = static_cast<uint8_t>(n);
            else if (field == "friend_type") b->friend_type = static_cast<uint8_t>(n);
            else if (field == "flag") b->flag = static_cast<uint32_t>(n);
            else if (field == "caps") b->caps = static_cast<uint32_t>(n);
            else if (field == "max_file_size") b->max_file_size = static_cast<uint32_t>(n);
            else if (field == "presence_count") b->presence_count = static_cast<uint32_t>(n);
            else if (field == "dept_admin") b->dept_admin = static_cast<uint8_t>(n);
            else if (field == "superior") b->superior = static_cast<uint8_t>(n);
            else throw std::invalid_argument("no such number field: " + field);
            return;
        }
        const TextArg text = bp::extract<TextArg>(value)();
        // Points at the field chosen by name, so the replacement is written once, after the chain.
        // An unknown name throws before anything has changed.
        char** holder = nullptr;
        if (field == "fid") holder = &b->fid;
        else if (field == "tid") holder = &b->tid;
        else if (field == "wid") holder = &b->wid;
        else if (field == "pool") holder = &b->pool;
        else if (field == "localname") holder = &b->localname;
        else if (field == "gbcode") holder = &b->gbcode;
        else if (field == "nickname") holder = &b->nickname;
        else if (field == "portrait") holder = &b->portrait;
        else if (field == "impresa") holder = &b->impresa;
        else if (field == "status") holder = &b->status;
        else if (field == "sms") holder = &b->sms;
        else if (field == "level") holder = &b->level;
        else if (field == "ring_code") holder = &b->ring_code;
        else if (field == "ring_name") holder = &b->ring_name;
        else if (field == "ring_singer") holder = &b->ring_singer;
        else if (field == "ring_info") holder = &b->ring_info;
        else if (field == "ring_price") holder = &b->ring_price;
        else if (field == "ring_prelisten_url") holder = &b->ring_prelisten_url;
        else if (field == "ring_sp") holder = &b->ring_sp;
        else if (field == "realname") holder = &b->realname;
        else if (field == "email") holder = &b->email;
        else if (field == "title") holder = &b->title;
        else if (field == "remark") holder = &b->remark;
        else if (field == "desk_tel") holder = &b->desk_tel;
        else if (field == "other_tel") holder = &b->other_tel;
        else if (field == "ims_user") holder = &b->ims_user;
        else throw std::invalid_argument("no such text field: " + field);
        // Takes the address of the field, since the pointer stored in the record is itself
        // exchanged.
        imps_text_replace(holder, text.c_str());
    }

    // Removes the contact from its list, as a deletion pushed by the service does.
    void RemoveBuddy(int client_type, const TextArg& jid) {
        imps_contacts* list = List(client_type);
        imps_buddy_ref* ref = imps_contacts_find_buddy(list, jid.c_str());
        // An unknown jid is ignored here, whereas Set raises an error for it.
        if (ref != nullptr) {
            // Passes the contact's record rather than the entry that was found, so the removal
            // concerns the contact as a whole and not one group's entry.
            imps_contacts_remove_buddy(list, ref->buddy);
        }
    }

    void DeleteGroup(int client_type, int id) { imps_contacts_delete_group(List(client_type), id); }

    // Calls fn with a Buddy whose handle dies when the call returns (a callback's record).
    void CallWithScopedBuddy(int client_type, const TextArg& jid, bp::object fn) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(List(client_type), jid.c_str());
        // Has to be open before Acquire and stay open while fn runs. Leaving this method, also
        // through an exception from fn, ends the scope and with it the handle, so an object that
        // fn stored outlives its record.
        pylink::CallbackScope scope;
        fn(pylink::VexaBuddy(pylink::CallbackScope::Acquire(link_, ref)));
    }

    // The user's own card of a client type, filled from a card element's text by the library's parser.
    pylink::VexaVcard SelfCard(int client_type, const TextArg& xml) {
        // Type 2 selects the PE account's card, any other value the main one. The agent's own card
        // is filled in place, so objects obtained earlier refer to the same record.
        imps_vcard* card = client_type == 2 ? Agent()->pe_self : Agent()->self;
        iks* tree = ParseTree(xml);
        // No stack is given here because this card lives as long as the agent; CallWithCard passes
        // the stack its short-lived card was allocated on.
        imps_vcard_parse(card, tree, nullptr);
        iks_delete(tree);
        return pylink::VexaVcard(pylink::AcquireHandle(link_, card));
    }

    // Calls fn with a card parsed onto the library's second stack, as the card callback receives it: the Vcard
    // dies when the call returns.
    void CallWithCard(const TextArg& xml, bp::object fn) {
        // The card comes from the agent's second stack and is not freed here. The stack is
        // requested anew for each call.
        ikstack* stack = imps_agent_fresh_stack2(Agent());
        auto* card = static_cast<imps_vcard*>(iks_stack_alloc(stack, sizeof(imps_vcard)));
        // The stack hands out raw memory, so it is cleared; fields the element does not mention
        // then read as null or 0.
        std::memset(card, 0, sizeof *card);
        iks* tree = ParseTree(xml);
        imps_vcard_parse(card, tree, stack);
        iks_delete(tree);
        card->client_type = 2;
        pylink::CallbackScope scope;
        fn(pylink::VexaVcard(pylink::CallbackScope::Acquire(link_, card)));
    }

    // Feeds one stanza to the library as the stream would deliver it; returns the notifications it raised as
    // (NotificationType, value) pairs, the value an AskNotification, a ChatroomCommand or None.
    bp::list Receive(const TextArg& xml) {
        imps_agent* agent = Agent();
        bp::list raised;
        // The agent's own callback and user pointer are set aside, because the collector needs
        // both slots: OnNotification expects the user pointer to be the list.
        void* const user_data = agent->user_data;
        const auto notification_cb = agent->cb_notification;
        agent->user_data = &raised;
        agent->cb_notification = &TestHost::OnNotification;
        iks* tree = ParseTree(xml);
        // Runs synchronously, so the notifications have been appended to the list by the time this
        // returns.
        imps_handle_core(agent, IKS_NODE_NORMAL, tree);
        iks_delete(tree);
        agent->cb_notification = notification_cb;
        // The pointer to the local list must not stay in the agent, since the list does not
        // outlive this call.
        agent->user_data = user_data;
        return raised;
    }

    // Replaces the agent's chat room list with the "item" children of a query element.
    void SetChatrooms(const TextArg& xml) {
        iks* tree = ParseTree(xml);
        // The tree is needed only during the parse and is released right after it.
        imps_chatrooms_parse_list(Agent()->chatrooms, tree);
        iks_delete(tree);
    }

    // Directory fixtures. kind: 0 the enterprise directory, 1 the client one, 2 the custom one.
    pylink::VexaEntGroup AddEntGroup(int kind, const TextArg& name, int did, int super_did, int order_id,
                                     int group_type, const TextArg& gbcode) {
        // Department numbers go in as decimal text, the form the library's function takes; 12
        // becomes "12".
        imps_ent_group* g = imps_ent_contacts_add_group(Store(kind), name.c_str(), std::to_string(did).c_str(),
                                                        std::to_string(super_did).c_str());
        g->order_id = order_id;
        imps_ent_group_set_group_type(g, static_cast<uint8_t>(group_type));
        // Without a gbcode the setter is not called, so the group keeps whatever it was created
        // with.
        if (!gbcode.empty()) {
            imps_ent_group_set_gbcode(g, gbcode.c_str());
        }
        return pylink::VexaEntGroup(pylink::AcquireHandle(link_, g));
    }

    // Files the person in a department as a pushed update does, and lists it among the group's members.
    pylink::VexaEntBuddy AddEntBuddy(int kind, const TextArg& jid, int did, int order_id) {
        imps_ent_contacts* store = Store(kind);
        // Creates the person or updates the known one through the same function a pushed change
        // uses, with "update" as the action.
        imps_ent_buddy* p = imps_ent_contacts_update_buddy(store, jid.c_str(), std::to_string(did).c_str(),
                                                           std::to_string(order_id).c_str(), "update");
        // The person is filed even if no group has this number; only the entry in the group's
        // member list is then left out.
        if (imps_ent_group* g = imps_ent_contacts_get_group(store, did)) {
            // The member array is made on first use, with room for four at the start.
            if (!imps_array_is_created(&g->members)) {
                imps_array_init(&g->members, 4);
            }
            imps_array_push(&g->members, p);
        }
        return pylink::VexaEntBuddy(pylink::AcquireHandle(link_, p));
    }

    // Sets a field of a person: a text by name, a number, or a permission record from four numbers.
    void SetEnt(int kind, const TextArg& jid, const std::string& field, bp::object value) {
        imps_ent_buddy* p = imps_ent_contacts_get_buddy(Store(kind), jid.c_str());
        if (p == nullptr) {
            throw std::invalid_argument("no such person");
        }
        // Permission records are handled first, as their value is a sequence of four numbers and
        // fits neither the number branch nor the text branch.
        if (field == "permission_to" || field == "permission_from") {
            SetPermission(field == "permission_to" ? &p->permission_to : &p->permission_from, value);
            return;
        }
        bp::extract<long long> number(value);
        if (number.check() && !PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
            // Reduced to 32 bits once and then to eight for the byte fields; caps keeps all 32.
            const auto n = static_cast<uint32_t>(number());
            if (field == "buddy_type") p->buddy_type = static_cast<uint8_t>(n);
            else if (field == "presence") p->presence = static_cast<uint8_t>(n);
            else if (field == "service_status") p->service_status = static_cast<uint8_t>(n);
            else if (field == "device") p->device = static_cast<uint8_t>(n);
            else if (field == "type") p->type = static_cast<uint8_t>(n);
            else if (field == "dept_admin") p->dept_admin = static_cast<uint8_t>(n);
            else if (field == "block") p->block = static_cast<uint8_t>(n);
            else if (field == "relation") p->relation = static_cast<uint8_t>(n);
            else if (field == "superior") p->superior = static_cast<uint8_t>(n);
            else if (field == "caps") p->caps = n;
            else throw std::invalid_argument("no such number field: " + field);
            return;
        }
        const TextArg text = bp::extract<TextArg>(value)();
// Expanded once for each name in IMPS_ENT_TEXT_FIELDS. Each expansion compares the field with the
// name spelled as text and calls the setter built from that name, so a text added to that list can
// be set here without further change.
#define PYLINK_TEST_SET_ENT_TEXT(name)                    \
        if (field == #name) {                             \
            imps_ent_buddy_set_##name(p, text.c_str());   \
            return;                                       \
        }
        // A match returns from inside the expansion, so the throw below is reached only for a name
        // outside the list.
        IMPS_ENT_TEXT_FIELDS(PYLINK_TEST_SET_ENT_TEXT)
#undef PYLINK_TEST_SET_ENT_TEXT
        throw std::invalid_argument("no such text field: " + field);
    }

    // Removes the person from a department as a pushed deletion does (the record goes with its last one).
    void RemoveEntBuddy(int kind, const TextArg& jid, int did) {
        imps_ent_contacts* store = Store(kind);
        // The member list holds plain pointers, so the person is taken out of it before the
        // deletion, which may free the record. Afterwards the lookup by jid might find nothing and
        // the list would keep a dead pointer.
        if (imps_ent_group* g = imps_ent_contacts_get_group(store, did)) {
            const int at = imps_array_find(&g->members, imps_ent_contacts_get_buddy(store, jid.c_str()));
            if (at >= 0) {
                imps_array_remove(&g->members, at);
            }
        }
        // The order number has no bearing on a deletion; "0" just fills the argument.
        imps_ent_contacts_update_buddy(store, jid.c_str(), std::to_string(did).c_str(), "0", "delete");
    }

    // Writes the four numbers, in the order meet, secret_vcard, avoid_disturb and plus, into the
    // agent's own record. The returned object refers to that record and not to a private one.
    pylink::VexaEntGlobalPower GlobalPower(bp::tuple values) {
        imps_glbpower* power = imps_get_ent_global_power(Agent());
        power->meet = bp::extract<uint32_t>(values[0]);
        power->secret_vcard = bp::extract<uint32_t>(values[1]);
        power->avoid_disturb = bp::extract<uint32_t>(values[2]);
        power->plus = bp::extract<uint32_t>(values[3]);
        return pylink::VexaEntGlobalPower(pylink::AcquireHandle(link_, power));
    }

    void SetGlobalPermission(bp::object values) {
        SetPermission(imps_agent_get_ent_global_permission(Agent()), values);
    }

    // Files a message record built from the fields (texts by name, numbers, receivers as (id, result) pairs
    // and "ext" as an XML text) in the inbox list, or in the chat list when inbox is False.
    pylink::VexaMsg AddMessage(bp::dict fields, bool inbox) {
        imps_agent* agent = Agent();
        // Taken from the library's allocator because the message is handed over to the agent's
        // lists.
        auto* msg = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
        msg->agent = agent;
        // Maps field names to members of the record, so a single loop can set any of the texts. A
        // name not found here is tried as "receivers", then "ext", then as a number field.
        const std::pair<const char*, char* imps_msg::*> texts[] = {
            {"link", &imps_msg::link},                 {"sender_nickname", &imps_msg::sender_nickname},
            {"sender_fid", &imps_msg::sender_fid},     {"sender_pvalue", &imps_msg::sender_pvalue},
            {"sender_user_id", &imps_msg::sender_user_id}, {"member_sender_id", &imps_msg::member_sender_id},
            {"text", &imps_msg::text},                 {"display_color", &imps_msg::display_color},
            {"display_style", &imps_msg::display_style}, {"xoob_head", &imps_msg::xoob_head},
            {"xoob_body", &imps_msg::xoob_body},       {"xoob_url", &imps_msg::xoob_url},
            {"xoob_name", &imps_msg::xoob_name},       {"xoob_mime", &imps_msg::xoob_mime},
            {"router_err_code", &imps_msg::router_err_code}, {"router_err_desc", &imps_msg::router_err_desc},
            {"preview", &imps_msg::preview}};
        bp::list keys = fields.keys();
        for (long i = 0; i < bp::len(keys); ++i) {
            const std::string name = bp::extract<std::string>(keys[i]);
            bp::object value = fields[keys[i]];
            bool done = false;
            for (const auto& [field, member] : texts) {
                if (name == field) {
                    imps_str_set(&(msg->*member), bp::extract<TextArg>(value)().c_str());
                    done = true;
                }
            }
            if (done) {
                continue;
            }
            if (name == "receivers") {
                const long n = bp::len(value);
                // The array is sized for all the pairs and the count set before the loop. Each id
                // is copied with the library's own function, because the Python text it comes from
                // ends with the statement.
                msg->receivers = static_cast<imps_msg_receiver*>(imps_malloc(sizeof(imps_msg_receiver) * n));
                msg->receiver_count = static_cast<int32_t>(n);
                for (long r = 0; r < n; ++r) {
                    msg->receivers[r].id = imps_strdup(bp::extract<TextArg>(value[r][0])().c_str());
                    msg->receivers[r].result = static_cast<uint8_t>(bp::extract<int>(value[r][1])());
                }
            } else if (name == "ext") {
                // The tree stays with the message, so it is not deleted here as it is after the
                // other uses of ParseTree.
                msg->ext = ParseTree(bp::extract<TextArg>(value)());
            } else {
                // Whatever is left must be a number. The width of the field decides how much is
                // kept: size holds 16 bits, so 65536 is stored as 0.
                const auto n = bp::extract<uint32_t>(value)();
                if (name == "type") msg->type = static_cast<uint8_t>(n);
                else if (name == "client_type") msg->client_type = static_cast<uint8_t>(n);
                else if (name == "size") msg->size = static_cast<uint16_t>(n);
                else if (name == "flag") msg->flag = n;
                else if (name == "send_time") msg->send_time = n;
                else if (name == "receive_time") msg->receive_time = n;
                else if (name == "xoob_size") msg->xoob_size = static_cast<int32_t>(n);
                else if (name == "router_error") msg->router_error = static_cast<int32_t>(n);
                else if (name == "by_sms") msg->by_sms = static_cast<uint8_t>(n);
                else throw std::invalid_argument("no such message field: " + name);
            }
        }
        if (inbox) {
            // Goes straight into list 0, the one for the inbox, while the other branch lets
            // imps_inbox_append choose the place and treats a null result as refused.
            imps_array_push(&agent->inbox->lists[0], msg);
        } else if (imps_inbox_append(agent->inbox, msg) == nullptr) {
            throw std::runtime_error("not filed");
        }
        return pylink::VexaMsg(pylink::AcquireHandle(link_, msg));
    }

    // Removes the inbox message at an index, as the host's removal does.
    void RemoveMessage(int index) { imps_remove_message_by_index(Agent(), index); }
    int MessageCount() { return imps_get_message_count(Agent()); }
    void SetOwnJid(const TextArg& jid) { imps_inbox_set_own_jid(Agent()->inbox, jid.c_str()); }

private:
    // Kind 2 is the custom directory and 1 the client one; every other value falls through to the
    // enterprise directory.
    imps_ent_contacts* Store(int kind) {
        imps_agent* agent = Agent();
        return kind == 2 ? agent->ctm_contacts : kind == 1 ? agent->cnt_contacts : agent->ent_contacts;
    }

    // The value can be any Python sequence with at least four items. Each is read as an int and
    // cut to a byte.
    static void SetPermission(imps_permission* p, bp::object values) {
        p->mobile_phone = static_cast<uint8_t>(bp::extract<int>(values[0])());
        p->phone = static_cast<uint8_t>(bp::extract<int>(values[1])());
        p->other_phone = static_cast<uint8_t>(bp::extract<int>(values[2])());
        p->message = static_cast<uint8_t>(bp::extract<int>(values[3])());
    }

    // Has the plain function form the library's callback needs, so its only context is the user
    // pointer, which Receive aims at its list. Types 3 and 8 carry an ask record and 6 and 7 a
    // chatroom command; for all others the data is ignored and the value stays None.
    static void OnNotification(int type, void* data, void* user) {
        auto& raised = *static_cast<bp::list*>(user);
        bp::object value;
        if (type == 3 || type == 8) {
            value = bp::object(pylink::VexaAsk(static_cast<const imps_ask*>(data)));
        } else if (type == 6 || type == 7) {
            value = bp::object(pylink::VexaChatroomCommand(static_cast<const imps_chatroom_command*>(data)));
        }
        raised.append(bp::make_tuple(static_cast<pylink::VexaNotificationType>(type), value));
    }

public:
    // Signs in as me@krvn (fid 555, PE address 555@ean.krvn) over a scripted stream; what the agent sends is
    // kept for TakeSent.
    void SignIn() {
        imps_agent* a = Agent();
        // The callbacks below, and the search callback in StartSearch, get this object back
        // through the user pointer.
        imps_agent_set_user_data(a, this);
        imps_agent_set_send_message_cb(a, [](const char* host, int, intptr_t, const char* bytes, int length,
                                             void* user) {
            // A null host means the text stream, which is kept; datagrams to a named host are
            // dropped. Returning the full length tells the agent that everything was sent in both
            // cases.
            if (host == nullptr) {
                static_cast<TestHost*>(user)->sent_.append(bytes, static_cast<size_t>(length));
            }
            return length;
        });
        imps_agent_set_notification_cb(a, [](int type, void* data, void* user) {
            // Only session changes with a record are kept, and the value is built right here,
            // while the library's record is still valid.
            if (type == IMPS_NOTIFY_Q_SESSION_CHANGED && data != nullptr) {
                auto* self = static_cast<TestHost*>(user);
                self->changes_.emplace_back(self->link_, static_cast<const imps_q_session_change_info*>(data));
            }
        });
        imps_agent_set_domain_name(a, "krvn");
        // Set before the login, because that is when the agent needs to know who it is.
        imps_str_set(&a->jid, "me@krvn");
        imps_str_set(&a->pe_jid, "555@ean.krvn");
        imps_str_set(&a->fid, "555");
        if (imps_login(a, "pw", 1) <= 0) {
            throw std::runtime_error("imps_login failed");
        }
        // The stream element is opened but not closed, so later calls of Feed continue the same
        // stream. The result carries the id of the agent's own authentication request, which is
        // how the agent recognises it as the answer.
        Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"
             "<iq type='result' id='" + std::string(a->auth_request_id) + "'/>");
        // Drops the login traffic, so the first TakeSent returns only what was sent afterwards.
        sent_.clear();
    }

    void Feed(const std::string& bytes) { imps_agent_jparse(Agent(), bytes.data(), static_cast<int>(bytes.size())); }

    // Everything sent since the last call.
    bp::object TakeSent() {
        std::string all;
        // The swap takes the text and leaves the buffer empty in one step.
        all.swap(sent_);
        // Built with an explicit length, so zero bytes inside the traffic survive.
        return bp::object(bp::handle<>(PyBytes_FromStringAndSize(all.data(), static_cast<Py_ssize_t>(all.size()))));
    }

    // Sets an agent text: the user's own nickname ("login_name"), id ("jid"), pools, or the PE card's nickname.
    void SetAgent(const std::string& field, const TextArg& value) {
        imps_agent* a = Agent();
        if (field == "login_name") imps_str_set(&a->login_name, value.c_str());
        else if (field == "jid") imps_str_set(&a->jid, value.c_str());
        else if (field == "self_pool") imps_str_set(&a->self_pool, value.c_str());
        else if (field == "eid") imps_str_set(&a->eid, value.c_str());
        else if (field == "pe_nickname") {
            // The PE card may not exist yet; it is created for type 2 and stays with the agent.
            if (a->pe_self == nullptr) {
                a->pe_self = imps_vcard_self_new(2);
            }
            imps_str_set(&a->pe_self->nickname, value.c_str());
        } else throw std::invalid_argument("no such agent field: " + field);
    }

    pylink::VexaCluster AddCluster(int client_type, const TextArg& id, const TextArg& name) {
        imps_cluster* c = imps_clusterlist_add(Clusters(client_type), id.c_str(), name.c_str(), nullptr, 0, 0,
                                               IMPS_ROLE_NONE, nullptr, nullptr, nullptr, 0);
        // Null means the list did not take the cluster; this is raised here so that a test does
        // not go on without its fixture.
        if (c == nullptr) {
            throw std::invalid_argument("cluster not added");
        }
        // The add function has no argument for the type, so it is written into the record
        // afterwards.
        c->client_type = static_cast<uint8_t>(client_type);
        return pylink::VexaCluster(pylink::AcquireHandle(link_, c));
    }

    pylink::VexaCluster FirstCluster(int client_type) {
        return pylink::VexaCluster(pylink::AcquireHandle(link_, Clusters(client_type)->first_cluster));
    }

    // Sets a field of a cluster's record: a text field by name or a number field.
    void SetCluster(const TextArg& id, const std::string& field, bp::object value) {
        imps_cluster* c = FindCluster(id);
        // The fields are grouped by their C type, so that SetField writes each with its own width.
        // The tables are static and built on the first call.
        static const std::map<std::string, char* imps_cluster::*> texts = {
            {"pvalue", &imps_cluster::pvalue}, {"description", &imps_cluster::description},
            {"portrait_id", &imps_cluster::portrait_id}, {"self_nickname", &imps_cluster::self_nickname},
            {"bulletin", &imps_cluster::bulletin}, {"group", &imps_cluster::group},
            {"depname", &imps_cluster::depname}};
        static const std::map<std::string, uint8_t imps_cluster::*> bytes = {
            {"recv_sms", &imps_cluster::recv_sms}, {"recv_msg", &imps_cluster::recv_msg},
            {"client_type", &imps_cluster::client_type}, {"join_state", &imps_cluster::join_state},
            {"disp_rule", &imps_cluster::disp_rule}, {"offline_msg", &imps_cluster::offline_msg}};
        static const std::map<std::string, int32_t imps_cluster::*> numbers = {
            {"order_id", &imps_cluster::order_id}, {"privilege", &imps_cluster::privilege},
            {"last_privilege", &imps_cluster::last_privilege}, {"type", &imps_cluster::type},
            {"new_msg_count", &imps_cluster::new_msg_count}};
        SetField(c, field, value, texts, bytes, numbers);
    }

    void RemoveCluster(int client_type, const TextArg& id) { imps_clusterlist_remove(Clusters(client_type), id.c_str()); }

    // Gives the cluster a card parsed from a <item> element with the service's children.
    void SetClusterCard(const TextArg& id, const TextArg& xml) {
        imps_cluster* c = FindCluster(id);
        iks* x = ParseTree(xml);
        // The new card is complete before the old one is freed and replaced, so the cluster owns
        // exactly one card afterwards.
        imps_cluster_vcard* card = imps_cluster_vcard_parse(x);
        iks_delete(x);
        imps_free(c->vcard);
        c->vcard = card;
    }

    pylink::VexaClusterMember AddMember(const TextArg& cluster, const TextArg& jid, const TextArg& nickname,
                                        int role) {
        // The lookup of the cluster throws for an unknown id, so a null here concerns the member
        // alone.
        imps_member* m = imps_cluster_add_member(FindCluster(cluster), jid.c_str(), nickname.c_str(), role);
        if (m == nullptr) {
            throw std::invalid_argument("member not added");
        }
        return pylink::VexaClusterMember(pylink::AcquireHandle(link_, m));
    }

    void SetMember(const TextArg& cluster, const TextArg& jid, const std::string& field, bp::object value) {
        // Members are looked up within their cluster; the same jid in another cluster is a
        // separate record.
        imps_member* m = imps_cluster_find_member(FindCluster(cluster), jid.c_str());
        if (m == nullptr) {
            throw std::invalid_argument("no such member");
        }
        static const std::map<std::string, char* imps_member::*> texts = {
            {"fid", &imps_member::fid}, {"nickname", &imps_member::nickname},
            {"ovt_nickname", &imps_member::ovt_nickname}, {"depname", &imps_member::depname}};
        static const std::map<std::string, uint8_t imps_member::*> bytes = {
            {"icon", &imps_member::icon}, {"can_speak", &imps_member::can_speak},
            {"can_private_msg", &imps_member::can_private_msg}, {"ex_flag", &imps_member::ex_flag},
            {"status", &imps_member::status}, {"belong_to_krvn", &imps_member::belong_to_krvn}};
        static const std::map<std::string, int32_t imps_member::*> numbers = {
            {"role", &imps_member::role}, {"identity", &imps_member::identity}};
        SetField(m, field, value, texts, bytes, numbers);
    }

    // Gives the member a card parsed from an element with NICKNAME, SEX, TELEPHONE, EMAIL and DESC children.
    void SetMemberCard(const TextArg& cluster, const TextArg& jid, const TextArg& xml) {
        imps_member* m = imps_cluster_find_member(FindCluster(cluster), jid.c_str());
        if (m == nullptr) {
            throw std::invalid_argument("no such member");
        }
        iks* x = ParseTree(xml);
        imps_member_vcard* card = imps_member_vcard_parse(x);
        iks_delete(x);
        // The member owns its card, so the previous one is released before the pointer is
        // replaced.
        imps_free(m->vcard);
        m->vcard = card;
    }

    void RemoveMember(const TextArg& cluster, const TextArg& jid) {
        imps_cluster_remove_member(FindCluster(cluster), jid.c_str());
    }

    // Replaces the main category tree with the one of a ";"-separated path text ("top/child;...").
    pylink::VexaClusterCategory SetCategories(const TextArg& paths) {
        // Works on the main account's list only. The old tree is freed first, and the handle
        // returned belongs to the root of the new one.
        imps_clusterlist* list = Clusters(1);
        imps_cluster_category_free(list->categories);
        list->categories = imps_cluster_category_parse(paths.c_str());
        return pylink::VexaClusterCategory(pylink::AcquireHandle(link_, list->categories));
    }

    // Calls fn while the agent is inside a library call on this thread.
    void CallBusy(bp::object fn) {
        // Marks the agent as busy for as long as this object lives, which covers the whole of fn
        // and ends also when fn raises an error.
        pylink::AgentCall call(link_);
        fn();
    }

    // Sessions: a new session with its participants, each (id, fid, nickname, caps).
    pylink::VexaQ_Session AddSession(const TextArg& id, bp::object participants) {
        imps_agent* a = Agent();
        imps_dorlan_session* s = imps_dorlan_session_add(a);
        imps_dorlan_session_set_id(a, s, id.c_str());
        // Each participant is a sequence of at least four items. An empty fid or nickname is
        // passed as null, so a test can leave it out.
        for (bp::ssize_t i = 0, n = bp::len(participants); i < n; ++i) {
            bp::object p = participants[i];
            const TextArg jid = bp::extract<TextArg>(p[0])();
            const TextArg fid = bp::extract<TextArg>(p[1])();
            const TextArg nickname = bp::extract<TextArg>(p[2])();
            imps_participant* added = imps_dorlan_session_add_participant(
                a, s, jid.c_str(), fid.empty() ? nullptr : fid.c_str(), nickname.empty() ? nullptr : nickname.c_str(),
                bp::extract<uint32_t>(p[3])());
            // An optional fifth item sets the IVR status, and only if the library really added the
            // participant.
            if (added != nullptr && bp::len(p) > 4) {
                added->ivr_status = bp::extract<int32_t>(p[4])();
            }
        }
        return pylink::VexaQ_Session(pylink::AcquireHandle(link_, s));
    }

    // Sets a flag or number of a session, or its group address and code ("group").
    void SetSession(const pylink::VexaQ_Session& session, const std::string& field, bp::object value) {
        imps_dorlan_session* s = session.GetSessionPtr();
        // The object can outlive its session; its pointer is then null and there is nothing to
        // set.
        if (s == nullptr) {
            throw std::invalid_argument("no such session");
        }
        // Here the value is a pair of address and code. Both go into fixed buffers, which is why
        // their sizes are passed, and the session becomes a group one without a separate call.
        if (field == "group") {
            const TextArg address = bp::extract<TextArg>(value[0])();
            const TextArg code = bp::extract<TextArg>(value[1])();
            s->is_group = 1;
            imps_dorlan_session_set_text(s->group_address, sizeof s->group_address, address.c_str());
            imps_dorlan_session_set_text(s->group_code, sizeof s->group_code, code.c_str());
            return;
        }
        const long long n = bp::extract<long long>(value)();
        if (field == "is_cluster") s->is_cluster = static_cast<uint8_t>(n);
        else if (field == "is_group") s->is_group = static_cast<uint8_t>(n);
        else if (field == "is_ivr") s->is_ivr = static_cast<uint8_t>(n);
        else if (field == "av_kind") s->av_kind = static_cast<uint8_t>(n);
        else if (field == "client_type") s->client_type = static_cast<uint8_t>(n);
        else if (field == "created") s->created = static_cast<uint32_t>(n);
        else throw std::invalid_argument("no such session field: " + field);
    }

    pylink::VexaQ_Session FirstSession() {
        return pylink::VexaQ_Session(pylink::AcquireHandle(link_, imps_q_get_first_session(Agent())));
    }

    // The session changes reported since the last call, as the notification dispatch copies them.
    bp::list TakeSessionChanges() {
        bp::list out;
        for (const auto& change : changes_) {
            out.append(change);
        }
        // Emptied after copying, so a second call right away returns an empty list.
        changes_.clear();
        return out;
    }

    // A change record built here (the texts may be absent: "" passes null).
    pylink::VexaQ_SessionChangeInfo MakeSessionChange(const pylink::VexaQ_Session& session, int type,
                                                      const TextArg& value, const TextArg& fid) {
        // The record points into the texts of the two arguments, which live until this method
        // returns. The change object is therefore built inside it.
        const imps_q_session_change_info info{session.GetSessionPtr(), type, value.empty() ? nullptr : value.c_str(),
                                              fid.empty() ? nullptr : fid.c_str()};
        return pylink::VexaQ_SessionChangeInfo(link_, &info);
    }

    // Starts a user (main) or cluster (PE) search whose answer TakeSearchResult hands out; returns the request id.
    std::string StartSearch(bool pe) {
        imps_agent* a = Agent();
        // Captures nothing, so it can be passed as a plain C callback. The search calls get no
        // user pointer of their own; the object comes from the one SignIn stored in the agent, so
        // SignIn has to run first.
        auto keep = [](imps_search_result* result, void* user) {
            auto* self = static_cast<TestHost*>(user);
            self->search_ = pylink::VexaSearchResult(self->link_, result);
            return 0;
        };
        if (pe) {
            imps_pe_search_cluster(a, nullptr, nullptr, 1, nullptr, nullptr, keep);
        } else {
            imps_search_cluster(a, nullptr, nullptr, 1, nullptr, "n", keep);
        }
        // The request itself is dropped, so a later TakeSent does not include it; the id returned
        // is what a scripted answer needs to match.
        sent_.clear();
        return a->search_request_id != nullptr ? a->search_request_id : "";
    }

    // Moves the result out and leaves an empty one, so each answer is handed out once.
    pylink::VexaSearchResult TakeSearchResult() { return std::exchange(search_, pylink::VexaSearchResult()); }

    // A permission record with the fid and the fourteen items in their record order; None gives a null record.
    pylink::VexaQ_Pmt Pmt(bp::object fid, bp::object items) {
        if (fid.is_none()) {
            return pylink::VexaQ_Pmt(nullptr);
        }
        // All bytes start at zero. Copying at most one byte less than the buffer then leaves the
        // jid terminated, even when the text is too long.
        imps_q_pmt pmt{};
        const TextArg text = bp::extract<TextArg>(fid)();
        std::strncpy(pmt.jid, text.c_str(), sizeof pmt.jid - 1);
        // The items must hold at least IMPS_PMT_ITEM_COUNT numbers; each is cut to a byte and
        // written to the slot with the same index.
        for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
            *imps_q_pmt_item(&pmt, i) = static_cast<uint8_t>(bp::extract<int>(items[i])());
        }
        return pylink::VexaQ_Pmt(&pmt);
    }

    // The control item of a message record filed here (freed by DropMessages); an empty action passes null.
    pylink::VexaQ_FtInfo FtInfo(const TextArg& ftid, const TextArg& action, int seqid, const pylink::BytesArg& data,
                                const TextArg& sid) {
        // Message and transfer record both come from the library's allocator, as imps_msg_destroy
        // later releases the message.
        auto* msg = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
        auto* ft = static_cast<imps_q_filetransfer_info_t*>(imps_malloc(sizeof(imps_q_filetransfer_info_t)));
        msg->ft_info = ft;
        std::strncpy(msg->sid, sid.c_str(), sizeof msg->sid - 1);
        ft->ftid = imps_strdup(ftid.c_str());
        ft->action = action.empty() ? nullptr : imps_strdup(action.c_str());
        ft->seqid = seqid;
        // Empty data leaves the pointer and the length alone, so no zero-sized block is allocated.
        if (!data.bytes.empty()) {
            ft->data = static_cast<uint8_t*>(imps_malloc(data.bytes.size()));
            std::memcpy(ft->data, data.bytes.data(), data.bytes.size());
            ft->data_len = static_cast<int32_t>(data.bytes.size());
        }
        // Not filed in the agent: this vector is the owner until DropMessages destroys the
        // message.
        messages_.push_back(msg);
        return pylink::VexaQ_FtInfo(link_, msg);
    }

    // Lets a test end these records while Python still holds their FtInfo objects. Destroy calls
    // it too, and clearing the vector keeps a message from being destroyed twice.
    void DropMessages() {
        for (imps_msg* m : messages_) {
            imps_msg_destroy(m);
        }
        messages_.clear();
    }

private:
    // The common way to the agent for the methods above; it turns a use after Destroy into a
    // Python error.
    imps_agent* Agent() {
        if (agent_ == nullptr) {
            throw std::runtime_error("the agent is destroyed");
        }
        return agent_;
    }

    static iks* ParseTree(const TextArg& xml) {
        int err = 0;
        // A length of 0 makes the parser measure the text up to its terminator. The caller owns
        // the tree it gets and must delete it or hand it on.
        iks* tree = iks_tree(xml.c_str(), 0, &err);
        if (tree == nullptr) {
            throw std::invalid_argument("malformed fixture XML");
        }
        return tree;
    }

    imps_clusterlist* Clusters(int client_type) { return imps_agent_clusterlist(Agent(), client_type); }

    imps_cluster* FindCluster(const TextArg& id) {
        // The id itself tells which of the agent's lists to search, so callers do not pass a
        // client type.
        imps_cluster* c = imps_clusterlist_find(imps_clusterlist_of(Agent(), id.c_str()), id.c_str());
        if (c == nullptr) {
            throw std::invalid_argument("no such cluster");
        }
        return c;
    }

    // Sets a text, byte or 32-bit field of a record by name.
    template <typename R>
    static void SetField(R* record, const std::string& field, bp::object value,
                         const std::map<std::string, char* R::*>& texts,
                         const std::map<std::string, uint8_t R::*>& bytes,
                         const std::map<std::string, int32_t R::*>& numbers) {
        // Tries the three tables in turn and converts the Python value to the type of the table
        // that knows the name. Bytes are read as int and cut, so 257 is stored as 1.
        if (auto t = texts.find(field); t != texts.end()) {
            imps_str_set(&(record->*(t->second)), bp::extract<TextArg>(value)().c_str());
        } else if (auto b = bytes.find(field); b != bytes.end()) {
            record->*(b->second) = static_cast<uint8_t>(bp::extract<int>(value)());
        } else if (auto n = numbers.find(field); n != numbers.end()) {
            record->*(n->second) = bp::extract<int32_t>(value)();
        } else {
            throw std::invalid_argument("no such field: " + field);
        }
    }

    // Stream text gathered by the send callback and emptied by SignIn, TakeSent and StartSearch.
    std::string sent_;
    std::vector<pylink::VexaQ_SessionChangeInfo> changes_;
    pylink::VexaSearchResult search_;
    // Owned messages, made by FtInfo and destroyed by DropMessages; those of AddMessage belong to
    // the agent instead.
    std::vector<imps_msg*> messages_;

    imps_contacts* List(int client_type) {
        // Makes its own check for a destroyed agent. Type 2 selects the PE contacts, any other
        // value the main ones.
        if (agent_ == nullptr) {
            throw std::runtime_error("the agent is destroyed");
        }
        return client_type == 2 ? agent_->pe_contacts : agent_->contacts;
    }

    // Null before setup and after Destroy; the other methods use this to tell whether the agent
    // exists.
    imps_agent* agent_ = nullptr;
    pylink::AgentLinkPtr link_;
};

ULONGLONG g_ticks = 0;

// The window system's tick count from now on (a manual source).
void SetTicks(ULONGLONG ticks) {
    g_ticks = ticks;
    // The source captures nothing and reads the global, so it reports whatever value was set last.
    qwin32::SetTickSource([] { return g_ticks; });
    // Called after the new value is in place, so whatever reacts to the advance already sees the
    // new time.
    qwin32::TicksAdvanced();
}

// A pointer movement, as the UI backend reports the user's input.
void UserInput() {
    qwin32::InputEvent event;
    event.point = POINT{1, 1};
    qwin32::SendInput(event);
}

std::wstring Wide(const std::string& utf8) {
    // The first call only measures and the second converts. With an explicit length no terminator
    // is counted, and an empty or failed input gives n = 0 and an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Sets a value of HKEY_CURRENT_USER\<key>, making the key.
void RegSet(const TextArg& key, const TextArg& name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    // The value is written only if the key could be opened. On failure k tells whether there is a
    // key to close before the error is raised.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS ||
        RegSetValueExW(k, Wide(name.bytes).c_str(), 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS) {
        if (k != nullptr) RegCloseKey(k);
        throw std::runtime_error("the registry value cannot be set");
    }
    RegCloseKey(k);
}

void RegSetDword(const TextArg& key, const TextArg& name, uint32_t value) {
    // Copied into a DWORD so that the address and size passed on are those of the registry's own
    // type.
    const DWORD v = value;
    RegSet(key, name, REG_DWORD, &v, sizeof v);
}

void RegSetText(const TextArg& key, const TextArg& name, const TextArg& text) {
    const std::wstring wide = Wide(text.bytes);
    // The size is in bytes and includes the closing zero, as REG_SZ expects: "ab" takes 3 *
    // sizeof(wchar_t).
    RegSet(key, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void RegDelete(const TextArg& key, const TextArg& name) {
    HKEY k = nullptr;
    // A missing key or value is not an error, so a test can clean up without checking first.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, Wide(name.bytes).c_str());
        RegCloseKey(k);
    }
}

// (type, data bytes) of a value, as RegQueryValueExW gives them; (0, b"") when it is missing.
bp::tuple RegGet(const TextArg& key, const TextArg& name) {
    HKEY k = nullptr;
    DWORD type = 0;
    DWORD size = 0;
    std::string data;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        const std::wstring wideName = Wide(name.bytes);
        // Asks for type and size first. If the key or the value is missing, both keep their
        // initial 0 and the data stays empty.
        if (RegQueryValueExW(k, wideName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExW(k, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            // Trimmed to the size the second call reports, which is the number of bytes really
            // read.
            data.resize(size);
        }
        RegCloseKey(k);
    }
    return bp::make_tuple(type, pylink::Bytes(data));
}

// Gives a pylink.Agent's library agent what a navigation answer would: the domain krvn, me@krvn with fid 555 and
// the PE address 555@ean.krvn; its timers read the fake clock and the machine identity is fixed.
void SetIdentity(pylink::VexaAgent& agent) {
    imps_agent* a = agent.agent();
    if (a == nullptr) {
        throw std::runtime_error("the agent has no library agent");
    }
    // Clock and machine sources are settings of the whole process, so they hold for every agent in
    // it, the ones inside TestHost included.
    imps_set_clock(FakeNow);
    static const imps_machine_sources sources = {FixedDisk, NoMac};
    imps_machine_set_sources(&sources);
    imps_agent_set_domain_name(a, "krvn");
    imps_str_set(&a->jid, "me@krvn");
    imps_str_set(&a->pe_jid, "555@ean.krvn");
    imps_str_set(&a->fid, "555");
}

// The id of the authentication request the agent sent last.
pylink::Text AuthId(pylink::VexaAgent& agent) {
    imps_agent* a = agent.agent();
    // An agent object without a library agent gives an empty Text instead of an error.
    return a != nullptr ? pylink::Text(a->auth_request_id) : pylink::Text();
}

// A crafted notification record: machine words built from Python values, with the texts, arrays and inline
// bytes they point to kept alive as long as the record.
class CraftedRecord {
public:
    // None: null; int: the number; str: a text; bytes: the bytes in place (padded to whole words); a value
    // object: its record; a list: an array of the words of its items (a list of lists: their rows one after
    // another).
    void Append(std::vector<intptr_t>* words, bp::object value) {
        if (value.is_none()) {
            // Booleans and integers both become one word holding the number.
            words->push_back(0);
        } else if (PyBool_Check(value.ptr()) || PyLong_Check(value.ptr())) {
            words->push_back(static_cast<intptr_t>(bp::extract<long long>(value)()));
        } else if (PyUnicode_Check(value.ptr())) {
            texts_.push_back(bp::extract<TextArg>(value)().bytes);
            // The word is the address of the kept copy, not of the Python text, so it stays good
            // after the Python object is gone.
            words->push_back(reinterpret_cast<intptr_t>(texts_.back().c_str()));
        } else if (PyBytes_Check(value.ptr())) {
            const std::string bytes = bp::extract<pylink::BytesArg>(value)().bytes;
            // Rounded up to whole words and filled with zeros: with 8-byte words, 5 bytes take one
            // word and 9 take two. Unlike a str, the bytes stand in the record itself and no
            // pointer is stored.
            std::vector<intptr_t> inline_words((bytes.size() + sizeof(intptr_t) - 1) / sizeof(intptr_t), 0);
            std::memcpy(inline_words.data(), bytes.data(), bytes.size());
            words->insert(words->end(), inline_words.begin(), inline_words.end());
        } else if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
            arrays_.emplace_back();
            std::vector<intptr_t> array;
            for (bp::ssize_t i = 0, n = bp::len(value); i < n; ++i) {
                bp::object item = value[i];
                // Rows are flattened into the one array: [[1, 2], [3, 4]] becomes the words 1, 2,
                // 3, 4, the layout of a C array of two-word records.
                if (PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) {
                    for (bp::ssize_t j = 0, m = bp::len(item); j < m; ++j) {
                        Append(&array, item[j]);
                    }
                } else {
                    Append(&array, item);
                }
            }
            arrays_.back() = std::move(array);
            // The address is taken once the array is complete, since adding words to a vector can
            // move its storage.
            words->push_back(reinterpret_cast<intptr_t>(arrays_.back().data()));
        } else {
            words->push_back(reinterpret_cast<intptr_t>(RecordOf(value)));
        }
    }

    // The data pointer of the notification.
    void* Data(bp::object fields) {
        // At the top level the value is the data pointer itself: None is null, an int is used as
        // the pointer's value, a str becomes a pointer to the text, and a list is a record whose
        // items are its words.
        if (fields.is_none()) {
            return nullptr;
        }
        if (PyLong_Check(fields.ptr())) {
            return reinterpret_cast<void*>(static_cast<intptr_t>(bp::extract<long long>(fields)()));
        }
        if (PyUnicode_Check(fields.ptr())) {
            texts_.push_back(bp::extract<TextArg>(fields)().bytes);
            return const_cast<char*>(texts_.back().c_str());
        }
        if (PyList_Check(fields.ptr()) || PyTuple_Check(fields.ptr()) || PyBytes_Check(fields.ptr())) {
            std::vector<intptr_t> words;
            // Bytes as a whole form the record; iterating over them instead would make one word of
            // each byte.
            if (PyBytes_Check(fields.ptr())) {
                Append(&words, fields);
            } else {
                for (bp::ssize_t i = 0, n = bp::len(fields); i < n; ++i) {
                    Append(&words, fields[i]);
                }
            }
            words.resize(std::max<size_t>(words.size(), 40), 0);  // a short record reads as null words
            arrays_.push_back(std::move(words));
            // Valid as long as this CraftedRecord, so the caller must keep it until the
            // notification has been handled.
            return arrays_.back().data();
        }
        return RecordOf(fields);
    }

private:
    static void* RecordOf(bp::object value) {
        // Tries the known value classes one after another and returns the record of the first that
        // fits. An unsupported type ends in an error that names the accepted ones.
        if (bp::extract<const pylink::VexaCluster&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaClusterMember&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaEntBuddy&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaVcard&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaClusterVcard&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaEntGlobalPower&> x(value); x.check()) return x().record();
        if (bp::extract<const pylink::VexaQ_Session&> x(value); x.check()) return x().GetSessionPtr();
        throw std::invalid_argument("a record word must be None, an int, a str, bytes, a list or a value object");
    }

    // Deques, because adding at the end leaves the existing elements where they are. In a vector,
    // growth would move short strings together with their characters and break pointers already
    // stored as words.
    std::deque<std::string> texts_;
    std::deque<std::vector<intptr_t>> arrays_;
};

// Raises the agent's notification callback as the library does, inside a library call, with a record crafted
// from fields; an error the handler raised comes out of this call as from the Agent method that fed the library.
void Emit(bp::object agent_object, int kind, bp::object fields) {
    pylink::VexaAgent& agent = bp::extract<pylink::VexaAgent&>(agent_object);
    imps_agent* a = agent.agent();
    if (a == nullptr) {
        throw std::runtime_error("the agent has no library agent");
    }
    // Declared before the call and alive until the end of the function, so every text and array
    // the data points to lasts through the handler.
    CraftedRecord record;
    void* data = record.Data(fields);
    // A default thread id means that no thread is inside a library call. It is read before
    // AgentCall marks the agent as busy, otherwise it could not tell a nested Emit from an outer
    // one.
    const bool outer = agent.link()->busy == std::thread::id();
    {
        // The inner block ends the busy state before Parse is called below.
        pylink::AgentCall call(agent.link());
        if (a->cb_notification != nullptr) {
            a->cb_notification(kind, data, a->user_data);
        }
    }
    // When Emit runs inside another library call, the error is left for that outer call to raise.
    if (outer) {
        agent_object.attr("Parse")(pylink::Bytes(""));  // an empty input: raises what the handler kept
    }
}

// An ent_contacts record of the agent's enterprise directory (made on first use), for records that carry one.
pylink::VexaEntBuddy AgentEntBuddy(pylink::VexaAgent& agent, const TextArg& jid) {
    imps_agent* a = agent.agent();
    if (a == nullptr) {
        throw std::runtime_error("the agent has no library agent");
    }
    // Files the person in department 1 with order 0. The directory keeps the record, so the object
    // returned refers to something owned by the agent and not by the caller.
    imps_ent_buddy* p = imps_ent_contacts_update_buddy(a->ent_contacts, jid.c_str(), "1", "0", "update");
    return pylink::VexaEntBuddy(pylink::AcquireHandle(agent.link(), p));
}

// Handles alive in the whole process, not just those of one agent, so a test should compare two
// readings rather than expect a fixed number.
size_t LiveHandles() { return pylink::LiveHandleCount(); }
size_t LiveAgents() { return pylink::LiveAgentLinkCount(); }
// Sets the absolute time; nothing runs by itself until the library next reads the clock.
void SetNow(uint32_t now) { g_now = now; }

}  // namespace

BOOST_PYTHON_MODULE(pylink_testhost) {
    // Comes first because the definitions below already convert Python values, such as the default
    // arguments, and use classes that module registers.
    bp::import("pylink");  // registers the value classes and the text conversions
    // Declared noncopyable because a TestHost owns its agent through a plain pointer, and a copy
    // would destroy the agent a second time.
    bp::class_<TestHost, boost::noncopyable>("TestHost", "A library agent over fixture records.")
        .def("Destroy", &TestHost::Destroy)
        .def("AddGroup", &TestHost::AddGroup,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("id"), bp::arg("name"), bp::arg("gbcode") = ""))
        .def("FirstGroup", &TestHost::FirstGroup, (bp::arg("self"), bp::arg("client_type")))
        .def("AddBuddy", &TestHost::AddBuddy,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("group_id")))
        .def("Set", &TestHost::Set,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("field"), bp::arg("value")))
        .def("RemoveBuddy", &TestHost::RemoveBuddy, (bp::arg("self"), bp::arg("client_type"), bp::arg("jid")))
        .def("DeleteGroup", &TestHost::DeleteGroup, (bp::arg("self"), bp::arg("client_type"), bp::arg("id")))
        .def("CallWithScopedBuddy", &TestHost::CallWithScopedBuddy,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("fn")))
        .def("SelfCard", &TestHost::SelfCard, (bp::arg("self"), bp::arg("client_type"), bp::arg("xml")))
        .def("CallWithCard", &TestHost::CallWithCard, (bp::arg("self"), bp::arg("xml"), bp::arg("fn")))
        .def("Receive", &TestHost::Receive, (bp::arg("self"), bp::arg("xml")))
        .def("SetChatrooms", &TestHost::SetChatrooms, (bp::arg("self"), bp::arg("xml")))
        .def("AddEntGroup", &TestHost::AddEntGroup,
             (bp::arg("self"), bp::arg("kind"), bp::arg("name"), bp::arg("did"), bp::arg("super_did") = 0,
              bp::arg("order_id") = 0, bp::arg("group_type") = 0, bp::arg("gbcode") = ""))
        .def("AddEntBuddy", &TestHost::AddEntBuddy,
             (bp::arg("self"), bp::arg("kind"), bp::arg("jid"), bp::arg("did"), bp::arg("order_id") = 0))
        .def("SetEnt", &TestHost::SetEnt,
             (bp::arg("self"), bp::arg("kind"), bp::arg("jid"), bp::arg("field"), bp::arg("value")))
        .def("RemoveEntBuddy", &TestHost::RemoveEntBuddy,
             (bp::arg("self"), bp::arg("kind"), bp::arg("jid"), bp::arg("did")))
        .def("GlobalPower", &TestHost::GlobalPower, (bp::arg("self"), bp::arg("values")))
        .def("SetGlobalPermission", &TestHost::SetGlobalPermission, (bp::arg("self"), bp::arg("values")))
        .def("AddMessage", &TestHost::AddMessage, (bp::arg("self"), bp::arg("fields"), bp::arg("inbox") = true))
        .def("RemoveMessage", &TestHost::RemoveMessage, (bp::arg("self"), bp::arg("index")))
        .def("MessageCount", &TestHost::MessageCount, (bp::arg("self")))
        .def("SetOwnJid", &TestHost::SetOwnJid, (bp::arg("self"), bp::arg("jid")))
        .def("SignIn", &TestHost::SignIn)
        .def("Feed", +[](TestHost& h, pylink::BytesArg bytes) { h.Feed(bytes.bytes); })
        .def("TakeSent", &TestHost::TakeSent)
        .def("SetAgent", &TestHost::SetAgent)
        .def("AddCluster", &TestHost::AddCluster)
        .def("FirstCluster", &TestHost::FirstCluster)
        .def("SetCluster", &TestHost::SetCluster)
        .def("RemoveCluster", &TestHost::RemoveCluster)
        .def("SetClusterCard", &TestHost::SetClusterCard)
        .def("AddMember", &TestHost::AddMember)
        .def("SetMember", &TestHost::SetMember)
        .def("SetMemberCard", &TestHost::SetMemberCard)
        .def("RemoveMember", &TestHost::RemoveMember)
        .def("SetCategories", &TestHost::SetCategories)
        .def("CallBusy", &TestHost::CallBusy)
        .def("AddSession", &TestHost::AddSession)
        .def("SetSession", &TestHost::SetSession)
        .def("FirstSession", &TestHost::FirstSession)
        .def("TakeSessionChanges", &TestHost::TakeSessionChanges)
        .def("MakeSessionChange", &TestHost::MakeSessionChange)
        .def("StartSearch", &TestHost::StartSearch)
        .def("TakeSearchResult", &TestHost::TakeSearchResult)
        .def("Pmt", &TestHost::Pmt)
        .def("FtInfo", &TestHost::FtInfo)
        .def("DropMessages", &TestHost::DropMessages);
    // An ask record built by hand: the texts named in the dict (the others null) and the two numbers.
    bp::def("AskRecord", +[](bp::dict texts, int32_t has_detail, int32_t age) {
        // Keeps the texts alive while the record points to them. It is filled completely before
        // any address is taken, since growth could move the strings.
        std::vector<std::pair<std::string, std::string>> held;
        bp::list keys = texts.keys();
        for (long i = 0; i < bp::len(keys); ++i) {
            held.emplace_back(bp::extract<TextArg>(keys[i])().bytes, bp::extract<TextArg>(texts[keys[i]])().bytes);
        }
        imps_ask ask{};
        // Pairs each accepted name with the address of the pointer it fills, so a name missing
        // from the dict leaves its pointer null.
        const std::pair<const char*, const char**> words[] = {
            {"user_id", &ask.user_id}, {"fid", &ask.fid},   {"tid", &ask.tid},   {"prompt", &ask.prompt},
            {"nickname", &ask.nickname}, {"tl", &ask.tl},   {"cluster_id", &ask.cluster_id},
            {"sex", &ask.sex},         {"area", &ask.area}, {"desc", &ask.desc}, {"check", &ask.check}};
        // Bound by reference on purpose: the pointer taken below must lead to the string in held,
        // not to a copy that ends with the loop step.
        for (const auto& [name, value] : held) {
            bool known = false;
            for (const auto& [word, slot] : words) {
                if (name == word) {
                    *slot = value.c_str();
                    known = true;
                }
            }
            // A misspelt name raises an error instead of silently leaving a null text.
            if (!known) {
                throw std::invalid_argument("no such ask text: " + name);
            }
        }
        ask.has_detail = has_detail;
        ask.age = age;
        return pylink::VexaAsk(&ask);
    });

    // Without fields the default is None, which Data turns into a null pointer, so a notification
    // without a record needs only its number.
    bp::def("emit", &Emit, (bp::arg("agent"), bp::arg("kind"), bp::arg("fields") = bp::object()));
    bp::def("AgentEntBuddy", &AgentEntBuddy, bp::args("agent", "jid"));
    bp::def("LiveHandles", &LiveHandles);
    bp::def("LiveAgents", &LiveAgents);
    bp::def("SetIdentity", &SetIdentity, bp::args("agent"));
    bp::def("AuthId", &AuthId, bp::args("agent"));
    bp::def("SetNow", &SetNow);
    bp::def("SetTicks", &SetTicks, bp::args("ticks"));
    bp::def("UserInput", &UserInput);
    bp::def("RegSetDword", &RegSetDword, bp::args("key", "name", "value"));
    bp::def("RegSetText", &RegSetText, bp::args("key", "name", "text"));
    bp::def("RegDelete", &RegDelete, bp::args("key", "name"));
    bp::def("RegGet", &RegGet, bp::args("key", "name"));
}
