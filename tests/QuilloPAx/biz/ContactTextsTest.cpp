// The small text helpers of the contact dialogs: trimming, ampersands, cutting names to a width, the choice list
// lookups and the birthday fields.
#include "QuilloPAx/UI/StaticTableItems.h"
#include "QuilloPAx/UI/StaticTables.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "QuilloPAx/biz/BuddyManage/StripAmpersands.h"
#include "QuilloPAx/biz/BuddyManage/TrimSpaces.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <gtest/gtest.h>

namespace quillo::test {
namespace {

// Either kind means the ASCII white space and the ideographic space U+3000, which Chinese input
// methods type. Space inside the text stays, as in 组 A.
TEST(ContactTexts, TrimmingRemovesWhiteSpaceOfEitherKindAtEachEnd) {
    struct Case {
        std::wstring text, left, right, both;
    } cases[] = {
        {L"  组 A \t", L"组 A \t", L"  组 A", L"组 A"},
        {L"\u3000同事\u3000", L"同事\u3000", L"\u3000同事", L"同事"},
        {L" \n\u3000 ", L"", L"", L""},
        {L"", L"", L"", L""},
        {L"家人", L"家人", L"家人", L"家人"},
    };
    for (const Case& c : cases) {
        // The one-sided functions change their argument, so each gets its own copy; TrimSpaces
        // returns the result and leaves the case intact.
        std::wstring left = c.text, right = c.text;
        TrimLeftSpaces(left);
        TrimRightSpaces(right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(TrimSpaces(c.text), c.both);
    }
}

TEST(ContactTexts, StripAmpersandsKeepsEveryOtherCharacterInOrder) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"A&B&&C&", L"ABC"}, {L"&&&", L""}, {L"", L""}, {L"张&三", L"张三"}, {L"plain", L"plain"}};
    // A doubled ampersand is dropped whole and does not become a single one: A&B&&C& gives ABC.
    for (const auto& [text, expected] : cases) EXPECT_EQ(StripAmpersands(text), expected) << text;
}

TEST(ContactTexts, TruncateToWidthCountsWideCharactersTwice) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"abcdefghijkl", L"abcdefghij"}, {L"一二三四五六", L"一二三四五"}, {L"ab一二三四五", L"ab一二三四"},
        {L"a一二三四五", L"a一二三四"},   {L"", L""},                     {L"short", L"short"}};
    // The limit is 10 columns and a wide character is not split: ab with four wide characters
    // fills 2 + 8 = 10, while a with four takes 9 and a fifth would need 11, so it is cut at 9.
    for (const auto& [text, expected] : cases) EXPECT_EQ(TruncateToWidth(text, 10), expected) << text;
}

TEST(ContactTexts, ListLookupsFallBackOutsideTheList) {
    EXPECT_EQ(GetListItemOrDefault(GetGenderList(), 2, L"保密"), L"女");
    EXPECT_EQ(GetListItemOrDefault(GetGenderList(), 7, L"保密"), L"保密");
    EXPECT_EQ(GetListItemOrDefault(GetBloodTypeList(), -1, L"未知"), L"未知");
    // The last sign stands at index 12, the same number the fake core gives as horoscope for it
    // below.
    EXPECT_EQ(FindListItemIndex(GetStarSignList(), L"双鱼座", -1), 12);
    EXPECT_EQ(FindListItemIndex(GetStarSignList(), L"蛇夫座", -1), -1);
}

TEST(ContactTexts, BirthdayFieldsFollowTheRecordAndTheClock) {
    FakeZqCore core;
    // Fixed calendar answers: whatever the date, 2 leads to 牛 and 12 to 双鱼座, so the zodiac and
    // sign in the rows do not follow from the birthdays.
    core.lunar = 2;
    core.horoscope = 12;
    struct Case {
        int year, month, day;
        // With false the month and day stay empty, yet the age still counts them: 24 on 2010-7-19,
        // one day before the birthday.
        bool valid;
        int nowYear, nowMonth, nowDay;
        // The age is the difference of the years, less one before the birthday: 2010 - 1985 = 25,
        // but 24 until 7-20. A year of 1900 or 1920 leaves both year and age empty, and so does a
        // negative age for the age alone.
        BirthdayTexts expected;
    } cases[] = {
        {1985, 7, 20, true, 2010, 7, 19, {L"1985", L"7", L"20", L"24", L"牛", L"双鱼座"}},
        {1985, 7, 20, true, 2010, 7, 20, {L"1985", L"7", L"20", L"25", L"牛", L"双鱼座"}},
        {1985, 7, 20, true, 2010, 6, 30, {L"1985", L"7", L"20", L"24", L"牛", L"双鱼座"}},
        {1920, 3, 1, true, 2010, 7, 19, {L"", L"3", L"1", L"", L"未知", L"双鱼座"}},
        {1900, 3, 1, true, 2010, 7, 19, {L"", L"3", L"1", L"", L"牛", L"双鱼座"}},
        {1985, 7, 20, false, 2010, 7, 19, {L"1985", L"", L"", L"24", L"牛", L"双鱼座"}},
        {1985, 0, 0, true, 2010, 7, 19, {L"1985", L"", L"", L"25", L"牛", L"双鱼座"}},
        {2012, 1, 1, true, 2010, 7, 19, {L"2012", L"1", L"1", L"", L"牛", L"双鱼座"}},  // negative age
    };
    for (const Case& c : cases) {
        std::tm now{};
        // std::tm counts years from 1900 and months from 0.
        now.tm_year = c.nowYear - 1900;
        now.tm_mon = c.nowMonth - 1;
        now.tm_mday = c.nowDay;
        const BirthdayTexts t = MakeBirthdayTexts(c.year, c.month, c.day, c.valid, now);
        // Compared as lists, so a failure prints all six texts at once.
        const std::vector<std::wstring> actual{t.year, t.month, t.day, t.age, t.zodiac, t.starSign};
        const std::vector<std::wstring> expected{c.expected.year, c.expected.month,  c.expected.day,
                                                 c.expected.age,  c.expected.zodiac, c.expected.starSign};
        EXPECT_EQ(actual, expected) << c.year << "-" << c.month << "-" << c.day << " on " << c.nowYear << "-"
                                    << c.nowMonth << "-" << c.nowDay;
    }
    // The star sign comes from the core's calendar, asked with the record's date.
    core.horoscope = 11;
    std::tm now{};
    now.tm_year = 110;
    EXPECT_EQ(MakeBirthdayTexts(1990, 2, 18, true, now).starSign, L"水瓶座");
    EXPECT_EQ(core.Lines().back(), L"ZuComputeHoroscope(1990-2-18)");
    // A number outside the list of signs gives an empty text.
    core.horoscope = 99;
    EXPECT_EQ(MakeBirthdayTexts(1990, 2, 19, true, now).starSign, L"");
}

}  // namespace
}  // namespace quillo::test
