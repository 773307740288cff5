// The fixture of the GDI tests: canvases (32-bit DIB sections in memory DCs) that it cleans up, the box font, and a
// check after every test that no GDI object, icon or image list leaked.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "tests/support/BuildFiles.h"
#include "tests/support/PixelProbe.h"
#include "qwin32ui.h"
#include "windows.h"

namespace quillo::test {

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        live_ = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        liveUser_ = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    }

    void TearDown() override {
        for (auto& c : canvases_) {
            SelectObject(c.dc, c.old);
            EXPECT_TRUE(DeleteObject(c.bitmap));
            EXPECT_TRUE(DeleteDC(c.dc));
        }
        canvases_.clear();
        if (boxFont_) qwin32::SetFontTable(qwin32::DefaultFontTable());
        EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), live_) << "a GDI object leaked";
        EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), liveUser_) << "an icon or image list leaked";
    }

    // A memory DC drawing into a new 32-bit DIB section filled with the colour; cleaned up after the test.
    HDC Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255), bool bottomUp = false, void** bits = nullptr) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = bottomUp ? height : -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* memory = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        EXPECT_NE(bitmap, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        canvases_.push_back({dc, bitmap, old});
        if (bits) *bits = memory;
        return dc;
    }

    static QImage Picture(HDC dc) {
        QImage image;
        EXPECT_TRUE(qwin32::BitmapImage(static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)), &image));
        return image;
    }
    static PixelProbe Probe(HDC dc) { return PixelProbe(Picture(dc)); }

    // Every face resolves to the box font (1000 units per em, ascent 800, descent 200, narrow boxes 500 wide,
    // wide ones 1000, each inset by a tenth of the em).
    void UseBoxFont() {
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
        boxFont_ = true;
    }

    // A font of em height px (the box font's cell is then px high too).
    static HFONT Font(int px, const wchar_t* face = L"宋体", int weight = FW_NORMAL) {
        return CreateFontW(-px, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, face);
    }

    static QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

private:
    struct CanvasRecord {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
    };
    std::vector<CanvasRecord> canvases_;
    DWORD live_ = 0;
    DWORD liveUser_ = 0;
    bool boxFont_ = false;
};

}  // namespace quillo::test
