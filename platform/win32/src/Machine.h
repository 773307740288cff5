#pragma once

#include <cstdint>

namespace qwin32::detail {
// Changes whenever SetMachine replaces the machine description, so cached answers can be refreshed.
uint64_t MachineGeneration();
}  // namespace qwin32::detail
