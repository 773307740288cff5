// One local service per fuzz process, started at first use on ephemeral ports with a small seed, stopped and
// its data folder removed at exit.
#pragma once

#include "sim/lib/SimService.h"

namespace quillo::sim::fuzz {

CSimService& FuzzService();

}  // namespace quillo::sim::fuzz
