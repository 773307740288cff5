/*
 * Turns a library report of a session change into an object of its own: type and texts are copied,
 * while the session is held through a handle. Equality and hash use the same four values, so equal
 * reports hash alike.
 */
#include "pylink/binding/VexaQ_SessionChangeInfo.h"

#include "pylink/imps/imps_records.h"

#include <functional>

namespace pylink {

VexaQ_SessionChangeInfo::VexaQ_SessionChangeInfo(const AgentLinkPtr& link, const imps_q_session_change_info* info) {
    // A null report leaves the members at their defaults.
    if (info == nullptr) {
        return;
    }
    session_ = VexaQ_Session(AcquireHandle(link, info->session));
    type_ = static_cast<VexaQ_SessionChngType>(info->change_type);
    // Null must be replaced first, because a std::string cannot be assigned from a null pointer.
    related_id_ = info->value != nullptr ? info->value : "";
    related_fid_ = info->fid != nullptr ? info->fid : "";
}

bool VexaQ_SessionChangeInfo::operator==(const VexaQ_SessionChangeInfo& other) const {
    return session_ == other.session_ && type_ == other.type_ && related_id_ == other.related_id_ &&
           related_fid_ == other.related_fid_;
}

size_t VexaQ_SessionChangeInfo::Hash() const {
    return session_.Hash() ^ std::hash<std::string>()(std::to_string(type_) + '\n' + related_id_ + '\n' +
                                                      related_fid_);
}

std::string VexaQ_SessionChangeInfo::Repr() const {
    return "<pylink.QSessionChangeInfo " + std::to_string(type_) + " " + related_id_ + " " + session_.Repr() + ">";
}

}  // namespace pylink
