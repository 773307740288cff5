// A core seam for QuilloPAx's host services in tests: records every ZqProcessMessage call and answers the agent,
// login state, service id and mobile number the test sets. Installs itself for its lifetime. Header-only.
#pragma once

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "QuilloPAx/Main/util/CoreLink.h"

namespace quillo::test {

class FakeCoreLink {
public:
    FakeCoreLink() {
        Util::CoreLink link;
        link.processMessage = [this](int m, int w, int l) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.emplace_back(m, w, l);
            return 0;
        };
        link.currentAgent = [this] { return agent; };
        link.loggedIn = [this] { return loggedIn; };
        link.serviceId = [this](int a) { return a == agent ? serviceId : std::wstring(); };
        link.mobile = [this](int a) { return a == agent ? mobile : std::wstring(); };
        Util::SetCoreLink(link);
    }
    ~FakeCoreLink() { Util::SetCoreLink({}); }
    FakeCoreLink(const FakeCoreLink&) = delete;
    FakeCoreLink& operator=(const FakeCoreLink&) = delete;

    std::vector<std::tuple<int, int, int>> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    size_t CallCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

    int agent = 1;
    bool loggedIn = false;
    std::wstring serviceId;
    std::wstring mobile;

private:
    std::mutex m_mutex;
    std::vector<std::tuple<int, int, int>> m_calls;
};

}  // namespace quillo::test
