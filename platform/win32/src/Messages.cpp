/*
 * Tells callers that no queue holds input, whatever they pass.
 */
#include "Handles.h"

namespace qwin32::detail {
bool QueueHasInputLocked(DWORD) { return false; }
}  // namespace qwin32::detail
