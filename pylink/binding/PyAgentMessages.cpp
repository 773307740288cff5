// Agent methods of the inbox, SMS, timed SMS, WAP push, cast links and the secretary's mail settings.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

#include <cstdint>
#include <string>

namespace bp = boost::python;

namespace pylink {

namespace {

// The form without "visible": it passes 0 for it. The two forms have different C++ names so that
// each address is unambiguous as a template argument of DefAgent; Python sees both as SendSms.
VexaMsg SendSms4(VexaAgent& a, const TextArg& receivers, const TextArg& text, const OptTextArg& timer,
                 const TextArg& smstype) {
    return a.SendSms(receivers, text, timer, smstype, 0);
}

VexaMsg SendSms5(VexaAgent& a, const TextArg& receivers, const TextArg& text, const OptTextArg& timer,
                 const TextArg& smstype, int visible) {
    return a.SendSms(receivers, text, timer, smstype, visible);
}

// Works in two passes: the first converts all the pairs and stores the strings, the second takes
// the pointers. A pair that fails to convert raises in the first pass, before the library is
// called.
VexaMsg SendCustEmotionSms(VexaAgent& a, const TextArg& receivers, const TextArg& smstype, bp::object emotions) {
    std::vector<std::pair<int32_t, const char*>> pieces;
    std::vector<std::string> texts;
    const bp::ssize_t n = bp::len(emotions);
    // Room for all the texts is set aside at once, so the vector does not reallocate while it is
    // filled.
    texts.reserve(static_cast<size_t>(n));
    std::vector<bool> present;
    for (bp::ssize_t i = 0; i < n; ++i) {
        bp::object pair = emotions[i];
        // The item may be any object that can be indexed with 0 and 1, such as a tuple or a list.
        // IntOf reduces the number to its low 32 bits.
        const int32_t kind = IntOf(pair[0]);
        bp::object text = pair[1];
        // None and "" both end up as an empty string in texts, so this flag is what keeps them
        // apart for the second pass.
        present.push_back(!text.is_none());
        texts.push_back(text.is_none() ? std::string() : bp::extract<TextArg>(text)().bytes);
        // The null holds the place until the second pass, and pieces, texts and present all grow
        // by one entry per turn, so one index fits all three.
        pieces.emplace_back(kind, nullptr);
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Pointers are taken only now that texts has its final size. [(0, "hi"), (1, None), (0,
        // "")] gives "hi", null and an empty text.
        pieces[i].second = present[i] ? texts[i].c_str() : nullptr;
    }
    return a.SendCustEmotionSms(receivers, smstype, pieces);
}

// Each item an int or a decimal str naming an id of 0 .. 2**32-1; anything else raises ValueError before
// anything is sent.
void CancelSmsTimer(VexaAgent& a, bp::object msgids) {
    // Ids are checked and gathered first and cancelled in one call, so one bad id in the list
    // means that none is cancelled.
    std::vector<uint32_t> ids;
    for (bp::ssize_t i = 0, n = bp::len(msgids); i < n; ++i) {
        bp::object item = msgids[i];
        unsigned long long value = 0;
        bool ok = false;
        // In Python bool is a subclass of int, so True would otherwise count as the id 1. It fails
        // both branches instead and ends in the ValueError.
        if (PyLong_Check(item.ptr()) && !PyBool_Check(item.ptr())) {
            int overflow = 0;
            // For an int beyond 64 bits, such as 2**70, this variant sets overflow and leaves no
            // Python error pending, so the value gets the same ValueError as other ids out of
            // range.
            const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
            ok = overflow == 0 && v >= 0 && v <= UINT32_MAX;
            value = static_cast<unsigned long long>(v);
        } else if (PyUnicode_Check(item.ptr())) {
            const std::string text = bp::extract<TextArg>(item)().bytes;
            // Ten is the number of digits in 4294967295, and it also keeps stoull from
            // overflowing, since ten digits fit easily in 64 bits. Signs, spaces and the empty str
            // are refused, and so is an id padded with zeros to eleven characters.
            ok = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
            value = ok ? std::stoull(text) : 0;
            // Ten digits can still be too large: "4294967296" passes the test above and is refused
            // here.
            ok = ok && value <= UINT32_MAX;
        }
        // Items of other types, such as None, a float or bytes, arrive with ok still false and
        // raise the same ValueError.
        if (!ok) {
            PyErr_SetString(PyExc_ValueError, "a timed SMS id must be an int or a decimal str of 0 .. 4294967295");
            bp::throw_error_already_set();
        }
        // The cast loses nothing, because both branches have limited the value to 32 bits.
        ids.push_back(static_cast<uint32_t>(value));
    }
    a.CancelSmsTimer(ids);
}

// Sends nothing: an invalid Message.
VexaMsg SendCastTextMsg(VexaAgent&, const TextArg&, const TextArg&, const TextArg&, const bp::tuple&) {
    // The arguments are still converted although none is read: "receivers" must be a real tuple,
    // and a list is refused before this body runs.
    return VexaMsg();
}

}  // namespace

// RunOuter looks for errors kept by callbacks after the library call has returned, and raises them
// in place of the result. An exception out of a sending method is therefore no proof that nothing
// was sent.
void RegisterAgentMessages(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::LoadInbox>(c, "LoadInbox", bp::args("self", "filename"), "Load inbox from file specified by filename");
    DefAgent<&A::SaveInbox>(c, "SaveInbox", bp::args("self", "filename"));
    // MessageCount is read as an attribute, so it is built by calling Python's property type
    // instead of going through DefAgent. The getter still uses Outer, so callback errors come out
    // of it as from a method. The two None values mean no setter and no deleter, and handle<>
    // throws if the call fails.
    bp::objects::add_to_namespace(
        c, "MessageCount",
        bp::object(bp::handle<>(PyObject_CallFunctionObjArgs(
            reinterpret_cast<PyObject*>(&PyProperty_Type),
            bp::make_function(&Outer<&A::GetMessageCount>::Call).ptr(), Py_None, Py_None,
            bp::str("return total message count").ptr(), nullptr))));
    DefAgent<&A::GetMessageByIndex>(c, "GetMessageByIndex", bp::args("self", "index"),
                                    "return vexa message of specified index");
    DefAgent<&A::RemoveMessageByIndex>(c, "RemoveMessageByIndex", bp::args("self", "index"),
                                       "remove vexa message of specified index");
    // Registering the same name twice makes an overloaded function, and Boost.Python picks the
    // form that fits the arguments: four after self lead to SendSms4, five to SendSms5.
    DefAgent<&SendSms4>(c, "SendSms", bp::args("self", "receivers", "text", "timer", "smstype"));
    DefAgent<&SendSms5>(c, "SendSms", bp::args("self", "receivers", "text", "timer", "smstype", "visible"));
    DefAgent<&SendCustEmotionSms>(c, "SendCustEmotionSms", bp::args("self", "receivers", "smstype", "emotions"));
    DefAgent<&A::SendWappush>(c, "SendWappush", bp::args("self", "receiver", "name", "mime", "size", "url"));
    DefAgent<&A::SendAwaySms>(c, "SendAwaySms", bp::args("self", "text", "fromer"));
    // Takes a list of ids, checked by the function above, whereas DeleteTimingSms takes a single
    // "msgid".
    DefAgent<&CancelSmsTimer>(c, "CancelSmsTimer", bp::args("self", "msgids"));
    DefAgent<&A::QueryTimingSms>(c, "QueryTimingSms", bp::args("self"));
    DefAgent<&A::QueryTimingSmsByMsgid>(c, "QueryTimingSmsByMsgid", bp::args("self", "msgid"));
    DefAgent<&A::DeleteTimingSms>(c, "DeleteTimingSms", bp::args("self", "msgid"));
    DefAgent<&A::SetTimingsmsModify>(c, "SetTimingsmsModify",
                                     bp::args("self", "msgid", "receivers", "body", "timer", "timingsms"));
    DefAgent<&A::SetTimingsmsLock>(c, "SetTimingsmsLock", bp::args("self", "msgid", "lock"));
    DefAgent<&A::PeQueryTimingSms>(c, "PeQueryTimingSms", bp::args("self"));
    DefAgent<&A::PeQueryTimingSmsByMsgid>(c, "PeQueryTimingSmsByMsgid", bp::args("self", "msgid"));
    DefAgent<&A::PeDeleteTimingSms>(c, "PeDeleteTimingSms", bp::args("self", "msgid"));
    // "uuid" is a required argument of the caller; PeSendGroupSms below has neither it nor
    // "timer".
    DefAgent<&A::PeSendTimingSms>(c, "PeSendTimingSms",
                                  bp::args("self", "receivers", "body", "timer", "smstype", "uuid"));
    DefAgent<&A::PeSendGroupSms>(c, "PeSendGroupSms", bp::args("self", "receivers", "body", "smstype"));
    DefAgent<&A::PeSetSmsleft>(c, "PeSetSmsleft", bp::args("self", "show", "smsleft"));
    DefAgent<&A::GetCastUrl>(c, "GetCastUrl", bp::args("self", "userid"),
                             "get cast url of buddies, result is notified by OnNotification, \n:param userid");
    // All eleven values after self must be passed on each call, also when one setting changes.
    // DeleteSecretaryMailSetting needs just the "id".
    DefAgent<&A::EditSecretaryMailSetting>(c, "EditSecretaryMailSetting",
                                           bp::args("self", "id", "title", "user", "passwd", "protocol", "server",
                                                    "port", "address", "freq", "ssl", "remind"));
    DefAgent<&A::DeleteSecretaryMailSetting>(c, "DeleteSecretaryMailSetting", bp::args("self", "id"));
    DefAgent<&A::GetSecretaryMailSettingList>(c, "GetSecretaryMailSettingList", bp::args("self"));
    DefAgent<&SendCastTextMsg>(c, "SendCastTextMsg", bp::args("self", "text", "url", "subject", "receivers"),
                               "send VexaCast text message.\n:param text: message context text,\n:param url: attach "
                               "url if provided,\n:param subject: message subject,\n");
}

}  // namespace pylink
