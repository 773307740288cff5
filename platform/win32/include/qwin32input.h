// Input that reaches the window system without becoming messages.
#pragma once

#include "qwin32.h"

namespace qwin32 {

// Input that a toolkit widget hosted in a window took itself: the input observer sees it and it counts for the last
// input time, the pointer position and the keys held as SendInput's does, but it makes no messages. False when the
// observer dropped it.
bool NoteInput(const InputEvent& event);

}  // namespace qwin32
