// The state tab's rules: custom state names, the idle-minutes field and reply slots.
#include "PersonalSetting/StateRules.h"

#include <gtest/gtest.h>

namespace {

// Plain function calls over tables, with no window. A typed name is judged against its row's
// initial text and the existing rows, and an empty result means accepted. Idle minutes go through
// two steps, the shown text first and the value from that.
constexpr wchar_t kMissing[] = L"必须输入状态名称！";
constexpr wchar_t kTaken[] = L"不能定义同名的状态！";

TEST(StateRules, StateNames) {
    const std::vector<std::wstring> rows = {L"开会", L"Lunch"};
    struct Case {
        const wchar_t* typed;
        const wchar_t* initial;  // empty: a new row
        const wchar_t* refusal;
    } cases[] = {
        {L"", L"", kMissing},         {L"  \t\r\n", L"", kMissing},  {L"　", L"", kMissing},
        {L"在线", L"", kTaken},       {L"会议中", L"", kTaken},      {L"马上回来", L"", kTaken},
        {L" 在线", L"", L""},         {L"开会", L"", kTaken},        {L"开会 ", L"", L""},
        {L"lunch", L"", L""},         {L"出差", L"", L""},           {L"开会", L"开会", L""},
        {L"Lunch", L"开会", kTaken},  {L"lunch", L"Lunch", L""},     {L"离开", L"开会", kTaken},
        {L"   ", L"开会", kMissing},
    };
    // Comparison is exact: with Lunch in the rows, lunch passes. A row may keep its initial text.
    for (const Case& c : cases)
        EXPECT_EQ(CheckStateName(c.typed, c.initial, rows), c.refusal)
            << testing::PrintToString(std::wstring(c.typed)) << " from " << testing::PrintToString(std::wstring(c.initial));
}

TEST(StateRules, IdleMinutesAndReplySlots) {
    struct Case {
        const wchar_t* typed;
        const wchar_t* shown;
        int value;
    } cases[] = {{L"0", L"", 1},   {L"07", L"", 1},    {L"45", L"30", 30}, {L"30", L"30", 30},
                 {L"1", L"1", 1},  {L"", L"", 1},      {L"12", L"12", 12}, {L"9x", L"9x", 1}};
    for (const Case& c : cases) {
        const std::wstring shown = IdleMinutesText(c.typed);
        EXPECT_EQ(shown, c.shown) << testing::PrintToString(std::wstring(c.typed));
        // 45 shows as 30 and gives 30; 07 shows as an empty field and gives 1; 9x stays shown but
        // gives 1.
        EXPECT_EQ(IdleMinutesValue(shown), c.value) << testing::PrintToString(std::wstring(c.typed));
    }
    // An index past either end falls to 0, not to the nearest slot: 5 gives 0, not 4.
    for (auto [index, slot] : {std::pair{0, 0}, {4, 4}, {7, 0}, {-1, 0}, {5, 0}}) EXPECT_EQ(ClampReplyIndex(index), slot);
}

}  // namespace
