// QSessionChangeInfo: a copy of one change of a session (imps_q_session_change_info): the session, what
// changed and the user it concerns. The texts are its own; the session is a QSession over the library's record,
// which the library frees right after reporting a close.
#pragma once

#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaQ_Session.h"

#include <string>

struct imps_q_session_change_info;

namespace pylink {

enum VexaQ_SessionChngType {  // QSessionChngType
    QSC_Opened = 1, QSC_Invited = 2, QSC_MemberShow = 3, QSC_MemberEnter = 4, QSC_MemberLeave = 5, QSC_Closed = 6,
    QSC_UpdateSid = 7, QSC_Dismissed = 8
};

class VexaQ_SessionChangeInfo {
public:
    VexaQ_SessionChangeInfo() = default;
    VexaQ_SessionChangeInfo(const AgentLinkPtr& link, const imps_q_session_change_info* info);

    const VexaQ_Session& GetSession() const { return session_; }
    VexaQ_SessionChngType GetChngType() const { return type_; }
    Text GetRelatedId() const { return related_id_; }
    Text GetRelatedFid() const { return related_fid_; }

    bool operator==(const VexaQ_SessionChangeInfo& other) const;
    size_t Hash() const;
    std::string Repr() const;

private:
    VexaQ_Session session_;
    VexaQ_SessionChngType type_ = static_cast<VexaQ_SessionChngType>(0);
    std::string related_id_;
    std::string related_fid_;
};

}  // namespace pylink
