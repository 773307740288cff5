// Input that reaches the window system without becoming messages, and input it learns of from the desktop.
#pragma once

#include "qwin32.h"

namespace qwin32 {

// Input that a toolkit widget hosted in a window took itself: the input observer sees it and it counts for the last
// input time, the pointer position and the keys held as SendInput's does, but it makes no messages. False when the
// observer dropped it.
bool NoteInput(const InputEvent& event);

// A UI backend that sees the whole desktop's input answers how long the desktop has had no keyboard or pointer
// input, in milliseconds (called from any thread; false when it cannot tell). GetLastInputInfo then answers the
// later of the program's own last input and the desktop's; without a source (null) only the program's own counts.
using DesktopIdleSource = std::function<bool(DWORD* milliseconds)>;
void SetDesktopIdleSource(DesktopIdleSource source);

}  // namespace qwin32
