// A layered movie window shown by the Qt backend over another window: clicks on its transparent pixels fall through
// to the window below, clicks on what the movie drew reach the movie. The window's picture is saved as a PNG.
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include <qwin32ui.h>

#include "tests/addins/flash/FlashHost.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/QtInputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

using FlashClickThrough = FlashHost;

TEST_F(FlashClickThrough, ATransparentPixelLetsTheClickFallThrough) {
    HWND below = PlainWindow(0, WS_POPUP | WS_VISIBLE, RECT{100, 100, 220, 180});
    ASSERT_TRUE(below);
    MessageRecorder recorder;
    recorder.Add(below, "below");
    recorder.Only({WM_LBUTTONDOWN});

    script_->fill = 0x00000000;
    script_->band = 0xFF2060C0;  // opaque over the top 10 rows' left half
    HostedMovie hosted = Layered(RECT{120, 110, 160, 130});
    ASSERT_TRUE(hosted.events);
    LoadTestMovie(hosted);
    QImage shown;
    const QRgb band = qRgba(0x20, 0x60, 0xC0, 0xFF);
    ASSERT_TRUE(WaitFor([&] { return qwin32::GrabWindow(hosted.top, &shown) && shown.pixel(5, 2) == band; }));
    const char* folder = std::getenv("QUILLO_TEST_OUTPUT");
    std::filesystem::create_directories(folder ? folder : ".");
    shown.save(QString::fromStdString((std::filesystem::path(folder ? folder : ".") / "layered-movie.png").string()));
    EXPECT_EQ(qAlpha(shown.pixel(35, 15)), 0);

    EXPECT_EQ(SendMessageW(hosted.top, WM_NCHITTEST, 0, MAKELPARAM(125, 112)), HTCLIENT);
    EXPECT_EQ(SendMessageW(hosted.top, WM_NCHITTEST, 0, MAKELPARAM(155, 125)), HTTRANSPARENT);

    QtInputScript input(QtUiEnvironment::Ticks());
    script_->events.clear();
    input.Click(125, 112);
    input.Click(155, 125);  // last: the window below comes to the top when clicked
    EXPECT_EQ(recorder.Take(), (Lines{"below WM_LBUTTONDOWN MK_LBUTTON 55,25"}));
    EXPECT_NE(std::find(script_->events.begin(), script_->events.end(), "mouse 513 5,2"), script_->events.end());
    DestroyWindow(below);
}

}  // namespace
}  // namespace quillo::test
