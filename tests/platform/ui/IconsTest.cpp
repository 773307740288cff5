/*
 * Draws image lists and icons into memory canvases and reads the pixels back, so that
 * transparency, position and scaling are judged by colour. Pictures come from canvases made in the
 * test, from the shell's icons for file names and from an icon file written to the fixture's
 * folder. Drawing comes first and probing second, since several drawings share one canvas and are
 * told apart by where they land. Handles are also destroyed, copied or loaded again along the way,
 * to pin down who owns an icon or a list.
 */
#include <commctrl.h>
#include <shellapi.h>

#include <memory>

#include "ImageTest.h"

using quillo::test::ImageTest;
using quillo::test::PixelProbe;
namespace images = quillo::test::images;

TEST_F(ImageTest, ImageListsAddMaskedAndDrawExactPixels) {
    // Two 4 x 4 pictures side by side: red with a magenta top-left pixel, and green.
    HDC source = Canvas(8, 4, RGB(255, 0, 0));
    // The right and bottom edges are exclusive: this covers columns 4..7, the second picture.
    RECT right{4, 0, 8, 4};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(source, &right, green);
    DeleteObject(green);
    SetPixel(source, 0, 0, RGB(255, 0, 255));
    HBITMAP strip = static_cast<HBITMAP>(GetCurrentObject(source, OBJ_BITMAP));
    // A mask that hides the green picture's bottom-right pixel.
    HDC maskDc = Canvas(8, 4, RGB(0, 0, 0));
    SetPixel(maskDc, 7, 3, RGB(255, 255, 255));
    HBITMAP mask = static_cast<HBITMAP>(GetCurrentObject(maskDc, OBJ_BITMAP));

    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    // The answer is the index of the first new picture. The strip is 8 wide and the list's
    // pictures are 4 wide, so one call adds two: indexes 0 and 1 here, 2 and 3 from the next call.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    // White in a mask means transparent and black means opaque. The white pixel at (7, 3) of the
    // strip becomes (3, 3) of picture 3.
    EXPECT_EQ(ImageList_Add(list, strip, mask), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);

    // Four slots start at x = 0, 5, 10 and 15, with one blue column left between neighbours.
    HDC dc = Canvas(20, 4, RGB(0, 0, 255));
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL));  // no background colour: transparent
    EXPECT_TRUE(ImageList_Draw(list, 3, dc, 5, 0, ILD_TRANSPARENT));
    ImageList_SetBkColor(list, RGB(255, 255, 0));
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 10, 0, ILD_NORMAL));  // the background fills the masked pixel
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 15, 0, ILD_TRANSPARENT));
    // Index 4 is one past the end. The call aims at slot 0, which is probed below, so the failure
    // must also leave the canvas alone.
    EXPECT_FALSE(ImageList_Draw(list, 4, dc, 0, 0, ILD_NORMAL));
    const PixelProbe probe = Probe(dc);
    probe.Save("imagelist_draw");
    EXPECT_EQ(probe.At(0, 0), C(0, 0, 255));
    // This rectangle and the next cover the whole slot except its top-left pixel, the one the
    // colour key made transparent.
    EXPECT_EQ(probe.CountOther(QRect(1, 0, 3, 4), qRgb(255, 0, 0)), 0);
    EXPECT_EQ(probe.CountOther(QRect(0, 1, 4, 3), qRgb(255, 0, 0)), 0);
    // Picture 3 was drawn at x = 5, so its hidden pixel falls at 5 + 3 = 8 and shows the blue
    // canvas.
    EXPECT_EQ(probe.At(8, 3), C(0, 0, 255));
    EXPECT_EQ(probe.At(7, 3), C(0, 255, 0));
    EXPECT_EQ(probe.At(10, 0), C(255, 255, 0));
    EXPECT_EQ(probe.At(11, 0), C(255, 0, 0));
    // ILD_TRANSPARENT wins over the list's background colour: blue here, where slot 10 turned
    // yellow.
    EXPECT_EQ(probe.At(15, 0), C(0, 0, 255));
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));

    // Without ILC_MASK nothing is transparent.
    HIMAGELIST plain = ImageList_Create(4, 4, ILC_COLORDDB, 1, 1);
    ImageList_AddMasked(plain, strip, RGB(255, 0, 255));
    ImageList_Draw(plain, 0, dc, 0, 0, ILD_TRANSPARENT);
    // The strip must still hold its magenta pixel after the earlier ImageList_AddMasked, or this
    // could not come back.
    EXPECT_EQ(Probe(dc).At(0, 0), C(255, 0, 255));
    ImageList_Destroy(plain);
}

TEST_F(ImageTest, ShellIconsOfTextArchiveAndPlainFilesAreDistinctAndDrawAt32) {
    // Cells of 36 pixels leave a margin of 2 around a 32-pixel icon: icon 1 covers columns 38..69.
    HDC dc = Canvas(3 * 36, 36);
    QImage pictures[3];
    const wchar_t* names[] = {L"a.txt", L"b.zip", L"c"};
    for (int i = 0; i < 3; ++i) {
        SHFILEINFOW info{};
        // With SHGFI_USEFILEATTRIBUTES the shell goes by name and attributes alone, so these files
        // need not exist.
        ASSERT_NE(SHGetFileInfoW(names[i], FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                 SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME),
                  0u);
        ASSERT_NE(info.hIcon, nullptr);
        EXPECT_TRUE(DrawIconEx(dc, i * 36 + 2, 2, info.hIcon, 32, 32, 0, nullptr, DI_NORMAL));
        // The card turns the icon into a GDI+ bitmap of its own size.
        std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromHICON(info.hIcon));
        EXPECT_EQ(bitmap->GetWidth(), 32u);
        EXPECT_EQ(Pixel(*bitmap, 0, 0) >> 24, 0u);  // transparent corner
        pictures[i] = PixelProbe(Picture(dc)).Image().copy(i * 36 + 2, 2, 32, 32);
        EXPECT_TRUE(DestroyIcon(info.hIcon));
        // The caller owns the icon from the shell; once destroyed, its handle is refused.
        EXPECT_FALSE(DestroyIcon(info.hIcon));
    }
    Probe(dc).Save("shell_icons");
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
    EXPECT_NE(pictures[1], pictures[2]);
    // Pictures could differ while one is blank, so the first must also have ink on the white
    // canvas.
    EXPECT_NE(PixelProbe(pictures[0]).InkBox(qRgb(255, 255, 255)), QRect());

    SHFILEINFOW small{};
    ASSERT_NE(SHGetFileInfoW(L"d.mp3", 0, &small, sizeof small, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES), 0u);
    ICONINFO iconInfo{};
    ASSERT_TRUE(GetIconInfo(small.hIcon, &iconInfo));
    BITMAP bm{};
    GetObjectW(iconInfo.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    // CreateIconIndirect copies both bitmaps. The ones from GetIconInfo belong to the caller and
    // can go before the new icon does.
    HICON rebuilt = CreateIconIndirect(&iconInfo);
    EXPECT_NE(rebuilt, nullptr);
    DeleteObject(iconInfo.hbmColor);
    DeleteObject(iconInfo.hbmMask);
    DestroyIcon(rebuilt);
    DestroyIcon(small.hIcon);
    // Without SHGFI_USEFILEATTRIBUTES the file itself is looked up, and a missing one gives 0.
    EXPECT_EQ(SHGetFileInfoW(L"/no/such/file.txt", 0, &small, sizeof small, SHGFI_ICON), 0u);
}

TEST_F(ImageTest, IconFilesGiveThePictureNearestTheSizeAndStandardIconsAreShared) {
    const std::wstring path = File("two.ico", images::Ico());
    struct Case {
        int size;
        QRgb color;
    };
    for (const Case& c : {Case{16, qRgb(0, 160, 0)}, Case{32, qRgb(0, 0, 200)}}) {
        SCOPED_TRACE(c.size);
        HICON icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, c.size, c.size, LR_LOADFROMFILE));
        ASSERT_NE(icon, nullptr);
        HDC dc = Canvas(c.size, c.size);
        // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, so a wrongly
        // chosen picture would not fill the canvas as expected.
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
        const PixelProbe probe = Probe(dc);
        // Column 0 is transparent in both pictures and keeps the white canvas; the rest must be
        // one solid colour.
        EXPECT_EQ(probe.CountOther(QRect(0, 0, 1, c.size), qRgb(255, 255, 255)), 0);
        EXPECT_EQ(probe.CountOther(QRect(1, 0, c.size - 1, c.size), c.color), 0);
        HICON copy = CopyIcon(icon);
        EXPECT_TRUE(DestroyIcon(icon));
        // The original is dead, yet its copy still draws: CopyIcon gives an icon with a life of
        // its own.
        EXPECT_FALSE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
        DestroyIcon(copy);
    }
    HICON app = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), app);
    // Destroying a shared standard icon answers success but leaves it alive, so loading it again
    // gives the same handle, and the image list below can still use it.
    EXPECT_TRUE(DestroyIcon(app));
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), app);
    EXPECT_NE(LoadIconW(nullptr, IDI_ERROR), app);

    // An image list of the UI library's 16-pixel size takes an icon scaled to it.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    EXPECT_EQ(ImageList_AddIcon(list, app), 0);
    HDC dc = Canvas(16, 16, RGB(255, 0, 255));
    ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT);
    // The magenta canvas shows through the transparent corner, while the next check makes sure
    // that something was drawn.
    EXPECT_EQ(Probe(dc).At(0, 0), C(255, 0, 255));
    EXPECT_NE(Probe(dc).InkBox(qRgb(255, 0, 255)), QRect());
    ImageList_Destroy(list);
}
