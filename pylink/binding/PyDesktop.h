// The module's desktop functions: autostart entries, the executable's path, named mutexes and events, starting a
// process, the connection and idle tests and the proxy setting, over the platform stand-ins.
#pragma once

namespace pylink {

void RegisterDesktopFunctions();

}  // namespace pylink
