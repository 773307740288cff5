// The numeric colour conversions and the markup's colour parser, with the colour names checked against Qt's own
// table of the web's colour keywords.
#include <gtest/gtest.h>

#include <windows.h>

#include <QColor>
#include <QStringList>

#include <string>

#include "RichEdit/ColorConvert.h"
#include "RichEdit/ColorNames.h"

namespace {

// A COLORREF keeps red in its low byte and ARGB keeps blue there, so both directions swap the two:
// RGB(0x12, 0x34, 0x56) is 0x563412 and becomes 0xFF123456. Both also force the top byte to 0xFF,
// so the alpha 0x80 of 0x80FF0000 is lost and 0xFF0000FF comes back.
TEST(PaxColor, ConvertsBetweenColorRefAndArgb) {
    EXPECT_EQ(ColorRefToArgb(RGB(0x12, 0x34, 0x56)), 0xFF123456u);
    EXPECT_EQ(static_cast<int>(ColorRefToArgb(0)), -16777216);
    EXPECT_EQ(ArgbToColorRef(0x00123456u), 0xFF563412u);
    EXPECT_EQ(ArgbToColorRef(0x80FF0000u), 0xFF0000FFu);
}

TEST(PaxColor, ReadsNumericTexts) {
    struct Case {
        const wchar_t* text;
        HRESULT result;
        DWORD value;
    };
    // A leading #, &H or 0x selects hexadecimal, otherwise the text is decimal. Reading stops at
    // the first character that is no digit, so "0X1G" gives 1 and "abc" succeeds with 0, while
    // only the empty text fails for want of content. Decimals are accepted from -2147483648 to
    // 4294967295, the negative ones as their 32-bit pattern: -1 is 0xFFFFFFFF. Beyond that range a
    // decimal fails.
    const Case cases[] = {
        {L"#ff0000", S_OK, 0xFF0000},      {L"&H80", S_OK, 0x80},
        {L"0X1G", S_OK, 1},                {L"12abc", S_OK, 12},
        {L"", E_INVALIDARG, 0},            {L"  +7", S_OK, 7},
        {L"abc", S_OK, 0},                 {L"-1", S_OK, 0xFFFFFFFF},
        {L"4294967295", S_OK, 0xFFFFFFFF}, {L"4294967296", E_INVALIDARG, 0},
        {L"-2147483648", S_OK, 0x80000000}, {L"-2147483649", E_INVALIDARG, 0},
        {L"999999999999999999999999", E_INVALIDARG, 0},
        {L"#123456789", S_OK, 0xFFFFFFFF},  // past 32 bits: the largest value
        {L"0x0x12", S_OK, 0x12},
    };
    for (const Case& c : cases) {
        DWORD value = 0;
        EXPECT_EQ(ParseNumericColor(c.text, &value), c.result) << c.text;
        // On failure only the result code counts; what is left in the value is not fixed by this
        // test.
        if (c.result == S_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // The hexadecimal reader has no error result: leading space, prefix and sign are taken, and a
    // prefix without digits after it gives 0.
    EXPECT_EQ(ParseHexColor(L" 0x1f"), 0x1Fu);
    EXPECT_EQ(ParseHexColor(L"-1"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseHexColor(L"0xg"), 0u);

    EXPECT_TRUE(IsDecimalNumber(L"-15"));
    EXPECT_FALSE(IsDecimalNumber(L"1.5"));
    // After one optional minus the check only looks for a character that is no digit, so the empty
    // text and a lone "-" pass. A caller that needs a value has to handle those two itself.
    EXPECT_TRUE(IsDecimalNumber(L""));
    EXPECT_TRUE(IsDecimalNumber(L"-"));
    EXPECT_FALSE(IsDecimalNumber(L"--1"));
    EXPECT_FALSE(IsDecimalNumber(L"１"));  // a full-width digit is no digit

    // The prefix comes first and the text second. Case matters, and a text shorter than the prefix
    // does not match.
    EXPECT_FALSE(TextStartsWith(L"0x", L"0X12"));
    EXPECT_TRUE(TextStartsWith(L"0x", L"0x"));
    EXPECT_FALSE(TextStartsWith(L"0x", L"0"));
}

TEST(PaxColor, ParsesTheMarkupsColourTexts) {
    struct Case {
        const wchar_t* text;
        DWORD argb;
    };
    // Whatever cannot be read is opaque black, also "12abc", which ParseNumericColor accepts.
    // Three digits after # are doubled (#0f8 is 00FF88), and other lengths than three or six give
    // black. Quotes must match and may enclose a name but no number. A decimal keeps its low 24
    // bits under full alpha: -65536 is 0xFFFF0000, so red.
    const Case cases[] = {
        {L"Red", 0xFFFF0000},        {L"RED", 0xFFFF0000},        {L"red", 0xFFFF0000},
        {L"grey", 0xFF000000},       {L"darkseagreen", 0xFF8FBC8B}, {L"#F00", 0xFFFF0000},
        {L"#0f8", 0xFF00FF88},       {L"#12", 0xFF000000},        {L"#1234", 0xFF000000},
        {L"#00ff00", 0xFF00FF00},    {L"#000000", 0xFF000000},    {L"0x00FF00", 0xFF00FF00},
        {L"&H00FF00", 0xFF00FF00},   {L"0x0000FF00", 0xFF000000}, {L"'navy'", 0xFF000080},
        {L"\"Navy\"", 0xFF000080},   {L"'#000080'", 0xFF000000},  {L"'navy\"", 0xFF000000},
        {L"transparent", 0x00FFFFFF}, {L"12abc", 0xFF000000},     {L"-", 0xFF000000},
        {L"", 0xFF000000},           {L"-16777216", 0xFF000000},  {L"-65536", 0xFFFF0000},
        {L"-1", 0xFFFFFFFF},         {L"255", 0xFF0000FF},        {L"16711680", 0xFFFF0000},
        {L"4294967295", 0xFFFFFFFF}, {L"-2147483648", 0xFF000000},
        // A decimal without a 32-bit form is black, not some of its bits.
        {L"99999999999", 0xFF000000}, {L"4294967296", 0xFF000000}, {L"-2147483649", 0xFF000000},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorFromHtml(c.text), c.argb) << c.text;
}

TEST(PaxColor, NameTableHoldsEveryWebKeywordWithoutGreySpellingsAndTheSystemColours) {
    // 140 keywords, "transparent" and 33 system colours.
    EXPECT_EQ(ColorNameMap::Size(), 174u);
    int checked = 0;
    for (const QString& name : QColor::colorNames()) {
        const std::wstring key = name.toLower().toStdWString();
        if (key == L"transparent") continue;
        ++checked;
        // The seven "grey" spellings among Qt's 147 names must be unset, which leaves the 140
        // keywords counted above.
        if (key.find(L"grey") != std::wstring::npos) {
            EXPECT_EQ(ColorNameMap::Lookup(key), ColorNameMap::kUnset) << name.toStdString();
            continue;
        }
        // The table's darkseagreen differs from Qt's, so its value is written out here.
        const DWORD expected = key == L"darkseagreen" ? 0xFF8FBC8Bu : 0xFF000000u | QColor(name).rgb();
        EXPECT_EQ(ColorNameMap::Lookup(key), expected) << name.toStdString();
        EXPECT_EQ(ColorFromHtml(name.toUpper().toStdWString()), expected) << name.toStdString();
    }
    // Guards the loop itself: with a shorter list from Qt the checks above would pass without
    // having covered the table.
    EXPECT_EQ(checked, 147);
    EXPECT_EQ(ColorNameMap::Lookup(L"transparent"), 0x00FFFFFFu);

    struct SystemCase {
        const wchar_t* name;
        int index;
    };
    const SystemCase system[] = {{L"windowtext", COLOR_WINDOWTEXT}, {L"control", COLOR_BTNFACE},
                                 {L"buttonface", COLOR_BTNFACE},    {L"hottrack", COLOR_HOTLIGHT},
                                 {L"info", COLOR_INFOBK},           {L"desktop", COLOR_BACKGROUND},
                                 {L"menuhighlight", COLOR_MENUHILIGHT}, {L"graytext", COLOR_GRAYTEXT}};
    // The expected colour is read from the system at run time, so the test holds under whatever
    // colours the desktop uses.
    for (const SystemCase& c : system)
        EXPECT_EQ(ColorFromHtml(c.name), ColorRefToArgb(GetSysColor(c.index))) << c.name;
}

}  // namespace
