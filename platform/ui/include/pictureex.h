// The animated-picture window: a child window that shows a GIF (or any picture Gdiplus::Image reads) on a
// background colour, playing its frames with their own delays on a window timer of the window's thread. The window
// keeps its own state, so it may be destroyed before or after the object that made it; the object only names it.
#pragma once

#include "wingdi.h"
#include "winuser.h"

// The window class the object creates ("QuilloPictureEx"); registered by Create.
#define PICTUREEX_CLASSW L"QuilloPictureEx"

class CPictureExWnd {
public:
    HWND m_hWnd = nullptr;

    CPictureExWnd() = default;
    // Destroys the window when it is still there.
    ~CPictureExWnd();
    CPictureExWnd(const CPictureExWnd&) = delete;
    CPictureExWnd& operator=(const CPictureExWnd&) = delete;
    operator HWND() const { return m_hWnd; }

    // A child (WS_CHILD; WS_VISIBLE as given) of the parent; null on failure or when this object has a window.
    HWND Create(HWND parent, const RECT& rect, UINT id = 0, DWORD style = WS_CHILD);
    // Loads a picture file, stopping and dropping the one before; false when it cannot be read.
    BOOL Load(const wchar_t* path);
    // The colour behind the picture and around it (the window colour until set).
    void SetBkColor(COLORREF color);
    // Shows the first frame at the offset in the window and plays the frames from there; false without a picture.
    BOOL Draw(POINT offset = POINT{0, 0});
    // Stops on the current frame.
    void Stop();
    // Stops and drops the picture; the window shows its background.
    void UnLoad();
    BOOL IsPlaying() const;
    // The picture's size (0 x 0 without one) and the frame that shows.
    SIZE GetSize() const;
    int GetFrame() const;
    BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
    BOOL DestroyWindow();
};
