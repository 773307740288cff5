// Draws the user's eye to a chat window that got a message while the user looks elsewhere. UI thread.
#pragma once

#include <windows.h>

#include <functional>

// Flashes the window's taskbar button 3 times at 500 ms unless it is the foreground window and not minimised.
void FlashWindowIfInactive(HWND window);
// Flashes the top-level window that holds the window: FLASHW_* flags, a count and the time between flashes.
void FlashTopWindow(HWND window, DWORD flags, UINT count, DWORD milliseconds);
// Hears each flash asked for before it is made (tests watch them here); null: nobody.
void SetFlashObserver(std::function<void(const FLASHWINFO&)> observer);
