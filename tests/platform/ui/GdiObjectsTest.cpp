// Handles, objects, selection, the save stack and device capabilities.
#include <atomic>
#include <thread>
#include <vector>

#include "GdiTest.h"
#include "tests/support/QtGuiEnvironment.h"

namespace quillo::test {
namespace {

// Initialising this variable registers the environment before the tests run, without a main of its
// own. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

using GdiObjects = GdiTest;

// Tries handles of the wrong type while they are alive, then the same handles once deleted. Each
// misuse has to fail with a result the caller can test.
TEST_F(GdiObjects, StaleDeletedAndWronglyTypedHandlesAreRefused) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    ASSERT_TRUE(dc && pen && brush);
    EXPECT_NE(static_cast<void*>(pen), static_cast<void*>(brush));

    // A pen where a brush belongs, a DC where an object belongs, an object where a DC belongs.
    RECT r{0, 0, 1, 1};
    SetLastError(0);
    // The handle types differ at compile time, so a cast is needed to pass the wrong one. The
    // error was cleared just before, so the code read next comes from this call.
    EXPECT_FALSE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(pen)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A DC is released by DeleteDC, and DeleteObject has to refuse it.
    EXPECT_FALSE(DeleteObject(dc));
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(pen), brush), nullptr);
    // The refused calls must leave both handles alive and of the same type as before.
    EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));

    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteDC(dc));
    // Deleted handles stay dead: values are never reused.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
    // A new pen is the likeliest to be given the old pen's value. If it were, code still holding
    // the stale handle would silently act on the new object.
    HPEN next = CreatePen(PS_SOLID, 1, 0);
    EXPECT_NE(static_cast<void*>(next), static_cast<void*>(pen));
    EXPECT_NE(static_cast<void*>(next), static_cast<void*>(brush));
    DeleteObject(next);
}

// Covers who may delete what: objects in use are protected, and stock objects outlast any attempt
// to delete them.
TEST_F(GdiObjects, SelectedObjectsCannotBeDeletedAndStockObjectsIgnoreDeletion) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(9, 9, 9));
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // A new DC starts with the stock black pen, and SelectObject hands back whatever it replaces.
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetObjectType(oldBitmap), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);

    // A bitmap lives in one DC at a time.
    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    DeleteDC(other);

    // Deleting a stock object reports success but does nothing, so code that deletes every brush
    // it holds still works. The next line shows the brush is alive.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    // DC_PEN is the last stock index, so one more must give null.
    EXPECT_EQ(GetStockObject(DC_PEN + 1), nullptr);

    // Each return value must be the object taken out. Once both are out of the DC, the deletions
    // refused earlier succeed.
    EXPECT_EQ(SelectObject(dc, oldPen), pen);
    EXPECT_EQ(SelectObject(dc, oldBitmap), bitmap);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(GdiObjects, GuiResourcesCountLiveObjects) {
    // Counted as a difference, because other objects may already be alive in the process.
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    HDC dc = CreateCompatibleDC(nullptr);
    HRGN region = CreateRectRgn(0, 0, 4, 4);
    HFONT font = Font(12);
    // Asking for a stock object must not raise the count, so the three are the DC, the region and
    // the font.
    GetStockObject(DEFAULT_GUI_FONT);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 3);
    DeleteObject(font);
    DeleteObject(region);
    DeleteDC(dc);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

TEST_F(GdiObjects, GetObjectGivesBackWhatWasMade) {
    HPEN pen = CreatePen(PS_DOT, 3, RGB(10, 20, 30));
    LOGPEN lp{};
    // The result is the number of bytes written, so it equals the size of the record that was
    // asked for.
    EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(10, 20, 30));

    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));

    // Escapement, quality and character set are kept; the face is given back as asked.
    HFONT font = CreateFontW(12, 6, 900, 0, FW_BOLD, 0, 1, 0, GB2312_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"宋体");
    // The font was asked for with an escapement of 900, in tenths of a degree: a quarter turn. It
    // must come back unchanged, whatever is used for drawing.
    LOGFONTW lf{};
    EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, 12);
    EXPECT_EQ(lf.lfWidth, 6);
    EXPECT_EQ(lf.lfEscapement, 900);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"宋体");
    // With no buffer the call returns the size needed instead of writing anything.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));

    // A bold copy of the current font, as owner-drawn items make it.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    LOGFONTW current{};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof current, &current);
    current.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&current);
    wchar_t face[LF_FACESIZE];
    SelectObject(dc, bold);
    // The count includes the terminating zero: two characters and one more make 3.
    EXPECT_EQ(GetTextFaceW(dc, LF_FACESIZE, face), 3);
    EXPECT_EQ(std::wstring(face), L"宋体");
    SelectObject(dc, old);

    BITMAPINFO info{};
    // The negative height makes the section top-down. GetObjectW then gives 3 in the BITMAP part
    // but keeps -3 in the header part.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, -3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectW(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    // Five pixels of four bytes each make a row of 20.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 20);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    BITMAP bm{};
    // The same handle also serves the shorter BITMAP record, so the size passed in decides which
    // one is filled.
    EXPECT_EQ(GetObjectW(section, sizeof bm, &bm), static_cast<int>(sizeof bm));

    HRGN region = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(GetObjectW(region, 0, nullptr), 0) << "regions have no record";
    // The list type is spelled out because the handles have different types, from which none could
    // be deduced. The DC has its old font back by now, so nothing here is still selected.
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{pen, brush, font, bold, section, region}) EXPECT_TRUE(DeleteObject(o));
    DeleteDC(dc);
}

TEST_F(GdiObjects, SizedRecordsTakeTheKnownHeaderSizesOnly) {
    // 40, 108 and 124 are the sizes of the BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER. 39
    // misses the first by one, and 44 is that header plus one colour entry, so neither names a
    // header.
    for (DWORD size : {40u, 108u, 124u, 39u, 44u, 0u}) {
        // One BITMAPINFO has 44 bytes, so four give 176, enough for the largest header of 124. The
        // added room is zeroed.
        BITMAPINFO info[4]{};  // room for the larger headers
        info[0].bmiHeader = {size, 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP b = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        EXPECT_EQ(b != nullptr, size == 40 || size == 108 || size == 124) << size;
        DeleteObject(b);
    }
}

// Saves twice with changes between, then unwinds one state at a time and checks what each step
// brings back.
TEST_F(GdiObjects, SaveAndRestoreBringBackObjectsModesAndClip) {
    HDC dc = Canvas(10, 10);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    const int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, pen);
    SetTextColor(dc, RGB(1, 1, 1));
    SetBkMode(dc, TRANSPARENT);
    SetViewportOrgEx(dc, 3, 4, nullptr);
    IntersectClipRect(dc, 0, 0, 2, 2);
    // Levels count up from 1, so the state holding the red pen and the first text colour is level
    // 2.
    EXPECT_EQ(SaveDC(dc), 2);
    SetTextColor(dc, RGB(2, 2, 2));
    // The pen is held by the saved state too.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // The black pen is now the current one, yet deletion must still fail: restoring level 2 would
    // otherwise bring back a dead handle.
    EXPECT_FALSE(DeleteObject(pen));
    // A negative number counts back from the newest state, so -1 undoes just the last SaveDC. A
    // positive number names a level, as the next restore does.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    EXPECT_TRUE(RestoreDC(dc, level));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 0);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    // The clip set between the two saves is gone, so the box reaches across the full 10-pixel
    // canvas again.
    EXPECT_EQ(box.right, 10);
    EXPECT_FALSE(RestoreDC(dc, 1)) << "nothing left to restore";
    // No saved state holds the pen any longer, so it can be deleted now.
    EXPECT_TRUE(DeleteObject(pen));
}

TEST_F(GdiObjects, DeviceCapsAndScreenDc) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    // At 96 dots per inch, 9 points come to 9 * 96 / 72 = 12 pixels. The minus sign asks for a
    // character height rather than a cell height.
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    // Point sizes to pixels as the client computes them.
    EXPECT_EQ(-MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72), -12);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    // The first release ended the DC, so a second one finds nothing to release and returns 0.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

// Four threads create, draw with and delete their own objects while sharing one font. The font may
// sit in several DCs at once, whereas a bitmap may not.
TEST_F(GdiObjects, ObjectsAndTextWorkFromSeveralThreads) {
    HFONT shared = Font(12);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds because the threads are joined before those variables
    // end.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                HDC dc = CreateCompatibleDC(nullptr);
                HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 16);
                HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
                HGDIOBJ oldFont = SelectObject(dc, shared);
                RECT r{0, 0, 40, 16};
                FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                // DrawTextW returns the text height, so zero or less counts as a failure. Odd
                // threads draw Chinese and even ones Latin text. Failures go into an atomic that
                // the main thread checks after joining.
                if (DrawTextW(dc, t % 2 ? L"中文字" : L"text", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS) <= 0) ++failures;
                HRGN region = CreateEllipticRgn(0, 0, 40, 16);
                SelectClipRgn(dc, region);
                // Shifts the picture left by one pixel within a single bitmap, so the overlapping
                // copy also runs in parallel.
                BitBlt(dc, 0, 0, 40, 16, dc, 1, 0, SRCCOPY);
                // The shared font must leave every DC, or the final DeleteObject would be refused.
                SelectObject(dc, oldFont);
                SelectObject(dc, oldBitmap);
                // The region can be deleted while the DC is still clipped by it, because
                // SelectClipRgn takes a copy.
                if (!DeleteObject(region) || !DeleteObject(bitmap) || !DeleteDC(dc)) ++failures;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Success here also shows that no DC has kept hold of the font.
    EXPECT_TRUE(DeleteObject(shared));
}

}  // namespace
}  // namespace quillo::test
