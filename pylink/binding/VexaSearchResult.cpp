/*
 * Wraps a library search result in a private copy and reads everything from that copy.
 * Constructing, copying or assigning an object runs the library's copy function again, so two
 * objects never share a block, while the cards handed out do share the block of the object they
 * came from. Counts and texts need just the copy; a card needs a live link as well. Equality and
 * hash both go through the same text key, so equal results hash alike.
 */
#include "pylink/binding/VexaSearchResult.h"

#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_search.h"
#include "pylink/imps/imps_vcard.h"

#include <functional>

namespace pylink {

namespace {

// The library's own free function travels with the pointer, so the last owner, object or card
// handle, releases the block. The early null return keeps that function from ever being called on
// null.
std::shared_ptr<imps_search_result> CopyOf(const imps_search_result* result) {
    imps_search_result* copy = imps_search_result_copy(result);
    if (copy == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<imps_search_result>(copy, imps_search_result_free);
}

}  // namespace

VexaSearchResult::VexaSearchResult(AgentLinkPtr link, const imps_search_result* result)
    : link_(std::move(link)), copy_(CopyOf(result)) {}

VexaSearchResult::VexaSearchResult(const VexaSearchResult& other)
    : link_(other.link_), copy_(CopyOf(other.copy_.get())) {}

VexaSearchResult& VexaSearchResult::operator=(const VexaSearchResult& other) {
    // Without this test, self-assignment would build a second block and part the object from the
    // one its cards hold.
    if (this != &other) {
        link_ = other.link_;
        copy_ = CopyOf(other.copy_.get());
    }
    return *this;
}

bool VexaSearchResult::IsClusterResult() const { return copy_ && copy_->is_cluster == 1; }

int VexaSearchResult::GetCount() const { return copy_ ? copy_->count : 0; }

Text VexaSearchResult::GetPageAndTotal() const {
    return copy_ ? Text(imps_search_result_get_page_and_total(copy_.get())) : Text();
}

Text VexaSearchResult::GetItemTotal() const {
    return copy_ ? Text(imps_search_result_get_item_total(copy_.get())) : Text();
}

// A card's handle holds the copy, so the block outlives this object while a card of it lives.
Handle VexaSearchResult::CardHandle(void* card) const {
    if (!IsValid()) {
        return nullptr;
    }
    Handle handle = AcquireHandle(link_, card);
    // A handle that already keeps something alive is left as it is.
    if (handle && !handle->keep) {
        handle->keep = copy_;
    }
    return handle;
}

VexaVcard VexaSearchResult::GetVcard(int index) const {
    return VexaVcard(CardHandle(imps_search_result_get_vcard(copy_.get(), index)));
}

VexaClusterVcard VexaSearchResult::GetClusterVcard(int index) const {
    return VexaClusterVcard(CardHandle(imps_search_result_get_cluster_vcard(copy_.get(), index)));
}

std::string VexaSearchResult::Key() const {
    if (!copy_) {
        return std::string();
    }
    // Users page "1", total "20", one card with id "7", no mp and nickname "Ann" give
    // "0\n1\n20\n7\t\tAnn".
    std::string key = std::to_string(copy_->is_cluster) + '\n' + copy_->page + '\n' + copy_->total;
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    for (int i = 0; i < copy_->count; ++i) {
        // An index that yields neither kind of card adds nothing to the key.
        if (const imps_vcard* v = imps_search_result_get_vcard(copy_.get(), i)) {
            key += '\n' + text(v->user_id) + '\t' + text(v->mp) + '\t' + text(v->nickname);
        } else if (const imps_cluster_vcard* c = imps_search_result_get_cluster_vcard(copy_.get(), i)) {
            key += '\n' + text(c->id) + '\t' + text(c->nickname);
        }
    }
    return key;
}

size_t VexaSearchResult::Hash() const { return std::hash<std::string>()(Key()); }

std::string VexaSearchResult::Repr() const {
    if (!IsValid()) {
        return "<pylink.SearchResult invalid>";
    }
    return std::string("<pylink.SearchResult ") + (IsClusterResult() ? "clusters " : "users ") +
           std::to_string(GetCount()) + " page " + copy_->page + ">";
}

}  // namespace pylink
