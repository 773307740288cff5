// Text layout and drawing. With the box font at 20 px every advance is exact: narrow characters 10, wide ones 20, the
// blank 10, a line 20 high with the baseline 16 below its top; a narrow box's ink is 2..8 across, a wide one's
// 2..18, and rows baseline - 14 .. baseline + 1.
#include <cwchar>

#include "GdiTest.h"

namespace quillo::test {
namespace {

// Gives the tests a white 200 x 100 canvas with a 20-pixel font selected. Exact positions hold
// only while the box font is in use, so a test that selects another font puts font_ back before
// deleting its own.
class Text : public GdiTest {
protected:
    void SetUp() override {
        GdiTest::SetUp();
        UseBoxFont();
        dc_ = Canvas(200, 100);
        font_ = Font(20);
        old_ = SelectObject(dc_, font_);
        // Text now paints its ink alone, so a measured ink box is that of the characters and not
        // of their cells.
        SetBkMode(dc_, TRANSPARENT);
    }
    void TearDown() override {
        // The font must leave the DC before it is deleted.
        SelectObject(dc_, old_);
        DeleteObject(font_);
        GdiTest::TearDown();
    }
    // Wipes the canvas so that the next InkBox sees one drawing only. Text settings such as
    // alignment and background colour stay as they were.
    void Clear() {
        RECT all{0, 0, 200, 100};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(Text, MetricsOfTheBoxFont) {
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmAscent, 16);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmAveCharWidth, 10);
    EXPECT_EQ(tm.tmMaxCharWidth, 20);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc_, L"ab 中文", 5, &size));
    // Three narrow characters, counting the blank, and two wide ones: 3 * 10 + 2 * 20 = 70.
    EXPECT_EQ(size.cx, 70);
    EXPECT_EQ(size.cy, 20);
    // A character outside the BMP is one character.
    EXPECT_TRUE(GetTextExtentPoint32W(dc_, L"\U0001F600", 1, &size));
    EXPECT_EQ(size.cx, 20);
    // A positive height is the cell height: the box font's cell is its em.
    HFONT cell = CreateFontW(30, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    SelectObject(dc_, cell);
    GetTextMetricsW(dc_, &tm);
    EXPECT_EQ(tm.tmHeight, 30);
    SelectObject(dc_, font_);
    DeleteObject(cell);
}

// Runs each text twice, first measuring with DT_CALCRECT, then drawing, and demands the same
// height from both.
TEST_F(Text, DrawTextCases) {
    struct Case {
        const wchar_t* text;
        UINT format;
        int width;          // of the rectangle (0, 0, width, 100)
        int height;         // answered
        int right;          // of the calculated rectangle
        const wchar_t* shown;  // with DT_MODIFYSTRING, or null
    };
    // Widths follow from the advances. In 55 pixels "ab..." takes 50 and "abc..." would take 60.
    // "...\file" is 8 characters, exactly 80. In 60 pixels "ab 中" takes 50 and one more wide
    // character would make 70, so the line breaks there. A tab stop comes every 8 average widths:
    // "a" ends at 10, the tab jumps to 80 and "b" ends at 90. In "a&&b&" the pair gives one "&"
    // and the trailing one takes no room, hence 30.
    const Case cases[] = {
        {L"Hello", DT_SINGLELINE, 200, 20, 50, nullptr},
        {L"", DT_SINGLELINE, 200, 20, 0, nullptr},
        {L"ab 中文字 cd", DT_WORDBREAK, 60, 60, 50, nullptr},        // "ab 中" | "文字" | "cd"
        {L"中文中文中文", DT_WORDBREAK, 50, 60, 40, nullptr},         // between any two CJK characters
        {L"abcdefgh", DT_WORDBREAK, 35, 20, 80, nullptr},             // a long word is not broken...
        {L"abcdefgh", DT_WORDBREAK | DT_EDITCONTROL, 35, 60, 30, nullptr},  // ...unless as in an edit control
        {L"a\r\nb\nc", 0, 200, 60, 10, nullptr},
        {L"a\r\nb", DT_SINGLELINE, 200, 20, 20, nullptr},  // line breaks take no room on a single line
        {L"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 55, 20, 50, L"ab..."},
        {L"abcdefghij", DT_SINGLELINE | DT_WORD_ELLIPSIS, 55, 20, 50, L"ab..."},
        {L"c:\\dir\\file", DT_SINGLELINE | DT_PATH_ELLIPSIS, 80, 20, 80, L"...\\file"},
        {L"abcd", DT_SINGLELINE | DT_END_ELLIPSIS, 40, 20, 40, L"abcd"},  // fits: unchanged
        {L"中文中文中文", DT_SINGLELINE | DT_END_ELLIPSIS, 75, 20, 70, L"中文..."},
        {L"&Open", DT_SINGLELINE, 200, 20, 40, nullptr},
        {L"a&&b&", DT_SINGLELINE, 200, 20, 30, nullptr},
        {L"&Open", DT_SINGLELINE | DT_NOPREFIX, 200, 20, 50, nullptr},
        {L"a\tb", DT_SINGLELINE | DT_EXPANDTABS, 200, 20, 90, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << QString::fromWCharArray(c.text).toStdString() << "\" " << std::hex << c.format);
        RECT r{0, 0, c.width, 100};
        // DT_CALCRECT draws nothing and only adjusts the rectangle. The right edge may grow past
        // the given width, as with the unbroken word: 80 from 35.
        EXPECT_EQ(DrawTextW(dc_, c.text, -1, &r, c.format | DT_CALCRECT), c.height);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.bottom, c.height);
        // Drawing answers the same height and puts the ink inside the calculated rectangle.
        Clear();
        RECT box{0, 0, c.width, 100};
        // DT_MODIFYSTRING writes the shortened text back, so the text needs a writable buffer with
        // spare room.
        wchar_t buffer[64];
        std::wcscpy(buffer, c.text);
        const size_t length = std::wcslen(c.text);
        // The marks start behind the terminator. DrawTextW may add up to four characters to the
        // string, so the check at the end of the loop starts at length + 4.
        for (size_t i = length + 1; i < 64; ++i) buffer[i] = L'#';
        EXPECT_EQ(DrawTextW(dc_, buffer, -1, &box, c.format | DT_MODIFYSTRING), c.height);
        const QRect ink = Probe(dc_).InkBox(0xFFFFFF);
        // The empty text leaves no ink, which must pass as well.
        EXPECT_TRUE(ink.isEmpty() || QRect(0, 0, c.right, c.height).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        if (c.shown) {
            EXPECT_EQ(std::wstring(buffer), c.shown);
        }
        for (size_t i = length + 4; i < 64; ++i) EXPECT_EQ(buffer[i], L'#') << "written past length + 4";
    }
}

TEST_F(Text, AlignmentsPlaceTheInkExactly) {
    struct Case {
        UINT format;
        int answer;
        QRect ink;
    };
    // The answer is the distance from the rectangle's top to the bottom of the text: centred in 40
    // rows, a 20-pixel line starts at 10 and ends at 30. Horizontally, "ab" is 20 wide and starts
    // at 40 when centred in 100; the 2-pixel inset puts the ink at 42.
    const Case cases[] = {
        {DT_SINGLELINE, 20, QRect(2, 2, 16, 16)},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 30, QRect(42, 12, 16, 16)},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 40, QRect(82, 22, 16, 16)},
    };
    for (const Case& c : cases) {
        Clear();
        RECT r{0, 0, 100, 40};
        EXPECT_EQ(DrawTextW(dc_, L"ab", 2, &r, c.format), c.answer) << c.format;
        EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), c.ink) << c.format;
    }
    // The prefix underline goes under its character, one pixel below the baseline.
    Clear();
    RECT r{0, 0, 100, 40};
    DrawTextW(dc_, L"a&b", -1, &r, DT_SINGLELINE);
    auto probe = Probe(dc_);
    // The box of "b" itself inks only columns 12..17 of this row, so full black from 10 to 19
    // proves the underline. For the same reason column 10 is what the DT_HIDEPREFIX check below
    // looks at.
    EXPECT_EQ(probe.CountOther(QRect(10, 17, 10, 1), 0x000000), 0);
    EXPECT_EQ(probe.At(9, 17), 0xFFFFFFu);
    Clear();
    DrawTextW(dc_, L"a&b", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
    EXPECT_EQ(Probe(dc_).At(10, 17), 0xFFFFFFu);
}

TEST_F(Text, TextIsClippedToTheRectangleUnlessNoClip) {
    RECT r{0, 0, 25, 20};
    DrawTextW(dc_, L"中文字", -1, &r, DT_SINGLELINE);
    // The second box would ink 22..37 but is cut at column 25, so the ink runs from 2 to 24, which
    // is 23 wide.
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(2, 2, 23, 16));
    Clear();
    DrawTextW(dc_, L"中文字", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    // Three wide characters take 60; less the inset on both sides, 56 columns of ink remain.
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(2, 2, 56, 16));
}

TEST_F(Text, PartialExtentsAddUpToTheDrawnWidth) {
    const wchar_t* text = L"ab中文 x";
    int fit = -1;
    int extents[6] = {-1, -1, -1, -1, -1, -1};
    SIZE size{};
    // Of the 35 pixels allowed, "ab" uses 20 and the next wide character would reach 40, so two
    // characters fit.
    ASSERT_TRUE(GetTextExtentExPointW(dc_, text, 6, 35, &fit, extents, &size));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(extents[0], 10);
    EXPECT_EQ(extents[1], 20);
    EXPECT_EQ(extents[2], -1) << "only the fitting characters get extents";
    // Without a place for the fit count the limit is ignored, so a limit of 0 still gives all six
    // extents.
    ASSERT_TRUE(GetTextExtentExPointW(dc_, text, 6, 0, nullptr, extents, &size));
    const int expected[6] = {10, 20, 40, 60, 70, 80};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(extents[i], expected[i]) << i;
    EXPECT_EQ(size.cx, extents[5]);
    TextOutW(dc_, 0, 0, text, 6);
    // The last box ends its inset (2 px) before the measured width.
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(2, 2, size.cx - 4, 16));
}

TEST_F(Text, TextOutAlignsAndExtTextOutFillsClipsAndSpaces) {
    SetTextAlign(dc_, TA_RIGHT | TA_BASELINE);
    TextOutW(dc_, 100, 50, L"ab", 2);
    // The point (100, 50) is the right end of the text on its baseline. The text starts at 100 -
    // 20 = 80 and its cell at 50 - 16 = 34; the insets add 2 to each.
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(82, 36, 16, 16));
    // With TA_UPDATECP the coordinates passed to TextOutW are ignored: drawing starts at the
    // current position and moves it on, from 5 to 15 to 25.
    SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_UPDATECP);
    Clear();
    MoveToEx(dc_, 5, 5, nullptr);
    TextOutW(dc_, 0, 0, L"a", 1);
    TextOutW(dc_, 0, 0, L"b", 1);
    POINT p{};
    GetCurrentPositionEx(dc_, &p);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(7, 7, 16, 16));
    // Without this reset, the calls below would go on from the current position instead of their
    // own coordinates.
    SetTextAlign(dc_, TA_LEFT | TA_TOP);

    Clear();
    SetBkColor(dc_, RGB(255, 0, 0));
    RECT r{10, 10, 30, 30};
    // The rectangle holds just the first character. ETO_OPAQUE fills it with red and ETO_CLIPPED
    // cuts off the second, so the ink box equals the rectangle.
    ExtTextOutW(dc_, 10, 10, ETO_OPAQUE | ETO_CLIPPED, &r, L"中文", 2, nullptr);
    auto probe = Probe(dc_);
    EXPECT_EQ(probe.InkBox(0xFFFFFF), QRect(10, 10, 20, 20));
    EXPECT_EQ(probe.At(10, 10), 0xFF0000u);
    EXPECT_EQ(probe.At(15, 15), 0x000000u);
    Clear();
    // These advances replace the font's own 20: the second character starts at 30 and inks from
    // 32. At its natural place it would have covered column 25, which must stay white.
    const INT dx[2] = {30, 30};
    ExtTextOutW(dc_, 0, 0, 0, nullptr, L"中文", 2, dx);
    probe = Probe(dc_);
    EXPECT_EQ(probe.At(25, 10), 0xFFFFFFu);
    EXPECT_EQ(probe.At(35, 10), 0x000000u);
    // An opaque background fills the text cell with the background colour.
    Clear();
    SetBkMode(dc_, OPAQUE);
    TextOutW(dc_, 0, 0, L"a", 1);
    // Now the whole 10 x 20 cell differs from white, not only the box within it.
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(0, 0, 10, 20));
    EXPECT_EQ(Probe(dc_).At(0, 0), 0xFF0000u);
}

TEST_F(Text, BoldIsSynthesisedOnePixelWider) {
    HFONT bold = Font(20, L"宋体", FW_BOLD);
    SelectObject(dc_, bold);
    SIZE size{};
    GetTextExtentPoint32W(dc_, L"a中", 2, &size);
    // Bold adds one pixel to each advance: 11 + 21 = 32. The second character starts at 11, and
    // its doubled ink ends before 11 + 18 + 1 = 30.
    EXPECT_EQ(size.cx, 32);
    TextOutW(dc_, 0, 0, L"a中", 2);
    EXPECT_EQ(Probe(dc_).InkBox(0xFFFFFF), QRect(2, 2, 28, 16)) << "the doubled ink stays inside the measured width";
    SelectObject(dc_, font_);
    DeleteObject(bold);
}

// Leaves the box font for the fonts really installed, so sizes are checked within a tolerance and
// ink by containment or difference instead of exact pixels.
TEST_F(Text, RealCjkFontDrawsGlyphsOfAboutTheEm) {
    qwin32::SetFontTable(qwin32::DefaultFontTable());
    // A negative height asks for an em of 16 pixels, and a CJK character is about one em wide; six
    // of them give 96, with one pixel of tolerance per character.
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"微软雅黑");
    SelectObject(dc_, font);
    SIZE size{};
    GetTextExtentPoint32W(dc_, L"中", 1, &size);
    EXPECT_NEAR(size.cx, 16, 1);
    GetTextExtentPoint32W(dc_, L"中文字体测试", 6, &size);
    EXPECT_NEAR(size.cx, 96, 6);
    TextOutW(dc_, 4, 4, L"中文字体测试 Quillo", 13);
    auto probe = Probe(dc_);
    probe.Save("Text.RealCjkFont");
    SIZE whole{};
    GetTextExtentPoint32W(dc_, L"中文字体测试 Quillo", 13, &whole);
    const QRect ink = probe.InkBox(0xFFFFFF, 16);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(4, 4, whole.cx, whole.cy).contains(ink));
    // Real glyphs, not the missing-glyph box: two characters give different ink, and neither is the box of a
    // character the font lacks.
    auto inkOf = [&](const wchar_t* c) {
        // Draws with the font now in the DC and compares a 20 x 20 corner, large enough for one
        // character of 16 pixels.
        Clear();
        TextOutW(dc_, 0, 0, c, static_cast<int>(std::wcslen(c)));
        return Probe(dc_).Image().copy(0, 0, 20, 20);
    };
    const QImage zhong = inkOf(L"中"), wen = inkOf(L"文"), missing = inkOf(L"\U0010FFFD");
    EXPECT_NE(zhong, wen);
    EXPECT_NE(zhong, missing);
    EXPECT_NE(wen, missing);
    // Equal pictures would mean that the sign was drawn as a blank.
    EXPECT_NE(inkOf(L"\u2103"), inkOf(L" ")) << "a sign the font holds without an outline comes from another font";

    // Word breaks with mixed Chinese and Latin: the ink stays inside the calculated rectangle.
    Clear();
    const wchar_t* mixed = L"企业即时通讯 Quillo 消息，短信和文件传输都在这里。&Send";
    RECT calc{4, 4, 124, 100};
    const int height = DrawTextW(dc_, mixed, -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc_, &tm);
    // The height is a whole number of lines, and the text is long enough to need at least three in
    // 120 pixels.
    EXPECT_EQ(height % tm.tmHeight, 0);
    EXPECT_GE(height / tm.tmHeight, 3);
    EXPECT_LE(calc.right, 124);
    RECT draw{4, 4, 124, 100};
    // Wrapping must fall the same way when drawing as when measuring, or the heights would differ.
    EXPECT_EQ(DrawTextW(dc_, mixed, -1, &draw, DT_WORDBREAK), height);
    // A second text goes to the bottom of the same canvas, in rows 80..99, to be checked apart
    // from the wrapped one above.
    RECT one{4, 80, 84, 100};
    DrawTextW(dc_, L"文件传输和短信都在这里", -1, &one, DT_SINGLELINE | DT_END_ELLIPSIS);
    probe = Probe(dc_);
    probe.Save("Text.RealCjkWrapAndEllipsis");
    // The canvas is split at row 78, so that the ink of one text does not widen the ink box of the
    // other.
    EXPECT_TRUE(QRect(4, 4, calc.right - 4, height).contains(PixelProbe(probe.Image().copy(0, 0, 200, 78)).InkBox(0xFFFFFF, 16)));
    // The ink box of the lower part counts rows from its own top, so it is moved down by 78 before
    // the comparison with canvas coordinates.
    EXPECT_TRUE(QRect(4, 80, 80, 20).contains(PixelProbe(probe.Image().copy(0, 78, 200, 22)).InkBox(0xFFFFFF, 16).translated(0, 78)));
    SelectObject(dc_, font_);
    DeleteObject(font);
}

}  // namespace
}  // namespace quillo::test
