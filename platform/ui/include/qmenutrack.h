// Driving a tracked popup menu as a user would, for scripts and tests that run the real menu loop.
#pragma once

#include <string>

namespace qwin32 {

// While TrackPopupMenu(Ex) runs on this thread, chooses an item of its open levels, the innermost first: by command
// id when `key` is a number, else by the text of a string item (without its "&" marks and what follows a tab). An
// item that opens a sub-menu opens it. False when no menu is tracked or no enabled item matches.
bool ChooseTrackedMenuItem(const std::wstring& key);

// True while a popup menu is tracked on this thread.
bool IsMenuTracked();

}  // namespace qwin32
