// Agent methods of sessions, temporary group chats, IVR, outgoing calls and speech.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

#include <string>
#include <vector>

namespace bp = boost::python;

namespace pylink {

namespace {

// Each item a str; another type raises before anything is sent.
std::vector<std::string> Ids(const bp::list& userids) {
    std::vector<std::string> ids;
    // The length is read once before the loop; an empty list gives an empty vector.
    for (bp::ssize_t i = 0, n = bp::len(userids); i < n; ++i) {
        // The TextArg converter takes str, bytes or bytearray and raises ValueError for a zero
        // byte inside the text. The bytes are copied into the vector before the temporary extract
        // object goes away.
        ids.push_back(bp::extract<TextArg>(userids[i])().bytes);
    }
    return ids;
}

// Ids() finishes before the agent is called, so one bad item stops the whole request.
void CreateGroupchat(VexaAgent& a, const bp::list& userids) { a.CreateGroupchat(Ids(userids)); }
void QCreateIvrSession(VexaAgent& a, const bp::list& userids) { a.QCreateIvrSession(Ids(userids)); }
VexaMsg BeginSpeech(VexaAgent&) { return VexaMsg(); }

}  // namespace

void RegisterAgentSessions(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::QOpenClientSession>(c, "QOpenClientSession", bp::args("self", "jid", "fid"));
    DefAgent<&A::QGetFirstSession>(c, "QGetFirstSession", bp::args("self"));
    DefAgent<&A::QFindSession>(c, "QFindSession", bp::args("self", "id"));
    // This binds the helper above, since the member function takes a vector of strings and not a
    // Python list.
    DefAgent<&CreateGroupchat>(c, "CreateGroupchat", bp::args("self", "userids"));
    DefAgent<&QCreateIvrSession>(c, "QCreateIvrSession", bp::args("self", "userids"));
    DefAgent<&A::QConfirmIvrInvitation>(c, "QConfirmIvrInvitation", bp::args("self", "to", "inviter", "accept"));
    // Not interchangeable by position with QConfirmIvrInvitation: accept is the fourth value after
    // self here and the third there.
    DefAgent<&A::QPeConfirmIvrInvitation>(c, "QPeConfirmIvrInvitation",
                                          bp::args("self", "sid", "inviter", "l", "accept"));
    DefAgent<&A::StartOutcall>(c, "StartOutcall", bp::args("self", "number"));
    DefAgent<&BeginSpeech>(c, "BeginSpeech", bp::args("self"), "return a Message if speech started");
    DefAgent<&A::Speech>(c, "Speech", bp::args("self", "data"), "speech out a data buffer of AMR audio");
    DefAgent<&A::EndSpeech>(c, "EndSpeech", bp::args("self"), "return a Message if speeching");
}

}  // namespace pylink
