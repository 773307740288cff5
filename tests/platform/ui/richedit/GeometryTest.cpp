// Positions and geometry with the box font at 300 twips (20 pixels: narrow characters 10 pixels wide, wide ones
// 20, lines 20 high; the left margin is 1 pixel): the selection's special ranges, points and characters, visual
// lines after wrapping, EM_FORMATRANGE and pixel scrolling past 16 bits.
#include <functional>

#include "RichEditTest.h"

namespace quillo::test {
namespace {

class RichEditGeometry : public RichEditFixture {
protected:
    // A kind-7 editor 202 pixels wide (200 for the text) whose default is the box font at 300 twips.
    HWND BoxEditor(const std::wstring& text, DWORD extraStyle = 0, int height = 100) {
        HWND h = Editor(7, RECT{10, 10, 212, 10 + height}, extraStyle);
        CHARFORMAT2W f = ClientFormat(L"Box", 300);
        SetSelFormat(h, f, SCF_DEFAULT);
        SetWindowTextW(h, text.c_str());
        return h;
    }
};

TEST_F(RichEditGeometry, SpecialRangesSelectAllTheEndAndKeepTheActiveEnd) {
    HWND h = BoxEditor(L"hello world");
    struct Case {
        LONG from, to, min, max;
    };
    const Case cases[] = {{0, -1, 0, 11}, {-1, -1, 11, 11}, {-1, 3, 11, 11}, {3, -1, 3, 11},
                          {5, 100, 5, 11}, {8, 2, 2, 8},    {4, 4, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.to));
        SetSel(h, c.from, c.to);
        const CHARRANGE r = GetSel(h);
        EXPECT_EQ(r.cpMin, c.min);
        EXPECT_EQ(r.cpMax, c.max);
    }
    // Reversed ends: the active end is the second, so Shift+Left moves the start.
    SetActiveWindow(parent->hwnd);
    SetFocus(h);
    SetSel(h, 8, 2);
    input.Keys("Shift+Left");
    EXPECT_EQ(GetSel(h).cpMin, 1);
    EXPECT_EQ(GetSel(h).cpMax, 8);
    SetSel(h, 2, 8);
    input.Keys("Shift+Left");
    EXPECT_EQ(GetSel(h).cpMin, 2);
    EXPECT_EQ(GetSel(h).cpMax, 7);
}

TEST_F(RichEditGeometry, PointsAndCharactersRoundTripInExactPixels) {
    HWND h = BoxEditor(L"ab中\rx");
    const POINTL expected[] = {{1, 0}, {11, 0}, {21, 0}, {41, 0}, {1, 20}, {11, 20}};
    for (LONG cp = 0; cp < 6; ++cp) {
        SCOPED_TRACE(cp);
        const POINTL p = PosOf(h, cp);
        EXPECT_EQ(p.x, expected[cp].x);
        EXPECT_EQ(p.y, expected[cp].y);
        if (cp != 3 && cp != 5) {
            EXPECT_EQ(CharAt(h, p.x, p.y), cp);
        }
    }
    // The character under a point, also in its right half.
    EXPECT_EQ(CharAt(h, 19, 10), 1);
    EXPECT_EQ(CharAt(h, 39, 19), 2);
    EXPECT_EQ(CharAt(h, 5, 21), 4);
}

// A position asked for again answers the layout as it is now, after each kind of change that moves it.
TEST_F(RichEditGeometry, PositionsAskedAgainFollowEachChange) {
    HWND h = BoxEditor(L"ab\rcd");
    ASSERT_EQ(PosOf(h, 4).x, 11);
    ASSERT_EQ(PosOf(h, 4).y, 20);
    struct Step {
        const char* name;
        std::function<void()> change;
        LONG x, y;
    };
    const Step steps[] = {
        {"text above", [&] { SetSel(h, 0, 0); SendMessageW(h, EM_REPLACESEL, FALSE, (LPARAM)L"x\r"); }, 11, 40},
        {"text before", [&] { SetSel(h, 5, 5); SendMessageW(h, EM_REPLACESEL, FALSE, (LPARAM)L"\u4E2D"); }, 21, 40},
        {"larger font", [&] { SetSelFormat(h, ClientFormat(L"Box", 600), SCF_ALL); }, 41, 80},
        {"left margin", [&] { SendMessageW(h, EM_SETMARGINS, EC_LEFTMARGIN, MAKELONG(5, 0)); }, 45, 80},
        {"text removed above", [&] { SetSel(h, 0, 2); SendMessageW(h, EM_REPLACESEL, FALSE, (LPARAM)L""); }, 85, 40},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Whatever character is at 6 now.
        const POINTL p = PosOf(h, 6);
        EXPECT_EQ(p.x, step.x);
        EXPECT_EQ(p.y, step.y);
    }
}

TEST_F(RichEditGeometry, LinesAreVisualLinesAfterWrapping) {
    const std::wstring word(10, L'a');
    HWND h = BoxEditor(word + L" " + word + L" " + word + L"\r" + std::wstring(25, L'b'));
    // 110 + 100 pixels do not fit in 200: each word is a line; the 25 b's break anywhere.
    EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 5);
    const LRESULT starts[] = {0, 11, 22, 33, 53};
    for (int line = 0; line < 5; ++line) EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, line, 0), starts[line]) << line;
    EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 5, 0), -1);
    EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 11, 0), 11);
    EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 22, 0), 10);
    EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 40, 0), 20);
    EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, 25), 2);
    EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, 55), 4);
    EXPECT_EQ(PosOf(h, 11).y, 20);
    EXPECT_EQ(PosOf(h, 53).y, 80);

    // Narrower: more lines; margins take from the width.
    SendMessageW(h, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(1, 101));
    EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 6);
    EXPECT_EQ(SendMessageW(h, EM_GETMARGINS, 0, 0), MAKELONG(1, 101));
}

TEST_F(RichEditGeometry, ParagraphFormatsLayOutAsSetAndGoBackToTheDefaults) {
    HWND h = BoxEditor(L"ab\rcd\ref");
    struct Case {
        const char* name;
        DWORD mask;
        LONG indent, before, after, spacing;
        WORD alignment;
        BYTE rule;
        LONG x, y, nextY;  // where "cd" starts and "ef" below it starts
    };
    const Case cases[] = {
        {"indent", PFM_STARTINDENT, 300, 0, 0, 0, PFA_LEFT, 0, 21, 20, 40},
        {"right", PFM_ALIGNMENT, 0, 0, 0, 0, PFA_RIGHT, 0, 181, 20, 40},
        {"centre", PFM_ALIGNMENT, 0, 0, 0, 0, PFA_CENTER, 0, 91, 20, 40},
        {"space before", PFM_SPACEBEFORE, 0, 150, 0, 0, PFA_LEFT, 0, 1, 30, 50},
        {"space after", PFM_SPACEAFTER, 0, 0, 150, 0, PFA_LEFT, 0, 1, 20, 50},
        {"one and a half", PFM_LINESPACING, 0, 0, 0, 0, PFA_LEFT, 1, 1, 20, 50},
        {"double", PFM_LINESPACING, 0, 0, 0, 0, PFA_LEFT, 2, 1, 20, 60},
        {"at least, less than the font", PFM_LINESPACING, 0, 0, 0, 150, PFA_LEFT, 3, 1, 20, 40},
        {"exactly (the text at the line's foot)", PFM_LINESPACING, 0, 0, 0, 600, PFA_LEFT, 4, 1, 36, 60},
        {"in twentieths of a line", PFM_LINESPACING, 0, 0, 0, 40, PFA_LEFT, 5, 1, 20, 60},
    };
    auto set = [&](DWORD mask, LONG indent, LONG before, LONG after, LONG spacing, WORD alignment, BYTE rule) {
        PARAFORMAT2 p = {};
        p.cbSize = 188;
        p.dwMask = mask;
        p.dxStartIndent = indent;
        p.dySpaceBefore = before;
        p.dySpaceAfter = after;
        p.dyLineSpacing = spacing;
        p.wAlignment = alignment;
        p.bLineSpacingRule = rule;
        SetSel(h, 3, 3);
        SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.mask, c.indent, c.before, c.after, c.spacing, c.alignment, c.rule);
        EXPECT_EQ(PosOf(h, 3).x, c.x);
        EXPECT_EQ(PosOf(h, 3).y, c.y);
        EXPECT_EQ(PosOf(h, 6).y, c.nextY);
        PARAFORMAT2 p = {};
        p.cbSize = 188;
        SendMessageW(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
        EXPECT_EQ(p.dxStartIndent, c.indent);
        EXPECT_EQ(p.wAlignment, c.alignment);
        EXPECT_EQ(p.dySpaceBefore, c.before);
        EXPECT_EQ(p.dySpaceAfter, c.after);
        EXPECT_EQ(p.bLineSpacingRule, c.rule);
        EXPECT_EQ(p.dyLineSpacing, c.spacing);
        // Back to the defaults: the paragraph lies as it did before.
        set(PFM_STARTINDENT | PFM_ALIGNMENT | PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING, 0, 0, 0, 0, PFA_LEFT, 0);
        EXPECT_EQ(PosOf(h, 3).x, 1);
        EXPECT_EQ(PosOf(h, 3).y, 20);
        EXPECT_EQ(PosOf(h, 6).y, 40);
    }
}

TEST_F(RichEditGeometry, FormatRangeMeasuresTheLastLineInTwips) {
    HWND h = BoxEditor(L"first\rlast line");
    const LONG last = static_cast<LONG>(SendMessageW(h, EM_LINEINDEX, 1, 0));
    HDC dc = GetDC(h);
    FORMATRANGE fr = {};
    fr.hdc = dc;
    fr.hdcTarget = dc;
    fr.rc = RECT{0, 0, 2000 * 1440 / 96, 2000 * 1440 / 96};
    fr.rcPage = fr.rc;
    fr.chrg = CHARRANGE{last, -1};
    EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), 15);
    EXPECT_EQ(fr.rc.bottom, 300);
    EXPECT_EQ(fr.rc.bottom * GetDeviceCaps(dc, LOGPIXELSY) / 1440, 20);
    // A rectangle one and a half lines high takes the first line only.
    fr.rc = RECT{0, 0, 2000 * 15, 450};
    fr.chrg = CHARRANGE{0, -1};
    EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&fr)), 6);
    EXPECT_EQ(fr.rc.bottom, 300);
    EXPECT_EQ(SendMessageW(h, EM_FORMATRANGE, FALSE, 0), 0);
    ReleaseDC(h, dc);
}

TEST_F(RichEditGeometry, ScrollingIsInPixelsAndThumbPositionsAreWidened) {
    std::wstring text;
    for (int i = 0; i < 4000; ++i) text += L"x\r";
    text += L"end";
    HWND h = BoxEditor(text, WS_VSCROLL, 100);
    RECT client;
    GetClientRect(h, &client);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(h, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 4001 * 20);
    EXPECT_EQ(si.nPage, static_cast<UINT>(client.bottom));

    SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
    POINT pos = {};
    SendMessageW(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&pos));
    const int bottom = 4001 * 20 - client.bottom;
    EXPECT_EQ(pos.y, bottom);
    // A thumb track near the end carries only 16 bits of the position.
    const int target = bottom - 1000;
    SendMessageW(h, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(target & 0xFFFF)), 0);
    SendMessageW(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.y, target);
    EXPECT_EQ(PosOf(h, 0).y, -target);
    EXPECT_EQ(SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0), target / 20);
    GetScrollInfo(h, SB_VERT, &si);
    EXPECT_EQ(si.nPos, target);

    SendMessageW(h, WM_VSCROLL, SB_LINEUP, 0);
    SendMessageW(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.y, target - 20);
    SendMessageW(h, EM_LINESCROLL, 0, -10);
    EXPECT_EQ(SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0), (target - 20) / 20 - 10);
    // The caret brought into view.
    SetSel(h, 0, 0);
    SendMessageW(h, EM_SCROLLCARET, 0, 0);
    SendMessageW(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.y, 0);
}

TEST_F(RichEditGeometry, QueriesAfterALargePasteAreExact) {
    // 3,000 paragraphs of 1 to 25 characters: wide ones (10 to a line) and every third narrow (20 to a line).
    std::wstring text;
    std::vector<int> starts, firstLines;
    int cp = 0, total = 0;
    for (int i = 0; i < 3000; ++i) {
        const int n = 1 + (i * 7) % 25;
        const bool narrow = i % 3 == 2;
        starts.push_back(cp);
        firstLines.push_back(total);
        total += narrow ? (n + 19) / 20 : (n + 9) / 10;
        text += std::wstring(static_cast<size_t>(n), narrow ? L'x' : L'中');
        text += L"\r\n";
        cp += n + 1;
    }
    text.resize(text.size() - 2);
    const int length = cp - 1;
    const int lastLines = total - firstLines.back();

    HWND h = BoxEditor(L"");
    // Nothing asks for the whole height (no EN_REQUESTRESIZE), so the paste lays out only what it shows.
    SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
    SendMessageW(h, EM_EXLIMITTEXT, 0, 1 << 20);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* p = static_cast<wchar_t*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = L'\0';
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    SendMessageW(h, WM_PASTE, 0, 0);
    ASSERT_EQ(GetWindowTextLengthW(h), static_cast<int>(text.size()));

    // The caret at the end, its line at the foot of the 100-pixel view.
    EXPECT_EQ(GetSel(h).cpMin, length);
    EXPECT_EQ(PosOf(h, length).y, 80);
    EXPECT_EQ(PosOf(h, starts.back()).y, 100 - 20 * lastLines);
    EXPECT_EQ(CharAt(h, 1, 99), starts.back());
    // The first visible line counts every line above it; laid out for that, they leave the view on its text.
    EXPECT_EQ(SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0), total - 5);
    EXPECT_EQ(PosOf(h, length).y, 80);
    POINT pos = {};
    SendMessageW(h, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.y, total * 20 - 100);
    EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), total);
    for (int i : {0, 1, 2, 1234, 2998, 2999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, firstLines[static_cast<size_t>(i)], 0), starts[static_cast<size_t>(i)]);
        EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, starts[static_cast<size_t>(i)]), firstLines[static_cast<size_t>(i)]);
    }
    SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(PosOf(h, starts[3]).y, 20 * firstLines[3]);
    SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(PosOf(h, length).y, 80);

    // Pasted again at the start: the view at either end is exact whatever is estimated between. The pasted last
    // paragraph (19 narrow characters) joins the first one (a wide one): two lines of the same height as before.
    SetSel(h, 0, 0);
    SendMessageW(h, WM_PASTE, 0, 0);
    EXPECT_EQ(GetSel(h).cpMin, length);
    SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(PosOf(h, starts[3]).y, 20 * firstLines[3]);
    EXPECT_EQ(CharAt(h, 1, 20 * firstLines[3] + 1), starts[3]);
    SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(PosOf(h, 2 * length).y, 80);
    EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 2 * total);
    EXPECT_EQ(PosOf(h, 2 * length).y, 80);

    // A container that sizes itself is told the estimate at once and the laid-out height once it is known.
    HWND sized = BoxEditor(L"");
    SendMessageW(sized, EM_EXLIMITTEXT, 0, 1 << 20);
    parent->Take();
    SendMessageW(sized, WM_PASTE, 0, 0);
    EXPECT_EQ(SendMessageW(sized, EM_GETLINECOUNT, 0, 0), total);
    SendMessageW(sized, EM_GETLINECOUNT, 0, 0);
    std::string lastResize;
    for (const std::string& line : parent->Take())
        if (line.rfind("EN_REQUESTRESIZE", 0) == 0) lastResize = line;
    EXPECT_EQ(lastResize, "EN_REQUESTRESIZE " + std::to_string(total * 20));
}

}  // namespace
}  // namespace quillo::test
