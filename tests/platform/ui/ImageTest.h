// The fixture of the image tests: the GDI fixture plus GDI+ started for the test, a private folder for picture files
// and streams over global memory.
#pragma once

#include <QFile>
#include <QString>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "GdiTest.h"
#include "atlcomcli.h"
#include "gdiplus.h"
#include "tests/support/ImageFixtures.h"

namespace quillo::test {

class ImageTest : public GdiTest {
protected:
    void SetUp() override {
        GdiTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        dir_ = std::filesystem::temp_directory_path() /
               ("quillo-images-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        Gdiplus::GdiplusShutdown(token_);
        GdiTest::TearDown();
    }

    // The wide path of a file in the test's folder, written with the bytes when given.
    std::wstring File(const std::string& name, const QByteArray& bytes = QByteArray()) const {
        const std::string path = (dir_ / name).string();
        if (!bytes.isNull()) {
            QFile file(QString::fromStdString(path));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        return QString::fromStdString(path).toStdWString();
    }

    // A stream over a copy of the bytes, positioned at the start.
    static CComPtr<IStream> Stream(const QByteArray& bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()));
        std::memcpy(GlobalLock(block), bytes.constData(), static_cast<size_t>(bytes.size()));
        GlobalUnlock(block);
        CComPtr<IStream> stream;
        EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
        return stream;
    }

    static void Rewind(IStream* stream) {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }

    // The pixel of a GDI+ bitmap as 0xAARRGGBB.
    static Gdiplus::ARGB Pixel(Gdiplus::Bitmap& bitmap, int x, int y) {
        Gdiplus::Color c;
        EXPECT_EQ(bitmap.GetPixel(x, y, &c), Gdiplus::Ok);
        return c.GetValue();
    }

    // A colour as PixelProbe::At answers it.
    static QRgb C(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFFu; }

    // A picture of the bitmap for the test's output folder.
    static QImage PictureOf(Gdiplus::Bitmap& bitmap) {
        QImage image(static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, Pixel(bitmap, x, y));
        return image;
    }

private:
    ULONG_PTR token_ = 0;
    std::filesystem::path dir_;
};

}  // namespace quillo::test
