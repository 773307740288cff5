#pragma once
// Gives the test process folders of its own for everything kept per user (home, registry, runtime folder with
// named objects and endpoints, data, cache, temporary files), so test processes running side by side never
// share state. The main of every test executable calls it first; later calls return the same folder, which is
// removed when the process exits.

#include <string>

namespace quillo::test {

// Sets HOME, TMPDIR and the XDG folders below a fresh private folder; returns that folder.
const std::string& UsePrivateHome();

}  // namespace quillo::test
