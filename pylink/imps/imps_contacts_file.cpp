/*
 * Saves one contact list to a binary stream and rebuilds the list from it. WriteList and the
 * reading side (imps_contacts_load, ReadGroups, Entry::Read) go through the fields in the same
 * order, so a change to one needs the matching change in the other. On loading, each entry is read
 * into an Entry that owns its texts and is filed in its group through Filing; then Apply moves the
 * texts into the shared buddy. The version texts live in the agent rather than in the list, and
 * they are kept only when the whole file was read.
 */
#include "pylink/imps/imps_contacts_file.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_file_io.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_limits.h"
#include "pylink/imps/imps_stream_reader.h"
#include "pylink/imps/imps_util.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kRingTexts = 7;

// The version texts the file carries for the list: three for list 1, two for the PE list.
int Versions(imps_contacts* list, char** out[3]) {
    // The slots are addresses of the agent's own fields, so the loader can replace the texts
    // through them. Without an agent there are no slots, and the callers must still handle the two
    // or three texts in the file.
    imps_agent* agent = list->agent;
    if (agent == nullptr) {
        return 0;
    }
    if (list->client_type == 2) {
        out[0] = &agent->pe_group_version;
        out[1] = &agent->pe_roster_version;
        return 2;
    }
    out[0] = &agent->group_version;
    out[1] = &agent->roster_version;
    out[2] = &agent->roster_rversion;
    return 3;
}

// The entry's texts after the jid, in file order.
char* imps_buddy::* const kEntryTexts[13] = {
    &imps_buddy::tid,      &imps_buddy::pool,        &imps_buddy::realname, &imps_buddy::localname,
    &imps_buddy::gbcode,   &imps_buddy::nickname,    &imps_buddy::nick_gbcode, &imps_buddy::portrait,
    &imps_buddy::impresa,  &imps_buddy::sms,         &imps_buddy::status,   &imps_buddy::level,
    &imps_buddy::fid};
// Index of localname in kEntryTexts (tid 0, pool 1, realname 2, localname 3). It must move with
// the table, since Apply and the creation of a buddy both rely on it.
constexpr int kLocalnameText = 3;

// The table is local, but the returned pointer leads into the buddy, so it stays usable after the
// return. Its order is the file order of the ring texts, and i must be 0 to 6.
char** RingField(imps_buddy* b, int i) {
    char** fields[kRingTexts] = {&b->ring_code,  &b->ring_name,          &b->ring_singer, &b->ring_info,
                                 &b->ring_price, &b->ring_prelisten_url, &b->ring_sp};
    return fields[i];
}

// Texts longer than the 16-bit length field are cut at the last whole UTF-8 character that fits.
void PutText(imps_stream* out, const char* text) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n <= 0xFFFF) {
        imps_stream_put_string(out, text);
        return;
    }
    size_t keep = 0xFFFF;
    // text[keep] is the first byte left out; while it is a continuation byte, the cut would split
    // a character. With a three-byte character starting at 65534, byte 65535 is a continuation
    // byte, so keep drops to 65534 and the character is left out whole.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    imps_debug("imps_contacts_save: a text of %zu bytes is cut to %zu\n", n, keep);
    imps_stream_put_u16(out, static_cast<uint16_t>(keep));
    imps_stream_write(out, text, static_cast<int>(keep));
}

void WriteList(imps_stream* out, void* context) {
    imps_contacts* list = static_cast<imps_contacts*>(context);
    imps_stream_put_u16(out, IMPS_CONTACTS_FILE_MAGIC);
    imps_stream_put_u16(out, IMPS_CONTACTS_FILE_VERSION);
    char** versions[3] = {nullptr, nullptr, nullptr};
    const int n = Versions(list, versions);
    for (int i = 0; i < n; ++i) {
        PutText(out, *versions[i]);
    }
    // The loader reads two or three version texts by client type alone, so a list without an agent
    // writes placeholders to keep the following fields in place.
    if (n == 0) {
        for (int i = 0; i < (list->client_type == 2 ? 2 : 3); ++i) {
            PutText(out, nullptr);
        }
    }
    imps_stream_put_u16(out, list->buddylist.group_count);
    for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        PutText(out, g->name);
        imps_stream_put_u32(out, static_cast<uint32_t>(g->id));
        PutText(out, g->gbcode);
        imps_stream_put_u8(out, g->flag);
        // The loader reads exactly this many entries, so buddy_count must equal the length of the
        // chain walked below. The same holds for group_count and the groups.
        imps_stream_put_u16(out, g->buddy_count);
        for (imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
            imps_buddy* b = r->buddy;
            imps_stream_put_u32(out, b->flag);
            imps_stream_put_u8(out, b->blocked);
            imps_stream_put_u8(out, b->service_status);
            imps_stream_put_u8(out, b->dept_admin);
            PutText(out, b->jid);
            for (char* imps_buddy::*field : kEntryTexts) {
                PutText(out, b->*field);
            }
            imps_contacts_save_ring(out, b);
            PutText(out, b->email);
            PutText(out, b->title);
            PutText(out, b->remark);
        }
    }
}

// The fields of one entry as read from the file (owned texts).
struct Entry {
    uint32_t flag = 0;
    uint8_t blocked = 0;
    uint8_t service_status = 0;
    uint8_t dept_admin = 0;
    char* jid = nullptr;
    char* texts[13] = {};
    char* ring[kRingTexts] = {};
    char* tail[3] = {};  // email, title, remark

    // Frees whatever was not moved out. Moved texts were set to null, so an entry that is skipped,
    // refused or cut short needs no cleanup of its own.
    ~Entry() {
        imps_str_free(&jid);
        for (char*& t : texts) imps_str_free(&t);
        for (char*& t : ring) imps_str_free(&t);
        for (char*& t : tail) imps_str_free(&t);
    }
    // short_read is looked at once, after the last field, so a false result can leave some texts
    // filled; the destructor frees them.
    bool Read(imps_stream_reader& r) {
        flag = r.U32();
        blocked = r.U8();
        service_status = r.U8();
        dept_admin = r.U8();
        jid = r.String();
        for (char*& t : texts) t = r.String();
        r.U32();  // the ring count: always 7
        for (char*& t : ring) t = r.String();
        for (char*& t : tail) t = r.String();
        return !r.short_read;
    }
};

// Moves a non-empty text of the file into the buddy's field.
void Take(char** field, char*& text) {
    // An empty text leaves the buddy's present value alone. Otherwise ownership passes to the
    // buddy, and nulling the source keeps Entry's destructor from freeing the same text again.
    if (!imps_text_empty(text)) {
        imps_str_free(field);
        *field = text;
        text = nullptr;
    }
}

void Apply(imps_buddy* b, Entry& e) {
    // The local name came with the buddy.
    for (int i = 0; i < 13; ++i) {
        if (i != kLocalnameText) {
            Take(&(b->*kEntryTexts[i]), e.texts[i]);
        }
    }
    Take(&b->email, e.tail[0]);
    Take(&b->title, e.tail[1]);
    Take(&b->remark, e.tail[2]);
    for (int i = 0; i < kRingTexts; ++i) {
        // Unlike in Take, the old ring text goes even when the file has none, so the buddy does
        // not end up with ring details mixed from two entries.
        imps_str_free(RingField(b, i));
        if (!imps_text_empty(e.ring[i])) {
            *RingField(b, i) = e.ring[i];
            e.ring[i] = nullptr;
        }
    }
    b->flag = e.flag;
    b->blocked = e.blocked;
    b->service_status = e.service_status;
    b->dept_admin = e.dept_admin;
}

// Files entries at the tails of groups in constant time: a file of thousands of entries must load before
// the service answers, so neither the buddy lookup nor the duplicate check walks the list.
class Filing {
  public:
    explicit Filing(imps_contacts* list) : list_(list) {
        // Indexes the buddies already on the list; emplace keeps the first one found for a jid.
        // The keys are copies of the jid texts.
        for (imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
            for (imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
                buddies_.emplace(r->buddy->jid, r->buddy);
            }
        }
    }
    // jid must not be null, because a std::string key is built from it; ReadGroups skips empty
    // jids before asking.
    imps_buddy* Find(const char* jid) const {
        auto it = buddies_.find(jid);
        return it != buddies_.end() ? it->second : nullptr;
    }
    // Takes the entry into the group; false (the entry untouched) when the group already files its buddy.
    bool Append(imps_group* group, imps_buddy_ref* ref) {
        Tail& tail = Of(group);
        // The set holds buddy pointers, not jids. That finds duplicates because ReadGroups reuses
        // the buddy from Find whenever the jid is known.
        if (!tail.members.insert(ref->buddy).second) {
            return false;
        }
        // For a group holding A and B, tail.last is B: B's next becomes C, C becomes the tail and
        // buddy_count goes from 2 to 3. In an empty group last is null, and the entry becomes
        // group->first.
        ref->next = nullptr;
        *(tail.last != nullptr ? &tail.last->next : &group->first) = ref;
        tail.last = ref;
        ++group->buddy_count;
        ref->group_id = group->id;
        list_->index_dirty = 1;
        buddies_.emplace(ref->buddy->jid, ref->buddy);
        return true;
    }

  private:
    struct Tail {
        imps_buddy_ref* last = nullptr;
        std::unordered_set<const imps_buddy*> members;
    };
    Tail& Of(imps_group* group) {
        // The chain is walked only the first time a group is asked for; later calls use the cached
        // tail. While a Filing is in use, its groups must change through Append alone, or last
        // would no longer be the end.
        auto [it, made] = tails_.try_emplace(group);
        if (made) {
            for (imps_buddy_ref* r = group->first; r != nullptr; r = r->next) {
                it->second.members.insert(r->buddy);
                it->second.last = r;
            }
        }
        return it->second;
    }
    imps_contacts* list_;
    std::unordered_map<std::string, imps_buddy*> buddies_;
    std::unordered_map<imps_group*, Tail> tails_;
};

// Reads the groups and entries; false when the file was cut short or broke a rule.
bool ReadGroups(imps_contacts* list, imps_stream_reader& r) {
    const imps_limits* limits = imps_limits_get();
    const uint16_t group_count = r.U16();
    if (r.short_read || group_count > limits->max_contacts_groups) {
        return false;
    }
    Filing filing(list);
    // Runs across all groups and includes entries that are skipped later, so the limit bounds the
    // work for the whole file.
    uint32_t entries = 0;
    for (uint16_t gi = 0; gi < group_count; ++gi) {
        char* name = r.String();
        const int32_t id = static_cast<int32_t>(r.U32());
        char* gbcode = r.String();
        const uint8_t flag = r.U8();
        const uint16_t entry_count = r.U16();
        if (r.short_read || imps_text_empty(name)) {
            imps_str_free(&name);
            imps_str_free(&gbcode);
            return false;
        }
        imps_group* group = imps_contacts_add_group(list, name, id, gbcode);
        imps_str_free(&name);
        imps_str_free(&gbcode);
        if (group == nullptr) {
            return false;
        }
        group->flag = flag;
        for (uint16_t ei = 0; ei < entry_count; ++ei) {
            Entry e;
            // Only a completely read entry is counted. With a limit of 3, the fourth one ends the
            // load and the earlier entries stay filed.
            if (!e.Read(r) || ++entries > limits->max_contacts_entries) {
                return false;
            }
            const char* jid = e.jid;
            // The entry has been read in full by now, so skipping it leaves the reader at the
            // start of the next one.
            if (imps_text_empty(jid) || std::strlen(jid) > limits->max_file_jid) {
                continue;
            }
            // A buddy already on the list gets a fresh entry; a buddy under two groups stays one buddy.
            imps_buddy* known = filing.Find(jid);
            // A new buddy takes its local name from the file here; a known one keeps the name it
            // has, because Apply passes over that text.
            imps_buddy_ref* ref = known != nullptr ? imps_buddy_ref_new(known)
                                                   : imps_buddy_new(jid, e.texts[kLocalnameText], list->client_type);
            if (ref == nullptr) {
                continue;
            }
            if (!filing.Append(group, ref)) {
                // The same jid twice in one group: the first entry stands.
                imps_buddy_ref_free(ref);
                continue;
            }
            // Runs only after Append succeeded, so a duplicate within a group changes nothing. A
            // buddy met again in another group does take that later entry's flags and non-empty
            // texts.
            Apply(ref->buddy, e);
        }
    }
    return true;
}

}  // namespace

extern "C" {

static int SaveWithBuffer(imps_contacts* list, const char* path) {
    char buffer[1024];
    return imps_contacts_save(list, buffer, sizeof buffer, path);
}

static void LoadWithBuffer(imps_contacts* list, const char* path) {
    char buffer[1024];
    imps_contacts_load(list, buffer, sizeof buffer, path);
}

void imps_contacts_save_ring(imps_stream* out, const imps_buddy* buddy) {
    imps_stream_put_u32(out, kRingTexts);
    for (int i = 0; i < kRingTexts; ++i) {
        // The cast is needed because RingField hands out writable slots; here they are only read.
        PutText(out, *RingField(const_cast<imps_buddy*>(buddy), i));
    }
}

int imps_contacts_save(imps_contacts* list, void* buffer, int size, const char* path) {
    if (list == nullptr) {
        return -1;
    }
    return imps_file_save(path, buffer, size, WriteList, list);
}

void imps_contacts_load(imps_contacts* list, void* buffer, int size, const char* path) {
    // Bad arguments return before the reset, so the present content survives them.
    if (list == nullptr || buffer == nullptr || size <= 0 || path == nullptr) {
        return;
    }
    // From here the old content is given up, even if the file then cannot be opened.
    imps_contacts_reset(list);
    imps_contacts_add_default_groups(list);
    imps_stream in;
    imps_stream_init(&in, buffer, size);
    imps_stream_open(&in, IMPS_STREAM_READ, path);
    if (!imps_stream_is_open(&in)) {
        return;
    }
    imps_stream_reader r{&in};
    const uint16_t magic = r.U16();
    const uint16_t version = r.U16();
    char** versions[3] = {nullptr, nullptr, nullptr};
    const int n = Versions(list, versions);
    // A wrong magic or version means no further field is read, and the list versions are dropped
    // below.
    bool whole = !r.short_read && magic == IMPS_CONTACTS_FILE_MAGIC && version == IMPS_CONTACTS_FILE_VERSION;
    if (whole) {
        for (int i = 0; i < (list->client_type == 2 ? 2 : 3); ++i) {
            char* text = r.String();
            // Without an agent n is 0; the texts must still be read to reach the group count, and
            // are then freed.
            if (i < n) {
                imps_str_free(versions[i]);
                *versions[i] = text;
            } else {
                imps_str_free(&text);
            }
        }
        whole = ReadGroups(list, r);
    }
    if (!whole) {
        // What was read stays, but without versions the next roster request asks for the whole list.
        for (int i = 0; i < n; ++i) {
            imps_str_free(versions[i]);
        }
        imps_debug("imps_contacts_load: %s is not a whole contacts file; the list versions are dropped\n", path);
    }
    imps_stream_close(&in);
    // Needed after a partial load too, since entries read before the failure stay on the list.
    imps_contacts_touch(list);
}

int imps_save_contacts(imps_agent* agent, const char* path) {
    // A null agent becomes a null list, which imps_contacts_save answers with -1.
    return SaveWithBuffer(agent != nullptr ? agent->contacts : nullptr, path);
}

void imps_load_contacts(imps_agent* agent, const char* path) {
    LoadWithBuffer(agent != nullptr ? agent->contacts : nullptr, path);
}

int imps_save_pe_contacts(imps_agent* agent, const char* path) {
    return SaveWithBuffer(agent != nullptr ? agent->pe_contacts : nullptr, path);
}

void imps_load_pe_contacts(imps_agent* agent, const char* path) {
    // With a null agent the load returns without doing anything.
    LoadWithBuffer(agent != nullptr ? agent->pe_contacts : nullptr, path);
}

}  // extern "C"
