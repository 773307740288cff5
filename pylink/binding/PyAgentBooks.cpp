// Agent methods of the three enterprise address books, with the dict and list conversions of their cards,
// contacts and permission lists.
#include "pylink/binding/PyAgent.h"
#include "pylink/binding/PyAgentCall.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace bp = boost::python;

namespace pylink {

namespace {

// Texts read out of dicts, kept alive through the library call: null for None (and, when missing_is_null, for a
// missing key), "" for another missing key; a value of another type raises before anything is sent.
class DictTexts {
public:
    // The returned pointer leads into held_, or to a literal, so it is good only while this
    // DictTexts lives. Callers keep the object in scope until the library call has returned.
    const char* Read(const bp::dict& d, const char* key, bool missing_is_null) {
        // Absence is tested before the lookup because d[key] on a missing key would raise
        // KeyError, whereas a missing key is allowed here.
        if (!d.has_key(key)) {
            return missing_is_null ? nullptr : "";
        }
        bp::object value = d[key];
        // A None gives null whatever missing_is_null says; the flag decides the missing key alone.
        if (value.is_none()) {
            return nullptr;
        }
        // The text is copied into held_ because the TextArg made by extract is a temporary that is
        // gone at the end of this statement. A failed conversion throws here, so the caller never
        // gets as far as its library call.
        held_.push_back(bp::extract<TextArg>(value)().bytes);
        // The pointer stays good when more texts are read, because push_back on a deque leaves the
        // existing elements where they are. A vector could move its strings when it grows, and the
        // pointers handed out earlier would dangle.
        return held_.back().c_str();
    }

private:
    std::deque<std::string> held_;
};

// Subclasses of dict pass the check; other mappings raise TypeError. The result is a new shallow
// copy, as Python's dict(value) makes, so reading it does not touch the caller's object.
bp::dict NeedDict(const bp::object& value) {
    if (!PyDict_Check(value.ptr())) {
        PyErr_SetString(PyExc_TypeError, "a dict is required");
        // The Python error is set first and this throws the C++ exception that Boost.Python turns
        // back into it, so control does not reach the return below.
        bp::throw_error_already_set();
    }
    return bp::dict(value);
}

// Position is the whole contract: the library gets fourteen values without their names, so entry i
// of the vector must belong to key i. Reordering or inserting a key shifts each later value into
// another field. The first entry must stay "jid", because EditExtend treats index 0 differently.
const char* const kExtendKeys[] = {"jid",      "hometel", "email",    "homepage", "im_tool1", "im_num1",  "im_tool2",
                                   "im_num2",  "im_tool3", "im_num3", "address",  "postcode", "marriage", "hobby"};
// Eighteen keys in the order in which EditCtmBaseVcard passes their values. The order differs from
// kExtendKeys ("email" is third there and eighth here), so the two tables can't share code that
// counts on positions.
const char* const kBaseKeys[] = {"jid",         "name",        "sex",         "nationality", "english_name", "mp",
                                 "fid",         "email",       "corporation", "department",  "title",        "phone",
                                 "spare_email", "corp_addr",   "corp_postcode", "fax",       "emergency_man",
                                 "emergency_tel"};

// One body serves two books: the member function is a template argument, so each instantiation is
// an ordinary function whose address DefAgent can take. Keys of the dict that are not in the table
// are ignored without an error.
template <void (VexaAgent::*Edit)(const std::vector<const char*>&)>
void EditExtend(VexaAgent& a, bp::object fields) {
    bp::dict d = NeedDict(fields);
    DictTexts texts;
    std::vector<const char*> values;
    for (const char* key : kExtendKeys) {
        // The comparison is of pointers and holds just for the first entry, so a missing "jid"
        // becomes null and any other missing key becomes "". For example {"jid": "x", "hobby":
        // None} gives "x", then twelve empty texts, then null.
        values.push_back(texts.Read(d, key, key == kExtendKeys[0]));
    }
    (a.*Edit)(values);
}

// Unlike EditExtend, this makes no difference between a missing key and None: both become null. An
// empty dict therefore still makes the call, with eighteen nulls.
void EditCtmBaseVcard(VexaAgent& a, bp::object fields) {
    bp::dict d = NeedDict(fields);
    DictTexts texts;
    std::vector<const char*> values;
    for (const char* key : kBaseKeys) {
        values.push_back(texts.Read(d, key, true));
    }
    // The vector holds bare pointers into texts, so the call has to be made here, before texts
    // goes out of scope.
    a.EditCtmBaseVcard(values);
}

// Takes any object with a length and integer indexing, and returns the library's int unchanged.
// All contacts are converted before the single call, so a bad third contact means that the first
// two are not added either. An empty sequence still makes the call, with no items.
int CtmAddBuddy(VexaAgent& a, bp::object contacts) {
    DictTexts texts;
    std::vector<std::array<const char*, 5>> items;
    for (bp::ssize_t i = 0, n = bp::len(contacts); i < n; ++i) {
        bp::dict d = NeedDict(contacts[i]);
        // The dict d is gone after each turn, but the pointers lead into texts, which is declared
        // outside the loop and outlives them all. The five slots are told apart by position: did,
        // fid, mp, email, localname.
        items.push_back({texts.Read(d, "did", true), texts.Read(d, "fid", true), texts.Read(d, "mp", true),
                         texts.Read(d, "email", true), texts.Read(d, "localname", true)});
    }
    return a.CtmAddBuddy(items);
}

// One set of four permission values is applied to the whole list of users. There is no test for
// None here, so each item goes through the TextArg conversion, and a failure stops the call for
// all users.
void SetEntBuddyPermissionList(VexaAgent& a, bp::object userids, int mp, int phone, int otherphone, int message) {
    std::vector<std::string> jids;
    for (bp::ssize_t i = 0, n = bp::len(userids); i < n; ++i) {
        jids.push_back(bp::extract<TextArg>(userids[i])().bytes);
    }
    a.SetEntBuddyPermissionList(jids, mp, phone, otherphone, message);
}

}  // namespace

// DefAgent wraps each function in Outer<M>::Call and adds it to the class under the given name.
// The names in bp::args are what Python callers can use as keywords; they start with "self" and
// must follow the C++ parameter order. None has a default, so callers must pass every argument.
void RegisterAgentBooks(bp::object& c) {
    using A = VexaAgent;
    DefAgent<&A::LoadEntContacts>(c, "LoadEntContacts", bp::args("self", "filename"));
    DefAgent<&A::SaveEntContacts>(c, "SaveEntContacts", bp::args("self", "filename"));
    DefAgent<&A::LoadCntContacts>(c, "LoadCntContacts", bp::args("self", "filename"));
    DefAgent<&A::SaveCntContacts>(c, "SaveCntContacts", bp::args("self", "filename"));
    DefAgent<&A::LoadCtmContacts>(c, "LoadCtmContacts", bp::args("self", "filename"));
    DefAgent<&A::SaveCtmContacts>(c, "SaveCtmContacts", bp::args("self", "filename"));
    // Python docstrings are str: the two Chinese texts are given as UTF-8.
    DefAgent<&A::EntGetBuddyCount>(c, "QGetEntBuddyCount", bp::args("self"), "获取企业通讯录中总人数");
    // The Python name differs from the C++ one here: EntGetOnlineCount is published as
    // QGetEntOnlineCount, while the Cnt and Ctm counts below keep their C++ names.
    DefAgent<&A::EntGetOnlineCount>(c, "QGetEntOnlineCount", bp::args("self"), "获取企业通讯录中在线人数");
    DefAgent<&A::CntGetBuddyCount>(c, "CntGetBuddyCount", bp::args("self"));
    DefAgent<&A::CntGetOnlineCount>(c, "CntGetOnlineCount", bp::args("self"));
    DefAgent<&A::CtmGetBuddyCount>(c, "CtmGetBuddyCount", bp::args("self"));
    DefAgent<&A::CtmGetOnlineCount>(c, "CtmGetOnlineCount", bp::args("self"));
    DefAgent<&A::GetFirstEntGroup>(c, "GetFirstEntGroup", bp::args("self"));
    DefAgent<&A::GetFirstCntGroup>(c, "GetFirstCntGroup", bp::args("self"));
    DefAgent<&A::GetFirstCtmGroup>(c, "GetFirstCtmGroup", bp::args("self"));
    DefAgent<&A::GetEntGroupById>(c, "GetEntGroupById", bp::args("self", "id"));
    DefAgent<&A::GetCntGroupById>(c, "GetCntGroupById", bp::args("self", "id"));
    DefAgent<&A::GetCtmGroupById>(c, "GetCtmGroupById", bp::args("self", "id"));
    DefAgent<&A::GetFirstEntBuddy>(c, "GetFirstEntBuddy", bp::args("self"));
    DefAgent<&A::GetFirstCntBuddy>(c, "GetFirstCntBuddy", bp::args("self"));
    DefAgent<&A::GetFirstCtmBuddy>(c, "GetFirstCtmBuddy", bp::args("self"));
    DefAgent<&A::GetEntBuddyByJid>(c, "GetEntBuddyByJid", bp::args("self", "userid"));
    DefAgent<&A::EntFindBuddyByFid>(c, "EntFindBuddyByFid", bp::args("self", "fid"));
    DefAgent<&A::EntFindBuddyByMp>(c, "EntFindBuddyByMp", bp::args("self", "mp"));
    DefAgent<&A::EntFindBuddyByImsID>(c, "EntFindBuddyByImsID", bp::args("self", "imsid"));
    DefAgent<&A::GetJidClientType>(c, "GetJidClientType", bp::args("self", "userid"));
    DefAgent<&A::EntAddBuddy>(c, "EntAddBuddy", bp::args("self", "groupid", "userid", "localname"),
                              "add a new ent contacts buddy, \n");
    DefAgent<&A::EntProbeVcard>(c, "EntProbeVcard", bp::args("self", "userid"),
                                "probe enterprise user's vcard when adding buddy,\n:param fid, \n:param mp");
    DefAgent<&A::GetEntGlobalPermission>(c, "GetEntGlobalPermission", bp::args("self"));
    DefAgent<&A::GetEntGlobalPower>(c, "GetEntGlobalPower", bp::args("self"));
    DefAgent<&A::SetEntGlobalPermission>(c, "SetEntGlobalPermission",
                                         bp::args("self", "mp", "phone", "otherphone", "message"));
    DefAgent<&A::SetEntBuddyPermission>(c, "SetEntBuddyPermission",
                                        bp::args("self", "userid", "mp", "phone", "otherphone", "message"));
    // Without A:: this names the function above, which turns the Python sequence into strings and
    // then calls the member of the same name. The same holds for EditCtmBaseVcard and CtmAddBuddy
    // below.
    DefAgent<&SetEntBuddyPermissionList>(c, "SetEntBuddyPermissionList",
                                         bp::args("self", "userids", "mp", "phone", "otherphone", "message"));
    DefAgent<&A::SetContactsPmtMass>(c, "SetContactsPmtMass", bp::args("self", "fields", "userlist", "value"));
    DefAgent<&A::GetCorporationInfo>(c, "GetCorporationInfo", bp::args("self"));
    DefAgent<&A::GetCntVcard>(c, "GetCntVcard", bp::args("self", "userid"));
    DefAgent<&A::GetCtmVcard>(c, "GetCtmVcard", bp::args("self", "userid"));
    // The two extend-card methods differ only in the member function given to the template, so a
    // change in EditExtend or kExtendKeys affects both.
    DefAgent<&EditExtend<&A::EditCntExtendVcard>>(c, "EditCntExtendVcard", bp::args("self", "fields"));
    DefAgent<&EditExtend<&A::EditCtmExtendVcard>>(c, "EditCtmExtendVcard", bp::args("self", "fields"));
    DefAgent<&EditCtmBaseVcard>(c, "EditCtmBaseVcard", bp::args("self", "fields"));
    DefAgent<&A::RelationSubscribe>(c, "RelationSubscribe", bp::args("self", "userid", "status"));
    DefAgent<&A::AcceptedSubscribe>(c, "AcceptedSubscribe", bp::args("self", "fid"));
    DefAgent<&A::RejectSubscribe>(c, "RejectSubscribe", bp::args("self", "mp"));
    DefAgent<&A::SetBlockOrUnblock>(c, "SetBlockOrUnblock", bp::args("self", "userid", "block"));
    DefAgent<&CtmAddBuddy>(c, "CtmAddBuddy", bp::args("self", "contacts"));
    DefAgent<&A::CtmDeleteBuddy>(c, "CtmDeleteBuddy", bp::args("self", "userid"));
    DefAgent<&A::CtmBuddyRemove>(c, "CtmBuddyRemove", bp::args("self", "userid"));
    DefAgent<&A::CtmChangeBuddyToNewGroup>(c, "CtmChangeBuddyToNewGroup", bp::args("self", "userid", "groupid"));
    DefAgent<&A::CtmCreateGroup>(c, "CtmCreateGroup", bp::args("self", "name"));
    DefAgent<&A::CtmRenameGroup>(c, "CtmRenameGroup", bp::args("self", "groupid", "name"));
    DefAgent<&A::CtmDeleteGroup>(c, "CtmDeleteGroup", bp::args("self", "groupid"));
    DefAgent<&A::CtmGroupRemove>(c, "CtmGroupRemove", bp::args("self", "groupid"));
}

}  // namespace pylink
