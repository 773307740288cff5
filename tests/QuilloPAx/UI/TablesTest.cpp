// The static tables: the emoticon rows as CEmotion reads them, the image groups, the choice lists and the texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RichEdit/Emotion.h"
#include "SharedTexts.h"
#include "StaticTables.h"

namespace {

// GetFirstEntries gives one entry for each emoticon and GetAllEntries one for each shortcut.
// Putting the fields into sets drops duplicates, so a set as large as the expected count shows
// that no value repeats.
TEST(PaxTables, TheEmoticonRowsGive53DescriptionsAndImagesAnd360DistinctShortcutsNoneStartingAnother) {
    CEmotion* table = CEmotion::Instance();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetCount(), 53);
    std::set<std::wstring> descriptions, images, shortcuts;
    for (const TEmotionEntry& e : table->GetFirstEntries()) {
        descriptions.insert(e.strDesc);
        images.insert(e.strImageName);
    }
    EXPECT_EQ(descriptions.size(), 53u);
    EXPECT_EQ(images.size(), 53u);
    const auto& all = table->GetAllEntries();
    EXPECT_EQ(all.size(), 360u);
    for (const TEmotionEntry& e : all) shortcuts.insert(e.strShortcut);
    EXPECT_EQ(shortcuts.size(), 360u);
    int beginsAnother = 0;
    // Compares each shortcut with all the others; rfind(a, 0) == 0 holds only if b begins with a.
    // If ":)" and a longer ":)x" were both in the table, the sum would be 1, and text holding the
    // longer one could be matched too early.
    for (const auto& a : shortcuts)
        for (const auto& b : shortcuts) beginsAnother += a != b && b.rfind(a, 0) == 0;
    EXPECT_EQ(beginsAnother, 0);
    CEmotion::Release();
}

TEST(PaxTables, RowsReadAsTheirShortcutsDescriptionsAndImages) {
    CEmotion* table = CEmotion::Instance();
    ASSERT_TRUE(table);
    // Gathers the shortcuts of one image in table order, so front() and back() below also check
    // the order of the rows.
    auto shortcutsOf = [&](const std::wstring& image) {
        std::vector<std::wstring> list;
        for (const TEmotionEntry& e : table->GetAllEntries())
            if (e.strImageName == image) list.push_back(e.strShortcut);
        return list;
    };
    TEmotionEntry first;
    ASSERT_EQ(table->GetEntry(0, first), 1);
    EXPECT_EQ(first.strDesc, L"微笑");
    EXPECT_EQ(first.strImageName, L"smile_regular");
    EXPECT_EQ(first.strShortcut, L":)");
    // One row gives five shortcuts here: the ASCII and full-width forms, with and without a nose,
    // and a mixed one.
    EXPECT_EQ(shortcutsOf(L"smile_regular"), (std::vector<std::wstring>{L":)", L"：）", L":-)", L"：-）", L"：－）"}));
    const auto music = shortcutsOf(L"music_note");
    EXPECT_EQ(music.front(), L"(8)");
    EXPECT_EQ(music.back(), L"-8");
    const auto cool = shortcutsOf(L"smile_cool");
    EXPECT_EQ(cool.front(), L"b)");
    EXPECT_EQ(cool[1], L"(b)");
    EXPECT_EQ(shortcutsOf(L"cake"), (std::vector<std::wstring>{L"(^)"}));
    // The backslash only escapes the quotation mark for C++; the shortcut has three characters.
    EXPECT_EQ(shortcutsOf(L"smile_embaressed").front(), L":\">");
    TEmotionEntry last;
    ASSERT_EQ(table->GetEntry(52, last), 1);
    EXPECT_EQ(last.strImageName, L"jyoy");
    // Indexes run from 0 to 52. For 53 the call answers 0 and leaves the entry as it was, which is
    // why the image name of entry 52 is still there.
    EXPECT_EQ(table->GetEntry(53, last), 0);
    EXPECT_EQ(last.strImageName, L"jyoy");
    CEmotion::Release();
}

TEST(PaxTables, TheImageGroupsGive39PathsWithoutPresenceIcon13) {
    std::vector<TImageGroupSpan> spans;
    const auto paths = BuildImageGroupPaths(L"/i", &spans);
    ASSERT_EQ(paths.size(), 39u);
    ASSERT_EQ(spans.size(), 11u);
    // The presence icons take 14 paths from index 11, so 11 to 24. Numbers 01 to 12 fill 11 to 22,
    // and as 13 is left out, number 14 sits at 11 + 12 = 23.
    EXPECT_EQ(spans[4].first, 11);
    EXPECT_EQ(spans[4].count, 14);
    EXPECT_EQ(spans[10].first, 37);
    EXPECT_EQ(paths[0], L"/i\\Theme\\default\\xresource\\online.png");
    EXPECT_EQ(paths[11], L"/i\\Theme\\default\\xresource\\PresenceIcon\\PresenceIcon_01.png");
    EXPECT_EQ(paths[23], L"/i\\Theme\\default\\xresource\\PresenceIcon\\PresenceIcon_14.png");
    EXPECT_EQ(paths[38], L"/i\\Theme\\default\\xresource\\chatDialog\\ftlinebmp.bmp");
    for (const auto& p : paths) EXPECT_EQ(p.find(L"PresenceIcon_13"), std::wstring::npos);
}

// Each day list starts with an empty entry, so its size is the number of days plus one: February
// gives 29 for 28 days, April 31 for 30. February has no 29th here in any year. A month outside 1
// to 12, such as 0 or 13, gets the list of 30 days.
TEST(PaxTables, ChoiceListsAndTheDayListOfEachMonth) {
    struct Case {
        int month;
        size_t entries;
    };
    for (const Case& c : {Case{2, 29}, Case{4, 31}, Case{6, 31}, Case{9, 31}, Case{11, 31}, Case{1, 32},
                          Case{12, 32}, Case{0, 31}, Case{13, 31}})
        EXPECT_EQ(GetDayListForMonth(c.month).size(), c.entries) << "month " << c.month;
    EXPECT_EQ(GetDayList28().front(), L"");
    EXPECT_EQ(GetDayList28().back(), L"28");
    EXPECT_EQ(GetMonthList().size(), 13u);
    EXPECT_EQ(GetZodiacList().size(), 13u);
    // The twelve signs follow an extra entry at 0, so an index equals the sign's place in the
    // cycle: the dragon is the fifth animal, and Capricorn below is the tenth star sign counted
    // from Aries. Reordering these lists would change what a stored index means.
    EXPECT_EQ(GetZodiacList()[5], L"龙");
    EXPECT_EQ(GetBloodTypeList().size(), 6u);
    EXPECT_EQ(GetStarSignList()[10], L"魔羯座");
    EXPECT_EQ(GetGenderList(), (std::vector<std::wstring>{L"保密", L"男", L"女"}));
    EXPECT_EQ(GetPersonalPictureList().back(), L"resource\\6.jpg");
    EXPECT_EQ(GetVisibilityList().size(), 2u);
    EXPECT_EQ(GetNumberList(), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
    EXPECT_NE(GetHandCursor(), nullptr);
    EXPECT_NE(GetWaitCursor(), nullptr);
    EXPECT_NE(GetHandCursor(), GetWaitCursor());
}

// EXPECT_STREQ compares the characters and not the pointers, so a changed character in one of
// these constants fails here.
TEST(PaxTables, SharedTexts) {
    EXPECT_STREQ(kTextProductName, L"Quillo企业版");
    EXPECT_STREQ(kTextLevelTooLow, L"您不是运营商的用户，级别不够，无法创建群组！");
    EXPECT_STREQ(kTextSearchOver60, L"搜索结果中符合你的条件超过60个！");
    EXPECT_STREQ(kUserConfigFileName, L"roridavidozuraz.xml");
}

}  // namespace
