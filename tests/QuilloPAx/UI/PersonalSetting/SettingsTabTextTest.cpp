// The settings tab list's text painter with the box font: placement, the pushed item's heavy weight and the
// device context left as it was.
#include "PersonalSetting/SettingsTabText.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"

namespace quillo::test {
namespace {

class SettingsTabText : public PaxUi {};

TEST_F(SettingsTabText, DrawsIndentedCentredAndHeavyWhenPushed) {
    UseBoxFont();
    struct Ink {
        QRect box;
        int pixels;
    };
    std::vector<Ink> inks;
    for (int state : {0, 1, 2}) {
        HFONT font = Font(12);
        HDC dc = Canvas(140, 40, font);
        SetBkMode(dc, TRANSPARENT);
        ASSERT_TRUE(DrawSettingsTabText(dc, 0, 5, 140, 35, L"基本资料", state));
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font) << "the painter puts the font back";
        const PixelProbe probe(Picture(dc));
        probe.Save("settings_tab_text_" + std::to_string(state));
        const QRect all(0, 0, 140, 40);
        inks.push_back({probe.InkBox(qRgb(255, 255, 255)), probe.CountOther(all, qRgb(255, 255, 255))});
    }
    // Where the font's own side bearing puts the ink of the text drawn at the left edge.
    HDC plain = Canvas(140, 40, Font(12));
    SetBkMode(plain, TRANSPARENT);
    RECT edge{0, 5, 140, 35};
    DrawTextW(plain, L"基本资料", -1, &edge, DT_SINGLELINE | DT_VCENTER);
    const int bearing = PixelProbe(Picture(plain)).InkBox(qRgb(255, 255, 255)).left();
    for (const Ink& ink : inks) {
        EXPECT_EQ(ink.box.left(), 16 + bearing);
        EXPECT_NEAR(ink.box.center().y(), 20, 1) << "centred in 5..35";
    }
    EXPECT_EQ(inks[0].pixels, inks[1].pixels) << "states 0 and 1 draw alike";
    EXPECT_GT(inks[2].pixels, inks[0].pixels) << "the pushed item is heavier";
}

}  // namespace
}  // namespace quillo::test
