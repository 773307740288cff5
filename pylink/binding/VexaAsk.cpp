/*
 * Fills a self-contained value from a notification record, then compares, hashes and prints it
 * without going back to that record. Equality looks at every field through Fields, while the hash
 * uses four of the texts.
 */
#include "pylink/binding/VexaAsk.h"

#include "pylink/imps/imps_chat.h"

#include <functional>
#include <tuple>

namespace pylink {

namespace {

// Building a std::string from a null pointer is undefined, so null has to be caught here.
std::string Copy(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The record pointer itself must not be null; only its texts may be.
VexaAsk::VexaAsk(const imps_ask* ask)
    : user_id_(Copy(ask->user_id)), prompt_(Copy(ask->prompt)), nickname_(Copy(ask->nickname)),
      fid_(Copy(ask->fid)), tid_(Copy(ask->tid)), tl_(Copy(ask->tl)), cluster_id_(Copy(ask->cluster_id)),
      has_detailed_(ask->has_detail), sex_(Copy(ask->sex)), age_(ask->age), area_(Copy(ask->area)),
      desc_(Copy(ask->desc)), check_(Copy(ask->check)) {}

namespace {

auto Fields(const VexaAsk& a) {
    return std::make_tuple(a.GetUserId().bytes, a.GetPrompt().bytes, a.GetNickname().bytes, a.GetFid().bytes,
                           a.GetTid().bytes, a.GetTl().bytes, a.GetClusterId().bytes, a.GetHasDetailed(),
                           a.GetSex().bytes, a.GetAge(), a.GetArea().bytes, a.GetDesc().bytes, a.GetCheck().bytes);
}

}  // namespace

bool VexaAsk::operator==(const VexaAsk& other) const { return Fields(*this) == Fields(other); }

size_t VexaAsk::Hash() const {
    // Each text hashed here is also compared in Fields, so equal objects hash alike. Two that
    // differ only in age share a hash but compare unequal.
    return std::hash<std::string>()(user_id_ + '\n' + fid_ + '\n' + prompt_ + '\n' + cluster_id_);
}

std::string VexaAsk::Repr() const { return "<pylink.AskNotification " + user_id_ + " " + fid_ + ">"; }

}  // namespace pylink
