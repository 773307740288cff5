#include "tests/pylink/support/ScriptedHost.h"

#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_util.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pylink_test {

uint32_t ScriptedHost::now = 1000;

namespace {

ScriptedHost* Self(void* user) { return static_cast<ScriptedHost*>(user); }

uint32_t FakeNow() { return ScriptedHost::now; }

std::string g_machine_text;

int FixedDisk(char* buf, int* length, int capacity) {
    const int n = std::min(static_cast<int>(g_machine_text.size()), capacity);
    std::memcpy(buf, g_machine_text.data(), static_cast<size_t>(n));
    *length = n;
    return n > 0 ? 1 : 0;
}

int NoMac(char*, int* length, int) {
    *length = 0;
    return 0;
}

}  // namespace

void UseFixedMachineText(const char* text) {
    g_machine_text = text;
    static const imps_machine_sources sources = {FixedDisk, NoMac};
    imps_machine_set_sources(&sources);
}

ScriptedHost::ScriptedHost() {
    imps_set_clock(FakeNow);
    if (imps_agent_init(&agent_) != 0) {
        imps_agent_destroy(agent_);
        throw std::runtime_error("imps_agent_init failed");
    }
    imps_agent_set_user_data(agent_, this);
    imps_agent_set_debug_cb(agent_, [](int8_t, const char* text, int length, void* user) {
        Self(user)->debug.emplace_back(text, static_cast<size_t>(length));
    });
    imps_agent_set_send_message_cb(agent_, [](const char*, int, intptr_t, const char* bytes, int length, void* user) {
        Self(user)->sent.emplace_back(bytes, static_cast<size_t>(length));
        return Self(user)->send_result < 0 ? length : Self(user)->send_result;
    });
    imps_agent_set_notification_cb(agent_, [](int type, void* data, void* user) {
        std::string value;
        if (type == IMPS_NOTIFY_SERVER_TIME && data != nullptr) {
            value = static_cast<const char*>(data);
        } else if (type == IMPS_NOTIFY_PHONEBOOK_BACKUP && data != nullptr) {
            value = std::to_string(*static_cast<int*>(data));
        } else if (data != nullptr) {
            value = "<data>";
        }
        Self(user)->notifications.emplace_back(type, value);
    });
    imps_agent_set_dispatch_cb(agent_, [](int kind, int result, const char* ip, uint16_t port, void* user) {
        Self(user)->dispatches.push_back({kind, result, ip != nullptr ? ip : "", port});
    });
    imps_agent_set_s2c_error_cb(agent_, [](const char* service, uint32_t code, const char* message, void* user) {
        Self(user)->errors.push_back(std::string(service) + " " + std::to_string(code) + " " + message);
    });
    imps_agent_set_status_changed_cb(agent_, [](uint8_t service, uint8_t status, uint8_t origin, void* user) {
        Self(user)->status_changes.push_back({service, status, origin});
    });
    imps_agent_set_http_jparse_done_cb(agent_, [](void* user) { ++Self(user)->jparse_done; });
}

ScriptedHost::~ScriptedHost() {
    imps_agent_destroy(agent_);
    imps_set_clock(nullptr);
}

void ScriptedHost::Feed(const std::string& bytes, const std::vector<size_t>& chunks) {
    size_t at = 0;
    for (size_t n : chunks) {
        n = std::min(n, bytes.size() - at);
        if (n > 0) {
            imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(n));
        }
        at += n;
    }
    if (at < bytes.size()) {
        imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(bytes.size() - at));
    }
}

void ScriptedHost::FeedEvery(const std::string& bytes, size_t size) {
    for (size_t at = 0; at < bytes.size(); at += size) {
        const size_t n = std::min(size, bytes.size() - at);
        imps_agent_jparse(agent_, bytes.data() + at, static_cast<int>(n));
    }
}

void ScriptedHost::Tick(int count) {
    for (int i = 0; i < count; ++i) {
        imps_timer_execute(agent_);
    }
}

std::string ScriptedHost::TakeSent() {
    std::string all;
    for (const std::string& s : sent) {
        all += s;
    }
    sent.clear();
    return all;
}

bool ScriptedHost::DebugContains(const std::string& text) const {
    return std::any_of(debug.begin(), debug.end(), [&](const std::string& d) { return d.find(text) != std::string::npos; });
}

std::string HttpAnswer(const std::string& body, const std::string& extra_headers, const std::string& status) {
    return "HTTP/1.1 " + status + "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace pylink_test
