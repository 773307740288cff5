// Small UI utilities of the pages: theme colours, trimming, balloon tips, three-part image bars, bold fonts and
// a bounded formatter; and the host's image-from-memory and folder picker. UI thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

#include "QuilloPAx/Main/util/LogFormat.h"

namespace Gdiplus {
class Image;
}
namespace ns_quillo_ui {
class icontrol;
}

// The theme colour of that name (section "person", attribute "color") from QuilloUI's resources; 0 when absent.
COLORREF GetThemeColor(const char* name);
// Removes every leading and then every trailing character that occurs in the set.
std::wstring TrimChars(const std::wstring& text, const std::wstring& set);
// A balloon tip pointing at the middle of the rectangle's bottom edge (client coordinates of the window); it closes
// 1000 ms after it shows unless the mouse moves over it, when it loses activation, or by its close button. Returns
// the tip window (null when it could not be made).
HWND ShowBalloonTip(const std::wstring& title, const std::wstring& text, HWND window, const RECT& rect, int icon);
// Draws a three-part image over the rectangle: 10-pixel caps and the image's middle 10 columns repeated between;
// a rectangle under 20 pixels wide gets half of it from each cap. Nothing is drawn outside the rectangle.
void DrawImageBar(Gdiplus::Image* image, HDC dc, const RECT& rect);
// A new bold font like the given one; the caller deletes it.
HFONT CreateBoldFont(HFONT font);
// The control's rectangle in its window; empty for no control.
RECT ControlRect(ns_quillo_ui::icontrol* control);
// Where the pointer is on the screen.
POINT CursorPoint();

constexpr size_t kFormatBufferChars = 100;
// Formats into the buffer: at most 99 characters and the terminator; the number of characters, or -1 when the
// text was cut. Conversions are checked against their arguments (see LogFormat.h).
int FormatToBufferArgs(wchar_t (&buffer)[kFormatBufferChars], const wchar_t* format, const Util::logfmt::Arg* args,
                       size_t count);
template <class... A>
int FormatToBuffer(wchar_t (&buffer)[kFormatBufferChars], const wchar_t* format, const A&... args) {
    const Util::logfmt::Arg list[] = {Util::logfmt::MakeArg(args)..., Util::logfmt::Arg{}};
    return FormatToBufferArgs(buffer, format, list, sizeof...(A));
}

namespace Util {

// An image decoded from a copy of the bytes through a memory stream (bounded decoding); it has no frames and size
// 0 x 0 when the bytes are no picture. Null only when memory is short.
std::shared_ptr<Gdiplus::Image> LoadImageFromMemory(const void* bytes, size_t length);
// The folder picker titled "选择路径" (new dialog style); the chosen folder, or empty when cancelled.
std::wstring BrowseForFolder(HWND owner);

}  // namespace Util
