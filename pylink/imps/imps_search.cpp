/*
 * Sends user and cluster searches and turns their answers into results for the host. A request
 * function builds the iq, sends it, and then stores the callback, the request id and the search
 * family in the agent. An answer handler checks the packet against those three fields, builds the
 * cards in stack2 and ends in Deliver, which clears the fields, sorts the cards, works out the
 * size and calls the host. Because one set of fields holds the pending search, a second request
 * replaces the first. A result that must outlive the callback goes through the copy function,
 * which packs everything into one block.
 */
#include "pylink/imps/imps_search.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_array.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_cluster_category.h"
#include "pylink/imps/imps_cluster_proto.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_vcard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

constexpr char kPeClusterService[] = "cluster.ean.krvn";

// The texts a copy keeps of each kind of card.
char* imps_vcard::*const kUserTexts[] = {
    &imps_vcard::user_id, &imps_vcard::mp,       &imps_vcard::nickname, &imps_vcard::sex,
    &imps_vcard::impresa, &imps_vcard::portrait, &imps_vcard::name,     &imps_vcard::birthday,
    &imps_vcard::province, &imps_vcard::city,    &imps_vcard::score,    &imps_vcard::sms,
};
// CopySize and imps_search_result_copy both walk these lists, so a text added here is counted and
// copied together. Handling a text in just one of the two functions would make the block too small
// or leave bytes unused.
char* imps_cluster_vcard::*const kClusterTexts[] = {
    &imps_cluster_vcard::id,          &imps_cluster_vcard::pvalue,      &imps_cluster_vcard::nickname,
    &imps_cluster_vcard::bulletin,    &imps_cluster_vcard::owner,       &imps_cluster_vcard::description,
    &imps_cluster_vcard::category,    &imps_cluster_vcard::create_time, &imps_cluster_vcard::portrait,
    &imps_cluster_vcard::get_portrait_url,
};

// Counts the terminator and rounds up to a multiple of 4: "abc" takes 4 bytes, "abcd" takes 8, an
// empty text 4 and a null text 0.
size_t Rounded(const char* text) { return text != nullptr ? (std::strlen(text) + 1 + 3) & ~size_t{3} : 0; }

// The bytes a copy of the result takes: the record, its cards and the texts the copy keeps.
size_t CopySize(const imps_search_result* r) {
    size_t size = sizeof(imps_search_result);
    // The kind flag picks which array is counted; with a null array the size is that of the bare
    // record.
    if (r->is_cluster == 0 && r->vcards != nullptr) {
        size += sizeof(imps_vcard) * static_cast<size_t>(r->count);
        for (int i = 0; i < r->count; ++i) {
            for (char* imps_vcard::*f : kUserTexts) {
                size += Rounded(r->vcards[i].*f);
            }
        }
    } else if (r->is_cluster == 1 && r->cluster_vcards != nullptr) {
        size += sizeof(imps_cluster_vcard) * static_cast<size_t>(r->count);
        for (int i = 0; i < r->count; ++i) {
            for (char* imps_cluster_vcard::*f : kClusterTexts) {
                size += Rounded(r->cluster_vcards[i].*f);
            }
        }
    }
    return size;
}

// Copies an attribute into an inline buffer; a text that does not fit leaves the buffer empty.
template <size_t N>
void Inline(char (&buffer)[N], const char* text) {
    buffer[0] = '\0';
    // Strictly less than N leaves room for the terminator, so the 32-byte page holds at most 31
    // characters and the 16-byte total at most 15.
    if (text != nullptr && std::strlen(text) < N) {
        std::memcpy(buffer, text, std::strlen(text) + 1);
    }
}

// Replaces the pending search as a whole. Null, null and 0 clear it, which is how Deliver and
// imps_search_clear use it. The old id is released before the new one is set.
void SetSearch(imps_agent* agent, imps_search_result_cb cb, const char* id, uint8_t family) {
    agent->cb_update_search_result = cb;
    imps_str_free(&agent->search_request_id);
    imps_str_set(&agent->search_request_id, id);
    agent->search_family = family;
}

// Whether an answer of a family belongs to the search in flight. Another id, or a PE answer while a main search
// waits, is not its answer: the caller drops it and the callback stays. An answer without id counts.
bool ForPendingSearch(const imps_agent* agent, const imps_packet* pak, uint8_t family) {
    // With no callback waiting the answer passes; it is still parsed, but Deliver then has nobody
    // to call.
    if (agent->cb_update_search_result == nullptr) {
        return true;
    }
    // This comes before the id test, so even a PE answer without an id is turned away while a main
    // search waits.
    if (family == IMPS_SEARCH_PE && agent->search_family != IMPS_SEARCH_PE) {
        return false;
    }
    return pak->id == nullptr || agent->search_request_id == nullptr || std::strcmp(pak->id, agent->search_request_id) == 0;
}

// Builds a result of the answer's items in stack2 (emptied first); null when memory is short.
imps_search_result* BuildResult(imps_agent* agent, imps_packet* pak, bool cluster) {
    // Emptying stack2 ends the life of the result built before this one, including its cards and
    // texts.
    ikstack* stack = imps_agent_fresh_stack2(agent);
    if (stack == nullptr) {
        return nullptr;
    }
    auto* r = static_cast<imps_search_result*>(iks_stack_alloc(stack, sizeof(imps_search_result)));
    if (r == nullptr) {
        return nullptr;
    }
    // The zeroes give page and total their empty text and leave the card pointer of the other kind
    // null, which is what makes the getter for that kind return null.
    std::memset(r, 0, sizeof *r);
    const int limit = imps_cluster_limits_get()->search_items;
    int count = 0;
    // The items are counted first so that the cards can be taken as one array. Items past the
    // limit are ignored.
    for (iks* item = iks_first_tag(pak->query); item != nullptr && count < limit; item = iks_next_tag(item)) {
        if (std::strcmp(iks_name(item), "item") == 0) {
            ++count;
        }
    }
    const size_t card = cluster ? sizeof(imps_cluster_vcard) : sizeof(imps_vcard);
    // An answer without items is still a valid result, with count 0 and no array; null is returned
    // only when an allocation fails.
    void* cards = count > 0 ? iks_stack_alloc(stack, card * static_cast<size_t>(count)) : nullptr;
    if (count > 0 && cards == nullptr) {
        return nullptr;
    }
    if (cards != nullptr) {
        std::memset(cards, 0, card * static_cast<size_t>(count));
    }
    int n = 0;
    // Uses the same name test as the counting pass and stops once count cards are filled, so it
    // can't run past the array. With a limit of 2 and three items, count is 2 and the third item
    // is never parsed.
    for (iks* item = iks_first_tag(pak->query); item != nullptr && n < count; item = iks_next_tag(item)) {
        if (std::strcmp(iks_name(item), "item") != 0) {
            continue;
        }
        if (cluster) {
            imps_cluster_vcard_parse_search(static_cast<imps_cluster_vcard*>(cards) + n, item, stack, agent);
        } else {
            imps_vcard_parse(static_cast<imps_vcard*>(cards) + n, item, stack);
        }
        ++n;
    }
    r->count = count;
    if (cluster) {
        r->cluster_vcards = static_cast<imps_cluster_vcard*>(cards);
    } else {
        r->vcards = static_cast<imps_vcard*>(cards);
    }
    return r;
}

// Ends the search whether or not a result could be built; with a null result the callback is
// dropped without being called.
void Deliver(imps_agent* agent, imps_search_result* r) {
    imps_search_result_cb cb = agent->cb_update_search_result;
    // The fields are cleared before the call, with the callback kept in a local, so a search
    // started from inside the callback is not wiped out afterwards.
    SetSearch(agent, nullptr, nullptr, 0);
    if (cb != nullptr && r != nullptr) {
        imps_search_result_sort(agent, r);
        // imps_search_result_copy refuses a result whose size is 0, so this has to be filled in
        // before the host sees the result.
        r->size = static_cast<uint32_t>(CopySize(r));
        cb(r, agent->user_data);
    }
}

// Compares each card with all later ones and swaps when the earlier key is greater or either key
// is null. Three cards A, B, C without keys become B A C, then C A B, and finally C B A. The work
// grows with the square of count.
template <typename Card, typename Key>
void ExchangeSort(Card* cards, int count, Key key) {
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const char* a = cards[i].*key;
            const char* b = cards[j].*key;
            if (a == nullptr || b == nullptr || std::strcmp(a, b) > 0) {
                std::swap(cards[i], cards[j]);
            }
        }
    }
}

// A cluster search request to a service with a fresh id (written to id).
iks* SearchIq(imps_agent* agent, const char* service, char (&id)[24]) {
    iks* x = imps_make_iq(IMPS_TYPE_GET, "jabber:x:clustersearch", imps_agent_fresh_stack(agent));
    if (x != nullptr) {
        // The mask keeps the number at or below 16777215, so the id has at most 15 characters and
        // fits the 24-byte buffer. It is written only when the iq was made, so callers must test
        // for null before using it.
        std::snprintf(id, sizeof id, "search_%u", static_cast<unsigned>(std::rand() & 0xFFFFFF));
        iks_insert_attrib(x, "to", service);
        iks_insert_attrib(x, "id", id);
    }
    return x;
}

void Page(iks* q, int page) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", page);
    iks_insert_attrib(q, "page", number);
}

// A null text adds no child at all, while an empty one still adds its element.
void TextChildren(iks* q, std::initializer_list<std::pair<const char*, const char*>> children) {
    for (auto [name, text] : children) {
        if (text != nullptr) {
            iks_insert_cdata(iks_insert(q, name), text, 0);
        }
    }
}

}  // namespace

extern "C" {

int imps_search_cluster(imps_agent* agent, const char* type, const char* cluster, int page, const char* category,
                        const char* nickname, imps_search_result_cb cb) {
    if (agent == nullptr) {
        return -1;
    }
    char id[24];
    iks* x = SearchIq(agent, kImpsClusterService, id);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "fl", agent->self_pool);
    imps_attr_if(x, "fid", agent->fid);
    imps_attr_if(x, "eid", agent->eid);
    // The sender's details go on the iq itself; the search terms go on its first child.
    iks* q = iks_first_tag(x);
    imps_attr_if(q, "type", type);
    Page(q, page);
    TextChildren(q, {{"cluster", cluster}, {"category", category}, {"nickname", nickname}});
    const int result = imps_agent_send(agent, 0, x);
    // Recorded after the send, with the same id that went out in the iq, whatever the send
    // returned.
    SetSearch(agent, cb, id, IMPS_SEARCH_MAIN);
    return result;
}

int imps_pe_search_cluster(imps_agent* agent, const char* /*unused*/, const char* cluster, int page,
                           const char* category_path, const char* nickname, imps_search_result_cb cb) {
    if (agent == nullptr) {
        return -1;
    }
    char id[24];
    iks* x = SearchIq(agent, kPeClusterService, id);
    if (x == nullptr) {
        return -1;
    }
    imps_attr_if(x, "from", agent->pe_jid);
    imps_attr_if(x, "fl", agent->pe_self_pool);
    imps_attr_if(x, "fid", agent->fid);
    iks* q = iks_first_tag(x);
    Page(q, page);
    // The service gets the category as a number, so the path is looked up first: a node with id 17
    // is sent as "17". A path that is not found adds no category child, and the search goes out
    // without one.
    if (imps_cluster_category* node = category_path != nullptr ? imps_pe_cluster_category_find(agent, category_path)
                                                               : nullptr;
        node != nullptr) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", node->id);
        TextChildren(q, {{"category", number}});
    }
    TextChildren(q, {{"cluster", cluster}, {"nickname", nickname}});
    const int result = imps_agent_send(agent, 0, x);
    // The PE family is what lets ForPendingSearch accept the answer to this request.
    SetSearch(agent, cb, id, IMPS_SEARCH_PE);
    return result;
}

int imps_agent_update_search(imps_agent* agent, imps_packet* pak) {
    // These early exits leave the pending search untouched, so its real answer can still arrive.
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !ForPendingSearch(agent, pak, IMPS_SEARCH_MAIN)) {
        return 0;
    }
    // The sender decides the kind of card: items from the cluster service are parsed as cluster
    // cards, those from any other sender as user cards.
    const bool cluster = imps_text_eq(imps_packet_sender(pak), kImpsClusterService);
    imps_search_result* r = BuildResult(agent, pak, cluster);
    if (r != nullptr) {
        Inline(r->page, imps_attr(pak->query, "page"));
        Inline(r->total, imps_attr(pak->query, "total"));
        // Must be set before Deliver, because both the sort and CopySize choose the array by this
        // flag.
        r->is_cluster = cluster ? 1 : 0;
        imps_agent_log(agent, "imps_agent_update_search\n");
    }
    Deliver(agent, r);
    return 0;
}

int imps_newsearch_handle(void* user, imps_packet* pak) {
    return imps_agent_update_search(static_cast<imps_agent*>(user), pak);
}

int imps_pe_update_cluster_search(imps_agent* agent, imps_packet* pak) {
    if (agent == nullptr || pak == nullptr || pak->query == nullptr || !ForPendingSearch(agent, pak, IMPS_SEARCH_PE)) {
        return 0;
    }
    imps_search_result* r = BuildResult(agent, pak, true);
    if (r != nullptr) {
        Inline(r->total, imps_attr(pak->query, "group-count"));
        // Deliver passes the result on only when a callback is set, so the host always sees 1
        // here. The page text stays empty for these answers.
        r->is_cluster = agent->cb_update_search_result != nullptr ? 1 : 0;
    }
    Deliver(agent, r);
    return 0;
}

void imps_search_clear(imps_agent* agent) {
    if (agent != nullptr) {
        SetSearch(agent, nullptr, nullptr, 0);
    }
}

void imps_search_result_sort(imps_agent* /*unused*/, imps_search_result* r) {
    if (r == nullptr || r->count <= 0) {
        return;
    }
    if (r->is_cluster == 0 && r->vcards != nullptr) {
        ExchangeSort(r->vcards, r->count, &imps_vcard::user_id);
    } else if (r->is_cluster == 1 && r->cluster_vcards != nullptr) {
        ExchangeSort(r->cluster_vcards, r->count, &imps_cluster_vcard::id);
    }
}

// Points into the result, so it lives no longer than r; an answer without a page gives an empty
// text, not null.
const char* imps_search_result_get_page_and_total(imps_search_result* r) { return r != nullptr ? r->page : nullptr; }

const char* imps_search_result_get_item_total(imps_search_result* r) { return r != nullptr ? r->total : nullptr; }

imps_vcard* imps_search_result_get_vcard(imps_search_result* r, int index) {
    return r != nullptr && r->vcards != nullptr && index >= 0 && index < r->count ? &r->vcards[index] : nullptr;
}

imps_cluster_vcard* imps_search_result_get_cluster_vcard(imps_search_result* r, int index) {
    return r != nullptr && r->cluster_vcards != nullptr && index >= 0 && index < r->count ? &r->cluster_vcards[index]
                                                                                           : nullptr;
}

imps_search_result* imps_search_result_copy(const imps_search_result* r) {
    if (r == nullptr || r->size < 1 || r->count < 0) {
        return nullptr;
    }
    // The block is sized from the result itself, whatever its size field says.
    const size_t size = CopySize(r);
    // The text area takes its sizes as int, so a larger total could not be passed on.
    if (size > INT32_MAX) {
        return nullptr;
    }
    imps_text_area area{};
    if (imps_text_area_init(&area, static_cast<int>(size)) != 0) {
        return nullptr;
    }
    // The record has to be the first piece taken from the area, since imps_search_result_free
    // gives this pointer to imps_free as the whole block. The cards and texts that follow add up
    // to what CopySize counted.
    auto* copy = static_cast<imps_search_result*>(imps_text_area_alloc(&area, sizeof(imps_search_result)));
    copy->size = static_cast<uint32_t>(size);
    copy->count = r->count;
    copy->is_cluster = r->is_cluster;
    std::memcpy(copy->page, r->page, sizeof copy->page);
    std::memcpy(copy->total, r->total, sizeof copy->total);
    // Ends both texts even if the record handed in had none of its own terminators.
    copy->page[sizeof copy->page - 1] = '\0';
    copy->total[sizeof copy->total - 1] = '\0';
    if (r->is_cluster == 0 && r->vcards != nullptr && r->count > 0) {
        copy->vcards = static_cast<imps_vcard*>(
            imps_text_area_alloc(&area, static_cast<int>(sizeof(imps_vcard) * static_cast<size_t>(r->count))));
        for (int i = 0; i < r->count; ++i) {
            for (char* imps_vcard::*f : kUserTexts) {
                copy->vcards[i].*f = imps_text_area_strdup(&area, r->vcards[i].*f);
            }
        }
    } else if (r->is_cluster == 1 && r->cluster_vcards != nullptr && r->count > 0) {
        copy->cluster_vcards = static_cast<imps_cluster_vcard*>(imps_text_area_alloc(
            &area, static_cast<int>(sizeof(imps_cluster_vcard) * static_cast<size_t>(r->count))));
        for (int i = 0; i < r->count; ++i) {
            const imps_cluster_vcard& from = r->cluster_vcards[i];
            imps_cluster_vcard& to = copy->cluster_vcards[i];
            for (char* imps_cluster_vcard::*f : kClusterTexts) {
                to.*f = imps_text_area_strdup(&area, from.*f);
            }
            // The fields that are not texts are copied by name, so a new one in the cluster card
            // needs its own line here. User cards carry over just the texts in kUserTexts.
            to.speak = from.speak;
            to.auth_type = from.auth_type;
            to.member_limit = from.member_limit;
            to.members = from.members;
            to.searchable = from.searchable;
        }
    }
    return copy;
}

// Releases the record, cards and texts at once. It is for copies alone: the result given to the
// callback lives in stack2 and must not come here.
void imps_search_result_free(imps_search_result* copy) { imps_free(copy); }

}  // extern "C"
