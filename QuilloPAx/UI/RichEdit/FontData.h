// CFontData: one character format as the chat dialogs keep it and the editors apply it, built from the values the
// settings store (face, COLORREF, size in points, effect bits 1 bold, 2 italic, 4 underline, 8 strike-out).
// cbSize stays 0 (whoever passes the format to a control sets it); the mask covers effects, link, face, colour and
// size. A face longer than 31 characters is cut to 31.
#pragma once

#include <richedit.h>

#include <string>

class CFontData {
public:
    // Effects, link, face, colour and size (not charset).
    static constexpr DWORD kMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_LINK | CFM_FACE |
                                   CFM_COLOR | CFM_SIZE;

    CFontData();
    CFontData(const std::wstring& face, COLORREF color, int size, DWORD effects);
    virtual ~CFontData();

    // Overwrites face, colour and size; the effect bits are added to those already set.
    int Assign(const std::wstring& face, COLORREF color, int size, DWORD effects);
    // 12 points, grey, "新宋体", no effects.
    int Reset();
    void GetCharFormat(CHARFORMAT2W& out) const;
    // The client's default format whatever this object holds: 12 points, black, "宋体", charset 0, cbSize 116.
    void GetDefaultCharFormat(CHARFORMAT2W& out) const;

private:
    CHARFORMAT2W m_cf;
};

// Copies at most 31 characters of face into a format's face field and terminates it.
void SetFaceName(CHARFORMAT2W& cf, const std::wstring& face);
