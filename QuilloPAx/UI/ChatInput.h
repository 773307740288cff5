// What the chat windows' inputs share: the input font as the user's profile keeps it (read when a window opens,
// given to its input editor, written back when the window goes; the two-person and the group chats each in their
// own section), the emoticon picker over the input and its counter. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class CSmileCanvas;
class CZqRichEdit;

// The input font of a profile section.
struct chat_font_info {
    wchar_t face[32] = {};
    int32_t size = 0;  // twips
    uint32_t effects = 0;
    uint32_t colour = 0;
    bool underline = false;
};

// Reads the section's font keys (the defaults of ChatSettings where absent); false, and font untouched, when the
// stored face does not fit the record.
bool LoadChatFont(const wchar_t* section, chat_font_info& font);
// Makes the record the editor's default format (before the editor is created); nothing for an empty face.
void ApplyChatFont(CZqRichEdit& input, const chat_font_info& font);
// Writes the editor's font to the section's five keys and saves the profile once.
void SaveChatFont(const wchar_t* section, CZqRichEdit& input);
// The "show received text in my font" switch of a section. Saved the moment the user switches it, never when a
// window goes: a chat left over at the program's end may outlive the user's profile.
bool LoadSameFont(const wchar_t* section);
void SaveSameFont(const wchar_t* section, bool on);

// Replaces the picker by a new one over the window's input, from the left column's right edge on (screen
// coordinates of the window); false, and no picker, when its window cannot be made.
bool OpenEmoticonPicker(std::unique_ptr<CSmileCanvas>& picker, HWND window, int column, CZqRichEdit& input);
void CloseEmoticonPicker(std::unique_ptr<CSmileCanvas>& picker);
// The input's counter: "您还可以再输入[", the number and "]个字符" from the rectangle's left, one line,
// vertically centred, the number in the theme's number colour; the DC's colour and mode are restored.
void PaintCharsLeft(HDC dc, const RECT& rect, const std::wstring& number);
