// Drawing texts that hold emoticon shortcuts: names, mood phrases and notices in trees, lists and title areas show
// each shortcut as its still cartoon picture (install folder face/CartoonFace/<image>.png) in the line of text.
// emotion_drawer draws one line with an ellipsis reserve; DrawEmotionText, CutEmotionTextToWidth and DrawEmoticon
// serve the tree painters. The pictures are decoded once per process (at most one per emoticon) and shared by every
// caller. UI thread only, mostly from QuilloUI paint callbacks.
#pragma once

#include <windows.h>

#include <string>

namespace Gdiplus {
class Image;
}

class emotion_drawer {
public:
    emotion_drawer();
    ~emotion_drawer();
    emotion_drawer(const emotion_drawer&) = delete;
    emotion_drawer& operator=(const emotion_drawer&) = delete;

    bool set_text_color(COLORREF color);
    // Below 1: the picture's own size.
    void set_emotion_size(int width, int height);
    // With a width other than 0, draw_text draws into left + width whatever the rectangle's right edge.
    void set_fixed_width(bool on, int width);

    // Draws the runs of the text from rect.left; rect.right becomes the extent drawn. "..." stands for the rest
    // when there is no room left before a run (30 pixels are kept for it before the first run).
    bool draw_text(const std::wstring& text, HDC dc, RECT& rect);
    // One line, vertically centred, cut with an ellipsis inside the rectangle; the right edge used.
    int draw_plain(const std::wstring& text, HDC dc, const RECT& rect);
    // The shortcut's picture at rect.left (a text that is no shortcut is drawn as text); the right edge used.
    int draw_emotion(const std::wstring& shortcut, HDC dc, const RECT& rect);

private:
    COLORREF m_textColor;
    int m_emotionWidth = 15;
    int m_emotionHeight = 15;
    int m_ellipsisReserve = 30;
    bool m_fixedWidthMode = false;
    int m_fixedWidth = 0;
};

// Draws (or with DT_CALCRECT only measures) the runs of a text: text runs with the format, an emoticon 15 pixels
// wide. The length is not used. With DT_CALCRECT rect->right becomes the extent. Returns the right edge used.
int DrawEmotionText(HDC dc, const std::wstring& text, int length, RECT* rect, UINT format);
// Cuts a text to the width available (in), writing the width used back (out). With emoticons the runs that fit
// with 15 pixels to spare are kept, then as much of the next text run as fits and "…"; without them the longest
// beginning that with "…" stays below the width.
std::wstring CutEmotionTextToWidth(HDC dc, int& width, const std::wstring& text, bool withEmotions);
// The shortcut's picture, 15 pixels high, centred on the rectangle's middle line and as wide as the rectangle;
// nothing for a text that is no shortcut.
void DrawEmoticon(HDC dc, const std::wstring& shortcut, const RECT& rect);

// The still picture of an emoticon by image name from the process-wide cache (loaded at first use); null when the
// file is missing or cannot be decoded. Owned by the cache.
Gdiplus::Image* GetEmoticonImage(const std::wstring& imageName);
// The path of an emoticon's still picture under the install folder.
std::wstring GetEmoticonImagePath(const std::wstring& imageName);
// Draws an image at (x, y) scaled to width x height.
void DrawImageAt(HDC dc, Gdiplus::Image* image, int x, int y, int width, int height);
