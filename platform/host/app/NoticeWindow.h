// The container's pop-up notice: a small topmost tool window at the bottom right of the work area that shows a
// notice's title, text and picture for 8 seconds. A click on it reports the notice's action and closes it.
// UI thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace quillo::host {

// What a notice document (the control's OnPopupLadderWindow text) holds.
struct Notice {
    int type = 0;
    std::wstring title;
    std::wstring info;
    std::wstring imagePath;  // a BMP file; empty: no picture
    std::wstring eventValue;
};

// Reads the document's elements (LadderWndType, Title, Info, ImagePath, EventVaule); false when it is no notice.
bool ParseNotice(const std::wstring& document, Notice* notice);

inline constexpr int kNoticeWidth = 240;
inline constexpr int kNoticeHeight = 120;
inline constexpr UINT kNoticeShowMs = 8000;

// Shows the notice; `action` is called with (type, event value) when the user clicks it. The window closes itself
// after kNoticeShowMs or on the click. Answers the window.
HWND ShowNotice(const Notice& notice, std::function<void(int type, const std::wstring& value)> action);

}  // namespace quillo::host
