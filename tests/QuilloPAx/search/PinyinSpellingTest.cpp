/*
 * Checks how a name is turned into syllables and how the four spellings are made from them. The
 * table of readings has to be filled before a name is built, which the fixture does once for its
 * tests. One test follows names through both steps; the other gives the spelling functions entries
 * directly.
 */
#include "QuilloPAx/search/PinyinSpelling.h"

#include "QuilloPAx/search/PinyinTable.h"

#include <gtest/gtest.h>

namespace {

class PinyinSpellingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PinyinTable::Init(); }
};

// Each character gives one entry. One outside the table that is ASCII stands for itself with "1"
// added, so "7" becomes "71", and the spelling drops that last digit again. An empty entry keeps
// its place but adds nothing to a spelling.
TEST_F(PinyinSpellingTest, NamesGiveTheirSyllablesAndSpellings) {
    const struct {
        const wchar_t* name;
        PinyinSyllables syllables;
        const wchar_t* full;
        const wchar_t* initials;
        const wchar_t* fullUpper;
        const wchar_t* initialsUpper;
    } cases[] = {
        {L"张三", {L"zhang1", L"san1"}, L"zhangsan", L"zs", L"ZHANGSAN", L"ZS"},
        {L"中国驴", {L"zhong1", L"guo2", L"lv2"}, L"zhongguolv", L"zgl", L"ZHONGGUOLV", L"ZGL"},
        {L"Li", {L"L1", L"i1"}, L"Li", L"Li", L"LI", L"LI"},
        {L"A王", {L"A1", L"wang2"}, L"Awang", L"Aw", L"AWANG", L"AW"},
        {L"007", {L"01", L"01", L"71"}, L"007", L"007", L"007", L"007"},
        {L"Tom 李", {L"T1", L"o1", L"m1", L" 1", L"li3"}, L"Tom li", L"Tom l", L"TOM LI", L"TOM L"},
        {L"李-2", {L"li3", L"-1", L"21"}, L"li-2", L"l-2", L"LI-2", L"L-2"},
        // kana, a Latin letter above 127, a character outside the BMP and U+4E06 have no reading
        {L"アé\U00020000丆王", {L"", L"", L"", L"", L"wang2"}, L"wang", L"w", L"WANG", L"W"},
        {L"", {}, L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const PinyinSyllables syllables = BuildPinyinSyllables(c.name);
        EXPECT_EQ(syllables, c.syllables);
        EXPECT_EQ(PinyinFullSpelling(syllables), c.full);
        EXPECT_EQ(PinyinInitials(syllables), c.initials);
        EXPECT_EQ(PinyinFullSpellingUpper(syllables), c.fullUpper);
        EXPECT_EQ(PinyinInitialsUpper(syllables), c.initialsUpper);
    }
}

TEST_F(PinyinSpellingTest, UpperCaseTouchesOnlyLatinLowerCaseLetters) {
    // Hand-made entries that a name never produces: the upper-case forms change a to z and nothing else.
    const PinyinSyllables syllables = {L"\u00e9a1", L"", L"\u03b1b2"};
    EXPECT_EQ(PinyinFullSpellingUpper(syllables), L"\u00e9A\u03b1B");
    EXPECT_EQ(PinyinInitialsUpper(syllables), L"\u00e9\u03b1");
}

}  // namespace
