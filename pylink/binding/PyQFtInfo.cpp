/*
 * Gives Python a read-only view of a copied file-transfer item: properties have getters but no
 * setters, and the shared snapshot helper adds copying, comparison and hashing by value.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaQ_FtInfo.h"

namespace bp = boost::python;

namespace pylink {

void RegisterQFtInfo() {
    using F = VexaQ_FtInfo;
    bp::class_<F> c("VexaQ_FtInfo",
                    "A copy of one file-transfer control item: transfer id, carrying message, transfer session "
                    "id, action, sequence number and data. Read-only.",
                    bp::no_init);
    AddSnapshotProtocol(c);
    c.add_property("ftid", &F::GetFtid, "the transfer's id");
    // GetMsg returns a const reference, and Boost.Python needs a policy for that; copying gives
    // the script a Message object of its own.
    c.add_property("msg", bp::make_function(&F::GetMsg, bp::return_value_policy<bp::copy_const_reference>()),
                   "the Message that carried the item");
    c.add_property("session_id", &F::GetSessionId, "the transfer session's id");
    c.add_property("action", &F::GetAction, "what the item asks or reports (\"invalid\" without one)");
    c.add_property("seqid", &F::GetSeqid, "the item's sequence number (-1 without one)");
    c.add_property("data", &F::GetData, "the item's data block (bytes)");
}

}  // namespace pylink
