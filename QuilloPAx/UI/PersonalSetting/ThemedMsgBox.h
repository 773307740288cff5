// A themed message box over a window, modal; the answer (1 for the confirming button). UI thread.
#pragma once

#include <windows.h>

#include <string>

int ShowThemedMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, int style);
