// The animated-picture window of the emoticon preview: a two-frame GIF played with its own delays on the window's
// timer at the offset the animation started at, on the background colour set; unloading, a file that is not a
// picture, and the window destroyed before its object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QImage>

#include <filesystem>
#include <string>

#include <pictureex.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/InputScript.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "ControlHost.h"

namespace quillo::test {
namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class PictureEx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterHostClass(L"PictureHost", HostProc));
        host = CreateWindowExW(0, L"PictureHost", L"", WS_POPUP | WS_VISIBLE, 100, 100, 120, 80, nullptr, nullptr, nullptr,
                               nullptr);
        folder = std::filesystem::temp_directory_path() / ("quillo-pictureex-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        gif = (folder / "smile.gif").wstring();
        QFile file(QString::fromStdWString(gif));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(images::TwoFrameGif());
        file.close();
        text = (folder / "smile.txt").wstring();
        QFile other(QString::fromStdWString(text));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not a picture");
    }
    void TearDown() override {
        if (IsWindow(host)) DestroyWindow(host);
        std::filesystem::remove_all(folder);
        InputScript::Pump();
    }
    QRgb At(HWND window, int x, int y) {
        InputScript::Pump();
        QImage picture;
        EXPECT_TRUE(qwin32::GrabWindow(window, &picture));
        return PixelProbe(picture).At(x, y);
    }
    void Wait(ULONGLONG ms) {
        ticks.Advance(ms);
        InputScript::Pump();
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    HWND host = nullptr;
    std::filesystem::path folder;
    std::wstring gif, text;
};

TEST_F(PictureEx, PlaysTheFramesWithTheirDelaysAtTheOffset) {
    CPictureExWnd preview;
    ASSERT_TRUE(preview.Create(host, RECT{10, 10, 70, 70}, 1001, WS_CHILD | WS_VISIBLE));
    EXPECT_FALSE(preview.Create(host, RECT{0, 0, 5, 5}));  // one window per object
    EXPECT_FALSE(preview.Load(text.c_str()));
    EXPECT_FALSE(preview.Draw());
    ASSERT_TRUE(preview.Load(gif.c_str()));
    EXPECT_EQ(preview.GetSize().cx, 8);
    preview.SetBkColor(RGB(255, 255, 255));
    ASSERT_TRUE(preview.Draw(POINT{20, 30}));
    EXPECT_TRUE(preview.IsPlaying());
    EXPECT_EQ(At(preview, 24, 34), 0xFF0000u);  // the red frame at the offset
    EXPECT_EQ(At(preview, 2, 2), 0xFFFFFFu);    // the background around it
    Wait(90);
    EXPECT_EQ(preview.GetFrame(), 0);
    Wait(20);  // the first frame's 1/10 s is over
    EXPECT_EQ(preview.GetFrame(), 1);
    EXPECT_EQ(At(preview, 24, 34), 0x0000FFu);
    Wait(290);
    EXPECT_EQ(preview.GetFrame(), 1);
    Wait(20);  // and the second's 3/10 s
    EXPECT_EQ(preview.GetFrame(), 0);
    QImage picture;
    ASSERT_TRUE(qwin32::GrabWindow(preview, &picture));
    PixelProbe(picture).Save("PictureEx.Preview");

    // Hidden and unloaded, then shown with another start.
    preview.ShowWindow(SW_HIDE);
    preview.UnLoad();
    EXPECT_FALSE(preview.IsPlaying());
    EXPECT_EQ(preview.GetSize().cx, 0);
    preview.ShowWindow(SW_SHOW);
    EXPECT_EQ(At(preview, 24, 34), 0xFFFFFFu);
    ASSERT_TRUE(preview.Load(gif.c_str()));
    ASSERT_TRUE(preview.Draw(POINT{0, 0}));
    EXPECT_EQ(At(preview, 4, 4), 0xFF0000u);
    preview.Stop();
    Wait(500);
    EXPECT_EQ(preview.GetFrame(), 0);

    // The picker destroys the window through its handle; the object then finds nothing to act on.
    DestroyWindow(preview.m_hWnd);
    EXPECT_FALSE(preview.Load(gif.c_str()));
    EXPECT_FALSE(preview.Draw());
    EXPECT_FALSE(preview.IsPlaying());
    preview.UnLoad();
    EXPECT_FALSE(preview.DestroyWindow());
}

}  // namespace
}  // namespace quillo::test
