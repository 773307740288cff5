/*
 * Turns a conversation session into a Python class whose names mostly lead straight to the
 * session's C++ methods. Arguments of type OptTextArg pass through a two-stage converter that is
 * installed before the class is defined. Two methods that take Python lists go through local
 * wrappers, which convert the whole list first, so a bad item raises before the session is called.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaQ_Session.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// OptTextArg from None (absent) or anything a text argument takes.
void* OptTextConvertible(PyObject* source) {
    // This first stage only tests the type. A null return makes Boost.Python turn the argument
    // down, so a call with an int, say, ends in a TypeError before the method runs.
    return source == Py_None || PyUnicode_Check(source) || PyBytes_Check(source) || PyByteArray_Check(source)
               ? source
               : nullptr;
}

// The second stage, run once the argument has been accepted, builds the C++ value inside memory
// that Boost.Python has set aside for the call.
void OptTextConstruct(PyObject* source, bp::converter::rvalue_from_python_stage1_data* data) {
    // The stage-one data is the first member of the larger storage structure, which is what lets
    // this cast reach the raw bytes behind it.
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<OptTextArg>*>(data)->storage.bytes;
    // The value is completed in a local first. If the extraction below throws, nothing has been
    // constructed in the storage and nothing there will be destroyed.
    OptTextArg value;
    // None skips the extraction and leaves the value as its default constructor made it.
    if (source != Py_None) {
        value.bytes = bp::extract<TextArg>(source)().bytes;
    }
    new (storage) OptTextArg(std::move(value));
    // Pointing convertible at the storage tells Boost.Python that an object lives there and must
    // be destroyed after the call, so this has to follow the construction.
    data->convertible = storage;
}

// Names the type shown in generated signatures; it does not narrow what is accepted, so bytes and
// None still pass.
const PyTypeObject* StrType() { return &PyUnicode_Type; }

// A list or tuple; anything else raises TypeError.
bp::object Sequence(const bp::object& items) {
    // A str can be indexed too: without this test "123" would be read as the three items "1", "2"
    // and "3".
    if (!PyList_Check(items.ptr()) && !PyTuple_Check(items.ptr())) {
        PyErr_SetString(PyExc_TypeError, "a list or tuple is needed");
        // Throws the C++ exception that carries the Python error out, so the return below is not
        // reached.
        bp::throw_error_already_set();
    }
    return items;
}

// Boost.Python passes self as the first parameter, so a free function can serve as a method. All
// ids are collected before the session is called: a bad item in last place raises without inviting
// those before it.
void InviteBuddyList(VexaQ_Session& s, const bp::object& ids) {
    bp::object list = Sequence(ids);
    std::vector<std::string> texts;
    for (bp::ssize_t i = 0, n = bp::len(list); i < n; ++i) {
        texts.push_back(bp::extract<TextArg>(list[i])().bytes);
    }
    s.InviteBuddyList(texts);
}

// Pairs (kind, text or None); every item is converted before anything is sent.
VexaMsg SendCustEmotionText(VexaQ_Session& s, const bp::object& items) {
    // Fills two parallel vectors in which the same index means the same piece: [(0, "hi"), (1,
    // None)] becomes kinds {0, 1} and texts {"hi", no value}.
    bp::object list = Sequence(items);
    const bp::ssize_t n = bp::len(list);
    std::vector<int32_t> kinds;
    std::vector<std::optional<std::string>> texts;
    for (bp::ssize_t i = 0; i < n; ++i) {
        // An item too short for the index raises IndexError here or in the second loop, and a kind
        // that is no 32-bit integer raises as well; both happen before the send.
        kinds.push_back(bp::extract<int32_t>(list[i][0])());
    }
    for (bp::ssize_t i = 0; i < n; ++i) {
        bp::object text = list[i][1];
        // None becomes an empty optional rather than an empty string, so the session can tell a
        // piece without text from one whose text is "".
        texts.push_back(text.is_none() ? std::nullopt : std::optional(bp::extract<TextArg>(text)().bytes));
    }
    return s.SendCustEmotionText(kinds, texts);
}

}  // namespace

void RegisterQSession() {
    static bool converter = false;
    // The converter registry is shared by the whole process and push_back appends without looking
    // for duplicates, so the flag keeps a second registration from adding the converter again.
    if (!converter) {
        converter = true;
        bp::converter::registry::push_back(&OptTextConvertible, &OptTextConstruct, bp::type_id<OptTextArg>(),
                                           &StrType);
    }
    using Q = VexaQ_Session;
    bp::class_<Q> c("QSession",
                    "One conversation session: one-to-one, temporary group, cluster, IVR or audio/video. Its "
                    "actions send through the agent (another thread's action while the agent is busy raises "
                    "RuntimeError); the library sends nothing for what the session's kind does not serve. After "
                    "the session is closed IsValid() is False, IdString is empty, Close() does nothing and the other "
                    "names raise ReferenceError. Optional text arguments are absent when '' or None.",
                    bp::no_init);
    // Copies made through this protocol refer to the same session; they are not new conversations.
    AddValueProtocol(c);
    const auto self = bp::args("self");
    const auto index = bp::args("self", "index");
    c.def("IsValid", &Q::IsValid, self, "True if is a valid session");
    c.add_property("IdString", &Q::GetIdString, "the session's id text");
    c.add_property("Type", &Q::GetType, "return \"s\", \"c\" or \"g\" (\"q\" for a cluster session)");
    c.add_property("ParticipantCount", &Q::GetParticipantCount, "number of participants");
    c.def("ParticipantId", &Q::GetParticipantId, index, "the participant's id, empty when out of range");
    c.def("ParticipantBuddy", &Q::GetParticipantBuddy, index,
          "the participant's contact, IsValid() is False when none or out of range");
    c.add_property("IsGroupChat", &Q::IsGroupChat, "True for a temporary group chat");
    c.def("Invite", &Q::Invite, bp::args("self", "buddy"), "invite one (valid) contact");
    c.def("SendAttachment", &Q::SendAttachment, bp::args("self", "name", "size", "url", "text", "preview"),
          "send an attachment message; preview is optional");
    c.def("SendText", &Q::SendText, bp::args("self", "text"), "send a rich-text message");
    c.def("SendOffChatMessage", &Q::SendOffChatMessage, bp::args("self", "text"),
          "send a message outside the chat to the first participant (nothing without one)");
    c.def("BeginSpeech", &Q::BeginSpeech, self, "start a push-to-talk speech");
    c.def("SendAutoReply", &Q::SendAutoReply, bp::args("self", "text"), "send an automatic reply");
    c.def("SendCustEmotionText", &SendCustEmotionText, bp::args("self", "items"),
          "send a message of (kind, text) pieces: kind 0 text, kind 1 a custom emoticon element; nothing for "
          "no pieces");
    // Keyword names are tied to the C++ parameters by position alone. Swapping two of them here
    // would still compile, but would send a caller's keyword value to the wrong parameter.
    c.def("ShareContentRequest", &Q::ShareContentRequest,
          bp::args("self", "transmit_type", "file_name", "file_size", "url", "preview_image", "public_address",
                   "private_address", "port", "file_id", "modes", "max_size", "session_id", "md5", "file_type"),
          "offer content to the session (not for a cluster session)");
    c.def("ShareContentAck", &Q::ShareContentAck,
          bp::args("self", "file_id", "modes", "max_size", "public_address", "private_address", "port",
                   "cseq_method", "cseq_id"),
          "acknowledge an offer (not for a cluster session)");
    // The order differs from ShareContentRequest: file_id comes third here and ninth there, so
    // positional arguments cannot be carried over from one call to the other.
    c.def("ShareContentInfo", &Q::ShareContentInfo,
          bp::args("self", "transmit_type", "session_id", "file_id", "file_name", "file_size", "url", "md5",
                   "preview_image", "file_type"),
          "send information on shared content (nothing without a transmit type)");
    c.def("ShareContentAccept", &Q::ShareContentAccept,
          bp::args("self", "url", "public_address", "private_address", "port", "file_id", "file_type"),
          "accept an offer (not for a cluster session)");
    c.def("ShareContentCancel", &Q::ShareContentCancel, bp::args("self", "url", "file_id", "reason", "file_type"),
          "cancel shared content");
    c.def("ShareContentComplete", &Q::ShareContentComplete, bp::args("self", "url", "file_id", "file_type"),
          "report a transfer complete");
    c.def("SendClusterSms", &Q::SendClusterSms, bp::args("self", "text"), "send the text as SMS to the cluster");
    c.def("SendNudge", &Q::SendNudge, bp::args("self", "style"), "send a nudge (not for cluster or IVR sessions)");
    // Binds the wrapper above, not the session's own method, which takes a std::vector of strings
    // rather than a Python list.
    c.def("InviteBuddyList", &InviteBuddyList, bp::args("self", "ids"),
          "invite the contacts of a list of user ids; ids no list holds are skipped");
    c.def("IsClusterSession", &Q::IsClusterSession, self, "True for a cluster session");
    c.def("GetParticipantCluster", &Q::GetParticipantCluster, self,
          "the cluster of a cluster session, IsValid() is False when none");
    c.def("GetCreatingTime", &Q::GetCreatingTime, self, "the session's creating time");
    c.def("GetParticipantFid", &Q::GetParticipantFid, index, "the participant's fid, empty when out of range");
    c.def("GetParticipantNickname", &Q::GetParticipantNickname, index,
          "the participant's nickname, empty when out of range");
    c.def("GetParticipantPoc", &Q::GetParticipantVM, index, "same as GetParticipantVM");
    c.def("GetParticipantVM", &Q::GetParticipantVM, index,
          "True if the participant takes voice messages, False when out of range");
    c.def("GetClientType", &Q::GetClientType, self, "return session client type");
    c.def("SendSecretaryText", &Q::SendSecretaryText, bp::args("self", "text", "flag"),
          "send the text to the secretary service; flag marks state 0");
    // This and IsVideoSession are methods, while IsIvrSession is a property. Written without
    // parentheses, they give a bound method, which counts as true in any test.
    c.def("IsAudioSession", &Q::IsAudioSession, self, "True while an audio chat is asked or running");
    c.def("IsVideoSession", &Q::IsVideoSession, self, "True while a video chat is asked or running");
    c.def("AudioChatRequest", &Q::AudioChatRequest, bp::args("self", "sid", "receiver", "disc_state"),
          "invite to an audio chat (not for a cluster session)");
    c.def("VideoChatRequest", &Q::VideoChatRequest, bp::args("self", "sid", "receiver", "disc_state"),
          "invite to a video chat (not for a cluster session)");
    c.def("AVCancelChat", &Q::AVCancelChat, bp::args("self", "sid"), "cancel the audio or video chat");
    c.def("AVChatAck", &Q::AVChatAck, bp::args("self", "sid", "status"),
          "answer an audio or video invitation (status sent as one byte)");
    c.add_property("IsIvrSession", &Q::IsIvrSession, "True for an IVR session");
    c.add_property("IvrStatus", &Q::IvrStatus, "the session's IVR status (always -1)");
    c.def("GetParticipantIvrStatus", &Q::GetParticipantIvrStatus, index,
          "the participant's IVR status, -1 when out of range");
    c.def("CancelIvr", &Q::CancelIvr, self, "cancel the IVR call (IVR sessions only)");
    c.def("StartIvr", &Q::StartIvr, self, "start the IVR call (IVR sessions only)");
    c.def("DeleteIvrParticipant", &Q::DeleteIvrParticipant, bp::args("self", "participant_id"),
          "remove one participant from the IVR call (IVR sessions only)");
    c.def("Close", &Q::Close, self, "close the session (the library frees it, so the object is no longer valid)");
    // The end of the chain is an invalid object, not None, and it tests false, so "while s: s =
    // s.GetNext()" stops there. Take the next session before closing the current one, as a closed
    // session raises ReferenceError here.
    c.def("GetNext", &Q::GetNext, self, "return next session, IsValid() return False if has no more sessions");
}

}  // namespace pylink
