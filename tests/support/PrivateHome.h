#pragma once
// Gives the test process folders of its own for everything the platform stand-ins keep per user (registry,
// runtime folder with named objects and endpoints, data), so test processes running side by side never share
// state. Call before the first use of those stand-ins; later calls return the same folder.

#include <string>

namespace quillo::test {

// Sets XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR below a fresh private folder; returns that folder.
const std::string& UsePrivateHome();

}  // namespace quillo::test
