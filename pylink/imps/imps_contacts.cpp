/*
 * Holds contact lists in memory as buddies, the entries that file them, and chains of groups. One
 * buddy may be filed in several groups, through one entry per group, and ref_count keeps it alive
 * while entries or holders remain. Lookups by jid use an index of entries; filing keeps it exact
 * or marks it dirty, unlinking marks it dirty when it may point at the lost entry, and the next
 * lookup rebuilds a dirty one. Online counts lag behind filing and presence changes until
 * imps_contacts_recount runs, which imps_contacts_update_buddylist does before it calls the update
 * callback.
 */
#include "pylink/imps/imps_contacts.h"

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Presence 0 and 7 both count as not online. Unlink and imps_contacts_recount share this test, so
// the online counts they keep follow one rule.
bool Online(const imps_buddy* b) {
    return b->presence != 0 && b->presence != 7;
}

// Lets the accessors below treat a null entry and an entry without a buddy alike, with one check.
imps_buddy* B(const imps_buddy_ref* ref) {
    return ref != nullptr ? ref->buddy : nullptr;
}

// Every owned text of a buddy, for release.
char* imps_buddy::*const kTexts[] = {
    &imps_buddy::fid,
    &imps_buddy::tid,
    &imps_buddy::wid,
    &imps_buddy::pool,
    &imps_buddy::localname,
    &imps_buddy::gbcode,
    &imps_buddy::nickname,
    &imps_buddy::nick_gbcode,
    &imps_buddy::portrait,
    &imps_buddy::impresa,
    &imps_buddy::status,
    &imps_buddy::sms,
    &imps_buddy::level,
    &imps_buddy::ring_code,
    &imps_buddy::ring_name,
    &imps_buddy::ring_singer,
    &imps_buddy::ring_info,
    &imps_buddy::ring_price,
    &imps_buddy::ring_prelisten_url,
    &imps_buddy::ring_sp,
    &imps_buddy::realname,
    &imps_buddy::email,
    &imps_buddy::title,
    &imps_buddy::remark,
    &imps_buddy::desk_tel,
    &imps_buddy::other_tel,
    &imps_buddy::ims_user,
};

// A group that was never added to a list has no owner, and then there is no index to invalidate.
void Touch(imps_group* group) {
    if (group != nullptr && group->owner != nullptr) {
        group->owner->index_dirty = 1;
    }
}

// A clean index is complete: a jid it does not hold is filed in no group. IndexFiled relies on
// this when it finds nothing for a jid.
bool IndexClean(const imps_contacts* list) {
    return list != nullptr && list->jid_index != nullptr && list->index_dirty == 0;
}

imps_buddy_ref* Indexed(const imps_contacts* list, const char* jid) {
    return reinterpret_cast<imps_buddy_ref*>(imps_ex_strmap_get(list->jid_index, jid));
}

// Keeps a clean jid index exact after `ref` joined `group` (at its end, or at its front), so that filing a whole
// roster, which looks each item up before filing it, never rebuilds the index. Where the first entry of the jid
// cannot be told cheaply the index is marked dirty instead.
void IndexFiled(imps_contacts* list, imps_buddy_ref* ref, const imps_group* group, bool front) {
    if (!IndexClean(list) || group->owner != list) {
        list->index_dirty = 1;
        return;
    }
    const char* jid = ref->buddy->jid;
    const imps_buddy_ref* held = Indexed(list, jid);
    if (held == nullptr) {
        // The jid was in no group, so the new entry is the first by definition. If the map cannot
        // take it, the index is no longer complete and has to be marked dirty.
        list->index_dirty = imps_ex_strmap_set(list->jid_index, jid, reinterpret_cast<intptr_t>(ref)) != 0 ? 0 : 1;
        return;
    }
    // The new entry comes first only when its group comes before the indexed entry's, or at the front of the same.
    bool first = false;
    bool known = false;
    // The walk ends at whichever of the two groups comes first. The group of the indexed entry is
    // told by its group_id, so that field must be right on every filed entry.
    for (const imps_group* g = list->buddylist.groups; g != nullptr && !known; g = g->next) {
        if (g->id == held->group_id) {
            first = g == group && front;
            known = true;
        } else if (g == group) {
            first = true;
            known = true;
        }
    }
    // Neither group is on this list's chain, so the order of the two entries cannot be told.
    if (!known) {
        list->index_dirty = 1;
    } else if (first) {
        // The old entry is taken out first, so the result does not depend on how the map treats a
        // key it already holds.
        imps_ex_strmap_remove(list->jid_index, jid);
        list->index_dirty = imps_ex_strmap_set(list->jid_index, jid, reinterpret_cast<intptr_t>(ref)) != 0 ? 0 : 1;
    }
}

// An entry leaves its group: the index needs rebuilding only when it pointed at that entry.
void IndexUnfiled(imps_group* group, const imps_buddy_ref* ref) {
    imps_contacts* list = group->owner;
    if (list != nullptr && (!IndexClean(list) || Indexed(list, ref->buddy->jid) == ref)) {
        list->index_dirty = 1;
    }
}

// Replaces a text unless the new one is null (the keep-on-null setters).
void KeepOnNull(char** holder, const char* text) {
    if (text != nullptr) {
        imps_str_set(holder, text);
    }
}

// The text is lent, not copied: it belongs to the buddy and is good only until that field is set
// again or the buddy is released.
const char* Text(const imps_buddy_ref* ref, char* imps_buddy::*field) {
    const imps_buddy* b = B(ref);
    return b != nullptr ? b->*field : nullptr;
}

// Here null clears the field, unlike KeepOnNull, where null leaves the old text in place.
void SetText(imps_buddy_ref* ref, char* imps_buddy::*field, const char* text) {
    imps_buddy* b = B(ref);
    if (b != nullptr) {
        imps_text_replace(&(b->*field), text);
    }
}

// Client types 1 and 2 use slots 0 and 1 of the agent's maps. A list with another type or without
// an agent has no map.
imps_ex_intmap* GroupMap(const imps_contacts* list) {
    if (list == nullptr || list->agent == nullptr || list->client_type < 1 || list->client_type > 2) {
        return nullptr;
    }
    return list->agent->group_maps[list->client_type - 1];
}

// Unlinks a group from its list and frees it; the group map of the list forgets it.
void DropGroup(imps_contacts* list, imps_group* group) {
    imps_ex_intmap* map = GroupMap(list);
    // The id is forgotten only if the map still names this very group; another group registered
    // under the same id stays. This has to come before the free, which ends the use of group->id.
    if (map != nullptr && imps_ex_intmap_get(map, group->id) == reinterpret_cast<intptr_t>(group)) {
        imps_ex_intmap_remove(map, group->id);
    }
    // Walking the links instead of the groups lets the first group be unlinked in the same way as
    // a later one.
    imps_group** link = &list->buddylist.groups;
    while (*link != nullptr && *link != group) {
        link = &(*link)->next;
    }
    if (*link == group) {
        *link = group->next;
    }
    // Frees the entries of the group too. Buddies that are also filed elsewhere survive through
    // their remaining references. The group_count of the list is not changed here;
    // imps_contacts_recount and imps_contacts_reset set it.
    imps_group_free(group);
    list->index_dirty = 1;
}

// One built-in group, told apart from the others by its id; `both` false limits it to lists of
// client type 1.
struct DefaultGroup {
    int32_t id;
    const char* gbcode;
    uint8_t flag;
    const char* name;
    bool both;
};

// The order matters, because groups are appended as they are added: on a new list group 0 comes
// first, so a buddy filed in several groups is found there first.
const DefaultGroup kDefaultGroups[] = {
    {0, "FF10", IMPS_GROUP_DEFAULT, kImpsDefaultGroupName, true},
    {-2, "FF20", IMPS_GROUP_STRANGERS, "陌生人", true},
    {-1, "FF40", IMPS_GROUP_BLACKLIST, "黑名单", true},
    {-3, "FF80", IMPS_GROUP_OTHER, "最近联系人", false},
};

bool InRange(uint8_t d, int lo, int hi) {
    return d >= lo && d <= hi;
}

}  // namespace

extern "C" {

// A const array at namespace scope is local to its file unless declared extern before, so the
// header's declaration has to stay ahead of this line. The table above already uses the name.
const char kImpsDefaultGroupName[] = "其他联系人";

void imps_text_replace(char** holder, const char* text) {
    if (text == nullptr) {
        imps_str_free(holder);
    } else {
        imps_str_set(holder, text);
    }
}

// Writes at most size bytes including the terminator, and a null text gives an empty one. With
// size 4 and "ab" followed by a three-byte character, n starts at 3, where the character's second
// byte lies; it steps back to 2, the lead byte, and the result is "ab" rather than a broken
// character.
void imps_text_copy_bounded(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) {
        return;
    }
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n >= size) {
        n = size - 1;
        // Never cut inside a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    if (n > 0) {
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
}

// Returns a buddy with its first entry, holding the one reference. The entry is in no group yet,
// so the caller must file it or free it. Fields not set here are read later, so this counts on
// imps_malloc giving zeroed memory.
imps_buddy_ref* imps_buddy_new(const char* jid, const char* localname, uint8_t client_type) {
    const char* j = imps_str(jid);
    const size_t n = std::strlen(j);
    // The jid is stored behind the struct in the same block: a jid of 20 bytes adds 21, with the
    // terminator. It is therefore freed with the buddy and must never be freed or replaced on its
    // own.
    auto* buddy = static_cast<imps_buddy*>(imps_malloc(sizeof(imps_buddy) + n + 1));
    if (buddy == nullptr) {
        return nullptr;
    }
    auto* ref = static_cast<imps_buddy_ref*>(imps_malloc(sizeof(imps_buddy_ref)));
    if (ref == nullptr) {
        imps_free(buddy);
        return nullptr;
    }
    char* copy = reinterpret_cast<char*>(buddy + 1);
    std::memcpy(copy, j, n + 1);
    buddy->jid = copy;
    buddy->ref_count = 1;
    buddy->service_status = 1;
    buddy->client_type = client_type;
    imps_text_replace(&buddy->localname, localname);
    ref->buddy = buddy;
    return ref;
}

// Makes a further entry for the same buddy, which is how one buddy gets into a second group. An
// entry has a single next link and so can stand in one chain only.
imps_buddy_ref* imps_buddy_ref_new(imps_buddy* buddy) {
    if (buddy == nullptr) {
        return nullptr;
    }
    auto* ref = static_cast<imps_buddy_ref*>(imps_malloc(sizeof(imps_buddy_ref)));
    if (ref == nullptr) {
        return nullptr;
    }
    ref->buddy = buddy;
    ++buddy->ref_count;
    return ref;
}

// Gives back the entry's reference as well, which frees the buddy if it was the last one. Unlink
// the entry from its group before calling this.
void imps_buddy_ref_free(imps_buddy_ref* ref) {
    if (ref == nullptr) {
        return;
    }
    imps_buddy_release(ref->buddy);
    imps_free(ref);
}

void imps_buddy_release(imps_buddy* buddy) {
    if (buddy == nullptr) {
        return;
    }
    // With two entries the count goes from 2 to 1 and the buddy stays; the next release brings it
    // to 0 and frees it.
    if (--buddy->ref_count >= 1) {
        return;
    }
    // An owned text field that is added to the buddy must also be listed in kTexts, or it leaks
    // here. The jid is not listed because it lies inside the buddy's own block.
    for (char* imps_buddy::*field : kTexts) {
        imps_str_free(&(buddy->*field));
    }
    imps_free(buddy);
}

// Takes the part of the jid before the '@'. Exactly 11 characters are stored as tid, any other
// length as fid, and the other field is left as it was. A jid without '@' changes nothing.
void imps_buddy_derive_ids(imps_buddy_ref* ref) {
    imps_buddy* b = B(ref);
    if (b == nullptr) {
        return;
    }
    const char* at = std::strchr(b->jid, '@');
    if (at == nullptr) {
        return;
    }
    const size_t n = static_cast<size_t>(at - b->jid);
    char part[IMPS_SESSION_ID_SIZE];
    if (n >= sizeof part) {
        return;  // no service id or mobile number is this long
    }
    std::memcpy(part, b->jid, n);
    part[n] = '\0';
    if (n == 11) {
        imps_str_set(&b->tid, part);
    } else {
        imps_str_set(&b->fid, part);
    }
}

// Rebuilds the flag from the ask text: "subscribe" gives pending, "unsubscribe" or "unsubscribed"
// gives rejected, and anything else, an empty text included, gives friend. The subscription
// argument plays no part.
void imps_buddy_apply_subscription(imps_buddy* buddy, const char* /*subscription*/, const char* ask,
                                   const char* block) {
    if (buddy == nullptr) {
        return;
    }
    const char* a = imps_str(ask);
    if (std::strcmp(a, "subscribe") == 0) {
        buddy->flag = IMPS_BUDDY_PENDING;
    } else if (std::strcmp(a, "unsubscribe") == 0 || std::strcmp(a, "unsubscribed") == 0) {
        buddy->flag = IMPS_BUDDY_REJECT;
    } else {
        buddy->flag = IMPS_BUDDY_FRIEND;
    }
    // This has to follow the ask step, which assigns the whole flag and would wipe a blocked bit
    // set earlier. Only the first character counts, and an empty text means not blocked.
    const char* k = imps_str(block);
    if (k[0] == '1') {
        buddy->blocked = 1;
        buddy->flag |= IMPS_BUDDY_BLOCKED;
    } else if (k[0] == '0' || k[0] == '\0') {
        buddy->blocked = 0;
        buddy->flag &= ~static_cast<uint32_t>(IMPS_BUDDY_BLOCKED);
    }
}

uint8_t imps_buddy_get_mark(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->mark : 0;
}
// Changes the buddy alone. The group's own mark is not brought in line, which is what
// imps_buddy_set_mark does in addition.
void imps_buddy_ref_set_mark(imps_buddy_ref* ref, uint8_t mark) {
    if (B(ref) != nullptr) {
        ref->buddy->mark = mark;
    }
}
void imps_buddy_toggle_mark(imps_buddy_ref* ref) {
    if (B(ref) != nullptr) {
        // Only a mark of exactly 1 is turned off; any other value, 2 for instance, becomes 1.
        ref->buddy->mark = ref->buddy->mark == 1 ? 0 : 1;
    }
}
uint8_t imps_buddy_get_presence(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->presence : 0;
}
// The online_count of the groups holding the buddy is not adjusted here. It is right again after
// imps_contacts_recount.
void imps_buddy_set_presence(imps_buddy_ref* ref, uint8_t presence) {
    if (B(ref) != nullptr) {
        ref->buddy->presence = presence;
    }
}
uint8_t imps_buddy_get_prs_device(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->device : 0;
}
void imps_buddy_set_caps(imps_buddy_ref* ref, uint32_t caps, uint8_t device) {
    if (B(ref) != nullptr) {
        ref->buddy->caps = caps;
        ref->buddy->device = device;
    }
}
uint8_t imps_buddy_get_blocked(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->blocked : 0;
}
uint8_t imps_buddy_service_status(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->service_status : 0;
}
uint8_t imps_buddy_get_client_kind(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->client_type : 0;
}
uint8_t imps_buddy_get_friend_type(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->friend_type : 0;
}
void imps_buddy_set_friend_type(imps_buddy_ref* ref, uint8_t type) {
    if (B(ref) != nullptr) {
        ref->buddy->friend_type = type;
    }
}
uint32_t imps_buddy_get_presence_count(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->presence_count : 0;
}
uint32_t imps_buddy_get_flag(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->flag : 0;
}

// For client type 1 the reported bits are handed on. Other types get a fixed answer: -1 has all
// bits set, and -65 has all but the bit of value 64, used when the service status or presence is 0
// or the friend type is 1.
int32_t imps_buddy_get_caps(const imps_buddy_ref* ref) {
    const imps_buddy* b = B(ref);
    if (b == nullptr) {
        return 0;
    }
    if (b->client_type == 1) {
        return static_cast<int32_t>(b->caps);
    }
    return b->service_status == 0 || b->presence == 0 || b->friend_type == 1 ? -65 : -1;
}
// Reads bit 0 of the stored caps, and the next function reads bit 1: caps of 2 give 0 here and 1
// there. Both use the raw field, not the fixed answers of imps_buddy_get_caps.
int imps_buddy_get_prs_cap_tp(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? (ref->buddy->caps & 1) : 0;
}
int imps_buddy_get_prs_cap_poc(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ((ref->buddy->caps >> 1) & 1) : 0;
}
uint32_t imps_buddy_get_max_file_size(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->max_file_size : 0;
}
const char* imps_buddy_get_user_name(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->jid : nullptr;
}
const char* imps_buddy_get_fid(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::fid);
}
const char* imps_buddy_get_tid(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::tid);
}
void imps_buddy_set_tid(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::tid, text);
}
const char* imps_buddy_get_wid(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::wid);
}
void imps_buddy_set_wid(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::wid, text);
}
const char* imps_buddy_get_pool(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::pool);
}
const char* imps_buddy_get_localname(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::localname);
}
// A null name keeps the present one. To clear it, go through imps_contacts_get_or_create_buddy,
// which passes null on as an empty field.
void imps_buddy_set_localname(imps_buddy_ref* ref, const char* text) {
    if (B(ref) != nullptr) {
        KeepOnNull(&ref->buddy->localname, text);
    }
}
const char* imps_buddy_get_gb_code(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::gbcode);
}
void imps_buddy_set_gbcode(imps_buddy_ref* ref, const char* text) {
    if (B(ref) != nullptr) {
        KeepOnNull(&ref->buddy->gbcode, text);
    }
}
const char* imps_buddy_get_original_name(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::nickname);
}
void imps_buddy_set_nickname(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::nickname, text);
}
void imps_buddy_set_nick_gbcode(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::nick_gbcode, text);
}
const char* imps_buddy_get_prs_portrait(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::portrait);
}
void imps_buddy_set_portrait(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::portrait, text);
}
// Passed through imps_str, like the status, whereas the getters that return Text directly give
// null for a missing text.
const char* imps_buddy_get_prs_impresa(const imps_buddy_ref* ref) {
    return imps_str(Text(ref, &imps_buddy::impresa));
}
void imps_buddy_set_impresa(imps_buddy_ref* ref, const char* text) {
    if (B(ref) != nullptr) {
        KeepOnNull(&ref->buddy->impresa, text);
    }
}
const char* imps_buddy_get_prs_status(const imps_buddy_ref* ref) {
    return imps_str(Text(ref, &imps_buddy::status));
}
void imps_buddy_set_status(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::status, text);
}
// The source depends on the client type. For type 1 it is the service status, but only with friend
// type 0. For other types it is the first character of the sms text read as a digit, so "1" gives
// 1; the text is expected to start with a digit.
int imps_buddy_get_prs_sms(const imps_buddy_ref* ref) {
    const imps_buddy* b = B(ref);
    if (b == nullptr) {
        return 0;
    }
    if (b->client_type != 1) {
        return b->sms != nullptr ? b->sms[0] - '0' : 0;
    }
    return b->friend_type == 0 ? b->service_status : 0;
}
void imps_buddy_set_sms(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::sms, text);
}
// The level is kept as text. A missing text and one that does not start with a number both give 0.
int imps_buddy_get_level(const imps_buddy_ref* ref) {
    const char* level = Text(ref, &imps_buddy::level);
    return level != nullptr ? std::atoi(level) : 0;
}
const char* imps_buddy_get_ring_code(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_code);
}
const char* imps_buddy_get_ring_name(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_name);
}
const char* imps_buddy_get_ring_singer(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_singer);
}
const char* imps_buddy_get_ring_info(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_info);
}
const char* imps_buddy_get_ring_price(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_price);
}
const char* imps_buddy_get_ring_prelisten_url(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_prelisten_url);
}
const char* imps_buddy_get_ring_sp(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ring_sp);
}
// All seven texts are replaced together and a null clears its field, so nothing of an earlier ring
// is left beside the new one.
void imps_buddy_set_ring(imps_buddy_ref* ref, const char* code, const char* name, const char* singer,
                         const char* info, const char* price, const char* prelisten_url, const char* sp) {
    SetText(ref, &imps_buddy::ring_code, code);
    SetText(ref, &imps_buddy::ring_name, name);
    SetText(ref, &imps_buddy::ring_singer, singer);
    SetText(ref, &imps_buddy::ring_info, info);
    SetText(ref, &imps_buddy::ring_price, price);
    SetText(ref, &imps_buddy::ring_prelisten_url, prelisten_url);
    SetText(ref, &imps_buddy::ring_sp, sp);
}
const char* imps_buddy_get_real_name(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::realname);
}
void imps_buddy_set_realname(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::realname, text);
}
const char* imps_buddy_get_email(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::email);
}
void imps_buddy_set_email(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::email, text);
}
const char* imps_buddy_get_title(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::title);
}
void imps_buddy_set_title(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::title, text);
}
const char* imps_buddy_get_remark(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::remark);
}
void imps_buddy_set_remark(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::remark, text);
}
const char* imps_buddy_get_desk_tel(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::desk_tel);
}
void imps_buddy_set_desk_tel(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::desk_tel, text);
}
const char* imps_buddy_get_other_tel(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::other_tel);
}
void imps_buddy_set_other_tel(imps_buddy_ref* ref, const char* text) {
    SetText(ref, &imps_buddy::other_tel, text);
}
const char* imps_buddy_get_ims_user(const imps_buddy_ref* ref) {
    return Text(ref, &imps_buddy::ims_user);
}
uint8_t imps_buddy_get_dept_admin(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->dept_admin : 0;
}
uint8_t imps_buddy_is_superior(const imps_buddy_ref* ref) {
    return B(ref) != nullptr ? ref->buddy->superior : 0;
}
void imps_buddy_set_superior(imps_buddy_ref* ref, uint8_t value) {
    if (B(ref) != nullptr) {
        ref->buddy->superior = value;
    }
}
// Points into the buddy itself, so the result must not be freed or used after the buddy is gone.
// Null means no permissions are stored.
imps_permission* imps_buddy_get_permission_to(imps_buddy_ref* ref) {
    return B(ref) != nullptr && ref->buddy->has_permissions ? &ref->buddy->permission_to : nullptr;
}
imps_permission* imps_buddy_get_permission_from(imps_buddy_ref* ref) {
    return B(ref) != nullptr && ref->buddy->has_permissions ? &ref->buddy->permission_from : nullptr;
}
void imps_buddy_set_permissions(imps_buddy_ref* ref, const imps_permission* to, const imps_permission* from) {
    imps_buddy* b = B(ref);
    if (b == nullptr) {
        return;
    }
    // The two directions are stored as a pair: if either is missing, both count as absent, though
    // the old values stay in the struct unread.
    if (to == nullptr || from == nullptr) {
        b->has_permissions = 0;
        return;
    }
    b->permission_to = *to;
    b->permission_from = *from;
    b->has_permissions = 1;
}
int imps_buddy_get_channel_type(const imps_buddy_ref*) {
    return 0;
}
int imps_buddy_get_cast_updated(const imps_buddy_ref*) {
    return 0;
}
void imps_buddy_clear_cast_updated_flag(imps_buddy_ref*) {}

// Device codes come as small numbers or as letters. The ranges end at 59 and the letters used
// start at 'F', which is 70, so a code matches at most one of these device tests. Code 0, which is
// also what a null entry yields, matches none.
int imps_term_is_pc(uint8_t d) {
    return InRange(d, 10, 19) || d == 'X';
}
int imps_term_is_symbian(uint8_t d) {
    return InRange(d, 20, 29) || d == 'R' || d == 'U';
}
int imps_term_is_ppc(uint8_t d) {
    return InRange(d, 40, 49) || d == 'V' || d == 'W';
}
int imps_term_is_kjava(uint8_t d) {
    return InRange(d, 50, 59) || d == 'Q' || d == 'S' || d == 'T';
}
int imps_buddy_is_term_pc(const imps_buddy_ref* ref) {
    return imps_term_is_pc(imps_buddy_get_prs_device(ref));
}
int imps_buddy_is_term_symbian(const imps_buddy_ref* ref) {
    return imps_term_is_symbian(imps_buddy_get_prs_device(ref));
}
int imps_buddy_is_term_ppc(const imps_buddy_ref* ref) {
    return imps_term_is_ppc(imps_buddy_get_prs_device(ref));
}
int imps_buddy_is_term_kjava(const imps_buddy_ref* ref) {
    return imps_term_is_kjava(imps_buddy_get_prs_device(ref));
}
int imps_buddy_is_term_sms(const imps_buddy_ref* ref) {
    return imps_buddy_get_prs_device(ref) == 'P';
}
int imps_buddy_is_term_wap(const imps_buddy_ref* ref) {
    return imps_buddy_get_prs_device(ref) == 'F';
}
int imps_buddy_is_term_web(const imps_buddy_ref* ref) {
    return imps_buddy_get_prs_device(ref) == 'G';
}
int imps_buddy_is_term_other(const imps_buddy_ref* ref) {
    return imps_buddy_get_prs_device(ref) == 'c';
}

// The group has no owner and is on no list yet; imps_contacts_add_group supplies both. Name and
// gbcode are cut to the size of their fields.
imps_group* imps_group_new(const char* name, int32_t id, const char* gbcode, uint8_t client_type) {
    auto* group = static_cast<imps_group*>(imps_malloc(sizeof(imps_group)));
    if (group == nullptr) {
        return nullptr;
    }
    group->client_type = client_type;
    group->id = id;
    imps_text_copy_bounded(group->name, sizeof group->name, name);
    imps_text_copy_bounded(group->gbcode, sizeof group->gbcode, gbcode);
    return group;
}

void imps_group_free(imps_group* group) {
    if (group != nullptr) {
        imps_group_clear(group);
        imps_free(group);
    }
}

imps_buddy_ref* imps_group_find_buddy(const imps_group* group, const char* jid) {
    if (group == nullptr || jid == nullptr) {
        return nullptr;
    }
    for (imps_buddy_ref* ref = group->first; ref != nullptr; ref = ref->next) {
        if (imps_text_eq(ref->buddy->jid, jid)) {
            return ref;
        }
    }
    return nullptr;
}

// The mark lives in the shared buddy, so it also shows in other groups where the same buddy is
// filed, while the mark field of those groups stays as it was.
void imps_group_set_mark_all(imps_group* group, uint8_t value) {
    if (group == nullptr) {
        return;
    }
    group->mark = value;
    for (imps_buddy_ref* ref = group->first; ref != nullptr; ref = ref->next) {
        ref->buddy->mark = value;
    }
}

void imps_group_set_mark(imps_group* group, uint8_t value) {
    imps_group_set_mark_all(group, value);
}

void imps_group_clear(imps_group* group) {
    if (group == nullptr) {
        return;
    }
    imps_list_free(group->first, imps_buddy_ref_free);
    group->first = nullptr;
    group->buddy_count = 0;
    group->online_count = 0;
    group->mark = 0;
    // The index may still point at the entries just freed, so it must be marked dirty before the
    // next lookup.
    Touch(group);
}

namespace {

// Unlinks every entry of the buddy; frees them when asked, else returns the last one unlinked.
imps_buddy_ref* Unlink(imps_group* group, const imps_buddy* buddy, bool free_entries) {
    imps_buddy_ref* last = nullptr;
    imps_buddy_ref** link = &group->first;
    while (*link != nullptr) {
        imps_buddy_ref* ref = *link;
        if (ref->buddy != buddy) {
            // The link moves on only past an entry that stays. After a removal it already refers
            // to the following entry, and moving it would skip one.
            link = &ref->next;
            continue;
        }
        *link = ref->next;
        ref->next = nullptr;
        if (group->buddy_count > 0) {
            --group->buddy_count;
        }
        // The count can be behind the true number, as filing an entry does not raise it, and an
        // unsigned count below zero would wrap to a huge number.
        if (Online(ref->buddy) && group->online_count > 0) {
            --group->online_count;
        }
        IndexUnfiled(group, ref);
        if (free_entries) {
            imps_buddy_ref_free(ref);
        } else {
            if (last != nullptr) {
                imps_buddy_ref_free(last);  // a buddy is filed once per group; a second entry is not kept
            }
            last = ref;
        }
    }
    return last;
}

}  // namespace

// The buddy itself is freed if its last entry was here, so a caller who goes on using it needs a
// reference of its own.
void imps_group_remove_buddy(imps_group* group, const imps_buddy* buddy) {
    if (group != nullptr && buddy != nullptr) {
        Unlink(group, buddy, true);
    }
}

// The caller owns the entry returned. It need not be the one passed in: if the buddy stands in the
// group twice, the last entry comes back and the earlier one has been freed.
imps_buddy_ref* imps_group_detach_buddy(imps_group* group, const imps_buddy_ref* ref) {
    if (group == nullptr || ref == nullptr || ref->buddy == nullptr) {
        return nullptr;
    }
    return Unlink(group, ref->buddy, false);
}

void imps_group_set_name(imps_group* group, const char* name) {
    if (group != nullptr) {
        imps_text_copy_bounded(group->name, sizeof group->name, name);
    }
}

void imps_group_set_gbcode(imps_group* group, const char* gbcode) {
    if (group != nullptr) {
        imps_text_copy_bounded(group->gbcode, sizeof group->gbcode, gbcode);
    }
}

const char* imps_group_get_group_name(const imps_group* group) {
    if (group == nullptr) {
        return nullptr;
    }
    // Skips one leading space, so " Work" is shown as "Work". imps_contacts_find_group_by_name
    // compares the stored name, with the space.
    return group->name[0] == ' ' ? group->name + 1 : group->name;
}
uint8_t imps_group_get_mark(const imps_group* group) {
    return group != nullptr ? group->mark : 0;
}
uint8_t imps_group_get_flag(const imps_group* group) {
    return group != nullptr ? group->flag : 0;
}
uint16_t imps_group_get_buddy_count(const imps_group* group) {
    return group != nullptr ? group->buddy_count : 0;
}
uint16_t imps_group_get_online_buddy_count(const imps_group* group) {
    return group != nullptr ? group->online_count : 0;
}
uint8_t imps_group_get_client_type(const imps_group* group) {
    return group != nullptr ? group->client_type : 0;
}

int imps_contacts_new(imps_agent* agent, imps_contacts** out, uint8_t client_type) {
    if (out == nullptr) {
        return -1;
    }
    auto* list = static_cast<imps_contacts*>(imps_malloc(sizeof(imps_contacts)));
    if (list == nullptr) {
        *out = nullptr;
        return -1;
    }
    list->client_type = client_type;
    list->buddylist.client_type = client_type;
    list->agent = agent;
    // A list without an index still works: IndexClean is then false and imps_contacts_find_buddy
    // walks the groups.
    list->jid_index = imps_ex_strmap_new();
    list->index_dirty = 1;
    imps_contacts_add_default_groups(list);
    *out = list;
    return 0;
}

void imps_contacts_set_agent(imps_contacts* list, imps_agent* agent) {
    if (list != nullptr) {
        list->agent = agent;
    }
}

// The clearing step still calls the prepare callback and reaches into the agent, and dropping
// groups uses the agent's map. An agent that is already gone must therefore be taken off with
// imps_contacts_set_agent first.
void imps_contacts_destroy(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    imps_contacts_clear(list);
    while (list->buddylist.groups != nullptr) {
        DropGroup(list, list->buddylist.groups);
    }
    imps_ex_strmap_delete(list->jid_index);
    imps_free(list);
}

void imps_contacts_set_prepare_update_cb(imps_contacts* list, imps_contacts_cb cb) {
    if (list != nullptr) {
        list->prepare_update_cb = cb;
    }
}
void imps_contacts_set_update_cb(imps_contacts* list, imps_contacts_cb cb) {
    if (list != nullptr) {
        list->update_cb = cb;
    }
}
void imps_contacts_set_user_data(imps_contacts* list, void* user) {
    if (list != nullptr) {
        list->user_data = user;
    }
}

void imps_contacts_add_default_groups(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    for (const DefaultGroup& d : kDefaultGroups) {
        if (!d.both && list->client_type != 1) {
            continue;
        }
        // For an id already on the list the present group comes back, so running this again adds
        // no duplicates and just sets the flag anew.
        imps_group* group = imps_contacts_add_group(list, d.name, d.id, d.gbcode);
        if (group != nullptr) {
            group->flag = d.flag;
        }
    }
}

void imps_contacts_touch(imps_contacts* list) {
    if (list != nullptr) {
        list->index_dirty = 1;
    }
}

// Returns the entry that is first in group order. A dirty index is rebuilt once and then serves
// later lookups; if that fails, the plain walk below gives the answer.
imps_buddy_ref* imps_contacts_find_buddy(imps_contacts* list, const char* jid) {
    if (list == nullptr || jid == nullptr) {
        return nullptr;
    }
    if (list->jid_index != nullptr && (list->index_dirty == 0 || imps_contacts_rebuild_jid_index(list) != 0)) {
        return reinterpret_cast<imps_buddy_ref*>(imps_ex_strmap_get(list->jid_index, jid));
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_buddy_ref* ref = imps_group_find_buddy(g, jid);
        if (ref != nullptr) {
            return ref;
        }
    }
    return nullptr;
}

// Goes through the groups without the index, so its cost grows with the size of the roster. Of
// several groups holding the jid, the first in list order is returned.
imps_group* imps_contacts_find_group_of_buddy(const imps_contacts* list, const char* jid) {
    if (list == nullptr || jid == nullptr) {
        return nullptr;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        if (imps_group_find_buddy(g, jid) != nullptr) {
            return g;
        }
    }
    return nullptr;
}

// Needs an exact match with the stored name. A name too long for the field was cut when stored, so
// its full form is not found.
imps_group* imps_contacts_find_group_by_name(const imps_contacts* list, const char* name) {
    if (list == nullptr || name == nullptr) {
        return nullptr;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        if (std::strcmp(g->name, name) == 0) {
            return g;
        }
    }
    return nullptr;
}

imps_group* imps_contacts_find_group(const imps_contacts* list, int32_t id) {
    return list != nullptr ? imps_grouplist_find(&list->buddylist, id) : nullptr;
}

// Ids are unique within a list. If the id is taken, the present group is returned with its old
// name and gbcode, and the ones passed in are ignored.
imps_group* imps_contacts_add_group(imps_contacts* list, const char* name, int32_t id, const char* gbcode) {
    if (list == nullptr || name == nullptr) {
        return nullptr;
    }
    imps_group* existing = imps_contacts_find_group(list, id);
    if (existing != nullptr) {
        return existing;
    }
    imps_group* group = imps_group_new(name, id, gbcode, list->client_type);
    if (group == nullptr) {
        return nullptr;
    }
    group->owner = list;
    imps_group** link = &list->buddylist.groups;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = group;
    ++list->buddylist.group_count;
    return group;
}

int imps_contacts_delete_group(imps_contacts* list, int32_t id) {
    imps_group* group = imps_contacts_find_group(list, id);
    if (group != nullptr) {
        DropGroup(list, group);
    }
    // The result is 0 for an unknown id as well.
    return 0;
}

// The two outcomes differ in ownership. An entry that was found stays in its group and must not be
// filed a second time; a new one is in no group, and the caller has to file or free it. An empty
// or null jid gives null.
imps_buddy_ref* imps_contacts_get_or_create_buddy(imps_contacts* list, const char* jid,
                                                  const char* localname) {
    if (list == nullptr) {
        return nullptr;
    }
    imps_buddy_ref* ref = imps_contacts_find_buddy(list, jid);
    if (ref != nullptr) {
        // A null localname clears the name held so far.
        imps_text_replace(&ref->buddy->localname, localname);
        return ref;
    }
    if (jid == nullptr || *jid == '\0') {
        return nullptr;
    }
    return imps_buddy_new(jid, localname, list->client_type);
}

// Appends, so the group keeps the order of the calls. On 1 the group owns the entry; on 0, for
// instance when the jid is already in the group, nothing was linked and the caller still has it.
int imps_contacts_insert_ref(imps_contacts* list, imps_buddy_ref* ref, imps_group* group) {
    if (list == nullptr || ref == nullptr || ref->buddy == nullptr || group == nullptr) {
        return 0;
    }
    if (imps_group_find_buddy(group, ref->buddy->jid) != nullptr) {
        return 0;
    }
    imps_buddy_ref** link = &group->first;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    ref->next = nullptr;
    *link = ref;
    ++group->buddy_count;
    // Set before later filings happen, because IndexFiled uses the group_id of an indexed entry to
    // find its place in the list order.
    ref->group_id = group->id;
    IndexFiled(list, ref, group, false);
    return 1;
}

// Files at the front without walking the group or looking for the jid, so the caller must know
// that the entry has a buddy not yet in this group.
void imps_contacts_push_ref(imps_contacts* list, imps_buddy_ref* ref, imps_group* group) {
    if (list == nullptr || ref == nullptr || group == nullptr) {
        return;
    }
    ref->next = group->first;
    group->first = ref;
    ++group->buddy_count;
    ref->group_id = group->id;
    IndexFiled(list, ref, group, true);
}

// The buddies are shared, not duplicated: each gets a new entry in the target. Since every copy
// goes in at the front, a, b, c copied into an empty group end up as c, b, a. The target's counts
// are left to imps_contacts_recount.
void imps_contacts_copy_group_members(imps_contacts* list, int32_t to_id, int32_t from_id) {
    imps_group* to = imps_contacts_find_group(list, to_id);
    imps_group* from = imps_contacts_find_group(list, from_id);
    if (to == nullptr || from == nullptr || to == from) {
        return;
    }
    for (imps_buddy_ref* ref = from->first; ref != nullptr; ref = ref->next) {
        bool present = false;
        for (imps_buddy_ref* t = to->first; t != nullptr && !present; t = t->next) {
            // Compares the buddy pointers, so two separate buddies with the same jid count as
            // different.
            present = t->buddy == ref->buddy;
        }
        if (present) {
            continue;
        }
        imps_buddy_ref* copy = imps_buddy_ref_new(ref->buddy);
        if (copy == nullptr) {
            return;
        }
        copy->group_id = to->id;
        copy->next = to->first;
        to->first = copy;
    }
    list->index_dirty = 1;
}

// Removes the buddy from every group. It is freed with its last entry unless someone else holds a
// reference.
void imps_contacts_remove_buddy(imps_contacts* list, const imps_buddy* buddy) {
    if (list == nullptr || buddy == nullptr) {
        return;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_group_remove_buddy(g, buddy);
    }
}

void imps_contacts_make_stranger(imps_contacts* list, imps_buddy_ref* ref) {
    if (list == nullptr || ref == nullptr || ref->buddy == nullptr) {
        return;
    }
    imps_buddy* buddy = ref->buddy;
    // The entry handed in may be one of those unlinked: hold the buddy while the groups are walked.
    ++buddy->ref_count;
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_buddy_ref* detached = Unlink(g, buddy, false);
        if (detached == nullptr) {
            continue;
        }
        // Set only when some group held the buddy; one that is filed nowhere keeps its flag.
        buddy->flag = IMPS_BUDDY_STRANGER;
        if (list->agent != nullptr) {
            // One entry per group moves to the agent's chain instead of being freed, so pointers
            // to it stay good. Without an agent the entries are freed, and the one passed in may
            // be gone on return.
            detached->next = list->agent->detached;
            list->agent->detached = detached;
        } else {
            imps_buddy_ref_free(detached);
        }
    }
    imps_buddy_release(buddy);
}

// Counts entries, not people: a marked buddy filed in two groups adds 2.
int imps_contacts_count_marked(const imps_contacts* list) {
    int count = 0;
    if (list == nullptr) {
        return 0;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        for (imps_buddy_ref* ref = g->first; ref != nullptr; ref = ref->next) {
            count += ref->buddy->mark != 0 ? 1 : 0;
        }
    }
    return count;
}

void imps_contacts_clear_marks(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_group_set_mark_all(g, 0);
    }
}

// Sets group_id and all counts from the chains themselves, which makes up for the functions that
// file, copy or change presence without adjusting them. A group with presences 0, 1 and 7 gets a
// buddy_count of 3 and an online_count of 1.
void imps_contacts_recount(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    list->buddylist.group_count = 0;
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        g->buddy_count = 0;
        g->online_count = 0;
        for (imps_buddy_ref* ref = g->first; ref != nullptr; ref = ref->next) {
            ref->group_id = g->id;
            ++g->buddy_count;
            if (Online(ref->buddy)) {
                ++g->online_count;
            }
        }
        ++list->buddylist.group_count;
    }
}

// Without a callback nothing happens, not even the recount. Otherwise the counts are put right and
// zone_update is reset first, so the callback sees 0 there.
void imps_contacts_update_buddylist(imps_contacts* list) {
    imps_debug("imps_contacts_update_buddylist !\n");
    if (list == nullptr || list->update_cb == nullptr) {
        return;
    }
    imps_contacts_recount(list);
    list->buddylist.zone_update = 0;
    list->update_cb(&list->buddylist, list->user_data);
}

void imps_contacts_clear(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    if (list->agent != nullptr) {
        imps_str_free(&list->agent->group_version);
        imps_str_free(&list->agent->roster_version);
        imps_str_free(&list->agent->roster_rversion);
    }
    // Called before the groups are emptied, so the receiver can still reach the entries about to
    // be freed and let go of them.
    if (list->prepare_update_cb != nullptr) {
        list->prepare_update_cb(&list->buddylist, list->user_data);
    }
    imps_contacts_clear_groups(list);
}

// Empties the groups but keeps them, with their ids, names and flags.
void imps_contacts_clear_groups(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        imps_group_clear(g);
    }
    list->index_dirty = 1;
}

// Leaves just the group with id -2, emptied. The default group goes too, so imps_get_default_group
// finds nothing until groups are added again, and group 0 then stands behind the one kept.
void imps_contacts_reset(imps_contacts* list) {
    if (list == nullptr) {
        return;
    }
    imps_contacts_clear(list);
    imps_group* keep = nullptr;
    imps_group* g = list->buddylist.groups;
    while (g != nullptr) {
        // Read ahead of DropGroup, which frees the group and its next link.
        imps_group* next = g->next;
        if (g->id == -2 && keep == nullptr) {
            keep = g;
        } else {
            DropGroup(list, g);
        }
        g = next;
    }
    list->buddylist.group_count = keep != nullptr ? 1 : 0;
}

void imps_buddylist_set_zone_update(imps_buddylist* list, uint32_t value) {
    if (list != nullptr) {
        list->zone_update = value;
    }
}

uint8_t imps_buddylist_get_client_type(const imps_buddylist* list) {
    return list != nullptr ? list->client_type : 0;
}

imps_buddylist* imps_agent_get_grouplist(imps_agent* agent, int client_type) {
    if (agent == nullptr) {
        return nullptr;
    }
    // The group list is a part of the contact list, so the pointer returned lasts only as long as
    // that list.
    imps_contacts* list = client_type == 1   ? agent->contacts
                          : client_type == 2 ? agent->pe_contacts
                                             : nullptr;
    return list != nullptr ? &list->buddylist : nullptr;
}

imps_group* imps_grouplist_find(const imps_buddylist* list, int32_t id) {
    if (list == nullptr) {
        return nullptr;
    }
    for (imps_group* g = list->groups; g != nullptr; g = g->next) {
        if (g->id == id) {
            return g;
        }
    }
    return nullptr;
}

imps_group* imps_get_default_group(const imps_buddylist* list) {
    return imps_grouplist_find(list, 0);
}

// Also brings the mark of the group in line: it is 1 only while all its members are marked. With
// two of three marked it is 0, and marking the third makes it 1.
void imps_buddy_set_mark(imps_agent* agent, imps_buddy_ref* ref, uint8_t mark) {
    if (ref == nullptr || ref->buddy == nullptr) {
        return;
    }
    ref->buddy->mark = mark;
    imps_buddylist* list = imps_agent_get_grouplist(agent, ref->buddy->client_type);
    if (list == nullptr) {
        return;
    }
    for (imps_group* g = list->groups; g != nullptr; g = g->next) {
        bool holds = false;
        bool all = true;
        for (imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
            // Looks for this very entry, so of several groups with the same buddy only the one
            // holding the entry is updated.
            holds = holds || r == ref;
            all = all && r->buddy->mark != 0;
        }
        if (holds) {
            g->mark = all ? 1 : 0;
            return;
        }
    }
}

// The index counts as dirty until the last entry is in. If the map refuses one, it is emptied and
// stays dirty, so a half-filled index is never used for lookups.
int imps_contacts_rebuild_jid_index(imps_contacts* list) {
    if (list == nullptr || list->jid_index == nullptr) {
        return 0;
    }
    imps_ex_strmap_clear(list->jid_index);
    list->index_dirty = 1;
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        for (imps_buddy_ref* ref = g->first; ref != nullptr; ref = ref->next) {
            if (imps_ex_strmap_set(list->jid_index, ref->buddy->jid, reinterpret_cast<intptr_t>(ref)) == 0) {
                imps_ex_strmap_clear(list->jid_index);
                return 0;
            }
        }
    }
    list->index_dirty = 0;
    return 1;
}

void imps_pe_rebuild_jid_index(imps_agent* agent) {
    if (agent != nullptr) {
        imps_contacts_rebuild_jid_index(agent->pe_contacts);
    }
}

}  // extern "C"
