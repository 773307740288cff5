// Compares a picture with a committed reference PNG, each channel within a small tolerance, and saves the picture
// in the test's output folder to look at. QUILLO_UPDATE_REFERENCES=1 writes the reference instead (then look at it
// before committing). The folder is $QUILLO_UI_REFERENCE. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PixelProbe.h"

namespace quillo::test {

inline void ExpectMatchesReference(const QImage& picture, const std::string& name, int tolerance = 8) {
    const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
    PixelProbe(actual).Save(name);
    const char* folder = std::getenv("QUILLO_UI_REFERENCE");
    ASSERT_TRUE(folder) << "QUILLO_UI_REFERENCE is not set";
    const std::string reference = (std::filesystem::path(folder) / (name + ".png")).string();
    if (std::getenv("QUILLO_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(actual.save(QString::fromStdString(reference)));
        return;
    }
    const QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << reference << " is missing: run scripts/update-ui-references";
    ASSERT_EQ(actual.size(), expected.size()) << "compare with " << reference;
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (!PixelProbe::Near(actual.pixel(x, y), expected.pixel(x, y), tolerance)) ++differing;
    EXPECT_EQ(differing, 0) << "pixels differ from " << reference;
}

}  // namespace quillo::test
