// CBitmapButton: the notice bar's close button as the client makes it (a 9 x 9 ILC_COLOR32 image list, hover
// pictures) shows its normal, hover, pushed and disabled pictures in pixels, a state without a picture as normal,
// sizes itself to one picture, and sends one BN_CLICKED per click.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include <atlctrlx.h>
#include <qwin32ui.h>

#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

const COLORREF kColors[4] = {RGB(0, 160, 0), RGB(200, 0, 0), RGB(0, 0, 220), RGB(128, 128, 128)};

class Bar : public CWindowImpl<Bar, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE>> {
public:
    DECLARE_WND_CLASS_EX(L"QatlNoticeBar", 0, COLOR_WINDOW)
    int clicks = 0;
    BEGIN_MSG_MAP(Bar)
        COMMAND_HANDLER(5, BN_CLICKED, OnClicked)
    END_MSG_MAP()
    LRESULT OnClicked(WORD, WORD, HWND, BOOL&) {
        ++clicks;
        return 0;
    }
};

// Four 9 x 9 pictures side by side, one colour each.
HBITMAP Strip() {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(dc, 36, 9);
    HGDIOBJ old = SelectObject(dc, strip);
    for (int i = 0; i < 4; ++i) {
        HBRUSH brush = CreateSolidBrush(kColors[i]);
        RECT r = {i * 9, 0, i * 9 + 9, 9};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return strip;
}

class BitmapButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        qwin32::RegisterSystemClasses();
        RECT r = {100, 100, 200, 140};
        ASSERT_TRUE(bar.Create(nullptr, r));
        list.Create(9, 9, ILC_COLOR32, 4, 0);
        HBITMAP strip = Strip();
        list.Add(strip);
        DeleteObject(strip);
        button.SetImageList(list);
        RECT inside = {10, 10, 40, 40};
        ASSERT_TRUE(button.Create(bar, inside, nullptr, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 5U));
    }
    void TearDown() override {
        bar.DestroyWindow();
        list.Destroy();
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1000);
    }
    // The colour the button shows now.
    QRgb Shown(const std::string& name) {
        InputScript::Pump();
        bar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        QImage picture;
        EXPECT_TRUE(qwin32::GrabWindow(bar, &picture));
        PixelProbe probe(picture);
        probe.Save("BitmapButton." + name);
        EXPECT_EQ(probe.CountOther(QRect(10, 10, 9, 9), probe.At(14, 14)), 0) << "one picture fills the button";
        return probe.At(14, 14);
    }
    static QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; }

    Bar bar;
    CImageList list;  // shared by the bar's buttons, as the client's bar does
    CBitmapButton button{BMPBTN_AUTOSIZE | BMPBTN_HOVER | BMPBTN_SHAREIMAGELISTS};
    InputScript input{QtUiEnvironment::Ticks()};
};

TEST_F(BitmapButtonTest, ShowsEachStatesPictureAndClicksOncePerClick) {
    button.SetImages(0, 1, 2, 3);
    CRect client;
    button.GetClientRect(client);
    EXPECT_EQ(client.Size(), CSize(9, 9));
    EXPECT_TRUE(button.GetStyle() & BS_OWNERDRAW);

    input.MoveTo(0, 0);
    EXPECT_EQ(Shown("Normal"), Rgb(kColors[0]));
    input.MoveTo(114, 114);
    EXPECT_EQ(Shown("Hover"), Rgb(kColors[2]));
    input.Press(114, 114);
    EXPECT_EQ(Shown("Pushed"), Rgb(kColors[1]));
    input.MoveTo(150, 130);  // pressed, but the pointer has left it
    EXPECT_EQ(Shown("PressedOutside"), Rgb(kColors[0]));
    input.MoveTo(114, 114);
    EXPECT_EQ(Shown("PushedAgain"), Rgb(kColors[1]));
    input.Release(114, 114);
    EXPECT_EQ(bar.clicks, 1);
    input.Click(114, 114);
    EXPECT_EQ(bar.clicks, 2);
    input.MoveTo(0, 0);
    button.EnableWindow(FALSE);
    EXPECT_EQ(Shown("Disabled"), Rgb(kColors[3]));
    input.Click(114, 114);
    EXPECT_EQ(bar.clicks, 2);
}

TEST_F(BitmapButtonTest, AStateWithoutAPictureShowsTheNormalOne) {
    button.SetImages(0);  // no pushed, hover or disabled picture
    input.MoveTo(114, 114);
    EXPECT_EQ(Shown("MissingHover"), Rgb(kColors[0]));
    input.Press(114, 114);
    EXPECT_EQ(Shown("MissingPushed"), Rgb(kColors[0]));
    input.Release(114, 114);
    button.EnableWindow(FALSE);
    EXPECT_EQ(Shown("MissingDisabled"), Rgb(kColors[0]));
}

}  // namespace
}  // namespace quillo::test
