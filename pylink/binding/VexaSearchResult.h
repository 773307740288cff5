// SearchResult: one page of a search answer, user cards or cluster cards, as a deep copy of the library's result
// that this object owns (copying the object copies the block again). The cards it hands out point into its
// copy and keep that copy alive, so they stay usable after the SearchResult is gone.
#pragma once

#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaClusterVcard.h"
#include "pylink/binding/VexaVcard.h"

#include <memory>
#include <string>

struct imps_search_result;

namespace pylink {

class VexaSearchResult {
public:
    VexaSearchResult() = default;
    // A copy of the result made by the library; invalid for a null result or a failed copy.
    VexaSearchResult(AgentLinkPtr link, const imps_search_result* result);
    VexaSearchResult(const VexaSearchResult& other);
    VexaSearchResult& operator=(const VexaSearchResult& other);

    bool IsValid() const { return link_ && copy_; }
    bool IsClusterResult() const;
    int GetCount() const;
    Text GetPageAndTotal() const;
    Text GetItemTotal() const;
    // The card at index of the result's own kind; an invalid card outside 0 .. Count - 1 or for the other kind.
    VexaVcard GetVcard(int index) const;
    VexaClusterVcard GetClusterVcard(int index) const;

    bool operator==(const VexaSearchResult& other) const { return Key() == other.Key(); }
    size_t Hash() const;
    std::string Repr() const;

private:
    // What two equal results share: kind, page, total and each card's id and nickname.
    std::string Key() const;
    Handle CardHandle(void* card) const;

    AgentLinkPtr link_;
    std::shared_ptr<imps_search_result> copy_;
};

}  // namespace pylink
