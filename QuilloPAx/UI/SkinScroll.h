// Skinned scroll bars: a window's horizontal and vertical bars drawn from nine bitmaps of a skin folder in its
// non-client area, with arrows, page areas, a draggable thumb, auto-repeat and the wheel, sending the window the
// usual WM_HSCROLL and WM_VSCROLL. The state lives in a record under the window property "DrawScrollSubclassPtr";
// the replacement calls below read and write it (or the real scroll state where it counts). UI thread only.
//
// Timers 65533 (first repeat after 300 ms), 65534 (repeat every 100 ms) and 65535 (mouse-leave check every
// 100 ms) of the window are the module's.
#pragma once

#include <windows.h>

// Skins the window's bars; 1, or 0 when the window is skinned already or the skin cannot be made. Without a folder
// the bitmaps come from the executable's folder + "scrlpic/"; a missing bitmap leaves its part undrawn.
int SkinScroll_Init(HWND window, const wchar_t* folder);
// Frees the skin, puts the window's procedure back and recomputes the frame.
BOOL SkinScroll_Uninit(HWND window);
BOOL SkinScroll_GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SkinScroll_SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
int SkinScroll_GetScrollPos(HWND window, int bar);
BOOL SkinScroll_GetScrollRange(HWND window, int bar, LPINT minimum, LPINT maximum);
int SkinScroll_SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int SkinScroll_SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
BOOL SkinScroll_ShowScrollBar(HWND window, int bar, BOOL show);
// bar: SB_HORZ (0), SB_VERT (1) or 3 for both; mode 0 automatic, 1 always shown, 2 never shown.
BOOL SkinScroll_SetBarMode(HWND window, int bar, int mode);
BOOL SkinScroll_SetSuspended(HWND window, BOOL suspended);
// With the native flag the window's real scroll state counts and steps send the scroll codes themselves.
BOOL SkinScroll_SetNative(HWND window, int bar, BOOL native);

// The bars' rectangles in client coordinates (empty when hidden), for the window's owner and tests.
BOOL SkinScroll_GetBarRect(HWND window, int bar, LPRECT rect);
