/*
 * Gives Python a copied record of a session change, together with the enumeration that says what
 * changed. The enumeration has its own register function, which must have run before a script
 * reads ChngType, since Boost.Python cannot convert the value otherwise.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaQ_SessionChangeInfo.h"

namespace bp = boost::python;

namespace pylink {

void RegisterQSessionChngType() {
    // There is no export_values call, so scripts reach the values through the type, as in
    // QSessionChngType.Closed.
    bp::enum_<VexaQ_SessionChngType>("QSessionChngType", "what changed in a session")
        .value("Opened", QSC_Opened)
        .value("Invited", QSC_Invited)
        .value("MemberShow", QSC_MemberShow)
        .value("Dismissed", QSC_Dismissed)
        .value("UpdateSid", QSC_UpdateSid)
        .value("MemberEnter", QSC_MemberEnter)
        .value("MemberLeave", QSC_MemberLeave)
        .value("Closed", QSC_Closed);
}

void RegisterQSessionChangeInfo() {
    using I = VexaQ_SessionChangeInfo;
    bp::class_<I> c("QSessionChangeInfo",
                    "A copy of one change of a session. ChngType, RelatedId and RelatedFid stay as they were; "
                    "Session refers to the library's session, which a close frees as soon as the notification "
                    "returns.",
                    bp::no_init);
    AddSnapshotProtocol(c);
    // The policy copies the QSession object, not the session behind it.
    c.add_property("Session", bp::make_function(&I::GetSession, bp::return_value_policy<bp::copy_const_reference>()),
                   "a QSession object");
    c.add_property("ChngType", &I::GetChngType, "what changed (QSessionChngType)");
    c.add_property("RelatedId", &I::GetRelatedId, "the user id the change concerns, empty when none");
    c.add_property("RelatedFid", &I::GetRelatedFid, "that user's fid, empty when none");
}

}  // namespace pylink
