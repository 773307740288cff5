// Agent methods of the user's own side: presence, cards, password, permissions, links, display settings, mail
// and parameter files.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// relmsg may be any object: a Message gives its record, anything else none.
void SetReplyMode(VexaAgent& agent, ReplyMode mode, bp::object relmsg) {
    // The lookup finds a message record held inside the Python object, so no conversion or copy
    // takes place. None or an object of another class makes check() false instead of raising.
    bp::extract<const VexaMsg&> message(relmsg);
    // The pointer leads into the Python object, which relmsg keeps alive until this function
    // returns. Null stands for no related message.
    const VexaMsg* related = message.check() ? &message() : nullptr;
    agent.SetReplyMode(mode, related);
}

}  // namespace

// The caller supplies c, the Python class to extend, and each DefAgent call adds one method to it.
// The C++ function is a template argument, so what gets called is fixed at compile time, while the
// string is the name scripts use. The bp::args list gives keyword names in the order of the C++
// parameters, self first, so it has to change together with the parameter list.
void RegisterAgentSelf(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::SetMyPresence>(c, "SetMyPresence", bp::args("self", "presence", "status"),
                                "change self's presence and status, \n:param presence: a PresenceShow value, \n"
                                ":param status: a status description");
    DefAgent<&A::PeSetMyPresence>(c, "PeSetMyPresence", bp::args("self", "presence", "status"));
    DefAgent<&A::QGetSelfPrsStatus>(c, "QGetSelfPrsStatus", bp::args("self"));
    DefAgent<&A::QGetPeSelfPrsStatus>(c, "QGetPeSelfPrsStatus", bp::args("self"));
    DefAgent<&A::QGetSelfPool>(c, "QGetSelfPool", bp::args("self"));
    DefAgent<&A::GetPeSelfPoolValue>(c, "GetPeSelfPoolValue", bp::args("self"));
    DefAgent<&A::SetMyVcard>(c, "SetMyVcard",
                             bp::args("self", "nickname", "sex", "impresa", "portrait", "birthday", "bloodtype",
                                      "smsleft", "name", "title", "phone", "email", "company", "companyhomepage"));
    // The order differs from SetMyVcard: the third value after self is impresa there and bloodtype
    // here, and portrait comes last instead of fourth. Keyword arguments keep the two calls from
    // being mixed up.
    DefAgent<&A::SetMyEntVcard>(c, "SetMyEntVcard",
                                bp::args("self", "impresa", "birthday", "bloodtype", "phone", "email", "otherphone",
                                         "hobby", "major", "focus", "portrait"));
    // The new password comes before the old one, so a positional call reads SetMyPassword(new,
    // old).
    DefAgent<&A::SetMyPassword>(c, "SetMyPassword", bp::args("self", "newpwd", "oldpwd"), "change password");
    DefAgent<&A::Recommend>(c, "Recommend", bp::args("self", "number", "text"),
                            "recommend to contact, \n:param number, a telephone number, \n:param text, "
                            "recommendation text");
    DefAgent<&A::SetSmsStatus>(c, "SetSmsStatus", bp::args("self", "status"));
    DefAgent<&A::QGetGlbpmt>(c, "QGetGlbpmt", bp::args("self"));
    DefAgent<&A::QGetPsnpmt>(c, "QGetPsnpmt", bp::args("self", "jid"));
    DefAgent<&A::QGetPsnpmt>(c, "QPeGetPsnpmt", bp::args("self", "jid"));
    // Ten values follow jid, and leaving one out of a positional call would shift those after it.
    DefAgent<&A::QPeSetPmt>(c, "QPeSetPmt",
                            bp::args("self", "jid", "identity", "phone", "email", "business", "ivr", "birthday",
                                     "presence", "contact", "buddy", "location"));
    DefAgent<&A::QGetPortraitDownloadUrl>(c, "QGetPortraitDownloadUrl", bp::args("self", "userid", "size"));
    DefAgent<&A::QGetSelfPortraitChanged>(c, "QGetSelfPortraitChanged", bp::args("self"));
    DefAgent<&A::GetSetCportraitUrl>(c, "GetSetCportraitUrl", bp::args("self", "cid"));
    // Takes a size after cid, unlike GetSetCportraitUrl, which takes cid alone.
    DefAgent<&A::GetGetCportraitUrl>(c, "GetGetCportraitUrl", bp::args("self", "cid", "size"));
    DefAgent<&A::GetUploadLink>(c, "GetUploadLink", bp::args("self", "filename"),
                                "give a local file name, return a uploadable link");
    DefAgent<&A::GetUploadBaseUrl>(c, "GetUploadBaseUrl", bp::args("self"), "return upload server base url");
    DefAgent<&A::SetMsgDisplayStyle>(c, "SetMsgDisplayStyle", bp::args("self", "style"));
    DefAgent<&A::SetMsgDisplayColor>(c, "SetMsgDisplayColor", bp::args("self", "color"));
    // The unqualified name is the helper at the top of this file, not the member function. Its
    // agent parameter takes the place of self, and its loosely typed relmsg lets a script pass any
    // object where the member function needs a pointer.
    DefAgent<&SetReplyMode>(c, "SetReplyMode", bp::args("self", "mode", "relmsg"),
                            "set reply mode, see ReplyMode for more information.\n:param mode: see ReplyMode\n"
                            ":param relmsg: related message or NullMessage");
    DefAgent<&A::BindEmail>(c, "BindEmail", bp::args("self", "bind"));
    DefAgent<&A::GetUnreadEmail>(c, "GetUnreadEmail", bp::args("self"));
    DefAgent<&A::SubscribeUnreadEmail>(c, "SubscribeUnreadEmail", bp::args("self"));
    DefAgent<&A::QSaveParameters>(c, "QSaveParameters", bp::args("self", "filename"));
    DefAgent<&A::QLoadParameters>(c, "QLoadParameters", bp::args("self", "filename"));
    DefAgent<&A::SavePeParameters>(c, "SavePeParameters", bp::args("self", "filename"));
    DefAgent<&A::LoadPeParameters>(c, "LoadPeParameters", bp::args("self", "filename"));
}

}  // namespace pylink
