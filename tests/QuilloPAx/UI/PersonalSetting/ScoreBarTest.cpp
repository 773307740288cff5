// The experience bar's fill, text and tip, an empty score configuration included.
#include "PersonalSetting/ScoreBar.h"

#include <gtest/gtest.h>

namespace {

TEST(ScoreBar, FillTextAndTip) {
    struct Case {
        int value, maximum;
        double ratio;
    } cases[] = {{30, 120, 0.25}, {0, 0, 0.0}, {5, 0, 0.0}, {5, -3, 0.0}, {150, 120, 1.0}, {-4, 120, 0.0},
                 {120, 120, 1.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ScoreFillRatio(c.value, c.maximum), c.ratio) << c.value << "/" << c.maximum;
    EXPECT_EQ(ScoreBarText(30, 120), L"30/120");
    EXPECT_EQ(ScoreTipText(30, 120), L"您当前经验值为30分，离升级还有90分");
    EXPECT_EQ(ScoreBarText(0, 0), L"0/0");
}

}  // namespace
