// The wait of the UI stand-ins' own modal loops (message boxes and Qt dialogs, dialog boxes, popup menus) when their
// queue is empty. On the UI thread it runs one pass of the toolkit's events, at most until the next window timer is
// due, and returns, so the loop looks at its state again: a toolkit event that ended the dialog or destroyed its
// owner produces no message, and window timers do not wake the toolkit. Elsewhere it waits for queue input.
#pragma once

namespace qwin32::ui {
void WaitForModalInput();
}  // namespace qwin32::ui
