// Drawing emoticon texts with exact box-font widths, the UI utilities, balloon tips, the image-from-memory loader
// and the folder picker.
#include <gdiplus.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>

#include "EmotionDraw.h"
#include "PaxUiTest.h"
#include "UiUtil.h"

namespace quillo::test {
namespace {

// Draws texts, emoticons and image bars on a white memory canvas and reads the pixels back, then
// checks text, font, image, folder and balloon helpers. The box font makes widths exact: at size
// 20 a Latin letter takes 10 pixels and a Chinese one 20, while an emoticon takes 15, so the
// expected numbers can be added up by hand. Balloon times run on a test clock that moves only when
// a test advances it, and messages must be pumped afterwards for due timers to act.
class PaxEmotionDraw : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
    }
    // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the channels are taken
    // apart and put together again. The result has full alpha, which comparisons with At mask off.
    static QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
};

TEST_F(PaxEmotionDraw, DrawTextDrawsTheLettersThenThePictureAndReportsTheExtent) {
    HDC dc = Canvas(200, 20, Font(20));
    emotion_drawer drawer;
    RECT rect{0, 0, 200, 20};
    EXPECT_TRUE(drawer.draw_text(L"ab:)", dc, rect));
    // draw_text pulls the right edge in to the end of what it drew: two letters of 10 and a
    // picture of 15.
    EXPECT_EQ(rect.right, 20 + 15);
    const PixelProbe probe(Picture(dc));
    probe.Save("emotion_draw_text");
    // Letters in the drawer's colour, the picture right after them, one line of the box font: image top 3.
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), QRect(2, 2, 33, 16));
    // The first probe point lies in the letter a, the second in the picture, which spans 20 to 35.
    EXPECT_EQ(probe.At(3, 10), Rgb(RGB(79, 117, 188)) & 0xFFFFFFu);
    EXPECT_NE(probe.At(27, 10), 0xFFFFFFu);
    EXPECT_EQ(probe.CountOther(QRect(35, 0, 165, 20), qRgb(255, 255, 255)), 0);
}

TEST_F(PaxEmotionDraw, TheEllipsisReplacesRunsOnlyWhenNoRoomIsLeftBeforeThem) {
    struct Case {
        const wchar_t* text;
        int width;
        int extent;  // rect.right - rect.left after draw_text
    };
    // The ellipsis reserves 30 pixels. At width 31 one pixel remains for text. At width 100 the
    // first run is cut to 70 and the picture still follows, giving 85. At width 55 the picture
    // takes 15 and the text fills the other 40, so nothing is left for the last picture.
    const Case cases[] = {
        {L"ab", 30, 0},          // no room before the first run: "..." only
        {L"ab", 31, 1},          // one pixel: the text is cut inside draw_plain
        {L"abcdefgh:)", 100, 85},  // the first run keeps the reserve, the next one has it
        {L":)abcdefghijkl:)", 55, 55},  // the text reaches the right edge: "..." instead of the picture
        {L":)ab", 60, 35},
        {L"zz(jy)", 0, 0},
    };
    for (const Case& c : cases) {
        HDC dc = Canvas(200, 20, Font(20));
        emotion_drawer drawer;
        RECT rect{0, 0, c.width, 20};
        drawer.draw_text(c.text, dc, rect);
        EXPECT_EQ(rect.right, c.extent) << c.width;
    }
    HDC dc = Canvas(200, 20, Font(20));
    emotion_drawer fixed;
    // The fixed width of 60 counts instead of the rectangle's 200: less the reserve of 30, the
    // text ends at 30.
    fixed.set_fixed_width(true, 60);
    RECT rect{0, 0, 200, 20};
    fixed.draw_text(L"abcdefghij", dc, rect);
    EXPECT_EQ(rect.right, 30);
}

TEST_F(PaxEmotionDraw, ThePictureSitsOnePixelBelowTheTopOfASixteenPixelLine) {
    HDC dc = Canvas(40, 20, Font(16));
    emotion_drawer drawer;
    // The result is the x position after the picture, 5 + 15, not its width.
    EXPECT_EQ(drawer.draw_emotion(L":)", dc, RECT{5, 0, 40, 16}), 20);
    const PixelProbe probe(Picture(dc));
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), QRect(5, 1, 15, 15));
    // Not a shortcut: drawn as text.
    HDC other = Canvas(40, 20, Font(16));
    EXPECT_EQ(drawer.draw_emotion(L"zz", other, RECT{0, 0, 40, 16}), 16);
}

TEST_F(PaxEmotionDraw, DrawEmotionTextMeasuresAndDrawsRunsWithFifteenPixelEmoticons) {
    HDC dc = Canvas(200, 20, Font(20));
    struct Case {
        const wchar_t* text;
        int extent;
    };
    for (const Case& c : {Case{L"", 0}, Case{L"ab:)cd", 55}, Case{L":):)", 30}, Case{L"你好", 40}}) {
        RECT rect{10, 0, 200, 20};
        // With DT_CALCRECT both the result and the right edge are positions, so the left edge of
        // 10 is included: ab:)cd needs 20 + 15 + 20 and ends at 65.
        EXPECT_EQ(DrawEmotionText(dc, c.text, -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT), 10 + c.extent);
        EXPECT_EQ(rect.right, 10 + c.extent);
    }
    // An empty ink box shows that the measuring calls left the canvas untouched.
    EXPECT_EQ(PixelProbe(Picture(dc)).InkBox(qRgb(255, 255, 255)), QRect());
    RECT rect{0, 0, 200, 20};
    EXPECT_EQ(DrawEmotionText(dc, L"a:)", -1, &rect, DT_SINGLELINE | DT_VCENTER), 25);
    // Without DT_CALCRECT the caller's rectangle stays as it was, and only the return value tells
    // where the drawing ended.
    EXPECT_EQ(rect.right, 200);
    const PixelProbe probe(Picture(dc));
    probe.Save("emotion_draw_emotion_text");
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), QRect(2, 2, 23, 16));
}

TEST_F(PaxEmotionDraw, CutToWidthKeepsWhatFitsAndNeverGoesWiderThanAsked) {
    HDC dc = Canvas(10, 10, Font(20));
    struct Case {
        const wchar_t* text;
        bool emotions;
        int available;
        const wchar_t* cut;
        int used;
    };
    // Without emoticons a cut text stays below the limit: eight letters and an ellipsis of 10 use
    // 90, as a ninth letter would reach 100 exactly. With emoticons the numbers add up with 15 for
    // the ellipsis, and the limit itself may be reached: 30 + 15 + 15 = 60.
    const Case cases[] = {
        {L":)abcdefghijklmnop", true, 100, L":)abcdef…", 90},
        {L"abc", true, 100, L"abc", 30},
        {L"abc:)", true, 60, L"abc:)", 45},
        {L"abc:):)", true, 60, L"abc:)…", 60},
        {L"abc", false, 100, L"abc", 30},
        {L"abcdefghijklmnop", false, 100, L"abcdefgh…", 90},
        {L"你好你好你好", false, 75, L"你好你…", 70},
        {L"abc", false, 5, L"…", 10},
        {L"", false, 5, L"", 0},
    };
    for (const Case& c : cases) {
        // The width goes in as the room available and comes back as the room used.
        int width = c.available;
        EXPECT_EQ(CutEmotionTextToWidth(dc, width, c.text, c.emotions), c.cut);
        EXPECT_EQ(width, c.used);
        // A lone ellipsis takes 10 pixels even when only 5 are available, so the bound is checked
        // from 15 on.
        if (c.available >= 15) {
            EXPECT_LT(width, c.available + (c.emotions ? 1 : 0));
        }
    }
}

TEST_F(PaxEmotionDraw, DrawEmoticonCentresAFifteenPixelPictureOnTheMiddleLine) {
    HDC dc = Canvas(60, 30, Font(20));
    // Centring 15 pixels in 30 leaves 7.5 above, and the picture starts at 8. The ink box covers
    // the whole canvas, so it also proves that the unknown shortcut drew nothing.
    DrawEmoticon(dc, L"(jy)", RECT{10, 0, 25, 30});
    DrawEmoticon(dc, L"nothing", RECT{30, 0, 45, 30});
    EXPECT_EQ(PixelProbe(Picture(dc)).InkBox(qRgb(255, 255, 255)), QRect(10, 8, 15, 15));
}

TEST_F(PaxEmotionDraw, AnImageBarDrawsItsCapsAndSlicesOnlyInsideItsRectangle) {
    Gdiplus::Bitmap strip(30, 4);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 4; ++y)
            strip.SetPixel(x, y, x < 10 ? Gdiplus::Color(255, 0, 0) : x < 20 ? Gdiplus::Color(0, 255, 0)
                                                                         : Gdiplus::Color(0, 0, 255));
    // Red left cap, green slices, blue right cap by column from the bar's left edge at x 2.
    struct Case {
        // The caps are 10 wide while both fit. Narrower bars share the width between them, with
        // the odd pixel going to the right cap: 7 splits into 3 and 4. Green appears only above a
        // width of 20.
        int width, red, green, blue;
    } cases[] = {{25, 10, 5, 10}, {20, 10, 0, 10}, {12, 6, 0, 6}, {7, 3, 0, 4}, {1, 0, 0, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        HDC dc = Canvas(40, 8);
        DrawImageBar(&strip, dc, RECT{2, 2, 2 + c.width, 6});
        // A null image must leave the bar just drawn and everything around it unchanged.
        DrawImageBar(nullptr, dc, RECT{0, 0, 40, 8});
        const PixelProbe probe(Picture(dc));
        if (c.width == 25) probe.Save("emotion_image_bar");
        EXPECT_EQ(probe.CountOther(QRect(2, 2, c.red, 4), qRgb(255, 0, 0)), 0);
        EXPECT_EQ(probe.CountOther(QRect(2 + c.red, 2, c.green, 4), qRgb(0, 255, 0)), 0);
        EXPECT_EQ(probe.CountOther(QRect(2 + c.red + c.green, 2, c.blue, 4), qRgb(0, 0, 255)), 0);
        EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), c.width ? QRect(2, 2, c.width, 4) : QRect());
    }
}

TEST_F(PaxEmotionDraw, SmallUtilities) {
    EXPECT_EQ(TrimChars(L"  a b  ", L" "), L"a b");
    // Characters of the set are removed from both ends only, so the x between a and b stays.
    EXPECT_EQ(TrimChars(L"xyaxby", L"xy"), L"axb");
    EXPECT_EQ(TrimChars(L"   ", L" "), L"");
    EXPECT_EQ(TrimChars(L"", L" "), L"");
    EXPECT_EQ(GetThemeColor("no_such_colour_name"), 0u);
    EXPECT_EQ(GetThemeColor("combobox_border_color1"), RGB(0xB4, 0xBC, 0xC8));
    EXPECT_EQ(GetThemeColor(nullptr), 0u);

    wchar_t buffer[kFormatBufferChars];
    EXPECT_EQ(FormatToBuffer(buffer, L"%d-%s", 12, std::wstring(L"ab")), 5);
    EXPECT_STREQ(buffer, L"12-ab");
    // The buffer takes 99 characters and a terminator. One more gives -1, yet the buffer still
    // holds the first 99, terminated.
    const std::wstring fits(99, L'x'), over(100, L'y');
    EXPECT_EQ(FormatToBuffer(buffer, L"%s", fits), 99);
    EXPECT_EQ(FormatToBuffer(buffer, L"%s", over), -1);
    EXPECT_EQ(std::wstring(buffer), std::wstring(99, L'y'));

    // The new font copies height and face from the given one and changes the weight. The caller
    // owns it and must delete it.
    HFONT bold = CreateBoldFont(Font(12, L"Arial"));
    ASSERT_TRUE(bold);
    LOGFONTW log{};
    GetObjectW(bold, sizeof(log), &log);
    EXPECT_EQ(log.lfWeight, FW_BOLD);
    EXPECT_EQ(log.lfHeight, -12);
    EXPECT_STREQ(log.lfFaceName, L"Arial");
    DeleteObject(bold);
    EXPECT_EQ(CreateBoldFont(nullptr), nullptr);
}

TEST_F(PaxEmotionDraw, ImagesLoadFromACopyOfTheBytes) {
    std::ifstream in(installDir / "face" / "CartoonFace" / "smile_regular.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    auto image = Util::LoadImageFromMemory(bytes.data(), bytes.size());
    // GDI+ can go on reading its source after loading, so the bytes are wiped before the image is
    // first used.
    std::fill(bytes.begin(), bytes.end(), '\0');  // the image does not depend on the caller's bytes
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 15u);
    EXPECT_EQ(image->GetHeight(), 15u);
    // Bad or empty data still yields an object, so callers have to look at the width rather than
    // test for null.
    for (const std::string& bad : {std::string("not a picture"), std::string()}) {
        auto broken = Util::LoadImageFromMemory(bad.data(), bad.size());
        ASSERT_TRUE(broken);
        EXPECT_EQ(broken->GetWidth(), 0u);
    }
}

TEST_F(PaxEmotionDraw, TheFolderPickerAsksWithItsTitleAndAnswersTheFolderOrNothing) {
    std::vector<std::wstring> titles;
    DWORD flags = 0;
    bool accept = true;
    // The handler answers in place of a real dialog. It refers to local variables and therefore
    // has to be removed before the test ends.
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& request) {
        titles.push_back(request.title);
        flags = request.flags;
        qwin32::StandardDialogAnswer answer;
        answer.accepted = accept;
        if (accept) answer.paths.push_back(dir.wstring());
        return answer;
    });
    EXPECT_EQ(Util::BrowseForFolder(nullptr), dir.wstring());
    accept = false;
    EXPECT_EQ(Util::BrowseForFolder(nullptr), L"");
    qwin32::SetStandardDialogHandler(nullptr);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"选择路径", L"选择路径"}));
    EXPECT_TRUE(flags & BIF_NEWDIALOGSTYLE);
}

TEST_F(PaxEmotionDraw, ABalloonClosesASecondAfterItShowsUnlessTheMouseMovesOverIt) {
    auto* owner = Show(Make(Window(""), nullptr, "owner.xml"), 100, 100);
    HWND window = owner->get_hwnd();
    auto& ticks = QtUiEnvironment::Ticks();
    HWND one = ShowBalloonTip(L"标题", L"提示文字", window, RECT{10, 10, 110, 40}, 1);
    HWND two = ShowBalloonTip(L"二", L"另一个", window, RECT{10, 50, 110, 80}, 2);
    ASSERT_TRUE(one && two);
    InputScript::Pump();
    EXPECT_TRUE(IsWindowVisible(one));
    PixelProbe(Grab(owner)).Save("balloon_owner");
    QImage tip;
    if (qwin32::GrabWindow(one, &tip)) PixelProbe(tip).Save("balloon_tip");
    ticks.Advance(600);
    InputScript::Pump();
    // The move at 600 restarts the second balloon's time, so it now closes at 1600 while the first
    // still closes at 1000. Each limit is tested one tick before and exactly on it: 999 and 1000,
    // then 1599 and 1600.
    SendMessageW(two, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ticks.Advance(399);
    InputScript::Pump();
    EXPECT_TRUE(IsWindow(one));
    ticks.Advance(1);
    InputScript::Pump();
    EXPECT_FALSE(IsWindow(one));
    EXPECT_TRUE(IsWindow(two));
    ticks.Advance(599);
    InputScript::Pump();
    EXPECT_TRUE(IsWindow(two));
    ticks.Advance(1);
    InputScript::Pump();
    EXPECT_FALSE(IsWindow(two));
}

}  // namespace
}  // namespace quillo::test
