/*
 * Copies a file-transfer item out of a message record, so its texts and data outlast that record;
 * only the message stays a reference. Equality and hash cover the same six values.
 */
#include "pylink/binding/VexaQ_FtInfo.h"

#include "pylink/imps/imps_message.h"

#include <cstring>
#include <functional>

namespace pylink {

VexaQ_FtInfo::VexaQ_FtInfo(const AgentLinkPtr& link, imps_msg* msg) : msg_(AcquireHandle(link, msg)) {
    if (msg == nullptr) {
        return;
    }
    // The length is capped at the field's size, so a sid without a closing zero is not read past
    // its end.
    session_id_.assign(msg->sid, strnlen(msg->sid, sizeof msg->sid));
    const imps_q_filetransfer_info_t* ft = msg->ft_info;
    // Without an item the session id is still set, seqid stays -1 and the action stays empty.
    if (ft == nullptr) {
        return;
    }
    ftid_ = ft->ftid != nullptr ? ft->ftid : "";
    action_ = ft->action != nullptr ? ft->action : "invalid";
    seqid_ = ft->seqid;
    if (ft->data != nullptr && ft->data_len > 0) {
        data_.assign(reinterpret_cast<const char*>(ft->data), static_cast<size_t>(ft->data_len));
    }
}

bool VexaQ_FtInfo::operator==(const VexaQ_FtInfo& other) const {
    return ftid_ == other.ftid_ && msg_ == other.msg_ && session_id_ == other.session_id_ &&
           action_ == other.action_ && seqid_ == other.seqid_ && data_ == other.data_;
}

size_t VexaQ_FtInfo::Hash() const {
    // Newlines separate the texts, so "a","bc" and "ab","c" give different hash input.
    return msg_.Hash() ^ std::hash<std::string>()(ftid_ + '\n' + session_id_ + '\n' + action_ + '\n' +
                                                  std::to_string(seqid_) + '\n' + data_);
}

std::string VexaQ_FtInfo::Repr() const {
    return "<pylink.VexaQ_FtInfo " + ftid_ + " " + action_ + " " + std::to_string(seqid_) + ">";
}

}  // namespace pylink
