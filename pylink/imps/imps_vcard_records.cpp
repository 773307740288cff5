// The card records beside the user card: phonebook answers, the secretary's mail settings and the base and
// extended cards of client-enterprise and self-managed contacts.
#include "pylink/imps/imps_vcard.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_ent_roster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_records.h"
#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Requests go out to this address, and incoming mail packets must carry it as sender, so both
// directions depend on the one spelling.
constexpr char kSecretary[] = "secretary.krvn";

// One row ties an element path inside "ecard" to the member that receives its text, so a single
// loop in imps_handle_ecard can fill a whole card.
struct EcardField {
    const char* group;  // null: a child of "ecard"
    const char* child;
    char* imps_ecard::*field;
};

using E = imps_ecard;
// Elements are found by name, so row order does not matter. The group is needed because child
// names repeat: "pref" occurs under addr, label, tel and email, and {"tel", "cell"} reads the text
// of ecard/tel/cell into tel_cell.
const EcardField kEcardFields[] = {
    {nullptr, "uid", &E::uid},
    {nullptr, "fn", &E::fn},
    {"n", "family", &E::n_family},
    {"n", "given", &E::n_given},
    {"n", "middle", &E::n_middle},
    {"n", "prefix", &E::n_prefix},
    {"n", "suffix", &E::n_suffix},
    {nullptr, "version", &E::version},
    {nullptr, "nickname", &E::nickname},
    {nullptr, "photo", &E::photo},
    {nullptr, "bday", &E::bday},
    {"addr", "dom", &E::addr_dom},
    {"addr", "intl", &E::addr_intl},
    {"addr", "postal", &E::addr_postal},
    {"addr", "parcel", &E::addr_parcel},
    {"addr", "work", &E::addr_work},
    {"addr", "home", &E::addr_home},
    {"addr", "pref", &E::addr_pref},
    {nullptr, "org", &E::org},
    {nullptr, "categories", &E::categories},
    {nullptr, "title", &E::title},
    {"label", "dom", &E::label_dom},
    {"label", "intl", &E::label_intl},
    {"label", "postal", &E::label_postal},
    {"label", "parcel", &E::label_parcel},
    {"label", "work", &E::label_work},
    {"label", "home", &E::label_home},
    {"label", "pref", &E::label_pref},
    {"tel", "voice", &E::tel_voice},
    {"tel", "pref", &E::tel_pref},
    {"tel", "work", &E::tel_work},
    {"tel", "home", &E::tel_home},
    {"tel", "fax", &E::tel_fax},
    {"tel", "msg", &E::tel_msg},
    {"tel", "cell", &E::tel_cell},
    {"tel", "pager", &E::tel_pager},
    {"tel", "bbs", &E::tel_bbs},
    {"tel", "modem", &E::tel_modem},
    {"tel", "car", &E::tel_car},
    {"tel", "isdn", &E::tel_isdn},
    {"tel", "video", &E::tel_video},
    {"tel", "pcs", &E::tel_pcs},
    {"email", "internet", &E::email_internet},
    {"email", "x400", &E::email_x400},
    {"email", "pref", &E::email_pref},
    {nullptr, "mailer", &E::mailer},
    {nullptr, "tz", &E::tz},
    {nullptr, "geo", &E::geo},
    {nullptr, "role", &E::role},
    {nullptr, "key", &E::key},
    {nullptr, "logo", &E::logo},
    {nullptr, "agent", &E::agent},
    {nullptr, "rev", &E::rev},
    {nullptr, "sound", &E::sound},
};
// Pins the number of rows, so a row lost or added by accident stops the build. A deliberate change
// to the table has to change this number too.
static_assert(sizeof kEcardFields / sizeof kEcardFields[0] == 54);

// The same idea for records that are both written and read: Children and ReadChildren share one
// table per element, which keeps the child names identical in both directions.
template <typename Record>
struct Child {
    const char* name;
    // The members are const char* because a record only points at text. ReadChildren stores what
    // imps_child_text returns without copying it, unlike the phonebook cards, whose texts are
    // duplicated.
    const char* Record::*field;
};
using B = imps_ent_base_vcard;
using X = imps_ent_xtype_vcard;
// This table and kCorpChildren fill different members of the same record type. They are split
// because the fields travel in two sibling elements, "base-vcard" and "corp-vcard", and a field
// moved to the other table would move on the wire as well.
const Child<B> kBaseChildren[] = {{"name", &B::name}, {"sex", &B::sex}, {"nationality", &B::nationality},
                                  {"english_name", &B::english_name}, {"mp", &B::mp}, {"fid", &B::fid},
                                  {"email", &B::email}};
const Child<B> kCorpChildren[] = {
    {"corporation", &B::corporation}, {"department", &B::department},       {"title", &B::title},
    {"phone", &B::phone},             {"spare_email", &B::spare_email},     {"corp_addr", &B::corp_addr},
    {"corp_postcode", &B::corp_postcode}, {"fax", &B::fax},                 {"emergency_man", &B::emergency_man},
    {"emergency_tel", &B::emergency_tel}};
// Serves both contact kinds; only the namespace of the request tells them apart. Children are
// written in the order of this table.
const Child<X> kXtypeChildren[] = {
    {"hometel", &X::hometel},   {"email", &X::email},       {"homepage", &X::homepage}, {"im_tool1", &X::im_tool1},
    {"im_num1", &X::im_num1},   {"im_tool2", &X::im_tool2}, {"im_num2", &X::im_num2},   {"im_tool3", &X::im_tool3},
    {"im_num3", &X::im_num3},   {"address", &X::address},   {"postcode", &X::postcode}, {"marriage", &X::marriage},
    {"hobby", &X::hobby}};

// Writes the children of a card element from a record's fields; `always` keeps the ones without value, empty.
template <typename Record, size_t N>
void Children(iks* parent, const Child<Record> (&children)[N], const Record& values, bool always) {
    for (const Child<Record>& c : children) {
        // Only null counts as having no value. An empty string takes this branch even when
        // `always` is false. The length 0 makes iksemel measure the text itself.
        if (values.*c.field != nullptr) {
            iks_insert_cdata(iks_insert(parent, c.name), values.*c.field, 0);
        } else if (always) {
            // Without this branch a null field would vanish from the element. The extended card
            // relies on it to send its full set of children.
            iks_insert(parent, c.name);
        }
    }
}

// Reads the texts of a card element's children into a record's fields.
template <typename Record, size_t N>
void ReadChildren(iks* x, const Child<Record> (&children)[N], Record* out) {
    // Every member named in the table is overwritten, members outside it are left alone. That is
    // why the base and corp tables can be read one after the other into the same record.
    for (const Child<Record>& c : children) {
        out->*c.field = imps_child_text(x, c.name);
    }
}

// A request to the secretary service: the agent's eid and address go with it.
iks* SecretaryIq(imps_agent* agent, int subtype, const char* ns) {
    // The result can be null, so callers must check it before adding their own children. They
    // reach the query element with iks_first_tag.
    iks* x = imps_make_iq(subtype, ns, imps_agent_fresh_stack(agent));
    if (x != nullptr) {
        iks_insert_attrib(x, "to", kSecretary);
        imps_attr_if(x, "eid", agent->eid);
        imps_attr_if(x, "from", agent->jid);
    }
    return x;
}

// A request about a cnt or ctm contact, addressed to it with its pool value when the directory knows it.
iks* EntCardIq(imps_agent* agent, int subtype, const char* ns, const char* jid) {
    iks* x = imps_make_iq(subtype, ns, imps_agent_fresh_stack(agent));
    if (x != nullptr) {
        iks_insert_attrib(x, "to", jid);
        // An unknown contact is no error: the request is still built, with a null pool value
        // handed on for "tl". The jid has to be non-null, which the callers check first.
        const imps_ent_buddy* p = imps_find_ent_buddy(agent, jid);
        imps_attr_if(x, "tl", p != nullptr ? p->pool : nullptr);
    }
    return x;
}

}  // namespace

extern "C" {

// Starts a new phonebook list. The cards are allocated on agent->stack2, so the head is cleared
// together with the renewal of that stack and no card of an earlier answer stays linked. Pointers
// to older cards should not be kept across this call.
imps_ecard** imps_ecards_reset(imps_agent* agent) {
    imps_agent_fresh_stack2(agent);
    agent->ecards = nullptr;
    return &agent->ecards;
}

// Creates a card on agent->stack2 and appends it to the list at `head`. The card belongs to that
// stack and is not freed by itself. stack2 must already exist, which is why imps_ecards_reset
// comes first. Null is returned when an argument is missing or the allocation fails, and the list
// is then unchanged.
imps_ecard* imps_ecard_new(imps_agent* agent, imps_ecard** head, const char* uid, const char* fn) {
    if (agent == nullptr || head == nullptr || agent->stack2 == nullptr) {
        return nullptr;
    }
    auto* e = static_cast<imps_ecard*>(iks_stack_alloc(agent->stack2, sizeof(imps_ecard)));
    if (e == nullptr) {
        return nullptr;
    }
    // Stack memory is not cleared by iksemel. Zeroing makes `next` null, which ends the list, and
    // leaves every text that is never set as null.
    std::memset(e, 0, sizeof *e);
    // The texts are copied onto the card's own stack, so they live as long as the card and the
    // caller may release its strings. Null stays null.
    e->uid = uid != nullptr ? iks_stack_strdup(agent->stack2, uid, 0) : nullptr;
    e->fn = fn != nullptr ? iks_stack_strdup(agent->stack2, fn, 0) : nullptr;
    // Walking the link fields instead of the cards spares a special case for the empty list, where
    // the loop stops at once on `head`. With two cards it ends on the second one's `next`. Any
    // link may be passed as `head`, so a caller that knows the tail skips the walk.
    imps_ecard** tail = head;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = e;
    return e;
}

// Turns a phonebook answer into a list of cards that replaces the previous one, then reports it.
// The list stays reachable through agent->ecards after the notification. Returns 1 once the packet
// has a query, even if it holds no card.
int imps_handle_ecard(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr) {
        return 0;
    }
    imps_ecard** head = imps_ecards_reset(agent);
    imps_ecard* tail = nullptr;
    for (iks* c = iks_first_tag(pak->query); c != nullptr; c = iks_next_tag(c)) {
        if (std::strcmp(iks_name(c), "ecard") != 0) {
            continue;
        }
        // Appending after the known tail keeps a long answer linear.
        imps_ecard* e = imps_ecard_new(agent, tail != nullptr ? &tail->next : head, nullptr, nullptr);
        // When memory runs out, the cards read so far stay in the list and are still reported.
        if (e == nullptr) {
            break;
        }
        tail = e;
        imps_agent_log(agent, "%s\n", iks_name(c));
        for (const EcardField& f : kEcardFields) {
            // iks_find gives null when the group element is absent, so the lookup is then made on
            // a null node and the field ends up without text.
            const char* text = imps_child_text(f.group != nullptr ? iks_find(c, f.group) : c, f.child);
            // The text found belongs to the packet, while the card outlives this call, hence the
            // copy onto stack2.
            e->*f.field = text != nullptr ? iks_stack_strdup(agent->stack2, text, 0) : nullptr;
        }
    }
    // The receiver gets the address of the list head, not the first card, so it must dereference
    // once more. For an answer without cards the head it finds is null.
    imps_notify(agent, IMPS_NOTIFY_PHONEBOOK_UPDATE, &agent->ecards);
    return 1;
}

// Numeric front end: id 12 becomes the text "12" and everything else is passed through unchanged.
int imps_edit_secretary_mail_setting(imps_agent* agent, int id, const char* title, const char* user,
                                     const char* passwd, const char* protocol, const char* server, const char* port,
                                     const char* address, const char* freq, int ssl, int remind) {
    // Sixteen bytes hold any 32-bit value: "-2147483648" takes 11 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    return imps_send_secretary_mail_setting(agent, text, title, user, passwd, protocol, server, port, address, freq,
                                            ssl, remind);
}

// Sends one mail setting as a single "item" whose attributes carry the values. Returns -1 if there
// is no agent or the request cannot be built, otherwise the result of imps_agent_send.
int imps_send_secretary_mail_setting(imps_agent* agent, const char* id, const char* title, const char* user,
                                     const char* passwd, const char* protocol, const char* server, const char* port,
                                     const char* address, const char* freq, int ssl, int remind) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = SecretaryIq(agent, IMPS_TYPE_SET, "secretary:mail");
    if (x == nullptr) {
        return -1;
    }
    iks* item = iks_insert(iks_first_tag(x), "item");
    imps_attr_if(item, "id", id);
    // The explicit std::pair on the first entry fixes the element type of the list; the remaining
    // braces convert to it. The attribute names must match those read back in
    // imps_handle_secretary_mail.
    for (auto [name, value] : {std::pair{"title", title}, {"user", user}, {"passwd", passwd},
                               {"protocol", protocol}, {"server", server}, {"port", port}, {"address", address},
                               {"freq", freq}}) {
        imps_attr_if(item, name, value);
    }
    // The two flags are written whatever their value, and any nonzero number is reduced to "1".
    iks_insert_attrib(item, "ssl", ssl ? "1" : "0");
    iks_insert_attrib(item, "remind", remind ? "1" : "0");
    return imps_agent_send(agent, 0, x);
}

int imps_delete_secretary_mail_setting(imps_agent* agent, int id) {
    if (agent == nullptr) {
        return -1;
    }
    // Deletion has its own namespace, "secretary:maildel", and its item needs nothing but the id.
    iks* x = SecretaryIq(agent, IMPS_TYPE_SET, "secretary:maildel");
    if (x == nullptr) {
        return -1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    iks_insert_attrib(iks_insert(iks_first_tag(x), "item"), "id", text);
    return imps_agent_send(agent, 0, x);
}

// Uses the same namespace as storing a setting; only the GET subtype makes it a question.
int imps_get_secretary_mail_setting_list(imps_agent* agent) {
    if (agent == nullptr) {
        return -1;
    }
    iks* x = SecretaryIq(agent, IMPS_TYPE_GET, "secretary:mail");
    return x != nullptr ? imps_agent_send(agent, 0, x) : -1;
}

// Reports each mail setting in the packet with a separate notification. It accepts both pushed
// settings (SET) and answers (RESULT), and returns 0 on every path, whether or not anything was
// reported.
int imps_handle_secretary_mail(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    // Mail settings hold a mailbox password: only the secretary service itself may hand them in.
    if (agent == nullptr || pak == nullptr || pak->query == nullptr ||
        !imps_text_eq(imps_packet_sender(pak), kSecretary) ||
        (pak->subtype != IMPS_TYPE_SET && pak->subtype != IMPS_TYPE_RESULT)) {
        return 0;
    }
    // The callback is looked up again before each item, so the loop ends as soon as none is
    // installed. The children are not checked by name: every child element of the query is taken
    // as a setting.
    for (iks* item = iks_first_tag(pak->query); item != nullptr && agent->cb_notification != nullptr;
         item = iks_next_tag(item)) {
        // The record lives for one round of the loop and its members are the attribute pointers
        // themselves, so the receiver must copy whatever it wants to keep. Port, ssl and remind
        // arrive as text, although ssl and remind are integers when sent.
        imps_secretary_mail_setting s{};
        s.id = imps_attr(item, "id");
        s.title = imps_attr(item, "title");
        s.username = imps_attr(item, "user");
        s.password = imps_attr(item, "passwd");
        s.protocol = imps_attr(item, "protocol");
        s.server = imps_attr(item, "server");
        s.port = imps_attr(item, "port");
        s.web_addr = imps_attr(item, "address");
        s.freq = imps_attr(item, "freq");
        s.ssl = imps_attr(item, "ssl");
        s.remind = imps_attr(item, "remind");
        s.modifytime = imps_attr(item, "modifytime");
        imps_notify(agent, IMPS_NOTIFY_SECRETARY_MAIL_SETTING, &s);
    }
    return 0;
}

// Reports that a setting was deleted. Only a SET from the secretary counts here; a RESULT is
// passed over, unlike in imps_handle_secretary_mail.
int imps_handle_secretary_maildel(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr ||
        !imps_text_eq(imps_packet_sender(pak), kSecretary) || pak->subtype != IMPS_TYPE_SET) {
        return 0;
    }
    // iks_find returns the first match, so one packet reports one deletion at most.
    const char* id = imps_attr(iks_find(pak->query, "item"), "id");
    if (id != nullptr) {
        // The cast only satisfies the parameter type. The id is the packet's own text, not a
        // number, and the receiver must neither change nor keep it.
        imps_notify(agent, IMPS_NOTIFY_SECRETARY_MAIL_SETTING_DEL, const_cast<char*>(id));
    }
    return 0;
}

// Common path of the four card getters below, which differ only in the namespace they pass.
// Returns -1 on a null argument or when the request cannot be built.
int imps_send_ent_vcard_query(imps_agent* agent, const char* ns, const char* jid) {
    if (agent == nullptr || ns == nullptr || jid == nullptr) {
        return -1;
    }
    iks* x = EntCardIq(agent, IMPS_TYPE_GET, ns, jid);
    if (x == nullptr) {
        return -1;
    }
    iks_insert_attrib(iks_first_tag(x), "version", "0");
    return imps_agent_send(agent, 0, x);
}

// For this getter and the next three, cnt contacts use the namespaces ending in "-client" and ctm
// contacts those ending in "-self". imps_handle_ent_vcard sorts packets by the same four strings,
// so a change here has to be made there too.
int imps_get_cnt_base_vcard(imps_agent* agent, const char* jid) {
    return imps_send_ent_vcard_query(agent, "vcard-temp-client", jid);
}
int imps_get_cnt_xtype_vcard(imps_agent* agent, const char* jid) {
    return imps_send_ent_vcard_query(agent, "vcard-xtype-client", jid);
}
int imps_get_ctm_base_vcard(imps_agent* agent, const char* jid) {
    return imps_send_ent_vcard_query(agent, "vcard-temp-self", jid);
}
int imps_get_ctm_xtype_vcard(imps_agent* agent, const char* jid) {
    return imps_send_ent_vcard_query(agent, "vcard-xtype-self", jid);
}

// Sends the base card of a ctm contact, split over two sibling elements. A null argument leaves
// its child out, while an empty string is still written, so callers can send just some of the
// fields.
int imps_edit_ctm_base_vcard(imps_agent* agent, const char* jid, const char* name, const char* sex,
                             const char* nationality, const char* english_name, const char* mp, const char* fid,
                             const char* email, const char* corporation, const char* department, const char* title,
                             const char* phone, const char* spare_email, const char* corp_addr,
                             const char* corp_postcode, const char* fax, const char* emergency_man,
                             const char* emergency_tel) {
    if (agent == nullptr || jid == nullptr) {
        return -1;
    }
    iks* x = EntCardIq(agent, IMPS_TYPE_SET, "vcard-temp-self", jid);
    if (x == nullptr) {
        return -1;
    }
    iks* q = iks_first_tag(x);
    // The values are matched to the members by position. They are all strings, so the compiler
    // would not notice two swapped ones: this order has to follow the struct declaration. The null
    // entries at both ends are members that are not sent.
    const imps_ent_base_vcard v{nullptr,     name,      sex,   nationality,   english_name,  mp,
                                fid,         email,     corporation, department, title,       phone,
                                spare_email, corp_addr, corp_postcode, fax,      emergency_man, emergency_tel,
                                nullptr};
    // Both container elements are inserted even when all of their fields are null; `false` only
    // drops the children.
    Children(iks_insert(q, "base-vcard"), kBaseChildren, v, false);
    Children(iks_insert(q, "corp-vcard"), kCorpChildren, v, false);
    return imps_agent_send(agent, 0, x);
}

// Common path of the two extended-card editors. Unlike the base card, a null argument is sent as
// an empty child, so all thirteen fields are present in every request.
int imps_send_ent_xtype_vcard(imps_agent* agent, const char* ns, const char* jid, const char* hometel,
                              const char* email, const char* homepage, const char* im_tool1, const char* im_num1,
                              const char* im_tool2, const char* im_num2, const char* im_tool3,
                              const char* im_num3, const char* address, const char* postcode,
                              const char* marriage, const char* hobby) {
    if (agent == nullptr || ns == nullptr || jid == nullptr) {
        return -1;
    }
    iks* x = EntCardIq(agent, IMPS_TYPE_SET, ns, jid);
    if (x == nullptr) {
        return -1;
    }
    // Positional as well, so the order must follow the struct declaration.
    const imps_ent_xtype_vcard v{nullptr,  hometel, email,   homepage, im_tool1, im_num1,  im_tool2, im_num2,
                                 im_tool3, im_num3, address, postcode, marriage, hobby,    nullptr};
    Children(iks_insert(iks_first_tag(x), "xtype-vcard"), kXtypeChildren, v, true);
    return imps_agent_send(agent, 0, x);
}

int imps_edit_cnt_extend_vcard(imps_agent* agent, const char* jid, const char* hometel, const char* email,
                               const char* homepage, const char* im_tool1, const char* im_num1,
                               const char* im_tool2, const char* im_num2, const char* im_tool3,
                               const char* im_num3, const char* address, const char* postcode,
                               const char* marriage, const char* hobby) {
    return imps_send_ent_xtype_vcard(agent, "vcard-xtype-client", jid, hometel, email, homepage, im_tool1, im_num1,
                                     im_tool2, im_num2, im_tool3, im_num3, address, postcode, marriage, hobby);
}

int imps_edit_ctm_extend_vcard(imps_agent* agent, const char* jid, const char* hometel, const char* email,
                               const char* homepage, const char* im_tool1, const char* im_num1,
                               const char* im_tool2, const char* im_num2, const char* im_tool3,
                               const char* im_num3, const char* address, const char* postcode,
                               const char* marriage, const char* hobby) {
    return imps_send_ent_xtype_vcard(agent, "vcard-xtype-self", jid, hometel, email, homepage, im_tool1, im_num1,
                                     im_tool2, im_num2, im_tool3, im_num3, address, postcode, marriage, hobby);
}

// Reads the base or extended card of either contact kind and reports it with the notification that
// fits. Returns 0 for a foreign namespace or subtype and 1 once the packet is recognised, even if
// nobody listens.
int imps_handle_ent_vcard(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    if (agent == nullptr || pak == nullptr || pak->query == nullptr) {
        return 0;
    }
    // The namespace answers two questions, which card and which contact kind.
    // "vcard-xtype-client", for instance, sets xtype and client and so ends in
    // IMPS_NOTIFY_CNT_EXTEND_VCARD.
    const bool base = imps_text_eq(pak->ns, "vcard-temp-client") || imps_text_eq(pak->ns, "vcard-temp-self");
    const bool xtype = imps_text_eq(pak->ns, "vcard-xtype-client") || imps_text_eq(pak->ns, "vcard-xtype-self");
    if ((!base && !xtype) || (pak->subtype != IMPS_TYPE_SET && pak->subtype != IMPS_TYPE_RESULT)) {
        return 0;
    }
    const bool client = imps_text_eq(pak->ns, "vcard-temp-client") || imps_text_eq(pak->ns, "vcard-xtype-client");
    const char* sender = imps_packet_sender(pak);
    if (agent->cb_notification == nullptr) {
        return 1;
    }
    if (base) {
        iks* b = iks_find(pak->query, "base-vcard");
        iks* c = iks_find(pak->query, "corp-vcard");
        imps_ent_base_vcard v{};
        // The sender is filled in only along with "base-vcard". A packet with just "corp-vcard" is
        // reported with a null jid, and one with neither element as an empty record, so receivers
        // must expect null in any field.
        if (b != nullptr) {
            v.jid = sender;
            ReadChildren(b, kBaseChildren, &v);
        }
        if (c != nullptr) {
            ReadChildren(c, kCorpChildren, &v);
        }
        // The record is local and does not own its texts, so it is valid only during the
        // notification.
        imps_notify(agent, client ? IMPS_NOTIFY_CNT_BASE_VCARD : IMPS_NOTIFY_CTM_BASE_VCARD, &v);
    } else {
        imps_ent_xtype_vcard v{};
        // As with the base card, a missing element still leads to a notification, with every field
        // null.
        if (iks* x = iks_find(pak->query, "xtype-vcard"); x != nullptr) {
            v.jid = sender;
            ReadChildren(x, kXtypeChildren, &v);
        }
        imps_notify(agent, client ? IMPS_NOTIFY_CNT_EXTEND_VCARD : IMPS_NOTIFY_CTM_EXTEND_VCARD, &v);
    }
    return 1;
}

}  // extern "C"
