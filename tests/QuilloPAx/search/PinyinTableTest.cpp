/*
 * Checks the table that gives a character its reading, a syllable with a tone digit. The fixture's
 * tests look up through the static table, which Init fills once before they run. The others fill
 * and change tables of their own, covering the form of the entries, repeated filling and
 * insertion.
 */
#include "QuilloPAx/search/PinyinTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class PinyinTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PinyinTable::Init(); }
};

// The rows include every tone digit from 1 to 5, u-umlaut written as "v", and units from each
// covered range.
TEST_F(PinyinTableTest, KnownRowsRead) {
    const struct {
        wchar_t unit;
        const wchar_t* reading;
    } rows[] = {
        {0x5416, L"a1"},  {0x963C, L"zuo4"},  {0x3007, L"ling2"}, {0x4E2D, L"zhong1"}, {0x56FD, L"guo2"},
        {0x4F60, L"ni3"}, {0x662F, L"shi4"},  {0x7684, L"de5"},   {0x4E86, L"le5"},    {0x4E0D, L"bu2"},
        {0x9A74, L"lv2"}, {0x5973, L"nv3"},   {0x7565, L"lue4"},  {0x5B66, L"xue2"},   {0x58EE, L"zhuang4"},
        {0xFA2D, L"he4"}, {0xFA1B, L"fu2"},   {0xFA26, L"dou1"},  {0x3401, L"tian4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.unit));
        EXPECT_EQ(PinyinTable::LookupChar(row.unit), row.reading);
    }
}

TEST_F(PinyinTableTest, UnitsWithoutReadingGiveEmptyText) {
    const wchar_t units[] = {
        0x4E06, 0x4E37, 0x4E4A,  // inside the unified block but without a reading
        L'A', L'z', L'7', 0x0000, 0x00E9, 0x30A2,  // letters, digits, NUL, Latin above 127, kana
        0x3400, 0x4DB6, 0x9FA6, 0x9FFF, 0xF90D, 0xFA2E, 0xFFFF,  // just outside the covered ranges
        0xD840, 0xDC00,  // halves of a surrogate pair
        0x24E2D,  // outside the BMP, though its low 16 bits are a unit with a reading
        static_cast<wchar_t>(-1),
    };
    for (const wchar_t unit : units) {
        SCOPED_TRACE(static_cast<long>(unit));
        EXPECT_TRUE(PinyinTable::LookupChar(unit).empty());
    }
}

TEST(PinyinTableFill, EveryEntryIsOneSyllableInsideTheCoveredRanges) {
    PinyinTable table;
    FillPinyinTable(table);
    // Fatal on purpose: the first and last entries read at the end do not exist in an empty table.
    ASSERT_GT(table.Size(), 25000u);

    std::size_t longest = 0;
    for (const auto& [unit, reading] : table.All()) {
        SCOPED_TRACE(unit);
        const std::wstring text(reading);
        // lower-case letters, then one tone digit
        ASSERT_GE(text.size(), 2u);
        const auto letter = [](wchar_t c) { return c >= L'a' && c <= L'z'; };
        // The size check above keeps end() - 1 valid and leaves at least one letter before the
        // digit.
        EXPECT_TRUE(std::all_of(text.begin(), text.end() - 1, letter));
        EXPECT_TRUE(text.back() >= L'1' && text.back() <= L'5');
        // u-umlaut is "v" after l and n only, and "ue" after every initial.
        EXPECT_EQ(text.find(L"ve"), std::wstring::npos);
        // "lv2" has its "v" at index 1 after "l" and passes; a "v" in any other place fails.
        if (const auto v = text.find(L'v'); v != std::wstring::npos) {
            EXPECT_TRUE(v == 1 && (text[0] == L'l' || text[0] == L'n'));
        }
        longest = std::max(longest, text.size());
        const bool covered = unit == 0x3007 || (unit >= 0x3401 && unit <= 0x4DB5) ||
                             (unit >= 0x4E00 && unit <= 0x9FA5) || (unit >= 0xF90E && unit <= 0xFA2D);
        EXPECT_TRUE(covered);
    }
    // Six letters and the tone digit, as in "zhuang4".
    EXPECT_EQ(longest, 7u);
    // The readings are ordered by unit, so the ends of the map are its lowest and highest units.
    EXPECT_EQ(table.All().begin()->first, 0x3007);
    EXPECT_EQ(table.All().rbegin()->first, 0xFA2D);
}

TEST(PinyinTableFill, FillingTwiceAndReinsertingKeepTheFirstReadings) {
    PinyinTable table;
    FillPinyinTable(table);
    // A copy, so that the second filling can be compared with the state before it.
    const PinyinTable::Readings first = table.All();
    FillPinyinTable(table);
    EXPECT_EQ(table.All(), first);

    // An existing unit keeps its reading, so "zhong4" is ignored. The next insertion is for a unit
    // without a reading and is the one that adds to the size.
    table.Insert(0x4E2D, L"zhong4");
    EXPECT_EQ(table.Lookup(0x4E2D), L"zhong1");
    table.Insert(0x4E06, L"han3");
    EXPECT_EQ(table.Lookup(0x4E06), L"han3");
    EXPECT_EQ(table.Size(), first.size() + 1);
}

TEST(PinyinTableFill, AnUnfilledTableReadsNothing) {
    PinyinTable table;
    EXPECT_TRUE(table.Lookup(0x4E2D).empty());
    table.Insert(0x4E2D, L"zhong1");
    // An entry that is already there must not make the filling take the table for complete; the
    // other units still arrive.
    FillPinyinTable(table);
    EXPECT_EQ(table.Lookup(0x56FD), L"guo2");
}

}  // namespace
