// The Python module pylink: registers the conversions, the value classes, their enumerations and the module
// functions.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyDesktop.h"
#include "pylink/binding/PylinkDigest.h"
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaGroup.h"
#include "pylink/binding/imps_ex.h"

namespace bp = boost::python;

namespace {

// Takes the path as raw bytes and hands it to the C library as a zero-terminated string, so no
// text decoding takes place here.
void SetFileBaseDir(const pylink::BytesArg& folder) {
    // A std::string can hold a zero byte, but c_str() is read only up to the first one: "/a\0b"
    // would silently become "/a". Boost.Python turns std::invalid_argument into a Python
    // ValueError.
    if (folder.bytes.find('\0') != std::string::npos) {
        throw std::invalid_argument("embedded zero byte in a path");
    }
    imps_ex_set_file_basedir(folder.bytes.c_str());
}

pylink::VexaGroup CreateMimicGroup(const pylink::TextArg& name) { return pylink::VexaGroup(name.bytes); }

pylink::VexaBuddy CreateMimicBuddy(const pylink::TextArg& user_id, const pylink::TextArg& display_name,
                                   const pylink::TextArg& fid, const pylink::TextArg& tid) {
    return pylink::VexaBuddy(user_id.bytes, display_name.bytes, fid.bytes, tid.bytes);
}

}  // namespace

BOOST_PYTHON_MODULE(pylink) {
    // Applies to what is defined while this object lives: own docstrings and Python signatures are
    // shown, C++ signatures are left out. It must therefore stay ahead of the definitions.
    bp::docstring_options options(true, true, false);
    bp::scope().attr("__doc__") =
        "The agent library as Python values: contacts, groups and the module's digest and cipher functions.";
    pylink::RegisterConversions();
    pylink::InstallReleaseHook();
    // Paths follow os.fsencode: str, bytes or os.PathLike.
    bp::def("SetFileBaseDir", +[](bp::object path) {
        // os.fsencode raises TypeError for any other type, and that error travels back to the
        // Python caller unchanged.
        bp::object fs = bp::import("os").attr("fsencode")(path);
        SetFileBaseDir(bp::extract<pylink::BytesArg>(fs)());
    }, bp::args("basedir"),
            "set file base dir to save agent files (inbox, attach files),\n:param basedir, an absolute path "
            "(str, bytes or os.PathLike) where to save files");
    bp::def("CalcMD5Pass", &pylink::CalcMD5Pass, bp::args("salt", "password"), "calc md5pass for gd_dispatch");
    // Boost.Python converts default arguments and looks up base classes while a class is being
    // registered, so a type used in either way has to be registered before its user. Keep that in
    // mind when moving a line.
    pylink::RegisterGroup();
    pylink::RegisterBuddyEnums();
    pylink::RegisterBuddy();
    pylink::RegisterDigestFunctions();
    pylink::RegisterVcard();
    pylink::RegisterNotifications();
    pylink::RegisterEntGlobalPower();
    pylink::RegisterEntPermission();
    pylink::RegisterEntGroup();
    pylink::RegisterEntBuddy();
    pylink::RegisterMessage();
    pylink::RegisterClusterEnums();
    pylink::RegisterClusterCategory();
    pylink::RegisterClusterVcard();
    pylink::RegisterCluster();
    pylink::RegisterMemberVcard();
    pylink::RegisterClusterMember();
    pylink::RegisterQPmt();
    pylink::RegisterQSession();
    pylink::RegisterQSessionChngType();
    pylink::RegisterQSessionChangeInfo();
    pylink::RegisterQFtInfo();
    pylink::RegisterSearchResult();
    // The result is returned by value, so a call needs the class of VexaGroup to be registered by
    // then.
    bp::def("CreateMimicGroup", &CreateMimicGroup, bp::args("name"),
            "a Group that no contact list holds, carrying only its name (IsValid() is False)");
    bp::def("CreateMimicBuddy", &CreateMimicBuddy, bp::args("userid", "displayname", "fid", "tid"),
            "a Buddy that no contact list holds, carrying its own texts (IsValid() is False)");
    pylink::RegisterDesktopFunctions();
    pylink::RegisterAgent();
}
