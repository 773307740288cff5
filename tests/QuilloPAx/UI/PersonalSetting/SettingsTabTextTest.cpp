// The settings tab list's text painter with the box font: placement, the pushed item in the system font's heavy
// weight and the others in the device context's font, and the device context left as it was.
#include "PersonalSetting/SettingsTabText.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"

namespace quillo::test {
namespace {

class SettingsTabText : public PaxUi {
protected:
    // The text drawn by hand where the painter puts it, in the font given (null: the context's own).
    QImage ByHand(HFONT dcFont, HFONT font) {
        HDC dc = Canvas(140, 40, dcFont);
        SetBkMode(dc, TRANSPARENT);
        if (font) SelectObject(dc, font);
        RECT rect{16, 5, 140, 35};
        DrawTextW(dc, L"基本资料", -1, &rect, DT_SINGLELINE | DT_VCENTER);
        SelectObject(dc, dcFont);
        return Picture(dc);
    }
};

TEST_F(SettingsTabText, DrawsIndentedCentredAndHeavyWhenPushed) {
    UseBoxFont();
    LOGFONTW system{};
    ASSERT_NE(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system), 0);
    system.lfWeight = FW_HEAVY;
    HFONT heavy = CreateFontIndirectW(&system);
    ASSERT_TRUE(heavy);
    HFONT font = Font(12);
    const QImage plain = ByHand(font, nullptr), bold = ByHand(font, heavy);
    ASSERT_NE(plain, bold) << "the heavy weight draws differently";
    struct Case {
        int state;
        const QImage& expected;
    } cases[] = {{0, plain}, {1, plain}, {2, bold}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        HDC dc = Canvas(140, 40, font);
        SetBkMode(dc, TRANSPARENT);
        ASSERT_TRUE(DrawSettingsTabText(dc, 0, 5, 140, 35, L"基本资料", c.state));
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font) << "the painter puts the font back";
        const PixelProbe probe(Picture(dc));
        probe.Save("settings_tab_text_" + std::to_string(c.state));
        EXPECT_EQ(probe.Image(), c.expected);
        const QRect ink = probe.InkBox(qRgb(255, 255, 255));
        EXPECT_NEAR(ink.center().y(), 20, 1) << "centred in 5..35";
    }
    // 16 pixels in: the ink starts where the font's own side bearing puts it after those 16.
    HDC edge = Canvas(140, 40, font);
    SetBkMode(edge, TRANSPARENT);
    RECT left{0, 5, 140, 35};
    DrawTextW(edge, L"基本资料", -1, &left, DT_SINGLELINE | DT_VCENTER);
    EXPECT_EQ(PixelProbe(plain).InkBox(qRgb(255, 255, 255)).left(),
              16 + PixelProbe(Picture(edge)).InkBox(qRgb(255, 255, 255)).left());
    DeleteObject(heavy);
}

}  // namespace
}  // namespace quillo::test
