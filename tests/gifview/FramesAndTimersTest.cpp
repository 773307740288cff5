// gifview's image frames and shared timer windows: frame counts and delays read from GIF files (missing and tiny
// delays as 100 ms, files past the bounds as no frames), stepping through the frames with pixels checked, and the
// timer windows by bucket: 100 and 149 ms share one window and timer, 150 has its own, intervals under 50 are found
// again and freed, a control ticks on the 20 timer ticks after its paint and then stays quiet, a countdown far below
// is put back to -30, a control added twice is listed once, and the last control leaving destroys the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <objidl.h>
#include <windows.h>

#include "ImageEx.h"
#include "TimerWindows.h"
#include "tests/support/GifWriter.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using gifview::AddToTimerWindow;
using gifview::ImageEx;
using gifview::RemoveFromTimerWindow;
using gifview::TimerWindowCount;
using gifview::TimerWindowOf;

class GifviewFrames : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        dir = fs::temp_directory_path() / ("gifview-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::wstring Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir / name;
        SaveFile(path.string(), bytes);
        return path.wstring();
    }
    // The active frame's top-left pixel, drawn into a 32-bit bitmap.
    static QRgb Corner(ImageEx& image) {
        Gdiplus::Bitmap canvas(4, 4, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics g(&canvas);
            g.DrawImage(image.Picture(), 0, 0, 4, 4);
        }
        Gdiplus::Color c;
        canvas.GetPixel(1, 1, &c);
        return qRgb(c.GetR(), c.GetG(), c.GetB()) & 0xFFFFFF;
    }

    ULONG_PTR token = 0;
    fs::path dir;
};

TEST_F(GifviewFrames, FramesAndDelaysComeFromTheFileWithMissingAndTinyDelaysAs100Ms) {
    struct Case {
        const char* name;
        std::vector<int> delays;  // hundredths; -1: not given
        std::vector<UINT> expectedMs;
    };
    const std::vector<Case> cases = {
        {"plain", {5, 20, 7}, {50, 200, 70}},
        {"tiny", {0, 1, 2}, {100, 100, 20}},
        {"missing", {-1, 3, 3}, {100, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageEx image(Write(std::string(c.name) + ".gif",
                            SolidFramesGif(6, 4, {0xFF0000, 0x00FF00, 0x0000FF}, c.delays)).c_str());
        ASSERT_EQ(image.FrameCount(), 3u);
        EXPECT_TRUE(image.IsAnimated());
        EXPECT_EQ(image.GetWidth(), 6u);
        std::vector<UINT> delays;
        for (int i = 0; i < 3; ++i) {
            delays.push_back(image.GetFrameDelay());
            image.SelectNextFrame();
        }
        EXPECT_EQ(delays, c.expectedMs);
        EXPECT_EQ(image.ActiveFrame(), 0u) << "back to the first frame after the last";
    }
}

TEST_F(GifviewFrames, SteppingSelectsEachFrameInTurn) {
    const std::wstring path = Write("steps.gif", SolidFramesGif(4, 4, {0xFF0000, 0x00FF00, 0x0000FF}, {10, 10, 10}));
    ImageEx image(path.c_str());
    // The first step selects frame 0, which the image already shows.
    std::vector<QRgb> seen;
    for (int i = 0; i < 4; ++i) {
        image.SelectNextFrame();
        seen.push_back(Corner(image));
    }
    EXPECT_EQ(seen, (std::vector<QRgb>{0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000}));
}

TEST_F(GifviewFrames, UnreadableAndOutOfBoundsImagesHaveNoFrames) {
    const std::wstring still = Write("still.gif", SolidFramesGif(3, 3, {0x123456}, {10}));
    ImageEx single(still.c_str());
    EXPECT_EQ(single.FrameCount(), 1u);
    EXPECT_FALSE(single.IsAnimated());

    const std::wstring junk = Write("junk.gif", std::vector<uint8_t>(100, 0x42));
    const std::wstring folder = dir.wstring();
    for (const std::wstring& name : {junk, folder, (dir / "absent.gif").wstring(), std::wstring()}) {
        ImageEx image(name.c_str());
        EXPECT_EQ(image.FrameCount(), 0u);
        EXPECT_FALSE(image.IsAnimated());
        EXPECT_EQ(image.GetFrameDelay(), 100u);
        image.SelectNextFrame();  // harmless
    }
    // A file above 64 MiB is not read at all.
    const fs::path big = dir / "big.gif";
    SaveFile(big.string(), SolidFramesGif(3, 3, {0x123456}, {10}));
    fs::resize_file(big, gifview::kMaxImageBytes + 1);
    EXPECT_EQ(ImageEx(big.wstring().c_str()).FrameCount(), 0u);

    // A stream holds an image too.
    const auto bytes = SolidFramesGif(5, 5, {0xFF0000, 0x0000FF}, {4, 4});
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    {
        ImageEx fromStream(stream);
        EXPECT_EQ(fromStream.FrameCount(), 2u);
        EXPECT_EQ(fromStream.GetFrameDelay(), 40u);
    }
    stream->Release();
}

// A control as the timer windows see it: counts its ticks.
class Ticker : public gifview::CTimerClient {
public:
    LONG Tick() override {
        ++ticks;
        return 0;
    }
    void Paint() { m_nPaintCountdown = 1; }
    int ticks = 0;
};

void TickWindow(gifview::CWinHidden* window, int times) {
    for (int i = 0; i < times; ++i) SendMessageW(window->m_hWnd, WM_TIMER, window->m_nTimerId, 0);
}

TEST(GifviewTimerWindows, ControlsShareTheWindowOfTheirBucket) {
    Ticker a, b, c, d;
    AddToTimerWindow(100, &a);
    AddToTimerWindow(149, &b);
    AddToTimerWindow(150, &c);
    AddToTimerWindow(30, &d);  // bucket 0
    EXPECT_EQ(TimerWindowCount(), 3u);
    EXPECT_EQ(a.m_nTimerBucket, 2u);
    EXPECT_EQ(b.m_nTimerBucket, 2u);
    EXPECT_EQ(c.m_nTimerBucket, 3u);
    EXPECT_EQ(d.m_nTimerBucket, 0u);
    gifview::CWinHidden* two = TimerWindowOf(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_controls.size(), 2u);
    EXPECT_EQ(two->m_nTimerId, 3u) << "the timer id is the bucket + 1";
    EXPECT_FALSE(IsWindowVisible(two->m_hWnd));
    EXPECT_EQ(GetParent(two->m_hWnd), nullptr);

    // Added twice: listed once.
    AddToTimerWindow(120, &a);
    EXPECT_EQ(two->m_controls.size(), 2u);

    // Bucket 0 is found again and freed; the last control leaving destroys its window.
    gifview::CWinHidden* zero = TimerWindowOf(0);
    ASSERT_NE(zero, nullptr);
    HWND zeroWindow = zero->m_hWnd;
    RemoveFromTimerWindow(&d);
    EXPECT_EQ(TimerWindowOf(0), nullptr);
    EXPECT_FALSE(IsWindow(zeroWindow));
    EXPECT_FALSE(d.m_bOnTimer);
    RemoveFromTimerWindow(&d);  // not on a timer: nothing happens

    HWND twoWindow = two->m_hWnd;
    RemoveFromTimerWindow(&a);
    EXPECT_TRUE(IsWindow(twoWindow)) << "b still uses it";
    RemoveFromTimerWindow(&b);
    EXPECT_FALSE(IsWindow(twoWindow));
    RemoveFromTimerWindow(&c);
    EXPECT_EQ(TimerWindowCount(), 0u);

    // Intervals under 20 ms count as 20 ms (bucket 0), never a spinning timer.
    AddToTimerWindow(0, &a);
    EXPECT_EQ(a.m_nTimerBucket, 0u);
    ASSERT_NE(TimerWindowOf(0), nullptr);
    RemoveFromTimerWindow(&a);
    EXPECT_EQ(TimerWindowCount(), 0u);
    AddToTimerWindow(100, nullptr);
    EXPECT_EQ(TimerWindowCount(), 0u);
}

TEST(GifviewTimerWindows, AControlTicksTwentyTimesAfterAPaintThenStaysQuiet) {
    Ticker painted, idle;
    AddToTimerWindow(100, &painted);
    AddToTimerWindow(100, &idle);
    gifview::CWinHidden* window = TimerWindowOf(2);
    ASSERT_NE(window, nullptr);
    idle.m_nPaintCountdown = -18;  // one tick left
    painted.Paint();
    TickWindow(window, 30);
    EXPECT_EQ(painted.ticks, 20);
    EXPECT_EQ(idle.ticks, 1);
    painted.Paint();
    TickWindow(window, 5);
    EXPECT_EQ(painted.ticks, 25);

    // Far below: back to -30, still quiet.
    idle.m_nPaintCountdown = -30000;
    TickWindow(window, 1);
    EXPECT_EQ(idle.m_nPaintCountdown, -30);
    EXPECT_EQ(idle.ticks, 1);
    EXPECT_EQ(painted.ticks, 26);

    // While the lists are busy a tick stops early.
    painted.Paint();
    {
        gifview::TimerListsBusy busy;
        gifview::TimerListsBusy nested;
        { gifview::TimerListsBusy inner; }
        TickWindow(window, 1);
    }
    EXPECT_EQ(painted.ticks, 26) << "the nested clear does not end the busy state early";
    TickWindow(window, 1);
    EXPECT_EQ(painted.ticks, 27);
    RemoveFromTimerWindow(&painted);
    RemoveFromTimerWindow(&idle);
    EXPECT_EQ(TimerWindowCount(), 0u);
}

}  // namespace
}  // namespace quillo::test
