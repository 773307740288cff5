/*
 * Holds a single CoreLink that SetCoreLink replaces whole, so a call left empty in the new link
 * becomes unset, and forwards each wrapper through it.
 */
#include "QuilloPAx/Main/util/CoreLink.h"

#include <utility>

namespace Util {

namespace {
CoreLink& Link() {
    static CoreLink link;
    return link;
}
}  // namespace

void SetCoreLink(CoreLink link) { Link() = std::move(link); }

// The test comes first because calling an empty std::function throws std::bad_function_call.
int CoreProcessMessage(int message, int wparam, int lparam) {
    return Link().processMessage ? Link().processMessage(message, wparam, lparam) : 0;
}
int CoreCurrentAgent() { return Link().currentAgent ? Link().currentAgent() : 0; }
bool CoreLoggedIn() { return Link().loggedIn ? Link().loggedIn() : false; }
std::wstring CoreServiceId(int agent) { return Link().serviceId ? Link().serviceId(agent) : std::wstring(); }
std::wstring CoreMobile(int agent) { return Link().mobile ? Link().mobile(agent) : std::wstring(); }

}  // namespace Util
