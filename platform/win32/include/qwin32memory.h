// What the global memory stand-in can tell about itself, for tests: a flow that frees its blocks leaves the count
// where it found it (the blocks stay reachable from the stand-in's table, so a leak checker does not see them).
#pragma once

#include <cstddef>

namespace qwin32 {

// The global memory blocks allocated and not yet freed in the process.
size_t LiveGlobalBlocks();

}  // namespace qwin32
