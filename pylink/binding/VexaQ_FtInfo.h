// VexaQ_FtInfo: a copy of one file-transfer control item: transfer id, the message that carried it, the
// transfer session id, the action, the sequence number and the data block (which may hold zero bytes).
#pragma once

#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaMsg.h"

#include <cstdint>
#include <string>

struct imps_msg;

namespace pylink {

class VexaQ_FtInfo {
public:
    VexaQ_FtInfo() = default;
    // The control item of a message record (its ft_info; the session id is the message's sid). A null item
    // leaves the texts empty; a null action reads "invalid".
    VexaQ_FtInfo(const AgentLinkPtr& link, imps_msg* msg);

    Text GetFtid() const { return ftid_; }
    const VexaMsg& GetMsg() const { return msg_; }
    Text GetSessionId() const { return session_id_; }
    Text GetAction() const { return action_; }
    int32_t GetSeqid() const { return seqid_; }
    Bytes GetData() const { return data_; }

    bool operator==(const VexaQ_FtInfo& other) const;
    size_t Hash() const;
    std::string Repr() const;

private:
    std::string ftid_;
    VexaMsg msg_;
    std::string session_id_;
    std::string action_;
    int32_t seqid_ = -1;
    std::string data_;
};

}  // namespace pylink
