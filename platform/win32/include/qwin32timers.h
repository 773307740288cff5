// The window timers of the calling thread, for modal loops of the UI stand-ins that wait in the toolkit's event loop
// (which knows nothing of window timers) and must wake when the next one is due.
#pragma once

#include "windows.h"

namespace qwin32 {
// Milliseconds until the calling thread's next window timer is due (0 when one is due now), INFINITE without timers.
DWORD MillisecondsToNextTimer();
}  // namespace qwin32
