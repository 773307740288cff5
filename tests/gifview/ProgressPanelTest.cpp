// What the control draws by display mode, checked by pixels and saved as PNG files: the progress panel (picture with
// its corner colour turned white, caption, bar filled by position and framed, tip text), with 50 of 101 filling 50
// pixels, no bar with the show-bar flag 0, and the caption and bar moved up without a picture; an image stretched
// over white with the paint countdown restarted; the aspects other than content refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <ole2.h>
#include <qcom.h>
#include <windows.h>

#include "CGifviewCtl.h"
#include "tests/support/DibCanvas.h"
#include "tests/support/GifWriter.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using gifview::CGifviewCtl;

constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kBlue = 0x0000FF, kRed = 0xFF0000;

class GifviewPanel : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
        // 20 x 10 red with a green corner, the key colour that turns white.
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* pixels = static_cast<uint32_t*>(bits);
        for (int i = 0; i < 200; ++i) pixels[i] = 0xFF0000;
        pixels[0] = 0x00FF00;
    }
    void TearDown() override {
        DeleteObject(picture);
        Gdiplus::GdiplusShutdown(token);
        OleUninitialize();
    }
    static PixelProbe Draw(CGifviewCtl* control, const std::string& png, int width = 200, int height = 100) {
        DibCanvas canvas(width, height);
        const RECTL bounds{0, 0, width, height};
        CComPtr<IViewObject> view;
        EXPECT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
                  S_OK);
        const PixelProbe probe = canvas.Probe();
        probe.Save(png);
        return probe;
    }
    static int CountInRow(const PixelProbe& p, int y, QRgb colour) {
        int n = 0;
        for (int x = 0; x < p.Image().width(); ++x) n += p.At(x, y) == colour;
        return n;
    }

    ULONG_PTR token = 0;
    HBITMAP picture = nullptr;
};

TEST_F(GifviewPanel, FiftyOfAHundredAndOneFillsFiftyPixelsInsideTheFrame) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(control->InsertProgressBar(reinterpret_cast<LONG_PTR>(picture), CComBSTR(L""), 0, 0, 255, 0, 0, 0,
                                         CComBSTR(L""), CComBSTR(L"Sans"), 12, 101, 12),
              S_OK);
    EXPECT_EQ(control->DisplayMode(), CGifviewCtl::kProgress);
    ASSERT_EQ(control->UpdateProgressBar(CComBSTR(L""), 50, 1), S_OK);
    const PixelProbe p = Draw(control, "gifview_progress_50_of_101");
    // The picture, unscaled and centred at the top: (200 - 20) / 2 = 90, top 2; its corner colour is white now.
    EXPECT_EQ(p.At(95, 6), kRed);
    EXPECT_EQ(p.At(90, 2), kWhite);
    EXPECT_EQ(p.InkBox(kWhite).top(), 2);
    // The bar at x = (200 - 101) / 2 = 49, y = 10 + 6 + 12 = 28: (101 - 1) x 50 / 100 = 50 pixels of fill.
    for (int y = 29; y <= 39; ++y) EXPECT_EQ(CountInRow(p, y, kBlue), 50) << "row " << y;
    EXPECT_EQ(p.At(50, 29), kBlue);
    EXPECT_EQ(p.At(99, 39), kBlue);
    EXPECT_EQ(p.At(100, 34), kWhite);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{49, 28}, {150, 28}, {49, 40}, {150, 40}, {100, 28}, {49, 34}})
        EXPECT_EQ(p.At(x, y), kBlack) << x << "," << y;
    EXPECT_EQ(p.At(151, 34), kWhite);
    EXPECT_EQ(p.At(49, 41), kWhite);
}

TEST_F(GifviewPanel, WithoutTheBarOnlyTheTipIsDrawnAndWithoutAPictureEverythingMovesUp) {
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(control->InsertProgressBar(reinterpret_cast<LONG_PTR>(picture), CComBSTR(L"tip"), 0, 0, 255, 0, 0, 0,
                                         CComBSTR(L"Caption"), CComBSTR(L"Sans"), 12, 101, 12),
              S_OK);
    ASSERT_EQ(control->UpdateProgressBar(CComBSTR(L"50%"), 50, 0), S_OK);
    PixelProbe p = Draw(control, "gifview_progress_no_bar");
    EXPECT_EQ(CountInRow(p, 34, kBlue), 0);
    EXPECT_EQ(p.At(49, 28), kWhite) << "no frame";
    EXPECT_GT(p.CountOther(QRect(50, 29, 99, 12), kWhite, 60), 0) << "the tip text";
    EXPECT_GT(p.CountOther(QRect(2, 16, 196, 12), kWhite, 60), 0) << "the caption below the picture";

    auto bare = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(bare->InsertProgressBar(0, CComBSTR(L""), 255, 0, 0, 0, 0, 0, CComBSTR(L"Caption"), CComBSTR(L"Sans"), 12,
                                      101, 12),
              S_OK);
    ASSERT_EQ(bare->UpdateProgressBar(CComBSTR(L""), 100, 1), S_OK);
    p = Draw(bare, "gifview_progress_no_picture");
    EXPECT_GT(p.CountOther(QRect(2, 6, 196, 12), kWhite, 60), 0) << "the caption at top + 6";
    EXPECT_EQ(p.CountOther(QRect(0, 0, 200, 6), kWhite), 0);
    EXPECT_EQ(p.At(49, 18), kBlack) << "the bar at top + 6 + bar height";
    EXPECT_EQ(CountInRow(p, 24, kRed), 100);
}

TEST_F(GifviewPanel, AnImageIsStretchedOverWhiteAndRestartsThePaintCountdown) {
    const fs::path file = fs::temp_directory_path() / ("gifview-panel-" + std::to_string(::getpid()) + ".gif");
    SaveFile(file.string(), WriteGif(4, 4, {0xFF0000, 0x0000FF}, {{std::vector<uint8_t>(16, 0), 10}, {std::vector<uint8_t>(16, 1), 10}}));
    auto control = quillo::com::MakeObject<CGifviewCtl>();
    ASSERT_EQ(control->SelectFile(CComBSTR(file.wstring())), S_OK);
    control->m_nPaintCountdown = -25;
    const PixelProbe p = Draw(control, "gifview_image_stretched", 40, 30);
    EXPECT_EQ(p.CountOther(QRect(0, 0, 40, 30), kRed, 8), 0);
    EXPECT_EQ(control->m_nPaintCountdown, 1);

    // A file that cannot be read: S_OK, an image without frames, only the white background.
    ASSERT_EQ(control->SelectFile(CComBSTR(L"/nowhere/missing.gif")), S_OK);
    DibCanvas canvas(10, 10, RGB(0, 0, 0));
    const RECTL bounds{0, 0, 10, 10};
    CComPtr<IViewObject> view;
    ASSERT_EQ(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    EXPECT_EQ(canvas.Probe().CountOther(QRect(0, 0, 10, 10), kWhite), 0);
    EXPECT_EQ(view->Draw(DVASPECT_THUMBNAIL, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              E_FAIL);
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace
}  // namespace quillo::test
