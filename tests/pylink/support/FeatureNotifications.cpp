// Decoding of the notifications of the service features (SMS, IVR, audio and video, chatrooms, services, the PE
// account, client relations and enterprise permissions) into the texts tests compare.
#include "tests/pylink/support/ScriptedHost.h"

#include "pylink/imps/imps_av.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_client_roster.h"
#include "pylink/imps/imps_ent_pmt.h"
#include "pylink/imps/imps_ivr.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_services.h"
#include "pylink/imps/imps_sms.h"
#include "pylink/imps/imps_vcard.h"

#include <string>

namespace pylink_test {

namespace {

// A null text becomes "-", which keeps it apart from an empty one in the compared strings and
// avoids building a std::string from null.
std::string T(const char* text) { return text != nullptr ? text : "-"; }

// Puts one space between the texts, so {"a", null, "b"} gives "a - b".
std::string Join(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* t : texts) {
        // The separator depends on what has been gathered so far: an empty text at the front adds
        // nothing and no space follows it, while an empty one in the middle leaves two spaces in a
        // row.
        out += (out.empty() ? "" : " ") + T(t);
    }
    return out;
}

// The four values in a fixed order, mobile phone first and message last, for example "1/0/0/1".
// std::to_string prints the byte fields as numbers rather than as characters.
std::string Permission(const imps_permission& p) {
    return std::to_string(p.mobile_phone) + "/" + std::to_string(p.phone) + "/" + std::to_string(p.other_phone) +
           "/" + std::to_string(p.message);
}

}  // namespace

// The type alone decides how the untyped data pointer is read, so each case must cast to the
// record the library passes with that notification. Record cases read the fields directly and need
// a non-null pointer; the plain text cases accept null. False means the type is not one of these,
// and the output is then left as it was.
bool DecodeFeatureNotification(int type, void* data, std::string* out) {
    switch (type) {
        // Both chatroom events carry the same command record. The status code is a number, so the
        // text is put together here instead of with Join.
        case IMPS_NOTIFY_CHATROOM_FORBIDDEN:
        case IMPS_NOTIFY_CHATROOM_KICKOUT: {
            const auto* c = static_cast<const imps_chatroom_command*>(data);
            *out = T(c->actor) + " " + std::to_string(c->status_code) + " " + T(c->reason);
            return true;
        }
        case IMPS_NOTIFY_CASTURL_ASK: {
            const auto* a = static_cast<const imps_ask*>(data);
            *out = Join({a->user_id, a->prompt});
            return true;
        }
        case IMPS_NOTIFY_RING_CHANGED: {
            const auto* r = static_cast<const imps_q_ring_changed*>(data);
            *out = Join({r->jid, r->code, r->type});
            return true;
        }
        // An invitation and a later notice share the long record; cancelling a session and
        // deleting a participant, further down, use the short one with just two ids.
        case IMPS_NOTIFY_IVR_INVITE:
        case IMPS_NOTIFY_IVR_NOTIFY: {
            const auto* i = static_cast<const imps_q_ivr_info*>(data);
            *out = Join({i->ivr_id, i->role, i->jid, i->fid, i->nickname, i->lvalue});
            return true;
        }
        case IMPS_NOTIFY_IVR_SESSION_CANCELED:
        case IMPS_NOTIFY_IVR_PARTICIPANT_DELETED: {
            const auto* i = static_cast<const imps_q_ivr_short*>(data);
            *out = Join({i->ivr_id, i->jid});
            return true;
        }
        // The PE variants of the timed message events reuse the main account's records, so a test
        // tells them apart by the type and not by the text.
        case IMPS_NOTIFY_TIMING_SMS_QUERY_RESULT:
        case IMPS_NOTIFY_PE_TIMING_SMS_QUERY_RESULT: {
            const auto* q = static_cast<const imps_q_timing_sms_query*>(data);
            *out = Join({q->page_size, q->msgid});
            return true;
        }
        // For these types the data pointer is itself the text, not a record that holds one.
        case IMPS_NOTIFY_TIMING_SMS_DELETED:
        case IMPS_NOTIFY_PE_TIMING_SMS_DELETED:
        case IMPS_NOTIFY_TIMING_SMS_LOCK_SUCCESSED:
        case IMPS_NOTIFY_TIMING_SMS_UNLOCK_SUCCESSED:
        case IMPS_NOTIFY_WEATHER_CITY:
        case IMPS_NOTIFY_ENT_UPDATE_EPMT_MASS:
            *out = T(static_cast<const char*>(data));
            return true;
        // Seven texts in the order of the initializer; a test's expected string must name them
        // all, with "-" for those that are null.
        case IMPS_NOTIFY_TIMING_SMS_ADDED:
        case IMPS_NOTIFY_PE_TIMING_SMS_ADDED: {
            const auto* a = static_cast<const imps_q_timing_sms_added*>(data);
            *out = Join({a->msgid, a->timer, a->smstype, a->list, a->body, a->uuid, a->mplist});
            return true;
        }
        case IMPS_NOTIFY_TIMING_SMS_QUERY_BY_MSGID_RESULT:
        case IMPS_NOTIFY_PE_TIMING_SMS_QUERY_BY_MSGID_RESULT: {
            const auto* r = static_cast<const imps_q_timing_sms_by_msgid*>(data);
            *out = std::to_string(r->count);
            // The count comes first and then each item in brackets, so two items read "2 [...]
            // [...]" and an empty answer is just "0".
            for (int i = 0; i < r->count; ++i) {
                const imps_timing_sms_item& it = r->items[i];
                *out += " [" + Join({it.msgid, it.timer, it.smstype, it.list, it.body, it.mplist}) + "]";
            }
            return true;
        }
        case IMPS_NOTIFY_TIMING_SMS_MODIFY_SUCCESSED: {
            const auto* m = static_cast<const imps_q_timing_sms_modified*>(data);
            *out = Join({m->msgid, m->timer, m->list, m->body});
            return true;
        }
        case IMPS_NOTIFY_GROUP_SMS_RESPONSE: {
            const auto* g = static_cast<const imps_q_group_sms_response*>(data);
            *out = Join({g->list, g->mplist, g->body});
            return true;
        }
        case IMPS_NOTIFY_VCARD_LEVEL: {
            const auto* l = static_cast<const imps_q_vcard_level*>(data);
            *out = Join({l->jid, l->level});
            return true;
        }
        case IMPS_NOTIFY_AV_INVITE: {
            const auto* i = static_cast<const imps_q_av_invite*>(data);
            *out = Join({i->session_id, i->type, i->sid, i->sender, i->receiver, i->disc_state});
            return true;
        }
        // A cancellation arrives in the response record, status included, and so has the same
        // five-part text as a response.
        case IMPS_NOTIFY_AV_RESPONSE:
        case IMPS_NOTIFY_AV_CANCEL: {
            const auto* r = static_cast<const imps_q_av_response*>(data);
            *out = Join({r->session_id, r->type, r->status, r->sid, r->sender});
            return true;
        }
        // Of the person's record this shows permission_from and the tid, whereas the list update
        // below shows permission_to. The two are easily swapped, since both come in the same
        // record type.
        case IMPS_NOTIFY_ENT_UPDATE_PMT: {
            const auto* p = static_cast<const imps_ent_buddy*>(data);
            *out = T(p->jid) + " " + Permission(p->permission_from) + " " + T(p->tid);
            return true;
        }
        case IMPS_NOTIFY_ENT_UPDATE_EPMT_LIST: {
            const auto* p = static_cast<const imps_ent_buddy*>(data);
            *out = T(p->jid) + " " + Permission(p->permission_to);
            return true;
        }
        case IMPS_NOTIFY_CORPORATION_INFO: {
            const auto* c = static_cast<const imps_q_corporation_info*>(data);
            *out = Join({c->eid, c->corp_code, c->short_name, c->address, c->fax, c->telephone});
            return true;
        }
        case IMPS_NOTIFY_BUDDY_RELATION: {
            const auto* r = static_cast<const imps_q_buddy_relation*>(data);
            *out = Join({r->fid, r->mp, r->status});
            return true;
        }
        case IMPS_NOTIFY_RELATION_REJECTED: {
            const auto* r = static_cast<const imps_q_relation_rejected*>(data);
            *out = Join({r->jid, r->mp});
            return true;
        }
        // Reports the type as not handled, which leaves the caller free to decode it in another
        // way.
        default:
            return false;
    }
}

}  // namespace pylink_test
