/*
 * Keeps the agent's group chats in two lists, main and PE, and parses the cards that describe
 * clusters and members. Lookups first choose a list by client type or by the kind of jid, then
 * search it by id; imps_clusterlist_add creates or updates a cluster and records the role change
 * in the list. A cluster owns its messages, its members with their jid index, its texts and its
 * card, and destroying it releases them all. Cards built by Pack are single blocks released by one
 * imps_free, so changing a text means building a new card. The getters lend pointers into these
 * records.
 */
#include "pylink/imps/imps_cluster.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

struct RoleName {
    const char* read;
    int32_t code;
};
// Used for reading alone and matched without regard to case. Writing goes through
// imps_role_to_text, which has its own list of words.
constexpr RoleName kRoles[] = {
    {"admin", IMPS_ROLE_ADMIN},     {"au-member", IMPS_ROLE_AUTH_MEMBER}, {"member", IMPS_ROLE_MEMBER},
    {"pending", IMPS_ROLE_PENDING}, {"denied", IMPS_ROLE_BLACKLIST},      {"none", IMPS_ROLE_NONE},
    {"owner", IMPS_ROLE_OWNER},     {"destroyed", IMPS_ROLE_DESTROY},     {"relive", IMPS_ROLE_RELIVE},
};

// The old string is released before the new one is set, so text must not point into the string the
// holder has now.
void FreeText(char** holder, const char* text) {
    imps_str_free(holder);
    imps_str_set(holder, text);
}

// A message file the library may ask the host to remove: "data/" followed by a plain base name.
bool SafeDataPath(const char* path) {
    // "data/a.jpg" passes. "data/b/a.jpg" fails on the second slash, "data/.." on the name check,
    // and "data/" because nothing follows the prefix.
    if (path == nullptr || std::strncmp(path, "data/", 5) != 0) {
        return false;
    }
    const char* base = path + 5;
    const size_t n = std::strlen(base);
    if (n == 0 || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Reading the byte as unsigned keeps those above 0x7F, as in UTF-8 names, from turning
        // negative and being refused as control characters.
        const unsigned char c = static_cast<unsigned char>(base[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

// Space for a text with its terminator, rounded up to a multiple of 4: "abc" takes 4 bytes and
// "abcd" takes 8. A null text takes none, but an empty one takes 4, so the two stay distinct in a
// packed card.
size_t Rounded(const char* text) { return text != nullptr ? (std::strlen(text) + 1 + 3) & ~static_cast<size_t>(3) : 0; }

// Packs a card and its texts into one block sized for exactly those texts: the scalar fields come from values,
// whose text fields must be null.
template <typename Card>
Card* Pack(const Card& values, const std::vector<std::pair<char* Card::*, const char*>>& texts) {
    // The first pass adds up the sizes and the second copies in the same order with the same
    // rounding, so the two must stay in step. The texts are copied, so the card doesn't depend on
    // the stanza or card they came from, and one imps_free releases everything.
    size_t size = sizeof(Card);
    for (const auto& t : texts) {
        size += Rounded(t.second);
    }
    auto* card = static_cast<Card*>(imps_malloc(size));
    if (card == nullptr) {
        return nullptr;
    }
    *card = values;
    // The texts begin right behind the struct: card + 1 is the first byte after it.
    char* at = reinterpret_cast<char*>(card + 1);
    for (const auto& t : texts) {
        // A null text is skipped and its field keeps the null it got from values.
        if (t.second != nullptr) {
            const size_t n = Rounded(t.second);
            std::memcpy(at, t.second, std::strlen(t.second) + 1);
            card->*t.first = at;
            at += n;
        }
    }
    return card;
}

// The words are matched exactly, case included: open is 0, auth is 1, close is 2. Any other word
// gives the fallback just as a missing one does, so in a partial update an unknown word keeps the
// old setting.
uint8_t AuthType(const char* text, uint8_t fallback) {
    if (text == nullptr) {
        return fallback;
    }
    return std::strcmp(text, "open") == 0 ? 0 : std::strcmp(text, "auth") == 0 ? 1 : std::strcmp(text, "close") == 0 ? 2 : fallback;
}

// "members/limit", each clamped to 0 .. the bound; without "/" both are 0.
void MemberPair(const char* text, imps_cluster_vcard* v) {
    // With a bound of 500, "12/200" gives 12 and 200, and "-3/900" gives 0 and 500. The first
    // strtol stops at the slash by itself, and a part that is no number counts as 0.
    const char* slash = text != nullptr ? std::strchr(text, '/') : nullptr;
    if (slash == nullptr) {
        v->members = 0;
        v->member_limit = 0;
        return;
    }
    const long max = imps_cluster_limits_get()->member_count_max;
    // Clamping happens on the long, before the cast, so a huge count ends at the bound instead of
    // wrapping. That holds as long as the bound itself fits int16_t.
    auto clamp = [max](long n) { return static_cast<int16_t>(n < 0 ? 0 : n > max ? max : n); };
    v->members = clamp(std::strtol(text, nullptr, 10));
    v->member_limit = clamp(std::strtol(slash + 1, nullptr, 10));
}

// Reads the first character and nothing more: "1" gives 1 and "10" gives 1 too. Null and empty
// text give 0.
uint8_t Digit(const char* text) { return text != nullptr && *text != '\0' ? static_cast<uint8_t>(text[0] - '0') : 0; }

}  // namespace

extern "C" {

imps_member_vcard* imps_member_vcard_parse(iks* x) {
    if (x == nullptr) {
        return nullptr;
    }
    imps_member_vcard values{};
    const char* sex = imps_child_text(x, "SEX");
    if (sex != nullptr) {
        // F becomes 2 and M becomes 1 in either case; any other text, like a missing element,
        // leaves 0.
        values.sex = strcasecmp(sex, "F") == 0 ? 2 : strcasecmp(sex, "M") == 0 ? 1 : 0;
    }
    return Pack<imps_member_vcard>(values, {{&imps_member_vcard::nickname, imps_child_text(x, "NICKNAME")},
                                            {&imps_member_vcard::email, imps_child_text(x, "EMAIL")},
                                            {&imps_member_vcard::telephone, imps_child_text(x, "TELEPHONE")},
                                            {&imps_member_vcard::description, imps_child_text(x, "DESC")}});
}

// Reads a complete card: whatever the element lacks becomes 0 or null, with no earlier card to
// fall back on. The category is taken as text here, while imps_pe_cluster_vcard_parse treats it as
// an id. The caller owns the result and frees it as one block.
imps_cluster_vcard* imps_cluster_vcard_parse(iks* x) {
    if (x == nullptr) {
        return nullptr;
    }
    imps_cluster_vcard values{};
    values.auth_type = AuthType(imps_child_text(x, "auth"), 0);
    const char* speak = imps_child_text(x, "speak");
    values.speak = speak != nullptr && strcasecmp(speak, "yes") == 0 ? 1 : 0;
    MemberPair(imps_child_text(x, "member"), &values);
    values.searchable = Digit(imps_child_text(x, "searchable"));
    values.disp_rule = Digit(imps_child_text(x, "disp_rule"));
    using V = imps_cluster_vcard;
    return Pack<V>(values, {{&V::nickname, imps_child_text(x, "nickname")},
                            {&V::description, imps_child_text(x, "desc")},
                            {&V::category, imps_child_text(x, "category")},
                            {&V::owner, imps_child_text(x, "owner")},
                            {&V::bulletin, imps_child_text(x, "bulletin")},
                            {&V::create_time, imps_child_text(x, "createtime")},
                            {&V::pvalue, imps_child_text(x, "p")},
                            {&V::portrait, imps_child_text(x, "portrait")},
                            {&V::owner_depname, imps_child_text(x, "ownerdepname")}});
}

imps_cluster_vcard* imps_pe_cluster_vcard_parse(imps_agent* agent, const char* /*jid*/, iks* x,
                                                const imps_cluster_vcard* old) {
    if (x == nullptr) {
        return nullptr;
    }
    const char* type = iks_find_attrib(x, "type");
    // An element of type "realtime" is an update, and it counts as partial just when there is an
    // old card to complete it from. Any other type is read as a complete card. The old card must
    // outlive this call, as its texts are copied at the end.
    const bool partial = old != nullptr && type != nullptr && std::strcmp(type, "realtime") == 0;
    auto text = [&](const char* name, char* imps_cluster_vcard::*field) -> const char* {
        const char* t = imps_child_text(x, name);
        // The fallback needs the element to be absent. One that is there but yields no text gives
        // null and so clears the field, which lets an update erase a text.
        return t == nullptr && iks_find(x, name) == nullptr && partial ? old->*field : t;
    };
    imps_cluster_vcard values{};
    const char* auth = imps_child_text(x, "auth");
    values.auth_type = AuthType(auth, partial ? old->auth_type : 0);
    const char* speak = imps_child_text(x, "speak");
    // Three cases: "yes" gives 1, any other text gives 0, and a missing element keeps the old
    // value in a partial update or gives 0 otherwise.
    values.speak = speak != nullptr ? (strcasecmp(speak, "yes") == 0 ? 1 : 0) : partial ? old->speak : 0;
    const char* member = imps_child_text(x, "member");
    MemberPair(member, &values);
    if (member == nullptr && partial) {
        values.members = old->members;
    }
    const char* searchable = imps_child_text(x, "searchable");
    values.searchable = searchable != nullptr ? Digit(searchable) : partial ? old->searchable : 0;
    values.sms_setting = static_cast<uint8_t>(imps_number(imps_child_text(x, "sms")));
    values.msg_setting = static_cast<uint8_t>(imps_number(imps_child_text(x, "msg")));
    // The category is a PE category id; the card keeps its path.
    const char* category_id = imps_child_text(x, "category");
    const char* category = category_id != nullptr && agent != nullptr
                               ? imps_category_map_get(&agent->pe_params.pe_extra, imps_number(category_id))
                               : (partial ? old->category : nullptr);
    using V = imps_cluster_vcard;
    return Pack<V>(values, {{&V::nickname, text("nickname", &V::nickname)},
                            {&V::description, text("desc", &V::description)},
                            {&V::owner, text("owner", &V::owner)},
                            {&V::category, category},
                            {&V::bulletin, text("bulletin", &V::bulletin)},
                            {&V::create_time, text("createtime", &V::create_time)},
                            {&V::destroy_time, text("destroy-time", &V::destroy_time)},
                            {&V::portrait, text("portrait", &V::portrait)},
                            {&V::pvalue, text("p", &V::pvalue)},
                            {&V::get_portrait_url, text("get-group-portrait-url", &V::get_portrait_url)},
                            {&V::set_portrait_url, text("set-group-portrait-url", &V::set_portrait_url)}});
}

// Fills a card the caller provides, with each text copied to the caller's stack. Such a card is
// not a Pack block: its texts last as long as the stack and must not be freed one by one.
void imps_cluster_vcard_parse_search(imps_cluster_vcard* card, iks* x, ikstack* stack, imps_agent* agent) {
    if (card == nullptr || x == nullptr || stack == nullptr) {
        return;
    }
    auto copy = [stack](const char* text) { return text != nullptr ? iks_stack_strdup(stack, text, 0) : nullptr; };
    const char* jid = iks_find_attrib(x, "jid");
    card->id = copy(jid);
    card->pvalue = copy(iks_find_attrib(x, "p"));
    card->nickname = copy(imps_child_text(x, "nickname"));
    card->description = copy(imps_child_text(x, "desc"));
    card->owner = copy(imps_child_text(x, "owner"));
    card->create_time = copy(imps_child_text(x, "createtime"));
    card->portrait = copy(imps_child_text(x, "portrait"));
    card->get_portrait_url = copy(imps_child_text(x, "get-group-portrait-url"));
    const char* category = imps_child_text(x, "category");
    // The jid tells which kind of category this is, so without a jid the field is left as the
    // caller had it.
    if (jid != nullptr && category != nullptr) {
        // A PE cluster names its category by id; the card shows the path.
        card->category = imps_jid_client_type(jid) == 2
                             ? copy(agent != nullptr ? imps_category_map_get(&agent->pe_params.pe_extra,
                                                                             imps_number(category))
                                                     : nullptr)
                             : copy(category);
    }
    // The card's present value is the fallback, so the caller must have initialized auth_type
    // before the call.
    card->auth_type = AuthType(imps_child_text(x, "auth"), card->auth_type);
    const char* speak = imps_child_text(x, "speak");
    card->speak = speak != nullptr && strcasecmp(speak, "yes") == 0 ? 1 : 0;
    MemberPair(imps_child_text(x, "member"), card);
}

// Makes an independent copy in a new block, with id and pvalue replaced when the caller gives
// them; a null argument keeps the old text. The original is not changed or freed.
imps_cluster_vcard* imps_cluster_vcard_copy(const imps_cluster_vcard* old, const char* id, const char* pvalue) {
    if (old == nullptr) {
        return nullptr;
    }
    imps_cluster_vcard values = *old;
    using V = imps_cluster_vcard;
    // A text field added to the card must be listed here as well. Otherwise the struct copy above
    // would leave the new card pointing into the old card's block, and that pointer would dangle
    // once the old card is freed.
    char* V::*texts[] = {&V::id,       &V::pvalue,        &V::nickname,         &V::category,
                         &V::description, &V::bulletin,   &V::owner,            &V::create_time,
                         &V::portrait, &V::owner_depname, &V::get_portrait_url, &V::set_portrait_url,
                         &V::destroy_time};
    std::vector<std::pair<char* V::*, const char*>> list;
    for (char* V::*field : texts) {
        // Pack wants no texts in values, so the pointers that came along with the struct copy are
        // cleared before the list is built.
        values.*field = nullptr;
        const char* text = old->*field;
        if (field == &V::id && id != nullptr) {
            text = id;
        } else if (field == &V::pvalue && pvalue != nullptr) {
            text = pvalue;
        }
        list.emplace_back(field, text);
    }
    return Pack<V>(values, list);
}

// A packed card has no spare room for another text, so a new one is built from the old values and
// takes its place. Pointers obtained earlier from the old card, through the getters for instance,
// are invalid afterwards. A cluster without a card is left alone.
void imps_cluster_vcard_set_destroy_time(imps_cluster* cluster, const char* text) {
    if (cluster == nullptr || cluster->vcard == nullptr) {
        return;
    }
    const imps_cluster_vcard* old = cluster->vcard;
    imps_cluster_vcard values{};
    values.sms_setting = old->sms_setting;
    values.msg_setting = old->msg_setting;
    values.auth_type = old->auth_type;
    values.speak = old->speak;
    values.members = old->members;
    values.member_limit = old->member_limit;
    values.searchable = old->searchable;
    using V = imps_cluster_vcard;
    imps_cluster_vcard* card = Pack<V>(values, {{&V::nickname, old->nickname},
                                                {&V::description, old->description},
                                                {&V::category, old->category},
                                                {&V::owner, old->owner},
                                                {&V::bulletin, old->bulletin},
                                                {&V::create_time, old->create_time},
                                                {&V::pvalue, old->pvalue},
                                                {&V::portrait, old->portrait},
                                                {&V::get_portrait_url, old->get_portrait_url},
                                                {&V::set_portrait_url, old->set_portrait_url},
                                                {&V::destroy_time, text}});
    // The old card is freed after packing because its texts are the source of the copy. If the
    // allocation fails, it stays in place with its earlier destroy time.
    if (card != nullptr) {
        imps_free(cluster->vcard);
        cluster->vcard = card;
    }
}


imps_clusterlist* imps_clusterlist_new(imps_agent* agent, uint8_t client_type) {
    auto* list = static_cast<imps_clusterlist*>(imps_malloc(sizeof(imps_clusterlist)));
    if (list != nullptr) {
        // Nothing else is set, though imps_clusterlist_add reads first_cluster and cluster_count
        // right away, so the code counts on imps_malloc returning zeroed memory.
        list->agent = agent;
        list->client_type = client_type;
    }
    return list;
}

// Empties the list but keeps the list itself, its categories and its callbacks. All cluster
// pointers taken from it become invalid, which is why last_cluster is reset too.
void imps_clusterlist_clear(imps_clusterlist* list) {
    if (list == nullptr) {
        return;
    }
    imps_list_free(list->first_cluster, imps_cluster_destroy);
    list->first_cluster = nullptr;
    list->last_cluster = nullptr;
    list->cluster_count = 0;
}

void imps_clusterlist_destroy(imps_clusterlist* list) {
    if (list == nullptr) {
        return;
    }
    imps_clusterlist_clear(list);
    imps_cluster_category_free(list->categories);
    imps_free(list);
}

void imps_agent_set_update_clusterlist_cb(imps_agent* agent, imps_clusterlist_cb cb) {
    // Both lists get the same callback and either may be missing. A list created later does not
    // pick it up, so the lists have to exist first; agent must not be null.
    for (imps_clusterlist* list : {agent->clusters, agent->pe_clusters}) {
        if (list != nullptr) {
            list->clusterlist_cb = cb;
        }
    }
}

void imps_agent_set_update_cluster_cb(imps_agent* agent, imps_cluster_cb cb) {
    for (imps_clusterlist* list : {agent->clusters, agent->pe_clusters}) {
        if (list != nullptr) {
            list->cluster_cb = cb;
        }
    }
}

imps_clusterlist* imps_agent_clusterlist(imps_agent* agent, int client_type) {
    if (agent == nullptr) {
        return nullptr;
    }
    // Client type 2 means the PE list and any other number the main list. The result is null if
    // that list was not created.
    return client_type == 2 ? agent->pe_clusters : agent->clusters;
}

imps_clusterlist* imps_clusterlist_of(imps_agent* agent, const char* jid) {
    // A null jid counts as type 1 and gives the main list; the lookups that follow handle the null
    // jid themselves.
    return imps_agent_clusterlist(agent, jid != nullptr ? imps_jid_client_type(jid) : 1);
}

imps_cluster* imps_clusterlist_find(imps_clusterlist* list, const char* jid) {
    if (list == nullptr || jid == nullptr) {
        return nullptr;
    }
    // An address with a percent sign is matched by what follows the first one: "a%b@c" finds the
    // cluster whose id is "b@c".
    const char* percent = std::strchr(jid, '%');
    if (percent != nullptr) {
        jid = percent + 1;
    }
    for (imps_cluster* c = list->first_cluster; c != nullptr; c = c->next) {
        if (imps_text_eq(c->id, jid)) {
            return c;
        }
    }
    return nullptr;
}

// Turns a role change into a code. From none, 1 is to pending, 2 to member and 3 to owner; from
// pending, 4 is to none and 5 to member; 6 is admin, au-member, member or owner going to none. All
// else gives 0, such as member to admin or a role that stays the same.
int imps_cluster_transition(int32_t from, int32_t to) {
    if (from == IMPS_ROLE_NONE) {
        return to == IMPS_ROLE_PENDING ? 1 : to == IMPS_ROLE_MEMBER ? 2 : to == IMPS_ROLE_OWNER ? 3 : 0;
    }
    if (from == IMPS_ROLE_PENDING) {
        return to == IMPS_ROLE_MEMBER ? 5 : to == IMPS_ROLE_NONE ? 4 : 0;
    }
    const bool in = from == IMPS_ROLE_ADMIN || from == IMPS_ROLE_AUTH_MEMBER || from == IMPS_ROLE_MEMBER ||
                    from == IMPS_ROLE_OWNER;
    return in && to == IMPS_ROLE_NONE ? 6 : 0;
}

// Adds a cluster or, if the jid is known, updates it in place, so its messages, members and card
// survive. The returned cluster belongs to the list. Both paths meet at the transition step, where
// the remaining fields are written.
imps_cluster* imps_clusterlist_add(imps_clusterlist* list, const char* jid, const char* name, const char* desc,
                                   int32_t online_count, int32_t online_total, int32_t privilege,
                                   const char* group, const char* order_id, const char* depname,
                                   uint8_t disp_rule) {
    if (list == nullptr || jid == nullptr) {
        return nullptr;
    }
    imps_cluster* c = imps_clusterlist_find(list, jid);
    if (c != nullptr) {
        imps_str_set(&c->name, name);
        imps_str_set(&c->group, group);
        c->order_id = imps_number(order_id);
    } else {
        // The limit stops new clusters alone; with a full list, known clusters are still updated.
        if (list->cluster_count >= imps_cluster_limits_get()->clusters_per_list) {
            return nullptr;
        }
        c = static_cast<imps_cluster*>(imps_malloc(sizeof(imps_cluster)));
        if (c == nullptr) {
            return nullptr;
        }
        c->agent = list->agent;
        imps_str_set(&c->id, jid);
        imps_str_set(&c->name, name);
        imps_str_set(&c->group, group);
        c->order_id = imps_number(order_id);
        // A new cluster starts from none so that the transition below compares against a defined
        // role: one added as pending gives 1, one added as member gives 2.
        c->privilege = IMPS_ROLE_NONE;
        // The cluster is linked only after this succeeds, so a half-built one can be destroyed
        // without unlinking it.
        if (c->id == nullptr || imps_array_init(&c->messages, 128) != 0) {
            imps_cluster_destroy(c);
            return nullptr;
        }
        // The end is found by walking, because last_cluster is the cluster touched last, which an
        // update may set to one in the middle. Appending there would cut off the clusters behind
        // it.
        imps_cluster** tail = &list->first_cluster;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = c;
        ++list->cluster_count;
    }
    // This must come before privilege is overwritten below, or the old role would be lost and no
    // change could be seen.
    list->last_transition = imps_cluster_transition(c->privilege, privilege);
    list->last_cluster = c;
    c->online_count = online_count;
    // A total of 0 is taken as not given and keeps the earlier total; online_count is replaced
    // even by 0.
    if (online_total != 0) {
        c->online_total = online_total;
    }
    c->privilege = privilege;
    c->client_type = list->client_type;
    imps_str_set(&c->depname, depname);
    c->disp_rule = disp_rule;
    imps_str_set(&c->description, desc);
    return c;
}

void imps_clusterlist_remove(imps_clusterlist* list, const char* jid) {
    if (list == nullptr || jid == nullptr) {
        return;
    }
    // at points to the link that leads to the current cluster, so the first cluster and later ones
    // are unlinked the same way, with no special case for the head.
    for (imps_cluster** at = &list->first_cluster; *at != nullptr; at = &(*at)->next) {
        if (imps_text_eq((*at)->id, jid)) {
            imps_cluster* gone = *at;
            *at = gone->next;
            // last_cluster would otherwise point to freed memory.
            if (list->last_cluster == gone) {
                list->last_cluster = nullptr;
            }
            imps_cluster_destroy(gone);
            --list->cluster_count;
            return;
        }
    }
}

// Drops messages, members and the member index, and leaves the cluster in its list with its texts
// and card. Message files are not removed here, unlike in imps_cluster_remove_msg.
void imps_cluster_clear(imps_cluster* cluster) {
    if (cluster == nullptr) {
        return;
    }
    if (imps_array_is_created(&cluster->messages)) {
        // Each message is destroyed before its slot is removed, because the array holds plain
        // pointers.
        while (cluster->messages.count > 0) {
            imps_debug("imps_msg_destroy: %s:%d\n", "imps_cluster", __LINE__);
            imps_msg_destroy(static_cast<imps_msg*>(imps_array_get(&cluster->messages, 0)));
            imps_array_remove(&cluster->messages, 0);
        }
    }
    imps_list_free(cluster->first_member, imps_member_destroy);
    cluster->first_member = nullptr;
    cluster->last_member = nullptr;
    cluster->member_count = 0;
    // The index holds pointers to the members just freed, and imps_cluster_find_member trusts it
    // whenever it is set, so it has to go with them. The next member added to the empty cluster
    // creates a new one.
    imps_ex_strmap_delete(cluster->member_index);
    cluster->member_index = nullptr;
}

// Does not unlink the cluster: imps_clusterlist_remove does that first, and the failure path in
// imps_clusterlist_add calls this before linking. A text field added to the cluster must join the
// array below or it will leak.
void imps_cluster_destroy(imps_cluster* cluster) {
    if (cluster == nullptr) {
        return;
    }
    imps_cluster_clear(cluster);
    imps_array_free(&cluster->messages);
    imps_free(cluster->vcard);
    char** texts[] = {&cluster->id,       &cluster->pvalue,        &cluster->name,    &cluster->description,
                      &cluster->portrait_id, &cluster->self_nickname, &cluster->bulletin, &cluster->group,
                      &cluster->depname,  &cluster->apply_time};
    for (char** text : texts) {
        imps_str_free(text);
    }
    imps_free(cluster);
}

void imps_remove_cluster(imps_agent* agent, const char* jid) { imps_clusterlist_remove(imps_clusterlist_of(agent, jid), jid); }

// The cluster stays in its list. An unknown or null jid passes through as a null cluster, which
// imps_cluster_clear ignores.
void imps_clear_cluster(imps_agent* agent, const char* jid) {
    imps_cluster_clear(imps_clusterlist_find(imps_clusterlist_of(agent, jid), jid));
}

// Despite the name this returns the list, not a cluster; the caller goes on from its
// first_cluster.
imps_clusterlist* imps_get_first_cluster(imps_agent* agent) { return imps_agent_clusterlist(agent, 1); }
imps_clusterlist* imps_pe_get_first_cluster(imps_agent* agent) { return imps_agent_clusterlist(agent, 2); }

void imps_cluster_set_name(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        imps_str_set(&c->name, text);
    }
}
void imps_cluster_set_description(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        FreeText(&c->description, text);
    }
}
void imps_cluster_set_portrait_id(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        FreeText(&c->portrait_id, text);
    }
}
void imps_cluster_set_bulletin(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        FreeText(&c->bulletin, text);
    }
}
void imps_cluster_set_group(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        imps_str_set(&c->group, text);
    }
}
void imps_cluster_set_order_id(imps_cluster* c, const char* text) {
    if (c != nullptr) {
        c->order_id = imps_number(text);
    }
}
void imps_cluster_set_new_msg_count(imps_cluster* c, int32_t value) {
    if (c != nullptr) {
        c->new_msg_count = value;
    }
}

// Null and unknown words give IMPS_ROLE_INVALID and not IMPS_ROLE_NONE, so a caller can tell an
// unreadable role from the word "none".
int32_t imps_role_from_text(const char* text) {
    if (text == nullptr) {
        return IMPS_ROLE_INVALID;
    }
    for (const RoleName& r : kRoles) {
        if (strcasecmp(r.read, text) == 0) {
            return r.code;
        }
    }
    return IMPS_ROLE_INVALID;
}

// Not a mirror of imps_role_from_text: IMPS_ROLE_BLACKLIST is read from "denied" but written as
// "blacklist". The destroy, relive and invalid codes have no word here and come out as "none".
const char* imps_role_to_text(int32_t code) {
    switch (code) {
    case IMPS_ROLE_ADMIN: return "admin";
    case IMPS_ROLE_AUTH_MEMBER: return "au-member";
    case IMPS_ROLE_MEMBER: return "member";
    case IMPS_ROLE_PENDING: return "pending";
    case IMPS_ROLE_BLACKLIST: return "blacklist";
    case IMPS_ROLE_OWNER: return "owner";
    default: return "none";
    }
}

imps_member* imps_cluster_find_member(imps_cluster* cluster, const char* jid) {
    if (cluster == nullptr || jid == nullptr) {
        return nullptr;
    }
    // When there is an index its answer is final and the list is not searched, so each member in
    // the list must be in the index too. The walk below serves clusters without an index.
    if (cluster->member_index != nullptr) {
        return reinterpret_cast<imps_member*>(imps_ex_strmap_get(cluster->member_index, jid));
    }
    for (imps_member* m = cluster->first_member; m != nullptr; m = m->next) {
        if (imps_text_eq(m->jid, jid)) {
            return m;
        }
    }
    return nullptr;
}

// Adds a member or updates the one with the same jid. A role of 0 means not given: it leaves a
// known member's role alone. The returned member belongs to the cluster.
imps_member* imps_cluster_add_member(imps_cluster* cluster, const char* jid, const char* nickname, int32_t role) {
    if (cluster == nullptr || jid == nullptr) {
        return nullptr;
    }
    imps_member* found = imps_cluster_find_member(cluster, jid);
    if (found != nullptr) {
        imps_str_set(&found->nickname, nickname);
        if (role != 0) {
            found->role = role;
        }
        return found;
    }
    // In a cluster of type 0 somebody with no role is no member and is not added; other types
    // accept that role. This test comes after the lookup, so a known member is still updated, even
    // at the member limit.
    if ((cluster->type == 0 && role == IMPS_ROLE_NONE) ||
        cluster->member_count >= imps_cluster_limits_get()->members_per_cluster) {
        return nullptr;
    }
    auto* m = static_cast<imps_member*>(imps_malloc(sizeof(imps_member)));
    if (m == nullptr) {
        return nullptr;
    }
    imps_str_set(&m->jid, jid);
    imps_str_set(&m->nickname, nickname);
    if (m->jid == nullptr) {
        imps_member_destroy(m);
        return nullptr;
    }
    // The index is started only while the cluster has no members. Started later it would miss the
    // earlier ones, and imps_cluster_find_member would report them as absent.
    if (cluster->member_index == nullptr && cluster->first_member == nullptr) {
        cluster->member_index = imps_ex_strmap_new();
    }
    // Removing the last member leaves last_member null while others remain. With A, B and C,
    // removing C does this, and the next add walks from A to B and appends there; later adds need
    // no walk.
    if (cluster->last_member == nullptr) {
        imps_member* tail = cluster->first_member;
        while (tail != nullptr && tail->next != nullptr) {
            tail = tail->next;
        }
        cluster->last_member = tail;
    }
    (cluster->last_member != nullptr ? cluster->last_member->next : cluster->first_member) = m;
    cluster->last_member = m;
    if (cluster->member_index != nullptr) {
        // The member's own jid is the key and its address the value, so the entry has to be
        // removed before the member is freed.
        imps_ex_strmap_set(cluster->member_index, m->jid, reinterpret_cast<intptr_t>(m));
    }
    ++cluster->member_count;
    if (role != 0) {
        m->role = role;
    }
    return m;
}

void imps_cluster_remove_member(imps_cluster* cluster, const char* jid) {
    if (cluster == nullptr || jid == nullptr) {
        return;
    }
    for (imps_member** at = &cluster->first_member; *at != nullptr; at = &(*at)->next) {
        if (imps_text_eq((*at)->jid, jid)) {
            imps_member* gone = *at;
            *at = gone->next;
            if (cluster->last_member == gone) {
                cluster->last_member = nullptr;  // found again by the next append
            }
            if (cluster->member_index != nullptr) {
                // This comes before the destroy call because the key is the jid that call frees.
                // An entry left behind would make later lookups return a freed member.
                imps_ex_strmap_remove(cluster->member_index, gone->jid);
            }
            imps_member_destroy(gone);
            --cluster->member_count;
            return;
        }
    }
}

// Frees the member with its card and texts but touches neither the member list nor the index;
// imps_cluster_remove_member takes care of those first.
void imps_member_destroy(imps_member* m) {
    if (m == nullptr) {
        return;
    }
    imps_free(m->vcard);
    char** texts[] = {&m->jid, &m->fid, &m->nickname, &m->ovt_nickname, &m->pvalue, &m->depname};
    for (char** text : texts) {
        imps_str_free(text);
    }
    imps_free(m);
}

void imps_member_set_ex_flag(imps_member* m, uint8_t flag) {
    if (m != nullptr) {
        m->ex_flag = flag;
    }
}

imps_msg* imps_get_cluster_msg(imps_cluster* c, int index) {
    // An index out of range gives null, as does a cluster whose message array was not created. The
    // message stays owned by the cluster, so the pointer is valid until that message is removed or
    // the cluster cleared.
    if (c == nullptr || !imps_array_is_created(&c->messages) || index < 0 || index >= c->messages.count) {
        return nullptr;
    }
    return static_cast<imps_msg*>(imps_array_get(&c->messages, index));
}

int imps_get_cluster_msg_count(imps_cluster* c) {
    return c != nullptr && imps_array_is_created(&c->messages) ? c->messages.count : 0;
}

void imps_cluster_remove_msg(imps_cluster* c, int index) {
    imps_msg* msg = imps_get_cluster_msg(c, index);
    if (msg == nullptr) {
        return;
    }
    // Only a file of the data folder with a plain base name is handed to the host for removal.
    if (SafeDataPath(msg->link)) {
        imps_remove_file(msg->link);
    }
    // The message is destroyed after the file step, since the path belongs to it, and its slot is
    // removed last so that no freed pointer stays in the array.
    imps_debug("imps_msg_destroy: %s:%d\n", "imps_cluster", __LINE__);
    imps_msg_destroy(msg);
    imps_array_remove(&c->messages, index);
}

// What the message code asks of the cluster model.
int imps_cluster_find(imps_agent* agent, int list, const char* jid) {
    return imps_clusterlist_find(imps_agent_clusterlist(agent, list), jid) != nullptr ? 1 : 0;
}

const char* imps_cluster_p_of(imps_agent* agent, int list, const char* jid) {
    imps_cluster* c = imps_clusterlist_find(imps_agent_clusterlist(agent, list), jid);
    // The text is lent by the cluster, not copied, so it must not be freed and is gone once the
    // cluster is removed. Null can mean an unknown cluster or one without this value.
    return c != nullptr ? c->pvalue : nullptr;
}

const char* imps_cluster_name_of(imps_agent* agent, int list, const char* jid) {
    imps_cluster* c = imps_clusterlist_find(imps_agent_clusterlist(agent, list), jid);
    return c != nullptr ? c->name : nullptr;
}

int imps_cluster_is_room(imps_agent* agent, const char* jid) {
    imps_cluster* c = imps_clusterlist_find(imps_clusterlist_of(agent, jid), jid);
    // Types 1 and 2 count as rooms. Type 0 gives 0, and so does a jid that is in neither list.
    return c != nullptr && (c->type == 1 || c->type == 2) ? 1 : 0;
}

// Getters.
#define IMPS_GET(record, type, field, name) \
    type name(const record* r) { return r != nullptr ? r->field : decltype(r->field){}; }

// A null record gives null or 0, so getters can be chained without checks: asking a null card for
// its nickname gives null. Returned strings and records still belong to the record and must not be
// freed.
IMPS_GET(imps_cluster, const char*, id, imps_cluster_get_id)
IMPS_GET(imps_cluster, const char*, pvalue, imps_cluster_get_pvalue)
IMPS_GET(imps_cluster, const char*, name, imps_cluster_get_name)
IMPS_GET(imps_cluster, const char*, description, imps_cluster_get_description)
IMPS_GET(imps_cluster, const char*, portrait_id, imps_cluster_get_portrait_id)
IMPS_GET(imps_cluster, const char*, bulletin, imps_cluster_get_bulletin)
IMPS_GET(imps_cluster, const char*, group, imps_cluster_get_group)
IMPS_GET(imps_cluster, const char*, depname, imps_cluster_get_depname)
IMPS_GET(imps_cluster, uint8_t, recv_sms, imps_cluster_get_recv_sms)
IMPS_GET(imps_cluster, uint8_t, recv_msg, imps_cluster_get_recv_msg)
IMPS_GET(imps_cluster, uint8_t, client_type, imps_cluster_get_client_type)
IMPS_GET(imps_cluster, uint8_t, disp_rule, imps_cluster_get_disp_rule)
IMPS_GET(imps_cluster, uint8_t, offline_msg, imps_cluster_get_offline_msg)
IMPS_GET(imps_cluster, int32_t, order_id, imps_cluster_get_order_id)
IMPS_GET(imps_cluster, int32_t, privilege, imps_cluster_get_privilege)
IMPS_GET(imps_cluster, int32_t, last_privilege, imps_cluster_get_last_privilege)
IMPS_GET(imps_cluster, int32_t, type, imps_cluster_get_type)
IMPS_GET(imps_cluster, int32_t, new_msg_count, imps_cluster_get_new_msg_count)
IMPS_GET(imps_cluster, imps_cluster_vcard*, vcard, imps_cluster_get_vcard)
IMPS_GET(imps_cluster, imps_member*, first_member, imps_cluster_get_first_member)
IMPS_GET(imps_cluster, imps_cluster*, next, imps_cluster_get_next)
IMPS_GET(imps_member, const char*, jid, imps_member_get_jid)
IMPS_GET(imps_member, const char*, fid, imps_member_get_fid)
IMPS_GET(imps_member, const char*, nickname, imps_member_get_nickname)
IMPS_GET(imps_member, const char*, ovt_nickname, imps_member_get_ovt_nickname)
IMPS_GET(imps_member, const char*, depname, imps_member_get_depname)
IMPS_GET(imps_member, int32_t, identity, imps_member_get_identity)
IMPS_GET(imps_member, uint8_t, icon, imps_member_get_icon)
IMPS_GET(imps_member, uint8_t, status, imps_member_get_status)
IMPS_GET(imps_member, uint8_t, ex_flag, imps_member_get_ex_flag)
IMPS_GET(imps_member, imps_member_vcard*, vcard, imps_member_get_vcard)
IMPS_GET(imps_member, imps_member*, next, imps_member_get_next)
IMPS_GET(imps_member_vcard, const char*, nickname, imps_member_vcard_get_nickname)
IMPS_GET(imps_member_vcard, int32_t, sex, imps_member_vcard_get_sex)
IMPS_GET(imps_member_vcard, const char*, telephone, imps_member_vcard_get_telephone)
IMPS_GET(imps_member_vcard, const char*, email, imps_member_vcard_get_email)
IMPS_GET(imps_member_vcard, const char*, description, imps_member_vcard_get_description)
IMPS_GET(imps_cluster_vcard, const char*, id, imps_cluster_vcard_get_id)
IMPS_GET(imps_cluster_vcard, const char*, pvalue, imps_cluster_vcard_get_pvalue)
IMPS_GET(imps_cluster_vcard, const char*, nickname, imps_cluster_vcard_get_nickname)
IMPS_GET(imps_cluster_vcard, const char*, category, imps_cluster_vcard_get_category)
IMPS_GET(imps_cluster_vcard, const char*, description, imps_cluster_vcard_get_description)
IMPS_GET(imps_cluster_vcard, const char*, bulletin, imps_cluster_vcard_get_bulletin)
IMPS_GET(imps_cluster_vcard, const char*, owner, imps_cluster_vcard_get_owner)
IMPS_GET(imps_cluster_vcard, const char*, create_time, imps_cluster_vcard_get_create_time)
IMPS_GET(imps_cluster_vcard, const char*, portrait, imps_cluster_vcard_get_portrait)
IMPS_GET(imps_cluster_vcard, int32_t, members, imps_cluster_vcard_get_members)
IMPS_GET(imps_cluster_vcard, int32_t, member_limit, imps_cluster_vcard_get_member_limit)
IMPS_GET(imps_cluster_vcard, uint8_t, auth_type, imps_cluster_vcard_get_auth_type)
IMPS_GET(imps_cluster_vcard, uint8_t, sms_setting, imps_cluster_vcard_get_sms_setting)
IMPS_GET(imps_cluster_vcard, uint8_t, msg_setting, imps_cluster_vcard_get_msg_setting)
IMPS_GET(imps_cluster_vcard, const char*, get_portrait_url, imps_cluster_vcard_get_get_portrait_url)
IMPS_GET(imps_cluster_vcard, const char*, set_portrait_url, imps_cluster_vcard_get_set_portrait_url)
IMPS_GET(imps_cluster_vcard, const char*, destroy_time, imps_cluster_vcard_get_destroy_time)
#undef IMPS_GET

int32_t imps_member_get_role(const imps_member* m) { return m != nullptr ? m->role : IMPS_ROLE_NONE; }
int imps_member_can_speak(const imps_member* m) { return m != nullptr ? m->can_speak : 0; }
int imps_member_can_private_msg(const imps_member* m) { return m != nullptr ? m->can_private_msg : 0; }
int imps_member_belong_to_krvn(const imps_member* m) { return m != nullptr ? m->belong_to_krvn : 0; }
// Exactly 1 counts as searchable; the card may hold another digit, and that gives 0.
int imps_cluster_vcard_is_searchable(const imps_cluster_vcard* v) { return v != nullptr && v->searchable == 1; }
// A join_state of 1 is joined and 2 is pending; with any other value both this and the next
// function return 0.
int imps_cluster_is_joined(const imps_cluster* c) { return c != nullptr && c->join_state == 1; }
int imps_cluster_is_pending(const imps_cluster* c) { return c != nullptr && c->join_state == 2; }

// The name set for this cluster comes first. Without one, a PE cluster uses the nickname of the
// user's PE record and a main cluster the login name. The result can be null, and the string still
// belongs to the cluster or the agent.
const char* imps_cluster_get_self_nickname(const imps_cluster* c) {
    if (c == nullptr) {
        return nullptr;
    }
    if (!imps_text_empty(c->self_nickname)) {
        return c->self_nickname;
    }
    if (c->agent == nullptr) {
        return nullptr;
    }
    if (c->client_type != 2) {
        return c->agent->login_name;
    }
    return c->agent->pe_self != nullptr ? c->agent->pe_self->nickname : nullptr;
}

}  // extern "C"
