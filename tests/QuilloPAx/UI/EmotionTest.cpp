// The emoticon table's lookups and the splitting of texts into text and emoticon runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RichEdit/Emotion.h"

namespace {

// Tests the emoticon table and the splitter that cuts texts into runs with its help. The table is
// one shared object with a user count, so each Instance needs its Release, while the splitter
// holds a use of its own. A lookup considers only the start of a text and ignores what follows the
// shortcut; the splitter finds shortcuts further in.
TEST(PaxEmotion, LookupFindsTheShortcutATextStartsWithExactly) {
    CEmotion* table = CEmotion::Instance();
    ASSERT_TRUE(table);
    struct Case {
        const wchar_t* text;
        const wchar_t* shortcut;  // null: no hit
        const wchar_t* image;
    };
    const Case cases[] = {
        {L":-)abc", L":-)", L"smile_regular"},
        {L":-", nullptr, nullptr},
        {L"：）", L"：）", L"smile_regular"},
        {L":D", L":D", L"smile_teeth"},
        {L":d!", L":d", L"smile_teeth"},
        {L"(st)", L"(st)", L"cloud_rain"},
        {L"(s)", L"(s)", L"moon"},
        {L"(sx", nullptr, nullptr},
        {L"（Ｓ）", L"（Ｓ）", L"moon"},
        {L"(^)", L"(^)", L"cake"},
        {L":\">", L":\">", L"smile_embaressed"},
        {L"", nullptr, nullptr},
        {L"x:)", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TEmotionEntry e;
        const bool hit = table->LookupText(c.text, e);
        EXPECT_EQ(hit, c.shortcut != nullptr) << std::string(c.text, c.text + wcslen(c.text)).size();
        if (hit && c.shortcut) {
            EXPECT_EQ(e.strShortcut, c.shortcut);
            EXPECT_EQ(e.strImageName, c.image);
        }
    }
    // Lookup reads the text from the shortcut field and overwrites it with the shortcut found, so
    // (jy)xyz becomes (jy). A miss empties the description the caller passed in.
    TEmotionEntry byShortcut{L"(jy)xyz", L"", L""};
    EXPECT_TRUE(table->Lookup(byShortcut));
    EXPECT_EQ(byShortcut.strShortcut, L"(jy)");
    EXPECT_EQ(byShortcut.strDesc, L"加油");
    TEmotionEntry none{L"zz", L"d", L"n"};
    EXPECT_FALSE(table->Lookup(none));
    EXPECT_EQ(none.strDesc, L"");
    CEmotion::Release();
}

TEST(PaxEmotion, InstanceAndReleaseCountUsersAndTheSplitterKeepsItsOwn) {
    CEmotion* a = CEmotion::Instance();
    CEmotion* b = CEmotion::Instance();
    EXPECT_EQ(a, b);
    CEmotion::Release();
    TEmotionEntry e;
    EXPECT_TRUE(a->LookupText(L":)", e));  // one user left
    std::vector<TTextRun> runs;
    // This first split takes the splitter's own use, which is why the table outlives the second
    // Release.
    EXPECT_TRUE(SplitEmoticonRuns(L":)", runs));
    CEmotion::Release();
    // The splitter's user keeps the table it uses for the process.
    ASSERT_EQ(KeptEmotionTable(), a);
    EXPECT_TRUE(KeptEmotionTable()->LookupText(L":)", e));
}

TEST(PaxEmotion, TextsSplitIntoTextAndEmoticonRuns) {
    struct Case {
        const wchar_t* text;
        std::vector<std::pair<int, std::wstring>> runs;
    };
    // An unfinished shortcut such as :- stays in the text run around it, and adjacent shortcuts
    // give separate runs with no empty text between them.
    const Case cases[] = {
        {L"", {}},
        {L"ab", {{kRunText, L"ab"}}},
        {L"ab:)", {{kRunText, L"ab"}, {kRunEmotion, L":)"}}},
        {L":):)", {{kRunEmotion, L":)"}, {kRunEmotion, L":)"}}},
        {L"a (st) b", {{kRunText, L"a "}, {kRunEmotion, L"(st)"}, {kRunText, L" b"}}},
        {L"a:-", {{kRunText, L"a:-"}}},
        {L"你好：）吗", {{kRunText, L"你好"}, {kRunEmotion, L"：）"}, {kRunText, L"吗"}}},
        {L"(8)-8", {{kRunEmotion, L"(8)"}, {kRunEmotion, L"-8"}}},
    };
    for (const Case& c : cases) {
        std::vector<TTextRun> runs;
        ASSERT_TRUE(SplitEmoticonRuns(c.text, runs));
        std::vector<std::pair<int, std::wstring>> got;
        for (const auto& r : runs) got.emplace_back(r.nType, r.strText);
        EXPECT_EQ(got, c.runs);
    }
}

}  // namespace
