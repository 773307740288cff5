// Agent methods of the user configuration, the extended configuration, the tabs and the ring.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

#include <deque>
#include <string>
#include <tuple>
#include <vector>

namespace bp = boost::python;

namespace pylink {

namespace {

// Every item a str or None (another type raises before anything is sent).
void QSetUcfgPhrases(VexaAgent& a, bp::object phrases) {
    // Two containers work together: held owns the strings and texts holds the pointers that go to
    // the library. held is a deque because its elements stay in place as it grows; texts may
    // reallocate freely, since it holds just pointers.
    std::deque<std::string> held;
    std::vector<const char*> texts;
    for (bp::ssize_t i = 0, n = bp::len(phrases); i < n; ++i) {
        bp::object item = phrases[i];
        if (item.is_none()) {
            // A null is stored instead of skipping the item, so that each phrase keeps its index.
            // ["hi", None, "bye"] gives three entries in texts but two in held, which is why the
            // pointer below comes from held.back() and not from held[i].
            texts.push_back(nullptr);
            continue;
        }
        held.push_back(bp::extract<TextArg>(item)().bytes);
        texts.push_back(held.back().c_str());
    }
    // Must run while held is in scope. An empty sequence passes an empty vector.
    a.QSetUcfgPhrases(texts);
}

// The getter is a template argument, so the plain and the Pe configuration share this body and
// return the same dict layout.
template <bool (VexaAgent::*Get)(int, int32_t*, int32_t*, std::string*) const>
bp::object GetCustomStatus(VexaAgent& a, int index) {
    int32_t status_id = 0;
    int32_t show = 0;
    std::string xshow;
    // A false result from the getter becomes None in Python, not an exception, so callers must
    // test for it before they read a key.
    if (!(a.*Get)(index, &status_id, &show, &xshow)) {
        return bp::object();
    }
    bp::dict d;
    d["status_id"] = status_id;
    // This value passes through NormalizePresenceShow while status_id is given as read, so "show"
    // can differ from the number that the getter delivered. SetCustomStatus does no such step and
    // hands on what it gets.
    d["show"] = VexaAgent::NormalizePresenceShow(show);
    d["xshow"] = Text(xshow);
    return d;
}

// At most five dicts of "status_id" and "show" (ints) and "xshow" (str or None).
template <void (VexaAgent::*Set)(const std::vector<std::tuple<int32_t, int32_t, const char*>>&)>
void SetCustomStatus(VexaAgent& a, bp::object statuses) {
    std::deque<std::string> held;
    std::vector<std::tuple<int32_t, int32_t, const char*>> records;
    // Reading stops after five items: of seven statuses the last two are not even looked at, so a
    // wrong type in them raises nothing.
    for (bp::ssize_t i = 0, n = bp::len(statuses); i < n && i < 5; ++i) {
        bp::object item = statuses[i];
        // The item is indexed directly, without a dict check; a dict that lacks the key raises
        // KeyError. IntOf keeps the low 32 bits, so 4294967297 becomes 1, while an int too large
        // for 64 bits raises.
        const int32_t status_id = IntOf(item["status_id"]);
        const int32_t show = IntOf(item["show"]);
        // This key must be present too: a status without text has to say None, which becomes the
        // null pointer below. An empty str stays an empty text.
        bp::object xshow = item["xshow"];
        const char* text = nullptr;
        if (!xshow.is_none()) {
            held.push_back(bp::extract<TextArg>(xshow)().bytes);
            text = held.back().c_str();
        }
        // The pointer leads into held, whose elements do not move, so records filled in earlier
        // turns stay good until the setter is called below.
        records.emplace_back(status_id, show, text);
    }
    (a.*Set)(records);
}

}  // namespace

// The string is the only name Python sees and need not match the C++ one. Most of these agree, so
// the ones that differ are easy to miss when a method is searched for by name.
void RegisterAgentConfig(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::QGetUcfgPhraseCount>(c, "QGetUcfgPhraseCount", bp::args("self"));
    DefAgent<&A::QGetUcfgPhrase>(c, "QGetUcfgPhrase", bp::args("self", "index"));
    DefAgent<&QSetUcfgPhrases>(c, "QSetUcfgPhrases", bp::args("self", "phrases"));
    DefAgent<&A::QGetUcfgCustomStatusCount>(c, "QGetUcfgCustomStatusCount", bp::args("self"));
    DefAgent<&GetCustomStatus<&A::QGetUcfgCustomStatus>>(c, "QGetUcfgCustomStatus", bp::args("self", "index"));
    // The records use the keys that QGetUcfgCustomStatus returns, so dicts read there can be
    // changed and passed back in a list. Leave out a None result first, since it can't be indexed.
    DefAgent<&SetCustomStatus<&A::QSetUcfgCustomStatus>>(c, "QSetUcfgCustomStatus", bp::args("self", "statuses"));
    DefAgent<&A::QPeGetUcfgCustomStatusCount>(c, "QPeGetUcfgCustomStatusCount", bp::args("self"));
    DefAgent<&GetCustomStatus<&A::QPeGetUcfgCustomStatus>>(c, "QPeGetUcfgCustomStatus", bp::args("self", "index"));
    DefAgent<&SetCustomStatus<&A::QPeSetUcfgCustomStatus>>(c, "QPeSetUcfgCustomStatus",
                                                           bp::args("self", "statuses"));
    DefAgent<&A::GetXcfgGetportrait>(c, "GetXcfgGetportrait", bp::args("self"));
    DefAgent<&A::GetXcfgSetportrait>(c, "GetXcfgSetportrait", bp::args("self"));
    DefAgent<&A::GetXcfgCookie>(c, "GetXcfgCookie", bp::args("self"));
    DefAgent<&A::SetXcfgCookie>(c, "SetXcfgCookie", bp::args("self", "cookie"));
    DefAgent<&A::GetXcfgUnregurl>(c, "GetXcfgUnregurl", bp::args("self"));
    DefAgent<&A::GetXcfgServicematch>(c, "GetXcfgServicematch", bp::args("self"));
    // Published with "Url" at the end, as are the two after it, although the C++ names have no
    // such ending; the methods above without Pe keep their C++ names.
    DefAgent<&A::GetPeXcfgGetportrait>(c, "GetPeXcfgGetportraitUrl", bp::args("self"));
    DefAgent<&A::GetPeXcfgSetportrait>(c, "GetPeXcfgSetportraitUrl", bp::args("self"));
    DefAgent<&A::GetPeXcfgGetexpress>(c, "GetPeXcfgGetexpressUrl", bp::args("self"));
    DefAgent<&A::GetPeXcfgValue>(c, "GetPeXcfgValue", bp::args("self", "name"));
    DefAgent<&A::GetPeXcfgCookie>(c, "GetPeXcfgCookie", bp::args("self"));
    DefAgent<&A::ParseTabResponse>(c, "ParseTabResponse", bp::args("self", "text"));
    DefAgent<&A::GetTabId>(c, "GetTabId", bp::args("self", "index"));
    DefAgent<&A::GetTabEid>(c, "GetTabEid", bp::args("self", "index"));
    DefAgent<&A::GetTabName>(c, "GetTabName", bp::args("self", "index"));
    DefAgent<&A::GetTabUrl>(c, "GetTabUrl", bp::args("self", "index"));
    DefAgent<&A::GetTabOrder>(c, "GetTabOrder", bp::args("self", "index"));
    DefAgent<&A::GetTabActiveLogo>(c, "GetTabActiveLogo", bp::args("self", "index"));
    DefAgent<&A::GetTabInactiveLogo>(c, "GetTabInactiveLogo", bp::args("self", "index"));
    DefAgent<&A::GetTabTip>(c, "GetTabTip", bp::args("self", "index"));
    DefAgent<&A::GetTabDesc>(c, "GetTabDesc", bp::args("self", "index"));
    DefAgent<&A::GetTabExArgs>(c, "GetTabExArgs", bp::args("self", "index"));
    // The capital O in the Python name is not in the C++ name GetTabMouseover.
    DefAgent<&A::GetTabMouseover>(c, "GetTabMouseOver", bp::args("self", "index"));
    DefAgent<&A::GetViewMode>(c, "GetViewMode", bp::args("self", "index"));
    DefAgent<&A::SetRing>(c, "SetRing", bp::args("self", "userid", "code", "kind"));
}

}  // namespace pylink
