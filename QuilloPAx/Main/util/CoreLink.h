// QuilloPAx's one seam to the core: what the host services need of zqlib's exports. The main object fills it
// from the exports; tests fill it with fakes. An unset call does nothing and answers its empty value.
// Set and called on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace Util {

struct CoreLink {
    // ZqProcessMessage (message, wparam, lparam).
    std::function<int(int, int, int)> processMessage;
    // The current agent id (0 before login).
    std::function<int()> currentAgent;
    // Whether a user is logged in.
    std::function<bool()> loggedIn;
    // The service id and the mobile number of an agent's user; empty when the core has none yet.
    std::function<std::wstring(int)> serviceId;
    std::function<std::wstring(int)> mobile;
};

void SetCoreLink(CoreLink link);

int CoreProcessMessage(int message, int wparam, int lparam);
int CoreCurrentAgent();
bool CoreLoggedIn();
std::wstring CoreServiceId(int agent);
std::wstring CoreMobile(int agent);

}  // namespace Util
