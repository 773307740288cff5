// The value each notification of the library reaches Python with. Every record is read through the struct the
// library declares for its kind; texts are copied, records the library keeps become reference value objects.
#include "pylink/binding/PyNotificationValue.h"

#include "pylink/binding/PyConvert.h"
#include "pylink/binding/PylinkClusterEnums.h"
#include "pylink/binding/VexaAsk.h"
#include "pylink/binding/VexaChatroomCommand.h"
#include "pylink/binding/VexaCluster.h"
#include "pylink/binding/VexaClusterMember.h"
#include "pylink/binding/VexaClusterVcard.h"
#include "pylink/binding/VexaEntBuddy.h"
#include "pylink/binding/VexaEntGlobalPower.h"
#include "pylink/binding/VexaQ_Pmt.h"
#include "pylink/binding/VexaQ_SessionChangeInfo.h"
#include "pylink/binding/VexaVcard.h"
#include "pylink/imps/imps_av.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_ivr.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_pmt.h"
#include "pylink/imps/imps_records.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace bp = boost::python;

namespace pylink {

namespace {

// A text field of a dict: "" for null.
bp::object Field(const char* text) { return ToStr(text != nullptr ? text : ""); }

// A whole-text payload: None for null.
bp::object TextOrNone(const void* text) {
    // None keeps a missing text apart from an empty one, a difference that Field gives up inside
    // dicts.
    return text != nullptr ? ToStr(static_cast<const char*>(text)) : bp::object();
}

// The dict of the named text fields of a record.
template <typename R, typename T>
bp::dict Texts(const R* r, std::initializer_list<std::pair<const char*, T R::*>> fields) {
    // A null record still yields the full set of keys, each holding "", so Python code can index
    // the dict without checking for a missing payload. Callers name R and T explicitly because
    // they cannot be deduced from nested braces. The fields of one list must share the exact type
    // T: a char* member does not fit a list of const char* members.
    bp::dict d;
    for (const auto& [key, member] : fields) {
        // Two levels of null meet here: a null record and a null field inside a valid record both
        // end as "" through Field.
        d[key] = Field(r != nullptr ? r->*member : nullptr);
    }
    return d;
}

// A decimal integer text, optionally signed; None for null or any other text.
bp::object DecimalOrNone(const char* text) {
    if (text == nullptr) {
        return bp::object();
    }
    // Steps over one sign at most. For "-12" digits points at "12"; for "+-5" it points at "-5",
    // which the next test turns down.
    const char* digits = text + ((*text == '-' || *text == '+') ? 1 : 0);
    // The empty check catches "" and a lone "-". The span check demands that digits run to the
    // end: "12a" has a span of 2 against a length of 3 and gives None.
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) {
        return bp::object();
    }
    // Parses the original text, not digits, so that the sign counts. Python integers have no fixed
    // width, so a long number does not wrap around. Should Python still refuse the text, handle<>
    // sees the null result and throws the pending Python error.
    return bp::object(bp::handle<>(PyLong_FromString(text, nullptr, 10)));
}

// Maps the invitation's auth text to the enumeration by exact, case-sensitive comparison. Null, ""
// and unknown words all fall through to CA_Open, so "Auth" gives CA_Open while "auth" gives
// CA_Mandatory.
ClusterAuthType AuthOf(const char* text) {
    if (text != nullptr && std::strcmp(text, "auth") == 0) {
        return CA_Mandatory;
    }
    if (text != nullptr && std::strcmp(text, "close") == 0) {
        return CA_Close;
    }
    return CA_Open;
}

// Builds the dict for kind 26. Several keys differ from the member they are read from, such as
// "inviter_jid" from inviter and "pvalue" from p; the keys are what Python code relies on, so
// renaming a member must not change them.
bp::dict ClusterInvite(const imps_q_cluster_invite* r) {
    using R = imps_q_cluster_invite;
    bp::dict d = Texts<R, const char*>(
        r, {{"cluster_id", &R::cluster_id}, {"cluster_name", &R::name}, {"owner", &R::owner},
            {"category", &R::category}, {"desc", &R::desc}, {"bulletin", &R::bulletin},
            {"inviter_jid", &R::inviter}, {"inviter_nickname", &R::inviter_nickname}, {"member", &R::member},
            {"get-group-portrait-url", &R::portrait_url}, {"pvalue", &R::p}, {"ownerdepname", &R::owner_depname},
            {"disp_rule", &R::disp_rule}, {"fid", &R::fid}});
    // The one entry that is not a text. Converting it needs ClusterAuthType to be registered with
    // Boost.Python, and a null record gives CA_Open.
    d["auth"] = AuthOf(r != nullptr ? r->auth : nullptr);
    return d;
}

// The cluster and member of a cluster event record (37, 69-72) as reference objects.
template <typename R>
bp::dict ClusterAndMember(const AgentLinkPtr& link, const R* r) {
    bp::dict d;
    // Unlike the text fields, these two go through AcquireHandle with the agent link instead of
    // being copied field by field. With a null record both keys are still set, built from a null
    // pointer.
    d["cluster"] = VexaCluster(AcquireHandle(link, r != nullptr ? r->cluster : nullptr));
    d["member"] = VexaClusterMember(AcquireHandle(link, r != nullptr ? r->member : nullptr));
    return d;
}

// Turns the array of scheduled messages into a list of dicts, in the order of the record. It
// serves kinds 42 and 60, whose other fields the caller reads.
bp::list SmsList(const imps_q_timing_sms_by_msgid* r) {
    using I = imps_timing_sms_item;
    bp::list items;
    // A missing record or array gives an empty list rather than None, so Python code can loop over
    // the result at once.
    if (r == nullptr || r->items == nullptr) {
        return items;
    }
    // The count comes from the record and must match the array. Zero or a negative count runs no
    // pass and leaves the list empty.
    for (int32_t i = 0; i < r->count; ++i) {
        // T is char* here, not const char*, because the members of this record are declared that
        // way and a pointer to member has to match exactly. The items are stored inline, hence the
        // address of each one.
        items.append(Texts<I, char*>(&r->items[i], {{"msgid", &I::msgid}, {"timer", &I::timer},
                                                   {"smstype", &I::smstype}, {"destlist", &I::list},
                                                   {"text", &I::body}, {"mplist", &I::mplist}}));
    }
    return items;
}

// Builds the dict for kind 95, which can carry changed buddies and failed entries together. All
// four keys are set whatever the record holds.
bp::dict CtmBuddyUpdate(const AgentLinkPtr& link, const imps_ctm_buddy_update* r) {
    bp::dict d;
    d["action"] = Field(r != nullptr ? r->action : nullptr);
    bp::list buddies;
    bp::list errors;
    // The two arrays are tested separately, since either may be absent. A record with only errors
    // gives an empty "list_buddy" and a filled "list_error".
    if (r != nullptr && r->buddies != nullptr) {
        for (int32_t i = 0; i < r->buddy_count; ++i) {
            // Each buddy goes through AcquireHandle with the link, whereas the error entries below
            // are read out as plain texts.
            buddies.append(VexaEntBuddy(AcquireHandle(link, r->buddies[i])));
        }
    }
    if (r != nullptr && r->errors != nullptr) {
        using E = imps_ctm_buddy_error;
        for (int32_t i = 0; i < r->error_count; ++i) {
            // The errors are structs laid out inline, so each is passed by address; its texts end
            // up in a dict of its own.
            errors.append(Texts<E, const char*>(&r->errors[i], {{"fid", &E::fid}, {"mp", &E::mp},
                                                                {"email", &E::email},
                                                                {"localname", &E::localname}, {"did", &E::did}}));
        }
    }
    d["list_buddy"] = buddies;
    d["list_error"] = errors;
    // Read from the update itself, not from one buddy, so there is one old id for the whole list.
    d["old_id"] = Field(r != nullptr ? r->old_id : nullptr);
    return d;
}

}  // namespace

// Turns one notification into a Python object. It returns true with *value set, or false with
// *value untouched when the kind has no value. The kind alone decides how data is cast, and
// nothing checks the cast, so the pair must be passed on just as the library delivered it. Python
// objects are created here, so the caller has to hold the GIL, and an error raised by Python
// leaves as a C++ exception.
bool NotificationValue(const AgentLinkPtr& link, int kind, void* data, bp::object* value) {
    using Ask = imps_ask;
    // The first switch settles the kinds whose value is not a dict and returns at once. What it
    // does not know goes on to the second switch, so a kind must be listed in only one of them.
    switch (kind) {
        // No payload.
        case 10: case 43: case 44: case 45: case 46: case 47: case 48: case 50: case 51: case 77: case 78:
        case 84: case 85: case 88: case 89:
            *value = bp::object();
            return true;
        // One text.
        case 1: case 30: case 32: case 58: case 64: case 80: case 99: case 100: case 102:
            *value = TextOrNone(data);
            return true;
        // The data word is the number.
        case 22: case 23:
            *value = bp::object(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
            return true;
        // Here data points to a decimal text, unlike kinds 22 and 23, where the pointer's own
        // value is the number. "15" gives the integer 15, and null or "abc" gives None.
        case 56:
            *value = DecimalOrNone(static_cast<const char*>(data));
            return true;
        // data is taken as a record of the library itself: it goes to AcquireHandle as it is, and
        // no field is read here.
        case 2: case 9:
            *value = bp::object(VexaVcard(AcquireHandle(link, data)));
            return true;
        // Built from the record alone, without the link: the object is a copy and does not refer
        // back to the agent.
        case 3: case 8:
            *value = bp::object(VexaAsk(static_cast<const Ask*>(data)));
            return true;
        // Both chat room kinds share one record and one class, so Python tells a ban from a
        // kickout by the kind, not by the value.
        case 6: case 7:
            *value = bp::object(VexaChatroomCommand(static_cast<const imps_chatroom_command*>(data)));
            return true;
        case 14: case 15:
            *value = bp::object(VexaQ_Pmt(static_cast<const imps_q_pmt*>(data)));
            return true;
        // This constructor takes the link as well as the record, whereas the permission record of
        // kinds 14 and 15 is read without it.
        case 18:
            *value = bp::object(VexaQ_SessionChangeInfo(link, static_cast<const imps_q_session_change_info*>(data)));
            return true;
        // Kinds 41, 75, 81 and 76 follow the pattern of the contact card above: a handle is
        // acquired for data and wrapped in the class that fits the kind.
        case 41:
            *value = bp::object(VexaClusterVcard(AcquireHandle(link, data)));
            return true;
        // Although the kinds are named after permission updates, the value is the buddy concerned,
        // so Python reads the new state from that object.
        case 75: case 81:
            *value = bp::object(VexaEntBuddy(AcquireHandle(link, data)));
            return true;
        case 76:
            *value = bp::object(VexaEntGlobalPower(AcquireHandle(link, data)));
            return true;
        // Not an error yet: the kinds with a dict value are handled below, and only the second
        // default gives up.
        default:
            break;
    }
    // Declared outside the switch so that all dict kinds share the single assignment to *value at
    // the end. A new case has to fill d and break, not return.
    bp::dict d;
    switch (kind) {
        // Each case has its own block so that R can name another record type in each. The casts
        // need no null test, since Texts answers a null record with empty strings.
        case 21: {
            using R = imps_q_ring_changed;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"jid", &R::jid}, {"code", &R::code}, {"type", &R::type}});
            break;
        }
        // Two kinds with one record layout and one set of keys. The dict does not hold the kind,
        // so Python has to use the first callback argument to tell them apart.
        case 24: case 38: {
            using R = imps_q_ivr_info;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"ivrid", &R::ivr_id}, {"role", &R::role}, {"jid", &R::jid}, {"fid", &R::fid},
                                       {"nickname", &R::nickname}, {"lvalue", &R::lvalue}});
            break;
        }
        case 25: {
            using R = imps_q_nudge;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"session_id", &R::session_id}, {"style", &R::style},
                                       {"senderid", &R::sender_id}, {"sendername", &R::sender_name}});
            break;
        }
        // Kept in a helper because the auth entry is an enumeration value, which Texts cannot
        // produce.
        case 26:
            d = ClusterInvite(static_cast<const imps_q_cluster_invite*>(data));
            break;
        // Sizes and ports such as "filesize", "max_size" and "p2p_tcp_port" stay texts, as in the
        // record. Python code has to convert them itself and be ready for "" when the field was
        // null.
        case 27: {
            using R = imps_q_share_content_request;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"session_id", &R::session_id}, {"fid", &R::fid}, {"share_type", &R::share_type},
                 {"filename", &R::filename}, {"filesize", &R::filesize}, {"url", &R::url},
                 {"base64_preview", &R::base64_preview}, {"p2p_external_ip_port", &R::p2p_external_ip_port},
                 {"p2p_private_ip_port_list", &R::p2p_private_ip_port_list}, {"p2p_tcp_port", &R::p2p_tcp_port},
                 {"file_id", &R::file_id}, {"modes", &R::modes}, {"max_size", &R::max_size},
                 {"file_session_id", &R::file_session_id}, {"md5", &R::md5}, {"qlp_m", &R::qlp_m},
                 {"qlp_id", &R::qlp_id}, {"senderid", &R::senderid}, {"file_type", &R::file_type}});
            break;
        }
        // An accept carries "completesize" but neither the file name nor the full size, so those
        // have to be kept from the request of kind 27.
        case 28: {
            using R = imps_q_share_content_accept;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"session_id", &R::session_id}, {"url", &R::url}, {"p2p_external_ip_port", &R::p2p_external_ip_port},
                 {"p2p_private_ip_port_list", &R::p2p_private_ip_port_list}, {"p2p_tcp_port", &R::p2p_tcp_port},
                 {"file_id", &R::file_id}, {"completesize", &R::completesize}, {"senderid", &R::senderid},
                 {"file_type", &R::file_type}});
            break;
        }
        // Has "nickname" and "reason" on top of what the completion of kind 79 carries.
        case 29: {
            using R = imps_q_share_content_cancel;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"session_id", &R::session_id}, {"url", &R::url}, {"file_id", &R::file_id},
                                       {"senderid", &R::senderid}, {"nickname", &R::nickname},
                                       {"reason", &R::reason}, {"file_type", &R::file_type}});
            break;
        }
        // Uses its own record type although the keys are a subset of those of kind 29; casting to
        // the cancel record instead would read other members.
        case 79: {
            using R = imps_q_share_content_complete;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"session_id", &R::session_id}, {"url", &R::url}, {"file_id", &R::file_id},
                                       {"senderid", &R::senderid}, {"file_type", &R::file_type}});
            break;
        }
        // The plain and the Pe form of the query result share a record, as do kinds 33 and 59 and
        // kinds 42 and 60 below.
        case 31: case 57: {
            using R = imps_q_timing_sms_query;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"pagesize", &R::page_size}, {"msgid", &R::msgid}});
            break;
        }
        // "destlist" and "text" are read from list and body. SmsList uses the same keys, so a
        // message looks alike whether it was just added or came from a query; only "uuid" is extra
        // here.
        case 33: case 59: {
            using R = imps_q_timing_sms_added;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"msgid", &R::msgid}, {"timer", &R::timer}, {"smstype", &R::smstype},
                                       {"destlist", &R::list}, {"text", &R::body}, {"uuid", &R::uuid},
                                       {"mplist", &R::mplist}});
            break;
        }
        // "lvalue" is read from fl, and "companyhomepage" and "otherphone" drop the underscore of
        // their members. Values such as "age" and "level" remain texts.
        case 34: {
            using R = imps_q_vcard_probed;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"fid", &R::fid}, {"mp", &R::mp}, {"nickname", &R::nickname}, {"impresa", &R::impresa},
                 {"portrait", &R::portrait}, {"level", &R::level}, {"sms", &R::sms}, {"sex", &R::sex},
                 {"birthday", &R::birthday}, {"age", &R::age}, {"province", &R::province}, {"city", &R::city},
                 {"name", &R::name}, {"phone", &R::phone}, {"email", &R::email}, {"title", &R::title},
                 {"company", &R::company}, {"companyhomepage", &R::company_homepage}, {"wid", &R::wid},
                 {"otherphone", &R::other_phone}, {"hobby", &R::hobby}, {"major", &R::major}, {"focus", &R::focus},
                 {"status", &R::status}, {"jid", &R::jid}, {"lvalue", &R::fl}, {"remark", &R::remark}});
            break;
        }
        // data is the text itself and not a record, so it is wrapped by hand. A null payload gives
        // {"mp": ""}, not None as for the kinds with a bare text.
        case 35:
            d["mp"] = Field(static_cast<const char*>(data));
            break;
        case 36: {
            using R = imps_q_buddy_deleted;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"jid", &R::jid}, {"fid", &R::fid}, {"mp", &R::mp}});
            break;
        }
        // The record is needed twice, for the two objects and for the two texts, so it is cast
        // once and each text is tested for null here instead of in Texts.
        case 37: {
            const auto* r = static_cast<const imps_q_cluster_member_quit*>(data);
            d = ClusterAndMember(link, r);
            d["type"] = Field(r != nullptr ? r->type : nullptr);
            d["action"] = Field(r != nullptr ? r->action : nullptr);
            break;
        }
        // All four kinds are cast to the same record, but only the owner's closing of the service
        // exposes the two times.
        case 69: case 70: case 71: case 72: {
            const auto* r = static_cast<const imps_q_cluster_service*>(data);
            d = ClusterAndMember(link, r);
            // For kinds 70 to 72 the keys "begin_time" and "destroy_time" are absent, not empty,
            // so Python code has to look at the kind before indexing them.
            if (kind == 69) {
                d["begin_time"] = Field(r != nullptr ? r->begin_time : nullptr);
                d["destroy_time"] = Field(r != nullptr ? r->destroy_time : nullptr);
            }
            break;
        }
        // A short record with two texts; the keys "ivrid" and "jid" match those of kinds 24 and
        // 38, so one lookup by "ivrid" works for all four.
        case 39: case 40: {
            using R = imps_q_ivr_short;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"ivrid", &R::ivr_id}, {"jid", &R::jid}});
            break;
        }
        // The outer dict describes the queried page, and "smslist" holds one dict per message.
        // With a null record the three texts are "" and the list is empty.
        case 42: case 60: {
            using R = imps_q_timing_sms_by_msgid;
            const auto* r = static_cast<const R*>(data);
            d = Texts<R, const char*>(r, {{"begintime", &R::begin_time}, {"endtime", &R::end_time}, {"page", &R::page}});
            d["smslist"] = SmsList(r);
            break;
        }
        // Answers a share request with the connection details only: there is no file name, size or
        // "file_type" here, so the "session_id" and "file_id" have to lead back to the request.
        case 49: {
            using R = imps_q_share_content_ack;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"session_id", &R::session_id}, {"file_id", &R::file_id}, {"modes", &R::modes},
                 {"max_size", &R::max_size}, {"p2p_external_ip_port", &R::p2p_external_ip_port},
                 {"p2p_private_ip_port_list", &R::p2p_private_ip_port_list}, {"p2p_tcp_port", &R::p2p_tcp_port},
                 {"qlp_m", &R::qlp_m}, {"qlp_id", &R::qlp_id}, {"senderid", &R::senderid}});
            break;
        }
        case 52: case 74: case 83: {
            // Records of plain words: (jid, old fid, new fid), (jid, localname), (jid, mp).
            const auto* r = static_cast<const imps_notify_words*>(data);
            // Guards against a null record as well as a null array; both end as w being null, and
            // every word then reads as "".
            const char* const* w = r != nullptr ? r->words : nullptr;
            // There is no length to check against, so the array must hold as many entries as the
            // kind reads: three for kind 52 and two for kinds 74 and 83. A null entry becomes "".
            auto word = [&](int i) { return Field(w != nullptr ? w[i] : nullptr); };
            d["jid"] = word(0);
            // The position has a different meaning per kind: word 1 is the old fid for kind 52,
            // the local name for 74 and the mp for 83. The words ("a", "1", "2") under kind 52
            // give jid "a", old_fid "1" and new_fid "2".
            if (kind == 52) {
                d["old_fid"] = word(1);
                d["new_fid"] = word(2);
            } else if (kind == 74) {
                d["localname"] = word(1);
            } else {
                d["mp"] = word(1);
            }
            break;
        }
        // These kinds carry plain texts instead of a cluster object. Python code that wants the
        // cluster has to look it up by "cluster_id".
        case 53: case 67: case 68: case 73: {
            using R = imps_q_cluster_id_name;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"cluster_id", &R::cluster_id}, {"cluster_name", &R::name}});
            break;
        }
        case 54: {
            using R = imps_q_vcard_level;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"jid", &R::jid}, {"level", &R::level}});
            break;
        }
        // Every setting is passed on as text, including "port", "freq", "ssl" and "remind", so "0"
        // is a non-empty string and counts as true in Python.
        case 55: {
            using R = imps_secretary_mail_setting;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"id", &R::id}, {"title", &R::title}, {"username", &R::username}, {"password", &R::password},
                 {"protocol", &R::protocol}, {"server", &R::server}, {"port", &R::port}, {"web_addr", &R::web_addr},
                 {"freq", &R::freq}, {"ssl", &R::ssl}, {"remind", &R::remind}, {"modifytime", &R::modifytime}});
            break;
        }
        // Only the invitation names the "receiver" and the "disc_state"; the answer and the cancel
        // below have "status" instead.
        case 61: {
            using R = imps_q_av_invite;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"session_id", &R::session_id}, {"type", &R::type}, {"sid", &R::sid},
                                       {"sender", &R::sender}, {"receiver", &R::receiver},
                                       {"disc_state", &R::disc_state}});
            break;
        }
        // The keys "session_id" and "sid" are also in the invitation of kind 61, which lets Python
        // match an answer or a cancel to it.
        case 62: case 63: {
            using R = imps_q_av_response;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"session_id", &R::session_id}, {"type", &R::type}, {"status", &R::status},
                                       {"sid", &R::sid}, {"sender", &R::sender}});
            break;
        }
        // Close to the request of kind 27, but with the sender's "nickname" and without the p2p,
        // "modes" and "max_size" entries. The two are separate record types, so a new field has to
        // be added to each list on its own.
        case 66: {
            using R = imps_q_share_content_info;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"session_id", &R::session_id}, {"share_type", &R::share_type},
                 {"file_session_id", &R::file_session_id}, {"file_id", &R::file_id}, {"filename", &R::filename},
                 {"filesize", &R::filesize}, {"url", &R::url}, {"md5", &R::md5}, {"base64_preview", &R::base64_preview},
                 {"senderid", &R::senderid}, {"nickname", &R::nickname}, {"file_type", &R::file_type}});
            break;
        }
        case 82: {
            using R = imps_q_corporation_info;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"eid", &R::eid}, {"corp_code", &R::corp_code}, {"short_name", &R::short_name},
                                       {"address", &R::address}, {"fax", &R::fax}, {"telephone", &R::telephone}});
            break;
        }
        // A dict with a single key, not a bare text, because data points to a record whose name
        // member has to be read. Kind 87 below is alike.
        case 86: {
            using R = imps_q_cluster_apply_approve;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"name", &R::name}});
            break;
        }
        case 87: {
            using R = imps_q_cluster_delay_msg;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"body", &R::body}});
            break;
        }
        // The base card is copied into texts here, while the extended card of kinds 92 and 93
        // comes as a notification of its own. "jid" is in both and is the key to join them by.
        case 90: case 91: {
            using R = imps_ent_base_vcard;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"jid", &R::jid}, {"name", &R::name}, {"sex", &R::sex}, {"nationality", &R::nationality},
                 {"english_name", &R::english_name}, {"mp", &R::mp}, {"fid", &R::fid}, {"email", &R::email},
                 {"corporation", &R::corporation}, {"department", &R::department}, {"title", &R::title},
                 {"phone", &R::phone}, {"spare_email", &R::spare_email}, {"corp_addr", &R::corp_addr},
                 {"corp_postcode", &R::corp_postcode}, {"fax", &R::fax}, {"emergency_man", &R::emergency_man},
                 {"emergency_tel", &R::emergency_tel}});
            break;
        }
        // The numbered pairs belong together: "im_num1" is the account for the tool in "im_tool1",
        // and so on up to 3. An unused pair shows as two empty strings when its members are null.
        case 92: case 93: {
            using R = imps_ent_xtype_vcard;
            d = Texts<R, const char*>(
                static_cast<const R*>(data),
                {{"jid", &R::jid}, {"hometel", &R::hometel}, {"email", &R::email}, {"homepage", &R::homepage},
                 {"im_tool1", &R::im_tool1}, {"im_num1", &R::im_num1}, {"im_tool2", &R::im_tool2},
                 {"im_num2", &R::im_num2}, {"im_tool3", &R::im_tool3}, {"im_num3", &R::im_num3},
                 {"address", &R::address}, {"postcode", &R::postcode}, {"marriage", &R::marriage},
                 {"hobby", &R::hobby}});
            break;
        }
        // Texts only, so unlike the buddy update of kind 95 it needs no link and holds no
        // reference to a library record.
        case 94: {
            using R = imps_ctm_group_update;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"action", &R::action}, {"did", &R::did}, {"name", &R::name}});
            break;
        }
        case 95:
            d = CtmBuddyUpdate(link, static_cast<const imps_ctm_buddy_update*>(data));
            break;
        case 96: {
            using R = imps_q_buddy_relation;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"fid", &R::fid}, {"mp", &R::mp}, {"status", &R::status}});
            break;
        }
        case 97: {
            using R = imps_q_relation_rejected;
            d = Texts<R, const char*>(static_cast<const R*>(data), {{"jid", &R::jid}, {"mp", &R::mp}});
            break;
        }
        // Narrower than the record of an added message: no "smstype", "uuid" or "mplist". Python
        // code that updates a stored message should leave those entries as they were.
        case 98: {
            using R = imps_q_timing_sms_modified;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"msgid", &R::msgid}, {"timer", &R::timer}, {"destlist", &R::list},
                                       {"text", &R::body}});
            break;
        }
        // "msgid" names the message whose change failed. The code is a text as well, so compare it
        // with a string and not with a number.
        case 101: {
            using R = imps_q_timing_sms_failed;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"err_code", &R::err_code}, {"err_text", &R::err_text}, {"msgid", &R::msgid}});
            break;
        }
        // Uses the keys of the scheduled messages, "destlist" and "text" for list and body, but
        // there is no "msgid" to match it with.
        case 103: {
            using R = imps_q_group_sms_response;
            d = Texts<R, const char*>(static_cast<const R*>(data),
                                      {{"destlist", &R::list}, {"mplist", &R::mplist}, {"text", &R::body}});
            break;
        }
        default:
            // Returning here skips the assignment below, so *value keeps what the caller put in
            // it. Kinds 4 and 5 have a name in NotificationType and still end up here.
            return false;  // 4, 5, 11-13, 16, 17, 19, 20, 65 and anything outside 1..103
    }
    *value = d;
    return true;
}

}  // namespace pylink
