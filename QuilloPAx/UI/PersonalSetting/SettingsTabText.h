// The text painter of the settings window's tab list: the item's text 16 pixels in from the left, on one line,
// centred vertically; the pushed item (state 2) in the heavy weight of the system font. UI thread.
#pragma once

#include <windows.h>

#include <string>

bool DrawSettingsTabText(HDC dc, int left, int top, int right, int bottom, const std::wstring& text, int state);
