// Draws the user's eye to a chat window that got a message while the user looks elsewhere. UI thread.
#pragma once

#include <windows.h>

#include <functional>

// Flashes the window's taskbar button 3 times at 500 ms unless it is the foreground window and not minimised.
void FlashWindowIfInactive(HWND window);
// Hears each flash asked for before it is made (tests watch them here); null: nobody.
void SetFlashObserver(std::function<void(const FLASHWINFO&)> observer);
