// The Python class Agent: VexaAgent driven from Python, each callback a call of the On method of the same name on
// the Python object. An error a Python method raises is kept and the library gets a neutral answer (0, for
// OnSendMessage -1), so the rest of the input is still processed and its events still delivered; the outermost
// Agent method then raises the first error, and later ones go to sys.unraisablehook.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"
#include "pylink/binding/PyNotificationValue.h"
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/binding/PylinkNotificationType.h"
#include "pylink/binding/VexaAgent.h"

#include <thread>

namespace bp = boost::python;

namespace pylink {

namespace {

// A fetched Python error with its traceback (references owned).
struct PendingError {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Py_XDECREF skips null, which value and traceback may be. Dropping the last reference can run
    // Python code, so the last owner of a PendingError must let go of it with the GIL held.
    ~PendingError() {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
};

// The C++ side of a Python Agent instance. The library's virtual calls land here, and get_override
// looks for a method of that name on the Python object; it comes back empty when the class has
// only the default that RegisterAgent defines, so an event nobody handles costs a lookup and no
// Python call. Every call into Python runs inside Guard, so that a Python error does not travel as
// a C++ exception through the code that made the callback.
class VexaAgentVirtualsWrap : public VexaAgent, public bp::wrapper<VexaAgent> {
public:
    void OnDispatch(int kind, int result, const Text& address, int port) override {
        Forward("OnDispatch", kind, result, address, port);
    }
    int OnSendMessage(const Text& host, int port, const Bytes& data) override {
        // The answer stays -1 unless the whole guarded block succeeds. The conversion is inside
        // the block too: a handler that forgets its return statement yields None, extract raises a
        // TypeError, Guard keeps it and the caller sees -1. Only an agent without an override uses
        // the base class's answer.
        int sent = -1;
        if (bp::override f = get_override("OnSendMessage")) {
            Guard([&] {
                bp::object result = f(host, port, data);
                sent = bp::extract<int>(result)();
            });
        } else {
            sent = VexaAgent::OnSendMessage(host, port, data);
        }
        return sent;
    }
    void OnPrepareUpdateBuddylist(VexaUpdateType u, ImpsClientType c) override {
        Forward("OnPrepareUpdateBuddylist", u, c);
    }
    void OnUpdateBuddylist(VexaUpdateType u, ImpsClientType c) override { Forward("OnUpdateBuddylist", u, c); }
    void OnStatusChanged(int index, PresenceShow show, ImpsClientType c) override {
        Forward("OnStatusChanged", index, show, c);
    }
    void OnS2CError(const Text& source, uint32_t code, const Text& reason) override {
        Forward("OnS2CError", source, code, reason);
    }
    void OnDebugInfo(const Text& text, int level) override { Forward("OnDebugInfo", text, level); }
    void OnPresenceStatus(PresenceShow s1, PresenceShow s2, uint32_t mask, uint32_t value,
                          const VexaBuddy& buddy) override {
        Forward("OnPresenceStatus", s1, s2, mask, value, buddy);
    }
    void OnEntPresenceStatus(PresenceShow s1, PresenceShow s2, uint32_t mask, const VexaEntBuddy& buddy) override {
        Forward("OnEntPresenceStatus", s1, s2, mask, buddy);
    }
    // Boost.Python copies a class argument passed by reference into a new Python object, so a
    // handler that stores the message holds its own VexaMsg and not a pointer to this parameter.
    void OnS2CMessage(const VexaMsg& message) override { Forward("OnS2CMessage", message); }
    void OnAudioMessage(const VexaMsg& message, const Bytes& data, int sequence) override {
        Forward("OnAudioMessage", message, data, sequence);
    }
    void OnUpdateVcard(const VexaVcard& vcard) override { Forward("OnUpdateVcard", vcard); }
    void OnUpdateSearchResult(const VexaSearchResult& result) override { Forward("OnUpdateSearchResult", result); }
    void OnHttpJparseDone() override { Forward("OnHttpJparseDone"); }
    void OnUpdateClusterlist(ClusterlistUpdateType type, const VexaCluster& cluster, ImpsClientType c) override {
        Forward("OnUpdateClusterlist", type, cluster, c);
    }
    void OnUpdateClusterEvent(const VexaCluster& cluster, ClusterUpdateType type, void* data) override {
        Guard([&] {
            bp::object value;
            // The type decides what data points to, so a new type needs its own case before data
            // may be read. A type without a case leaves value as a default bp::object, which is
            // None in Python, and the handler is still called with it.
            switch (static_cast<int>(type)) {
                case CU_Member:
                case CU_MemberVcard:
                    value = bp::object(VexaClusterMember(AcquireHandle(link(), data)));
                    break;
                case CU_Message:
                    value = bp::object(VexaMsg(AcquireHandle(link(), data)));
                    break;
                case CU_Role:
                case CU_RemoveRole:
                    value = bp::object(Text(static_cast<const char*>(data)));
                    break;
                default:
                    break;
            }
            // The Python method is OnUpdateCluster, not the name of this virtual. Python gets a
            // ready value where C++ gets an untyped pointer, and the string must match the name
            // defined in RegisterAgent.
            if (bp::override f = get_override("OnUpdateCluster")) {
                f(cluster, type, value);
            }
        });
    }
    void OnNotificationRecord(int kind, void* data) override {
        Guard([&] {
            bp::object value;
            // Unlike a cluster event of an unlisted type, a notification for which
            // NotificationValue returns false is dropped: the Python method is not called at all.
            // Building the value is guarded as well, so an error during the conversion is kept
            // like one from the handler.
            if (!NotificationValue(link(), kind, data, &value)) {
                return;
            }
            if (bp::override f = get_override("OnNotification")) {
                f(static_cast<VexaNotificationType>(kind), value);
            }
        });
    }

private:
    // Shared path of the callbacks that return nothing; whatever the Python method returns is
    // discarded. The name must be spelled exactly as the method is defined in RegisterAgent, since
    // it is the only link between the C++ virtual and the Python handler. The lookup and the
    // conversion of the arguments happen inside Guard together with the call, so an argument type
    // without a converter shows up as a kept error too.
    template <typename... A>
    void Forward(const char* name, const A&... args) {
        Guard([&] {
            if (bp::override f = get_override(name)) {
                f(args...);
            }
        });
    }

    // Runs a call of Python code; an error it raises is kept for the outermost call.
    template <typename Fn>
    void Guard(Fn&& fn) {
        // The exception itself carries no details. Boost.Python throws it when the interpreter's
        // error indicator is set, and Keep reads the error from there. Other C++ exceptions are
        // not caught here.
        try {
            fn();
        } catch (const bp::error_already_set&) {
            Keep();
        }
    }

    void Keep() {
        if (!PyErr_Occurred()) {
            return;
        }
        // The first error wins. If OnStatusChanged raises and then OnNotification raises during
        // the same outermost call, the first is in the link's state already and the second is
        // written out here. An agent without a link has no state to keep an error in, so its error
        // goes the same way. PyErr_WriteUnraisable also clears the indicator, which the next
        // Python call needs.
        if (!link() || StateOf(link()).error) {
            PyErr_WriteUnraisable(nullptr);
            return;
        }
        auto error = std::make_shared<PendingError>();
        // Fetching moves the three references into the PendingError and clears the indicator. Both
        // are needed: the error must outlive this callback, and the callbacks that follow must not
        // start with an error already set.
        PyErr_Fetch(&error->type, &error->value, &error->traceback);
        // A fetched value may be null or a bare argument instead of an exception object.
        // Normalizing turns it into an instance of the type, which PyException_SetTraceback
        // requires; fetching alone does not fill the instance's __traceback__.
        PyErr_NormalizeException(&error->type, &error->value, &error->traceback);
        if (error->traceback != nullptr && error->value != nullptr) {
            PyException_SetTraceback(error->value, error->traceback);
        }
        // TakeKept casts this back with static_pointer_cast, which checks nothing, so no other
        // type may be stored in this field.
        StateOf(link()).error = std::move(error);
    }
};

// Takes the error a callback kept for the link (null: none); the state of a destroyed agent's link goes with it.
std::shared_ptr<PendingError> TakeKept(const AgentLinkPtr& link) {
    if (!link) {
        return nullptr;
    }
    LinkState& state = StateOf(link);
    // The error leaves the state before the state can be forgotten below. Up to C++17
    // static_pointer_cast copies even when given an rvalue, so the reset on the next line is what
    // empties the field; an error left there would be raised a second time and would make Keep
    // treat the next one as a later error.
    auto error = std::static_pointer_cast<PendingError>(std::move(state.error));
    state.error.reset();
    // A state whose after_call is set has to stay; otherwise it is dropped here. The reference
    // state must not be used after ForgetLinkState.
    if (!state.after_call) {
        ForgetLinkState(link);
    }
    return error;
}

void Restore(const std::shared_ptr<PendingError>& error) {
    // PyErr_Restore takes over one reference to each object, and the PendingError releases its own
    // when it is destroyed. Without the extra references the same ones would be given up twice.
    // Restoring also replaces any error already set, so a caller that wants to keep that one must
    // fetch it first.
    Py_XINCREF(error->type);
    Py_XINCREF(error->value);
    Py_XINCREF(error->traceback);
    PyErr_Restore(error->type, error->value, error->traceback);
}

bp::object GetDispatchedError(const VexaAgent& agent) {
    std::string text;
    std::string url;
    if (!agent.GetDispatchedError(&text, &url)) {
        return bp::object();
    }
    // Three shapes reach Python: None without an error, ("text",) when the address is empty, and
    // ("text", "address") otherwise. Callers have to check the length before they unpack.
    return url.empty() ? bp::make_tuple(Text(text)) : bp::make_tuple(Text(text), Text(url));
}

// The instances of Agent and its Python subclasses keep their attributes in the instance dictionary, which the
// base instance type does not show the cycle collector: an On handler that refers to self would keep the agent
// (and its library agent) alive for ever. Agent's own traversal shows the dictionary and the class (the native
// object holds no Python object), and clearing drops the dictionary. Subclasses reach both through the class
// traversal the interpreter gives them, which leaves the dictionary and the class to this one.
int TraverseAgent(PyObject* self, visitproc visit, void* arg) {
    // The pointer is null when the type has no instance dictionary, and the slot it points to is
    // null until a dictionary is created, so both are checked. Py_VISIT returns from this function
    // at once when the visitor gives a non-zero result.
    if (PyObject** dict = _PyObject_GetDictPtr(self); dict != nullptr && *dict != nullptr) {
        Py_VISIT(*dict);
    }
    // An instance of a heap type owns a reference to its class, and from Python 3.9 on its
    // traversal has to report it. Reporting it twice would be as wrong as leaving it out, because
    // the collector subtracts one reference for each visit.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int ClearAgent(PyObject* self) {
    if (PyObject** dict = _PyObject_GetDictPtr(self); dict != nullptr) {
        // Py_CLEAR sets the slot to null before it releases the dictionary. Releasing it can run
        // finalizers that reach this agent again, and they must not find a dictionary that is
        // being freed.
        Py_CLEAR(*dict);
    }
    return 0;
}

void MakeCollectable(PyObject* cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    // The slots are written straight into the type object, past the interpreter's own attribute
    // setting, so PyType_Modified has to follow to invalidate what it has cached about the type.
    type->tp_traverse = &TraverseAgent;
    type->tp_clear = &ClearAgent;
    PyType_Modified(type);
}

// These two stand in for the virtuals OnNotificationRecord and OnUpdateClusterEvent, whose void*
// argument Python could not supply. They give a Python override something to call through super(),
// and as they take plain objects they accept any value, None included.
void OnNotificationDefault(VexaAgent&, const bp::object&, const bp::object&) {}
void OnUpdateClusterDefault(VexaAgent&, const bp::object&, const bp::object&, const bp::object&) {}

}  // namespace

// Raises the error a callback kept during the call that just returned (outermost calls only).
void RaiseKept(const AgentLinkPtr& link) {
    // Taking the error also empties the state, so it is raised once. Restore gives the interpreter
    // references of its own, which lets the error survive when the exception thrown below unwinds
    // this scope and destroys the PendingError. Boost.Python turns that exception back into a
    // Python error at the call boundary.
    if (auto error = TakeKept(link)) {
        Restore(error);
        bp::throw_error_already_set();
    }
}

// The method raised an error of its own, which wins; what a callback raised is reported, not lost.
void RaiseKeptAsUnraisable(const AgentLinkPtr& link) {
    // Call this while the method's own error is still set in the interpreter. When no callback
    // error was kept, that error is not touched.
    if (auto error = TakeKept(link)) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);  // the method's own error, set again below
        Restore(error);
        // Reports the callback's error and clears the indicator. The order counts: without the
        // fetch before it, Restore would have replaced the method's own error, and without the
        // restore after it the method would fail with no error set.
        PyErr_WriteUnraisable(nullptr);
        PyErr_Restore(type, value, traceback);
    }
}

void RegisterAgent() {
    using W = VexaAgentVirtualsWrap;
    // The class and the enumeration are created in the current Boost.Python scope, so the module's
    // scope must be active when RegisterAgent runs. The values are not exported: Python reaches
    // this one as CarrierSearchType.Any.
    bp::enum_<CarrierSearchType>("CarrierSearchType", "carrier search kinds").value("Any", CST_Any);
    // The held type is the wrapper, so an Agent created from Python has the forwarding virtuals,
    // while the members bound below are those of VexaAgent. Marking it noncopyable stops
    // Boost.Python from registering a conversion that would need to copy an agent.
    bp::class_<W, boost::noncopyable> c(
        "Agent",
        "One agent of the service: subclass it, override the On methods you need, call Init(), then feed it "
        "received bytes (Parse) and timer ticks (TimerExecute).",
        bp::init<>(bp::args("self")));
    MakeCollectable(c.ptr());
    // The properties are bound straight to the accessors, whereas the methods from Init on go
    // through Outer. A direct binding adds no step after the call in which an error kept from a
    // callback could be raised, so choose between the two by whether the call can end in an On
    // method.
    c.add_property("ClientVersion", &VexaAgent::GetClientVersion, &VexaAgent::SetClientVersion,
                   "client version sent in the navigation and authentication requests");
    c.add_property("ClientSource", &VexaAgent::GetClientSource, &VexaAgent::SetClientSource,
                   "the client's OEM tag");
    c.add_property("DomainName", &VexaAgent::GetDomainName, &VexaAgent::SetDomainName, "the service domain");
    c.add_property("TestLineId", &VexaAgent::GetTestLineId, &VexaAgent::SetTestLineId,
                   "calling line id header of the first navigation request (empty: none)");
    c.add_property("UA", &VexaAgent::GetUA, &VexaAgent::SetUA, "user agent of the navigation and HTTP requests");
    c.add_property("Ctype", &VexaAgent::GetCtype, &VexaAgent::SetCtype, "client type text");
    c.add_property("QInitPresence", &VexaAgent::GetQInitPresence, &VexaAgent::SetQInitPresence,
                   "presence initialization for login");
    c.add_property("DispatchType", &VexaAgent::GetDispatchType, &VexaAgent::SetDispatchType,
                   "the type line of the navigation requests");
    c.add_property("Fid", &VexaAgent::GetFid, &VexaAgent::SetFid,
                   "service number of the first navigation request; a navigation answer replaces it");
    // Both spellings use the same accessors, so a value set through one is read back through the
    // other; tid and Tid are paired in the same way.
    c.add_property("fid", &VexaAgent::GetFid, &VexaAgent::SetFid, "same as Fid");
    c.add_property("Tid", &VexaAgent::GetTid, &VexaAgent::SetTid,
                   "mobile number of the first navigation request; a navigation answer replaces it");
    c.add_property("tid", &VexaAgent::GetTid, &VexaAgent::SetTid, "same as Tid");
    c.add_property("QuilloPWD", &VexaAgent::GetQuilloPWD, &VexaAgent::SetQuilloPWD, "the login password");
    // Only a getter is given, so assigning to the property raises AttributeError; the interval is
    // changed through the SetTimerInterval method.
    c.add_property("TimerInterval", &VexaAgent::GetTimerInterval, "the timer interval last set");
    c.add_property("IsHttpTransport", &VexaAgent::GetIsHttpTransport, "1 when the HTTP transport is used");
    c.add_property("IsUnicomClient", &VexaAgent::GetIsUnicomClient, "always False");
    c.add_property("CncDispRegion", &VexaAgent::GetCncDispRegion, &VexaAgent::SetCncDispRegion,
                   "display region (kept, not sent)");
    c.add_property("IsSupportedVideoStream", &VexaAgent::IsSupportedVideoStream, "always False");
    c.def("Init", &Outer<&VexaAgent::Init>::Call, bp::args("self"),
          "create the library agent and install the callbacks; True when the agent exists afterwards");
    c.def("Destroy", &Outer<&VexaAgent::Destroy>::Call, bp::args("self"),
          "destroy the library agent (inside a callback: when the outermost call returns)");
    c.def("Login", &Outer<&VexaAgent::Login>::Call, bp::args("self"),
          "start the login with QuilloPWD and QInitPresence");
    c.def("Logout", &Outer<&VexaAgent::Logout>::Call, bp::args("self"), "end the session");
    c.def("TimerExecute", &Outer<&VexaAgent::TimerExecute>::Call, bp::args("self"), "one tick of the timer");
    c.def("Parse", &Outer<&VexaAgent::Parse>::Call, bp::args("self", "data"),
          "accept and parse vexa server protocol data");
    c.def("ParseAudio", &Outer<&VexaAgent::ParseAudio>::Call, bp::args("self", "data"),
          "accept and parse udp packet audio data");
    c.def("SetTimerInterval", &Outer<&VexaAgent::SetTimerInterval>::Call, bp::args("self", "interval"),
          "set the keep-alive period in timer ticks: the interval when above 10, else five times it (1 or more)");
    c.def("EnableAudioStream", &Outer<&VexaAgent::EnableAudioStream>::Call, bp::args("self", "enable"),
          "receive voice messages as an audio stream");
    c.def("UseServerAuthorization", &Outer<&VexaAgent::UseServerAuthorization>::Call, bp::args("self", "use"),
          "let the server authorise the login");
    c.def("UseTcpLzwCompression", &Outer<&VexaAgent::UseTcpLzwCompression>::Call, bp::args("self", "use"),
          "compress the TCP stream");
    c.def("UseHttpTransport", &Outer<&VexaAgent::UseHttpTransport>::Call, bp::args("self", "use"),
          "talk to the server over HTTP instead of TCP");
    c.def("UseHttpEncryption", &Outer<&VexaAgent::UseHttpEncryption>::Call, bp::args("self", "use"),
          "encrypt the HTTP bodies");
    c.def("SetHttpProxyAuthorization", &Outer<&VexaAgent::SetHttpProxyAuthorization>::Call,
          bp::args("self", "text"), "header lines for an HTTP proxy (empty: no proxy)");
    c.def("SetDispatcher", &Outer<&VexaAgent::SetDispatcher>::Call, bp::args("self", "host", "port"),
          "the navigation server");
    // The unary plus turns the lambda into a plain function pointer. Boost.Python deduces the
    // argument and return types from a function's signature and cannot do so from the closure
    // object. The same form is used for the defaults of the On methods below.
    c.def("SetDispatchType", +[](VexaAgent& a, const TextArg& type) { a.SetDispatchType(type); },
          bp::args("self", "type"), "the type line of the navigation requests (same as DispatchType)");
    c.def("SetMD5Pass", &Outer<&VexaAgent::SetMD5Pass>::Call, bp::args("self", "md5pass"),
          "the password digest of the navigation requests and the PE login");
    c.def("SetV4Domain", &Outer<&VexaAgent::SetV4Domain>::Call, bp::args("self", "domain"),
          "the domains line of the navigation requests");
    c.def("SetRemoteAddr", &Outer<&VexaAgent::SetRemoteAddr>::Call, bp::args("self", "host", "port"),
          "the server address of the HTTP requests");
    c.def("SetCapability", &Outer<&VexaAgent::SetCapability>::Call,
          bp::args("self", "capability", "device", "maxfile"),
          "set capability, call after self vcard gotted, \n:param vstream: 1 support, 0 not support, \n"
          ":param vmsg: 1 support, 0 not support, \n:param ostype: 2 for IMPS_PC_TYPE");
    c.def("SetRosterVersion", &Outer<&VexaAgent::SetRosterVersion>::Call, bp::args("self", "version"),
          "the contact list version sent with the contact list request");
    c.def("GD_Dispatch", &Outer<&VexaAgent::GD_Dispatch>::Call, bp::args("self"), "the first navigation request");
    c.def("PD_Dispatch", &Outer<&VexaAgent::PD_Dispatch>::Call, bp::args("self"), "the second navigation request");
    c.def("PELogin", &Outer<&VexaAgent::PELogin>::Call, bp::args("self"), "log in to the PE side");
    c.def("PELogout", &Outer<&VexaAgent::PELogout>::Call, bp::args("self"), "log out of the PE side");
    c.def("GetCache", &Outer<&VexaAgent::GetCache>::Call, bp::args("self"),
          "over HTTP, ask the server for what it holds");
    c.def("GetServiceList", &Outer<&VexaAgent::GetServiceList>::Call, bp::args("self", "lang", "sp", "category"),
          "get service list(vexazone),:param lang: language(cn, en...),\n:param sp: sp identifier, \n"
          ":param category: some category specified by server.");
    c.def("GetSystemMessage", &Outer<&VexaAgent::GetSystemMessage>::Call, bp::args("self"),
          "ask for the system messages");
    c.def("GetServerTime", &Outer<&VexaAgent::GetServerTime>::Call, bp::args("self"),
          "ask for the server time (notification ServerTime)");
    // The GetDispatched readers, GetPeSelfId and PeCanLogin are bound directly, like the
    // properties, and not through Outer.
    c.def("GetDispatchedNeedRegister", &VexaAgent::GetDispatchedNeedRegister, bp::args("self"),
          "True when the navigation answer's result is 0");
    c.def("GetDispatchedRegInfo", &VexaAgent::GetDispatchedRegInfo, bp::args("self"), "registration notice");
    c.def("GetDispatchedRegUrl", &VexaAgent::GetDispatchedRegUrl, bp::args("self"), "registration address");
    c.def("GetDispatchedUpgrade", &VexaAgent::GetDispatchedUpgrade, bp::args("self"), "1 when an upgrade is offered");
    c.def("GetDispatchedUpgradeInfo", &VexaAgent::GetDispatchedUpgradeInfo, bp::args("self"),
          "the first upgrade notice");
    c.def("GetDispatchedUpgradeUrl", &VexaAgent::GetDispatchedUpgradeUrl, bp::args("self"), "upgrade address");
    c.def("GetDispatchedMp", &VexaAgent::GetDispatchedMp, bp::args("self"), "mobile number of the answer");
    c.def("GetDispatchedFid", &VexaAgent::GetDispatchedFid, bp::args("self"), "service number of the answer");
    c.def("GetDispatchedId", &VexaAgent::GetDispatchedId, bp::args("self"), "the agent's own user id");
    c.def("GetPeSelfId", &VexaAgent::GetPeSelfId, bp::args("self"), "the agent's own PE id");
    c.def("PeCanLogin", &VexaAgent::PeCanLogin, bp::args("self"), "the PE login permission flag");
    c.def("GetDispatchedResult", &VexaAgent::GetDispatchedResult, bp::args("self"), "result of the answer");
    c.def("GetDispatchedSystemNotice", &VexaAgent::GetDispatchedSystemNotice, bp::args("self", "index"),
          "the index-th system notice");
    c.def("GetDispatchedQuilloStatus", &VexaAgent::GetDispatchedQuilloStatus, bp::args("self"), "service status");
    c.def("GetDispatchedQuilloFirsttime", &VexaAgent::GetDispatchedQuilloFirsttime, bp::args("self"),
          "first-time flag of the service");
    c.def("GetDispatchedUpgradeNotice", &VexaAgent::GetDispatchedUpgradeNotice, bp::args("self", "index"),
          "the index-th upgrade notice");
    c.def("GetDispatchedUpgradeForceFlag", &VexaAgent::GetDispatchedUpgradeForceFlag, bp::args("self"),
          "force flag of the upgrade");
    c.def("GetDispatchedUpgradeValue", &VexaAgent::GetDispatchedUpgradeValue, bp::args("self", "name"),
          "a value of the upgrade element");
    c.def("GetDispatchedUnregInfo", &VexaAgent::GetDispatchedUnregInfo, bp::args("self"), "unregistration notice");
    c.def("GetDispatchedUnregUrl", &VexaAgent::GetDispatchedUnregUrl, bp::args("self"), "unregistration address");
    c.def("GetDispatchedConfigValue", &VexaAgent::GetDispatchedConfigValue, bp::args("self", "name"),
          "a value of the config element");
    c.def("GetDispatchedIMSinfoValue", &VexaAgent::GetDispatchedIMSinfoValue, bp::args("self", "name"),
          "a value of the imsinfo element");
    c.def("GetDispatchedAudioValue", &VexaAgent::GetDispatchedAudioValue, bp::args("self", "name"),
          "a value of the audio element");
    // Bound to the free function above, because the member function fills two output strings that
    // a Python caller could not pass.
    c.def("GetDispatchedError", &GetDispatchedError, bp::args("self"),
          "None, or the answer's error text, with the registration address for code 404, as a tuple");

    // The On methods and their do-nothing defaults.
    c.def("OnDispatch", +[](VexaAgent& a, int kind, int result, const Text& address, int port) {
              a.VexaAgent::OnDispatch(kind, result, address, port);
          }, bp::args("self", "kind", "result", "address", "port"), "the navigation answer arrived");
    // The one default that returns a value: an override that extends it through super() should
    // return that number, since the wrapper converts the override's result to the count of bytes
    // sent.
    c.def("OnSendMessage", +[](VexaAgent& a, const Text& host, int port, const Bytes& data) {
              return a.VexaAgent::OnSendMessage(host, port, data);
          }, bp::args("self", "host", "port", "data"),
          "send data to the server (host \"\": the stream connection); return the count of bytes sent");
    c.def("OnPrepareUpdateBuddylist", +[](VexaAgent& a, VexaUpdateType u, ImpsClientType t) {
              a.VexaAgent::OnPrepareUpdateBuddylist(u, t);
          }, bp::args("self", "update_type", "client_type"), "prepare to update buddylist, see UpdateType");
    c.def("OnUpdateBuddylist", +[](VexaAgent& a, VexaUpdateType u, ImpsClientType t) {
              a.VexaAgent::OnUpdateBuddylist(u, t);
          }, bp::args("self", "update_type", "client_type"), "see UpdateType");
    c.def("OnStatusChanged", +[](VexaAgent& a, int index, PresenceShow show, ImpsClientType t) {
              a.VexaAgent::OnStatusChanged(index, show, t);
          }, bp::args("self", "index", "show", "client_type"), "the agent's own status changed");
    c.def("OnS2CError", +[](VexaAgent& a, const Text& source, uint32_t code, const Text& reason) {
              a.VexaAgent::OnS2CError(source, code, reason);
          }, bp::args("self", "source", "code", "reason"), "the server reported an error");
    c.def("OnDebugInfo", +[](VexaAgent& a, const Text& text, int level) { a.VexaAgent::OnDebugInfo(text, level); },
          bp::args("self", "text", "level"), "a debug line of the library (never raised)");
    c.def("OnPresenceStatus",
          +[](VexaAgent& a, PresenceShow s1, PresenceShow s2, uint32_t mask, uint32_t value, const VexaBuddy& b) {
              a.VexaAgent::OnPresenceStatus(s1, s2, mask, value, b);
          }, bp::args("self", "show1", "show2", "mask", "value", "buddy"),
          "see PresenceShow for more information about presence");
    c.def("OnEntPresenceStatus",
          +[](VexaAgent& a, PresenceShow s1, PresenceShow s2, uint32_t mask, const VexaEntBuddy& b) {
              a.VexaAgent::OnEntPresenceStatus(s1, s2, mask, b);
          }, bp::args("self", "show1", "show2", "mask", "entbuddy"), "enterprise presence changed");
    c.def("OnS2CMessage", +[](VexaAgent& a, const VexaMsg& m) { a.VexaAgent::OnS2CMessage(m); },
          bp::args("self", "message"), "a message arrived");
    c.def("OnAudioMessage", +[](VexaAgent& a, const VexaMsg& m, const Bytes& data, int sequence) {
              a.VexaAgent::OnAudioMessage(m, data, sequence);
          }, bp::args("self", "message", "data", "sequence"), "audio of a voice message arrived");
    c.def("OnUpdateVcard", +[](VexaAgent& a, const VexaVcard& v) { a.VexaAgent::OnUpdateVcard(v); },
          bp::args("self", "vcard"), ":param vcard: a Vcard object");
    c.def("OnUpdateSearchResult", +[](VexaAgent& a, const VexaSearchResult& r) { a.VexaAgent::OnUpdateSearchResult(r); },
          bp::args("self", "result"), ":param result: a SearchResult object");
    // Registered under the name that OnNotificationRecord looks up. The wrapper compares what it
    // finds on the instance with this very function to tell a real override from the default.
    c.def("OnNotification", &OnNotificationDefault, bp::args("self", "type", "obj"),
          "notify some result or something,\n:param type, a NotificationType value that identify type of things, "
          "\n:param obj, object that takes information about what happened, maybe an instance of string, Vcard, "
          "AskNotification or ChatroomCommand, see vexa for more information");
    c.def("OnHttpJparseDone", +[](VexaAgent& a) { a.VexaAgent::OnHttpJparseDone(); }, bp::args("self"),
          "an HTTP answer was parsed (never raised)");
    c.def("OnUpdateClusterlist", +[](VexaAgent& a, ClusterlistUpdateType t, const VexaCluster& cl, ImpsClientType ct) {
              a.VexaAgent::OnUpdateClusterlist(t, cl, ct);
          }, bp::args("self", "type", "cluster", "client_type"), "a cluster list changed");
    c.def("OnUpdateCluster", &OnUpdateClusterDefault, bp::args("self", "cluster", "type", "obj"),
          "a cluster changed: obj is a ClusterMember (Member, MemberVcard), a Message (Message), a str (Role, "
          "RemoveRole) or None");
    // A second reference to the same Python class, not a new class, so whatever the functions
    // below define on it appears on Agent. As a bp::object it also hides the wrapper type, which
    // is local to this file, from them.
    bp::object cls = c;
    RegisterAgentSelf(cls);
    RegisterAgentContacts(cls);
    RegisterAgentMessages(cls);
    RegisterAgentClusters(cls);
    RegisterAgentBooks(cls);
    RegisterAgentSessions(cls);
    RegisterAgentConfig(cls);
}

}  // namespace pylink
