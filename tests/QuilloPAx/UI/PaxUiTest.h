// The fixture of the client UI tests: QuilloUI's fixture (shared factory, default theme, offscreen windows, input
// on the fake clock) with the install folder of the build tree, the box font when a test asks for exact pixels,
// and memory canvases to draw on.
#pragma once

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "tests/platform/quilloui/QuilloUiTest.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/ReferencePicture.h"

namespace quillo::test {

class PaxUi : public QuilloUi {
protected:
    void SetUp() override {
        QuilloUi::SetUp();
        const char* install = std::getenv("QUILLOPAX_INSTALL");
        ASSERT_TRUE(install);
        installDir = install;
        Util::SetInstallPath(std::filesystem::path(install).wstring());
    }
    void TearDown() override {
        for (auto& c : canvases) {
            SelectObject(c.dc, c.old);
            DeleteObject(c.bitmap);
            DeleteDC(c.dc);
        }
        canvases.clear();
        for (HFONT f : fonts) DeleteObject(f);
        fonts.clear();
        if (boxFont) qwin32::SetFontTable(qwin32::DefaultFontTable());
        QuilloUi::TearDown();
    }

    // Every face resolves to the box font: narrow characters px / 2 wide, wide ones px, lines px high.
    void UseBoxFont() {
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
        boxFont = true;
    }
    HFONT Font(int px, const wchar_t* face = L"宋体") {
        HFONT f = CreateFontW(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, face);
        fonts.push_back(f);
        return f;
    }
    // A 32-bit memory canvas filled white, with the font selected.
    HDC Canvas(int width, int height, HFONT font = nullptr) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (font) SelectObject(dc, font);
        canvases.push_back({dc, bitmap, old});
        return dc;
    }
    static QImage Picture(HDC dc) {
        QImage image;
        EXPECT_TRUE(qwin32::BitmapImage(static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)), &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // Compares a grab with reference/<name>.png: exactly with the box font, else within 16 per channel on at
    // most 1% of the pixels. The grab is saved in the output folder; a failure also saves a difference picture.
    // QUILLO_UPDATE_REFERENCES=1 rewrites the reference instead.
    void ExpectMatchesReference(const QImage& picture, const std::string& name) {
        const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
        PixelProbe(actual).Save(name);
        const char* folder = std::getenv("QUILLO_UI_REFERENCE");
        ASSERT_TRUE(folder);
        const std::string reference = (std::filesystem::path(folder) / (name + ".png")).string();
        if (std::getenv("QUILLO_UPDATE_REFERENCES")) {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(actual.save(QString::fromStdString(reference)));
            return;
        }
        const QImage expected = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << reference << " is missing";
        ASSERT_EQ(actual.size(), expected.size()) << reference;
        QImage difference(actual.size(), QImage::Format_RGB32);
        difference.fill(qRgb(255, 255, 255));
        int differing = 0;
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                if (!PixelProbe::Near(actual.pixel(x, y), expected.pixel(x, y), boxFont ? 0 : 16)) {
                    ++differing;
                    difference.setPixel(x, y, qRgb(255, 0, 0));
                }
        const int allowed = boxFont ? 0 : actual.width() * actual.height() / 100;
        EXPECT_LE(differing, allowed) << "pixels differ from " << reference;
        if (differing > allowed) PixelProbe(difference).Save(name + ".difference");
    }

    struct CanvasRecord {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
    };
    std::vector<CanvasRecord> canvases;
    std::vector<HFONT> fonts;
    bool boxFont = false;
    std::filesystem::path installDir;
};

}  // namespace quillo::test
