// PixelProbe: looks at a picture the code under test drew. Colours at a point or over a rectangle, the bounding box
// of the pixels of a colour (ink), comparison with a tolerance, and a PNG of the picture in the test's output folder
// ($QUILLO_TEST_OUTPUT, else the working folder) to look at, or to find after a failure.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace quillo::test {

class PixelProbe {
public:
    // Alpha is ignored: the picture is read as 0xffRRGGBB.
    explicit PixelProbe(const QImage& image) : image_(image.convertToFormat(QImage::Format_RGB32)) {}

    const QImage& Image() const { return image_; }
    QRgb At(int x, int y) const { return image_.pixel(x, y) & 0xFFFFFFu; }

    static bool Near(QRgb a, QRgb b, int tolerance) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    // Pixels of the rectangle that are not within tolerance of the colour (0 when all are).
    int CountOther(const QRect& rect, QRgb color, int tolerance = 0) const {
        int count = 0;
        const QRect r = rect & image_.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (!Near(At(x, y), color, tolerance)) ++count;
        return count;
    }

    // The bounding box of the pixels farther than tolerance from the background colour (empty when none).
    QRect InkBox(QRgb background, int tolerance = 0) const {
        QRect box;
        for (int y = 0; y < image_.height(); ++y)
            for (int x = 0; x < image_.width(); ++x)
                if (!Near(At(x, y), background, tolerance)) box |= QRect(x, y, 1, 1);
        return box;
    }

    // Saves <output folder>/<name>.png and answers its path.
    std::string Save(const std::string& name) const {
        const char* folder = std::getenv("QUILLO_TEST_OUTPUT");
        std::filesystem::path dir = folder && *folder ? folder : ".";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / (name + ".png")).string();
        image_.save(QString::fromStdString(path));
        return path;
    }

    // Saves the picture when the current test has failed, named after the test.
    void SaveIfFailed(const std::string& suffix = "") const {
        if (!::testing::Test::HasFailure()) return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
        for (char& c : name)
            if (c == '/') c = '_';
        std::cerr << "picture saved to " << Save(name + ".failed") << "\n";
    }

private:
    QImage image_;
};

}  // namespace quillo::test
