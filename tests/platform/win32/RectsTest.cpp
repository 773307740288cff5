// MulDiv, the RECT helpers and the system colour table.
#include <gtest/gtest.h>

#include "windows.h"

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndAnswersMinusOneOnZeroOrOverflow) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    // 10 * 96 / 72 is 13.33 and gives 13, while 3 * 1 / 2 is 1.5 and gives 2. 0x7FFFFFFF * 2
    // passes 32 bits but the quotient fits again; 0x40000000 * 4 does not fit and gives -1.
    const Case cases[] = {
        {9, 96, 72, 12},   {10, 96, 72, 13},  {-10, 96, 72, -13}, {10, -96, 72, -13}, {3, 1, 2, 2},
        {-3, 1, 2, -2},    {3, 1, -2, -2},    {-3, -1, -2, -2},   {5, 1, 0, -1},      {0, 5, 0, -1},
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF}, {0x40000000, 4, 1, -1}, {1, 1, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(Rects, HelpersFollowTheHalfOpenRule) {
    RECT a{0, 0, 10, 10}, b{5, 5, 20, 8}, out{};
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    // The larger left and top with the smaller right and bottom: 5, 5, min(10, 20), min(10, 8).
    const RECT expected{5, 5, 10, 8};
    EXPECT_TRUE(EqualRect(&out, &expected));
    RECT far{30, 30, 40, 40};
    // The failed call also empties out, which still held the previous result.
    EXPECT_FALSE(IntersectRect(&out, &a, &far));
    EXPECT_TRUE(IsRectEmpty(&out));
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_EQ(out.right, 20);
    EXPECT_EQ(out.bottom, 10);
    EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
    EXPECT_FALSE(PtInRect(&a, POINT{10, 5})) << "right and bottom edges are outside";
    RECT c{};
    SetRect(&c, 1, 2, 3, 4);
    OffsetRect(&c, 10, 20);
    // The offset made it 11, 22, 13, 24; growing moves left and right by 1, top and bottom by 2.
    InflateRect(&c, 1, 2);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 20);
    EXPECT_EQ(c.right, 14);
    EXPECT_EQ(c.bottom, 26);
    EXPECT_FALSE(IntersectRect(&out, nullptr, &a));
}

TEST(SysColors, ClassicScheme) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
    // An index just outside either end gives 0.
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(COLOR_MENUBAR + 1), 0u);
}

}  // namespace
