// One scripted scene shown windowed and layered by the Qt backend, fitted into a window wider than the movie: the
// same pixels where the movie is opaque, a half-transparent pixel premultiplied in the layered window and over the
// movie's background colour in the windowed one, and nothing of the layered window outside the movie. Both
// pictures are saved as PNGs.
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include <qwin32ui.h>

#include "tests/addins/flash/FlashHost.h"

namespace quillo::test {
namespace {

void Save(const QImage& image, const std::string& name) {
    const char* folder = std::getenv("QUILLO_TEST_OUTPUT");
    const std::filesystem::path dir = folder ? folder : ".";
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

using FlashPixels = FlashHost;

TEST_F(FlashPixels, WindowedAndLayeredMoviesShowTheSamePixels) {
    script_->fill = 0x80FF0000;  // half-transparent red
    script_->band = 0xFF2060C0;  // opaque over the movie's top 10 rows' left half
    // 60 x 20 windows: the 40 x 20 movie fitted at x 10 to 50.
    HostedMovie windowed = Windowed(RECT{0, 200, 60, 220});
    HostedMovie layered = Layered(RECT{100, 200, 160, 220});
    ASSERT_TRUE(windowed.events && layered.events);
    LoadTestMovie(windowed);
    LoadTestMovie(layered);
    const QRgb band = qRgba(0x20, 0x60, 0xC0, 0xFF);
    QImage shownWindowed, shownLayered;
    ASSERT_TRUE(WaitFor([&] {
        return qwin32::GrabWindow(windowed.top, &shownWindowed) && qwin32::GrabWindow(layered.top, &shownLayered) &&
               shownWindowed.pixel(15, 2) == band && shownLayered.pixel(15, 2) == band;
    }));
    Save(shownWindowed, "movie-windowed");
    Save(shownLayered, "movie-layered");

    EXPECT_EQ(shownWindowed.pixel(29, 9), band);
    EXPECT_EQ(shownLayered.pixel(29, 9), band);
    const QRgb half = shownLayered.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(45, 15);
    EXPECT_NEAR(qAlpha(half), 128, 1);
    EXPECT_NEAR(qRed(half), 128, 1) << "premultiplied";
    EXPECT_EQ(qGreen(half) + qBlue(half), 0);
    const QRgb overWhite = shownWindowed.pixel(45, 15);
    EXPECT_NEAR(qRed(overWhite), 255, 1);
    EXPECT_NEAR(qGreen(overWhite), 127, 1);
    EXPECT_NEAR(qBlue(overWhite), 127, 1);
    for (int x : {5, 55}) {
        EXPECT_EQ(qAlpha(shownLayered.pixel(x, 10)), 0) << "outside the movie, x " << x;
        EXPECT_EQ(shownWindowed.pixel(x, 10), qRgb(255, 255, 255)) << "the background colour, x " << x;
    }
}

}  // namespace
}  // namespace quillo::test
