// The note add-in's three scenes, compiled into the add-in and registered on each of its players: the note
// ("memo.note": the paper, its drag strip, the editor and the send button), its context menu ("memo.menu") and the
// colour dialog ("memo.color"). They read and write their values through the add-in ("read", "write") and send it
// their commands. UI thread only.
#pragma once

#include <unknwn.h>

namespace memo {

// The longest note, in characters.
inline constexpr size_t kNoteLimit = 10000;
// The note's text is saved this long after its last change.
inline constexpr unsigned kSaveDelayMs = 1000;

// Registers the three scenes on the player.
void RegisterMemoScenes(IUnknown* player);

}  // namespace memo
