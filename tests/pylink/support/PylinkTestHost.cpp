// pylink_testhost: a test-only Python module over libpylink_native. It drives a library agent whose contact
// lists it fills with fixture records, hands out pylink objects over them, removes records the way the library
// does, and reports the live handle and agent counters. The library's timers read a fake clock, and the machine
// identity is fixed. For the desktop functions it sets the window system's tick count, feeds it user input and
// reads and writes the user's registry values.
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaGroup.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_util.h"

#include <boost/python.hpp>

#include <qwin32.h>
#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace bp = boost::python;
using pylink::TextArg;

namespace {

uint32_t g_now = 1000;
uint32_t FakeNow() { return g_now; }

int FixedDisk(char* buf, int* length, int capacity) {
    static const char kDisk[] = "TESTDISK-0001";
    const int n = std::min(static_cast<int>(sizeof kDisk - 1), capacity);
    std::memcpy(buf, kDisk, static_cast<size_t>(n));
    *length = n;
    return 1;
}

int NoMac(char*, int* length, int) {
    *length = 0;
    return 0;
}

class TestHost {
public:
    TestHost() {
        imps_set_clock(FakeNow);
        static const imps_machine_sources sources = {FixedDisk, NoMac};
        imps_machine_set_sources(&sources);
        if (imps_agent_init(&agent_) != 0) {
            imps_agent_destroy(agent_);
            throw std::runtime_error("imps_agent_init failed");
        }
        link_ = pylink::CreateAgentLink(agent_);
    }
    ~TestHost() { Destroy(); }

    void Destroy() {
        if (agent_ != nullptr) {
            pylink::KillAgentLink(link_);
            imps_agent_destroy(agent_);
            agent_ = nullptr;
            link_.reset();
        }
    }

    pylink::VexaGroup AddGroup(int client_type, int id, const TextArg& name, const TextArg& gbcode) {
        imps_group* g = imps_contacts_add_group(List(client_type), name.c_str(), id,
                                                gbcode.empty() ? nullptr : gbcode.c_str());
        return pylink::VexaGroup(pylink::AcquireHandle(link_, g));
    }

    pylink::VexaGroup FirstGroup(int client_type) {
        return pylink::VexaGroup(pylink::AcquireHandle(link_, List(client_type)->buddylist.groups));
    }

    // Files the contact in the group (creating the contact on first use); returns that entry.
    pylink::VexaBuddy AddBuddy(int client_type, const TextArg& jid, int group_id) {
        imps_contacts* list = List(client_type);
        imps_group* g = imps_contacts_find_group(list, group_id);
        if (g == nullptr) {
            throw std::invalid_argument("no such group");
        }
        imps_buddy_ref* existing = imps_contacts_find_buddy(list, jid.c_str());
        imps_buddy_ref* ref = existing != nullptr ? imps_buddy_ref_new(existing->buddy)
                                                  : imps_buddy_new(jid.c_str(), nullptr, list->client_type);
        if (imps_contacts_insert_ref(list, ref, g) != 1) {
            imps_buddy_ref_free(ref);
            throw std::invalid_argument("not filed");
        }
        return pylink::VexaBuddy(pylink::AcquireHandle(link_, ref));
    }

    // Sets a field of the contact's record: a text field by name or a number field.
    void Set(int client_type, const TextArg& jid, const std::string& field, bp::object value) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(List(client_type), jid.c_str());
        if (ref == nullptr) {
            throw std::invalid_argument("no such buddy");
        }
        imps_buddy* b = ref->buddy;
        bp::extract<long long> number(value);
        if (number.check() && !PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
            const long long n = number();
            if (field == "presence") b->presence = static_cast<uint8_t>(n);
            else if (field == "device") b->device = static_cast<uint8_t>(n);
            else if (field == "blocked") b->blocked = static_cast<uint8_t>(n);
            else if (field == "service_status") b->service_status = static_cast<uint8_t>(n);
            else if (field == "friend_type") b->friend_type = static_cast<uint8_t>(n);
            else if (field == "flag") b->flag = static_cast<uint32_t>(n);
            else if (field == "caps") b->caps = static_cast<uint32_t>(n);
            else if (field == "max_file_size") b->max_file_size = static_cast<uint32_t>(n);
            else if (field == "presence_count") b->presence_count = static_cast<uint32_t>(n);
            else if (field == "dept_admin") b->dept_admin = static_cast<uint8_t>(n);
            else if (field == "superior") b->superior = static_cast<uint8_t>(n);
            else throw std::invalid_argument("no such number field: " + field);
            return;
        }
        const TextArg text = bp::extract<TextArg>(value)();
        char** holder = nullptr;
        if (field == "fid") holder = &b->fid;
        else if (field == "tid") holder = &b->tid;
        else if (field == "wid") holder = &b->wid;
        else if (field == "pool") holder = &b->pool;
        else if (field == "localname") holder = &b->localname;
        else if (field == "gbcode") holder = &b->gbcode;
        else if (field == "nickname") holder = &b->nickname;
        else if (field == "portrait") holder = &b->portrait;
        else if (field == "impresa") holder = &b->impresa;
        else if (field == "status") holder = &b->status;
        else if (field == "sms") holder = &b->sms;
        else if (field == "level") holder = &b->level;
        else if (field == "ring_code") holder = &b->ring_code;
        else if (field == "ring_name") holder = &b->ring_name;
        else if (field == "ring_singer") holder = &b->ring_singer;
        else if (field == "ring_info") holder = &b->ring_info;
        else if (field == "ring_price") holder = &b->ring_price;
        else if (field == "ring_prelisten_url") holder = &b->ring_prelisten_url;
        else if (field == "ring_sp") holder = &b->ring_sp;
        else if (field == "realname") holder = &b->realname;
        else if (field == "email") holder = &b->email;
        else if (field == "title") holder = &b->title;
        else if (field == "remark") holder = &b->remark;
        else if (field == "desk_tel") holder = &b->desk_tel;
        else if (field == "other_tel") holder = &b->other_tel;
        else if (field == "ims_user") holder = &b->ims_user;
        else throw std::invalid_argument("no such text field: " + field);
        imps_text_replace(holder, text.c_str());
    }

    // Removes the contact from its list, as a deletion pushed by the service does.
    void RemoveBuddy(int client_type, const TextArg& jid) {
        imps_contacts* list = List(client_type);
        imps_buddy_ref* ref = imps_contacts_find_buddy(list, jid.c_str());
        if (ref != nullptr) {
            imps_contacts_remove_buddy(list, ref->buddy);
        }
    }

    void DeleteGroup(int client_type, int id) { imps_contacts_delete_group(List(client_type), id); }

    // Calls fn with a Buddy whose handle dies when the call returns (a callback's record).
    void CallWithScopedBuddy(int client_type, const TextArg& jid, bp::object fn) {
        imps_buddy_ref* ref = imps_contacts_find_buddy(List(client_type), jid.c_str());
        pylink::CallbackScope scope;
        fn(pylink::VexaBuddy(pylink::CallbackScope::Acquire(link_, ref)));
    }

private:
    imps_contacts* List(int client_type) {
        if (agent_ == nullptr) {
            throw std::runtime_error("the agent is destroyed");
        }
        return client_type == 2 ? agent_->pe_contacts : agent_->contacts;
    }

    imps_agent* agent_ = nullptr;
    pylink::AgentLinkPtr link_;
};

ULONGLONG g_ticks = 0;

// The window system's tick count from now on (a manual source).
void SetTicks(ULONGLONG ticks) {
    g_ticks = ticks;
    qwin32::SetTickSource([] { return g_ticks; });
    qwin32::TicksAdvanced();
}

// A pointer movement, as the UI backend reports the user's input.
void UserInput() {
    qwin32::InputEvent event;
    event.point = POINT{1, 1};
    qwin32::SendInput(event);
}

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Sets a value of HKEY_CURRENT_USER\<key>, making the key.
void RegSet(const TextArg& key, const TextArg& name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS ||
        RegSetValueExW(k, Wide(name.bytes).c_str(), 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS) {
        if (k != nullptr) RegCloseKey(k);
        throw std::runtime_error("the registry value cannot be set");
    }
    RegCloseKey(k);
}

void RegSetDword(const TextArg& key, const TextArg& name, uint32_t value) {
    const DWORD v = value;
    RegSet(key, name, REG_DWORD, &v, sizeof v);
}

void RegSetText(const TextArg& key, const TextArg& name, const TextArg& text) {
    const std::wstring wide = Wide(text.bytes);
    RegSet(key, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void RegDelete(const TextArg& key, const TextArg& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
        RegDeleteValueW(k, Wide(name.bytes).c_str());
        RegCloseKey(k);
    }
}

// (type, data bytes) of a value, as RegQueryValueExW gives them; (0, b"") when it is missing.
bp::tuple RegGet(const TextArg& key, const TextArg& name) {
    HKEY k = nullptr;
    DWORD type = 0;
    DWORD size = 0;
    std::string data;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key.bytes).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        const std::wstring wideName = Wide(name.bytes);
        if (RegQueryValueExW(k, wideName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExW(k, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            data.resize(size);
        }
        RegCloseKey(k);
    }
    return bp::make_tuple(type, pylink::Bytes(data));
}

size_t LiveHandles() { return pylink::LiveHandleCount(); }
size_t LiveAgents() { return pylink::LiveAgentLinkCount(); }
void SetNow(uint32_t now) { g_now = now; }

}  // namespace

BOOST_PYTHON_MODULE(pylink_testhost) {
    bp::import("pylink");  // registers the value classes and the text conversions
    bp::class_<TestHost, boost::noncopyable>("TestHost", "A library agent over fixture records.")
        .def("Destroy", &TestHost::Destroy)
        .def("AddGroup", &TestHost::AddGroup,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("id"), bp::arg("name"), bp::arg("gbcode") = ""))
        .def("FirstGroup", &TestHost::FirstGroup, (bp::arg("self"), bp::arg("client_type")))
        .def("AddBuddy", &TestHost::AddBuddy,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("group_id")))
        .def("Set", &TestHost::Set,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("field"), bp::arg("value")))
        .def("RemoveBuddy", &TestHost::RemoveBuddy, (bp::arg("self"), bp::arg("client_type"), bp::arg("jid")))
        .def("DeleteGroup", &TestHost::DeleteGroup, (bp::arg("self"), bp::arg("client_type"), bp::arg("id")))
        .def("CallWithScopedBuddy", &TestHost::CallWithScopedBuddy,
             (bp::arg("self"), bp::arg("client_type"), bp::arg("jid"), bp::arg("fn")));
    bp::def("LiveHandles", &LiveHandles);
    bp::def("LiveAgents", &LiveAgents);
    bp::def("SetNow", &SetNow);
    bp::def("SetTicks", &SetTicks, bp::args("ticks"));
    bp::def("UserInput", &UserInput);
    bp::def("RegSetDword", &RegSetDword, bp::args("key", "name", "value"));
    bp::def("RegSetText", &RegSetText, bp::args("key", "name", "text"));
    bp::def("RegDelete", &RegDelete, bp::args("key", "name"));
    bp::def("RegGet", &RegGet, bp::args("key", "name"));
}
