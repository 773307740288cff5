// Agent: conversation sessions, temporary group chats, IVR sessions and invitations, outgoing calls and speech.
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAgentEntry.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_audio.h"
#include "pylink/imps/imps_ivr.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_tg.h"

#include <climits>

namespace pylink {

namespace {

// The contacts (or strangers) the library knows for the ids, in order.
std::vector<imps_buddy_ref*> Known(imps_agent* agent, const std::vector<std::string>& ids) {
    // Ids the library does not know are left out, so the result can be shorter than the input and
    // positions need not match. Repeated ids stay repeated: for a, x, a with x unknown the result
    // holds the reference for a twice. The pointers are the library's own records, so they should
    // be used under the entry they were looked up in.
    std::vector<imps_buddy_ref*> found;
    for (const std::string& id : ids) {
        if (imps_buddy_ref* ref = imps_find_buddy_or_stranger(agent, id.c_str())) {
            found.push_back(ref);
        }
    }
    return found;
}

}  // namespace

// The session record stays with the library; the caller gets a handle to it that is tied to this
// agent's link.
VexaQ_Session VexaAgent::QOpenClientSession(const TextArg& jid, const OptTextArg& fid) {
    AgentEntry a(*this);
    imps_dorlan_session* session = imps_q_open_client_session(a.get(), jid.c_str(), fid.get());
    return VexaQ_Session(AcquireHandle(link_, session));
}

VexaQ_Session VexaAgent::QGetFirstSession() const {
    AgentEntry a(*this);
    return VexaQ_Session(AcquireHandle(link_, imps_q_get_first_session(a.get())));
}

VexaQ_Session VexaAgent::QFindSession(const TextArg& id) const {
    AgentEntry a(*this);
    return VexaQ_Session(AcquireHandle(link_, imps_find_session(a.get(), id.c_str())));
}

void VexaAgent::CreateGroupchat(const std::vector<std::string>& userids) {
    AgentEntry a(*this);
    // The lookup and the creation share one entry, so no other thread can enter the agent while
    // the found pointers are in use.
    std::vector<imps_buddy_ref*> contacts = Known(a.get(), userids);
    // When none of the ids is known, no chat is created and no error is raised. The caller is not
    // told which ids were dropped.
    if (!contacts.empty() && contacts.size() <= static_cast<size_t>(INT_MAX)) {
        imps_tg_create(a.get(), contacts.data(), static_cast<int>(contacts.size()));
    }
}

// Filters the ids just as CreateGroupchat does, so unknown users are silently left out of the
// session.
void VexaAgent::QCreateIvrSession(const std::vector<std::string>& userids) {
    AgentEntry a(*this);
    std::vector<imps_buddy_ref*> contacts = Known(a.get(), userids);
    if (!contacts.empty() && contacts.size() <= static_cast<size_t>(INT_MAX)) {
        imps_q_create_ivr_session(a.get(), contacts.data(), static_cast<int>(contacts.size()));
    }
}

void VexaAgent::QConfirmIvrInvitation(const TextArg& to, const TextArg& inviter, bool accept) {
    AgentEntry a(*this);
    imps_q_confirm_ivr_invitation(a.get(), to.c_str(), inviter.c_str(), accept ? 1 : 0);
}

void VexaAgent::QPeConfirmIvrInvitation(const TextArg& sid, const TextArg& inviter, const TextArg& l, bool accept) {
    AgentEntry a(*this);
    imps_q_pe_confirm_ivr_invitation(a.get(), sid.c_str(), inviter.c_str(), l.c_str(), accept ? 1 : 0);
}

void VexaAgent::StartOutcall(const TextArg& number) {
    AgentEntry a(*this);
    imps_start_outcall(a.get(), number.c_str());
}

int VexaAgent::Speech(const BytesArg& data) {
    AgentEntry a(*this);
    // The length goes to the library as an int. A longer buffer raises instead of being cut, and
    // the entry is released as the exception leaves. An empty buffer is passed on with length 0.
    if (data.bytes.size() > static_cast<size_t>(INT_MAX)) {
        throw std::invalid_argument("the speech buffer is too long");
    }
    return imps_speech(a.get(), reinterpret_cast<const uint8_t*>(data.bytes.data()),
                       static_cast<int>(data.bytes.size()));
}

// The finished recording comes back as a message handle, made under the same entry as the call
// that ends it.
VexaMsg VexaAgent::EndSpeech() {
    AgentEntry a(*this);
    return VexaMsg(AcquireHandle(link_, imps_end_speech(a.get())));
}

}  // namespace pylink
