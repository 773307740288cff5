/*
 * Runs one agent under test control: the constructor installs a fake clock and registers callbacks
 * that turn what the agent sends and reports into plain strings and small records in the host's
 * public lists. Tests push received bytes in through Feed or FeedEvery, run the timers with Tick,
 * then compare those lists. Notification payloads become short space-separated texts through
 * DecodeNotification, so a test needs no library structs. The clock, the machine text and the base
 * folder are set without naming an agent, so they are shared state rather than part of one host.
 * SignIn has to come before any test traffic that needs an authenticated stream.
 */
#include "tests/pylink/support/ScriptedHost.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_msg.h"
#include "pylink/imps/imps_pmt.h"
#include "pylink/imps/imps_vcard.h"
#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_roster.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pylink_test {

// Static, so it carries over from one host to the next; neither the constructor nor the destructor
// puts it back to 1000.
uint32_t ScriptedHost::now = 1000;

namespace {

// The user pointer is the host that the constructor stored with imps_agent_set_user_data.
ScriptedHost* Self(void* user) { return static_cast<ScriptedHost*>(user); }

uint32_t FakeNow() { return ScriptedHost::now; }

// Read by FixedDisk at the time of the call, so a later UseFixedMachineText takes effect without a
// new source table.
std::string g_machine_text;

// Copies at most capacity bytes and adds no terminator; the length goes out separately. With the
// text "ABCDEF" and capacity 4 the buffer gets "ABCD", the length is 4 and the result 1. An empty
// text gives length 0 and result 0.
int FixedDisk(char* buf, int* length, int capacity) {
    const int n = std::min(static_cast<int>(g_machine_text.size()), capacity);
    std::memcpy(buf, g_machine_text.data(), static_cast<size_t>(n));
    *length = n;
    return n > 0 ? 1 : 0;
}

// Gives the same answer as FixedDisk with an empty text, which leaves the disk text as the only
// source with content.
int NoMac(char*, int* length, int) {
    *length = 0;
    return 0;
}

// A null field shows as "-" while an empty string stays empty, so expected texts can tell the two
// apart. It also keeps null away from the std::string constructor, which must not receive it.
std::string T(const char* text) { return text != nullptr ? text : "-"; }

// The fields of the message-layer notification records that tests compare.
std::string DecodeNotification(int type, void* data) {
    // The type alone decides how data is cast, so each case must match the record the library
    // passes for that type. The caller passes only non-null data.
    switch (type) {
        case IMPS_NOTIFY_Q_SESSION_CHANGED: {
            const auto* i = static_cast<const imps_q_session_change_info*>(data);
            return std::to_string(i->change_type) + " " + i->session->id + " " + T(i->value) + " " + T(i->fid);
        }
        case IMPS_NOTIFY_SUBSCRIPTION_ASK: {
            const auto* a = static_cast<const imps_ask*>(data);
            std::string text = T(a->user_id) + " " + T(a->fid) + " " + T(a->tid) + " " + T(a->prompt) + " " + T(a->tl);
            // The text has five fields for a plain request and seven when a cluster id is present.
            if (a->cluster_id != nullptr) {
                text += " " + T(a->cluster_id) + " " + T(a->department_names);
            }
            return text;
        }
        case IMPS_NOTIFY_Q_NUDGE: {
            const auto* m = static_cast<const imps_q_nudge*>(data);
            return T(m->session_id) + " " + T(m->style);
        }
        case IMPS_NOTIFY_Q_CLUSTER_INVITE: {
            const auto* c = static_cast<const imps_q_cluster_invite*>(data);
            return T(c->cluster_id) + " " + T(c->inviter_nickname) + " " + T(c->name);
        }
        case IMPS_NOTIFY_FT_PUSH: {
            const auto* f = static_cast<const imps_q_ft_push*>(data);
            return T(f->ftid) + " " + T(f->action);
        }
        case IMPS_NOTIFY_BUDDY_DELETED: {
            const auto* d = static_cast<const imps_q_buddy_deleted*>(data);
            return T(d->jid) + " " + T(d->fid) + " " + T(d->mp);
        }
        case IMPS_NOTIFY_CLUSTER_DELAY_MSG:
            return T(static_cast<const imps_q_cluster_delay_msg*>(data)->body);
        case IMPS_NOTIFY_SHARE_CONTENT_REQUEST: {
            const auto* r = static_cast<const imps_q_share_content_request*>(data);
            return T(r->session_id) + " " + T(r->filename) + " " + T(r->url);
        }
        case IMPS_NOTIFY_SHARE_CONTENT_ACK:
            return T(static_cast<const imps_q_share_content_ack*>(data)->file_id);
        case IMPS_NOTIFY_SHARE_CONTENT_INFO:
            return T(static_cast<const imps_q_share_content_info*>(data)->file_id);
        case IMPS_NOTIFY_SHARE_CONTENT_ACCEPT:
            return T(static_cast<const imps_q_share_content_accept*>(data)->url);
        case IMPS_NOTIFY_SHARE_CONTENT_CANCEL:
            return T(static_cast<const imps_q_share_content_cancel*>(data)->url);
        case IMPS_NOTIFY_SHARE_CONTENT_COMPLETE:
            return T(static_cast<const imps_q_share_content_complete*>(data)->url);
        case IMPS_NOTIFY_VCARD_CHANGED:
            return T(static_cast<const imps_vcard*>(data)->nickname);
        case IMPS_NOTIFY_Q_UPDATE_PMT:
        case IMPS_NOTIFY_Q_PMT_CHANGED: {
            auto* p = static_cast<imps_q_pmt*>(data);
            std::string items;
            // The item values are joined without a separator, so values 1, 0 and 2 in a row read
            // "102".
            for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
                items += std::to_string(*imps_q_pmt_item(p, i));
            }
            return std::string(p->jid) + " " + items;
        }
        case IMPS_NOTIFY_CLUSTER_MEMBER_QUIT: {
            const auto* q = static_cast<const imps_q_cluster_member_quit*>(data);
            return T(q->cluster->id) + " " + T(q->member->jid) + " " + T(q->type) + " " + T(q->action);
        }
        case IMPS_NOTIFY_STANDALONE_CLUSTER_VCARD: {
            const auto* v = static_cast<const imps_cluster_vcard*>(data);
            return T(v->id) + " " + T(v->nickname);
        }
        case IMPS_NOTIFY_CLUSTER_INVITE_REQUEST_SENT:
        case IMPS_NOTIFY_CLUSTER_DISMISS:
        case IMPS_NOTIFY_KICKOUT_FROM_CLUSTER:
        case IMPS_NOTIFY_CLUSTER_JOIN_SUCCESS: {
            const auto* q = static_cast<const imps_q_cluster_id_name*>(data);
            return T(q->cluster_id) + " " + T(q->name);
        }
        case IMPS_NOTIFY_OWNER_CLOSE_SERVICE:
        case IMPS_NOTIFY_OWNER_OPEN_SERVICE:
        case IMPS_NOTIFY_ADMIN_CLOSE_SERVICE:
        case IMPS_NOTIFY_ADMIN_OPEN_SERVICE: {
            const auto* q = static_cast<const imps_q_cluster_service*>(data);
            std::string text = T(q->cluster->id) + " " + T(q->member->jid);
            // Only the owner's close adds the two times; the other three types give just the
            // cluster and member ids.
            if (type == IMPS_NOTIFY_OWNER_CLOSE_SERVICE) {
                text += " " + T(q->begin_time) + " " + T(q->destroy_time);
            }
            return text;
        }
        case IMPS_NOTIFY_CLUSTER_APPLY_APPROVE:
            return T(static_cast<const imps_q_cluster_apply_approve*>(data)->name);
        // For these two types data is the text itself, not a record that points to it.
        case IMPS_NOTIFY_SMS_INVITED:
        case IMPS_NOTIFY_SECRETARY_MAIL_SETTING_DEL:
            return T(static_cast<const char*>(data));
        case IMPS_NOTIFY_VCARD_PROBED: {
            const auto* p = static_cast<const imps_q_vcard_probed*>(data);
            return T(p->jid) + " " + T(p->fid) + " " + T(p->mp) + " " + T(p->nickname) + " " + T(p->fl);
        }
        case IMPS_NOTIFY_PHONEBOOK_UPDATE: {
            // The address of the chain head: each entry as uid/fn/cell.
            std::string text;
            // data points to the head pointer, hence the extra dereference before the walk. Two
            // entries give a text such as "u1/Ann/123 u2/-/456", where "-" is a null name.
            for (const imps_ecard* e = *static_cast<imps_ecard* const*>(data); e != nullptr; e = e->next) {
                text += (text.empty() ? "" : " ") + T(e->uid) + "/" + T(e->fn) + "/" + T(e->tel_cell);
            }
            // An empty chain reads "-", the same mark as a null field.
            return text.empty() ? "-" : text;
        }
        case IMPS_NOTIFY_SECRETARY_MAIL_SETTING: {
            const auto* m = static_cast<const imps_secretary_mail_setting*>(data);
            return T(m->id) + " " + T(m->title) + " " + T(m->username) + " " + T(m->password) + " " +
                   T(m->protocol) + " " + T(m->server) + " " + T(m->port) + " " + T(m->web_addr) + " " + T(m->freq) +
                   " " + T(m->ssl) + " " + T(m->remind) + " " + T(m->modifytime);
        }
        case IMPS_NOTIFY_CNT_BASE_VCARD:
        case IMPS_NOTIFY_CTM_BASE_VCARD: {
            const auto* v = static_cast<const imps_ent_base_vcard*>(data);
            return T(v->jid) + " " + T(v->name) + " " + T(v->email) + " " + T(v->corporation) + " " +
                   T(v->emergency_tel);
        }
        case IMPS_NOTIFY_CNT_EXTEND_VCARD:
        case IMPS_NOTIFY_CTM_EXTEND_VCARD: {
            const auto* v = static_cast<const imps_ent_xtype_vcard*>(data);
            return T(v->jid) + " " + T(v->hometel) + " " + T(v->im_num2) + " " + T(v->hobby);
        }
        default: {
            std::string feature;
            // Types without a case above get a second chance here; "<data>" then records that a
            // payload came which neither decoder knows.
            return DecodeFeatureNotification(type, data, &feature) ? feature : "<data>";
        }
    }
}

}  // namespace

void UseFixedMachineText(const char* text) {
    g_machine_text = text;
    // Static so that the address handed to the library stays valid after this function returns.
    static const imps_machine_sources sources = {FixedDisk, NoMac};
    imps_machine_set_sources(&sources);
}

// The clock goes in before imps_agent_init so that time read during setup already comes from the
// fake one. The callbacks are lambdas without captures, as they must convert to plain function
// pointers; they reach the host through the user pointer. That stored address is also why a host
// cannot be copied.
ScriptedHost::ScriptedHost() {
    imps_set_clock(FakeNow);
    if (imps_agent_init(&agent_) != 0) {
        // The destructor does not run for a constructor that throws, so the agent has to be
        // released here.
        imps_agent_destroy(agent_);
        throw std::runtime_error("imps_agent_init failed");
    }
    imps_agent_set_user_data(agent_, this);
    imps_agent_set_debug_cb(agent_, [](int8_t, const char* text, int length, void* user) {
        Self(user)->debug.emplace_back(text, static_cast<size_t>(length));
    });
    imps_agent_set_send_message_cb(agent_, [](const char* host, int port, intptr_t, const char* bytes, int length,
                                              void* user) {
        // A host name marks a datagram, which is always accepted in full; send_result applies only
        // to stream bytes.
        if (host != nullptr) {
            Self(user)->datagrams.push_back({host, port, std::string(bytes, static_cast<size_t>(length))});
            return length;
        }
        Self(user)->sent.emplace_back(bytes, static_cast<size_t>(length));
        // The full buffer is recorded whatever is returned. For 10 bytes, send_result -1 reports
        // 10, 3 reports 3 and 0 reports 0, so a test that forces short sends may see the same
        // bytes again in sent.
        return Self(user)->send_result < 0 ? length : Self(user)->send_result;
    });
    imps_agent_set_notification_cb(agent_, [](int type, void* data, void* user) {
        // Stays empty when data is null, except for types 22 and 23, where a null pointer is
        // itself the number 0.
        std::string value;
        if (type == IMPS_NOTIFY_SERVER_TIME && data != nullptr) {
            value = static_cast<const char*>(data);
        } else if (type == 22 || type == 23) {  // the mail notices carry their number itself
            value = std::to_string(reinterpret_cast<intptr_t>(data));
        } else if (type == IMPS_NOTIFY_PHONEBOOK_BACKUP && data != nullptr) {
            value = std::to_string(*static_cast<int*>(data));
        } else if (data != nullptr) {
            value = DecodeNotification(type, data);
        }
        Self(user)->notifications.emplace_back(type, value);
    });
    imps_agent_set_dispatch_cb(agent_, [](int kind, int result, const char* ip, uint16_t port, void* user) {
        Self(user)->dispatches.push_back({kind, result, ip != nullptr ? ip : "", port});
    });
    imps_agent_set_s2c_error_cb(agent_, [](const char* service, uint32_t code, const char* message, void* user) {
        Self(user)->errors.push_back(std::string(service) + " " + std::to_string(code) + " " + message);
    });
    imps_agent_set_status_changed_cb(agent_, [](uint8_t service, uint8_t status, uint8_t origin, void* user) {
        Self(user)->status_changes.push_back({service, status, origin});
    });
    imps_agent_set_update_clusterlist_cb(agent_, [](imps_clusterlist* list, int kind, imps_cluster* c, int type,
                                                    void* user) {
        (void)list;
        // The record starts with type, which fills the list field, and then kind; the callback
        // delivers them the other way round.
        Self(user)->cluster_reports.push_back({type, kind, c != nullptr ? T(c->id) : "-", ""});
    });
    imps_agent_set_update_cluster_cb(agent_, [](imps_cluster* c, int kind, void* data, void* user) {
        std::string text;
        // What data points to depends on kind, so it is cast only for the kinds listed here; any
        // other kind leaves the text empty.
        if (data != nullptr) {
            if (kind == IMPS_CU_MEMBER || kind == IMPS_CU_MEMBER_VCARD) {
                text = T(static_cast<const imps_member*>(data)->jid);
            } else if (kind == IMPS_CU_ROLE || kind == IMPS_CU_REMOVE_ROLE) {
                text = static_cast<const char*>(data);
            } else if (kind == IMPS_CU_MESSAGE) {
                text = T(static_cast<const imps_msg*>(data)->text);
            }
        }
        Self(user)->cluster_reports.push_back({0, kind, T(c->id), text});
    });
    imps_agent_set_http_jparse_done_cb(agent_, [](void* user) { ++Self(user)->jparse_done; });
    imps_agent_set_s2c_message_cb(agent_, [](const imps_msg* m, void* user) {
        // Null becomes an empty string here, not "-" as in T, so expected messages must use "" for
        // absent fields.
        auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
        Self(user)->messages.push_back(
            {m->type, m->flag, text(m->sender_user_id), text(m->text), text(m->link), text(m->display_style)});
    });
}

// The constructor does not set this callback, so audio stays empty until a test calls this. Only
// the packet number and length are kept, in that order, which is the reverse of the callback's
// arguments.
void ScriptedHost::RecordAudio() {
    imps_agent_set_audio_message_cb(agent_, [](const imps_msg*, const char*, int length, uint16_t packet, void* user) {
        Self(user)->audio.emplace_back(packet, length);
    });
}

// The identity fields are filled before imps_login. The answer must echo the request id that the
// agent holds after that call, so it can only be built afterwards.
void ScriptedHost::SignIn() {
    imps_agent_set_domain_name(agent_, "krvn");
    imps_str_set(&agent_->jid, "me@krvn");
    imps_str_set(&agent_->pe_jid, "555@ean.krvn");
    imps_str_set(&agent_->fid, "555");
    if (imps_login(agent_, "pw", 1) <= 0) {
        throw std::runtime_error("imps_login failed");
    }
    const std::string id = agent_->auth_request_id;
    // The stream element is left open on purpose: later Feed calls continue inside the same
    // stream.
    Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"
         "<iq type='result' id='" + id + "'/>");
    // Tests then see only their own traffic in these two lists. The other lists, such as debug and
    // status_changes, keep whatever signing in put there.
    sent.clear();
    notifications.clear();
}

TempFolder::TempFolder() {
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "imps-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    // This setting belongs to no agent, so keep one TempFolder alive at a time: the destructor of
    // either would reset it for both.
    imps_ex_set_file_basedir(path_.c_str());
}

// The base folder is reset before the folder and its path string go away. The error_code overload
// keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
    imps_ex_set_file_basedir(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A missing file reads as an empty string, just like an empty one; use Exists to tell them apart.
std::string TempFolder::Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the old content. A subfolder in the name must exist already, since ofstream creates
// none.
void TempFolder::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TempFolder::Exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

// The agent goes first, while the fake clock and the recording lists still exist, so a callback
// made during its teardown still has somewhere to write.
ScriptedHost::~ScriptedHost() {
    imps_agent_destroy(agent_);
    imps_set_clock(nullptr);
}

// With 10 bytes, chunks {3, 4} arrive as 3, 4 and 3, and {3, 0, 20} as 3 and 7. Without chunks
// everything goes in one call, and empty input makes no call.
void ScriptedHost::Feed(const std::string& bytes, const std::vector<size_t>& chunks) {
    size_t at = 0;
    for (size_t n : chunks) {
        // The clamp keeps at from passing the end; otherwise the unsigned subtraction would wrap
        // to a huge count.
        n = std::min(n, bytes.size() - at);
        if (n > 0) {
            imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(n));
        }
        at += n;
    }
    if (at < bytes.size()) {
        imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(bytes.size() - at));
    }
}

// size must be above zero, or the position never advances. Ten bytes with size 4 arrive as 4, 4
// and 2.
void ScriptedHost::FeedEvery(const std::string& bytes, size_t size) {
    for (size_t at = 0; at < bytes.size(); at += size) {
        const size_t n = std::min(size, bytes.size() - at);
        imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(n));
    }
}

// Runs the timers without moving the clock; a test that waits for a timeout must raise now itself
// first.
void ScriptedHost::Tick(int count) {
    for (int i = 0; i < count; ++i) {
        imps_timer_execute(agent_);
    }
}

// Joins the stream sends, so the borders between them are lost; look at sent directly when they
// matter. Datagrams are not included.
std::string ScriptedHost::TakeSent() {
    std::string all;
    for (const std::string& s : sent) {
        all += s;
    }
    sent.clear();
    return all;
}

// Searches each debug entry on its own, so text split across two entries is not found.
bool ScriptedHost::DebugContains(const std::string& text) const {
    return std::any_of(debug.begin(), debug.end(), [&](const std::string& d) { return d.find(text) != std::string::npos; });
}

// extra_headers is inserted as it stands, so each line in it must end with "\r\n", or
// Content-Length would run on from it. The length counts bytes: the body "abc" gives 3.
std::string HttpAnswer(const std::string& body, const std::string& extra_headers, const std::string& status) {
    return "HTTP/1.1 " + status + "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace pylink_test
