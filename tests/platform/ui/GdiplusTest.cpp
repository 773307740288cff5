/*
 * Exercises the GDI+ interface for loading, animating, encoding, copying and drawing pictures, and
 * judges the results by status codes, measurements and pixels read back. A typical test writes or
 * builds an input, draws into a bitmap or a canvas DC from the fixture, and only then probes a
 * snapshot of the pixels, so drawing done after the snapshot does not show in it. Two helpers wrap
 * the calls that need a size query before the data query. The font table is shared by the whole
 * process: tests that measure or draw text choose a table before they create a font.
 */
#include <QPainter>

#include <cstring>
#include <memory>
#include <vector>

#include "ImageTest.h"
#include "tests/support/GifWriter.h"
#include "tests/support/ReferencePicture.h"

using namespace Gdiplus;
using quillo::test::ImageTest;
using quillo::test::PixelProbe;
namespace images = quillo::test::images;

namespace {

// What the animated image control derives: an image built from a file name.
class ImageEx : public Image {
public:
    // FALSE leaves colour management embedded in the file unused, so decoded colours are compared
    // without a profile applied.
    explicit ImageEx(const WCHAR* file) : Image(file, FALSE) {}
};

// Reads the delays in two calls: the first gives the byte size, the second fills the buffer. A
// size of 0 means that the picture has no such property, and the result is then an empty list
// rather than a test failure.
std::vector<LONG> FrameDelays(Image& image) {
    const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
    if (size == 0) return {};
    // The buffer is larger than the PropertyItem at its start, because the delay values follow in
    // the same block and item->value points to them. It has to live until they are copied out.
    std::vector<BYTE> buffer(size);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    EXPECT_EQ(image.GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
    // The length counts bytes and each delay takes four, so two frames give length 8 and two
    // entries.
    std::vector<LONG> delays(item->length / 4);
    std::memcpy(delays.data(), item->value, item->length);
    return delays;
}

// Looks an encoder up by its MIME type. The result is a copy, so it stays valid when the buffer
// goes; GUID_NULL means that no encoder matched, which the caller has to check before saving.
CLSID EncoderOf(const wchar_t* mime) {
    UINT count = 0, size = 0;
    EXPECT_EQ(GetImageEncodersSize(&count, &size), Ok);
    // The size covers the codec records and also the strings they point to, so it must come from
    // the size query and not from count times the record size.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    EXPECT_EQ(GetImageEncoders(count, size, codecs), Ok);
    for (UINT i = 0; i < count; ++i)
        if (std::wcscmp(codecs[i].MimeType, mime) == 0) return codecs[i].Clsid;
    return GUID_NULL;
}

}  // namespace

TEST_F(ImageTest, AnimatedGifGivesItsFramesDelaysAndTheSelectedFrameDraws) {
    ImageEx gif(File("two.gif", images::TwoFrameGif()).c_str());
    ASSERT_EQ(gif.GetLastStatus(), Ok);
    ASSERT_EQ(gif.GetFrameDimensionsCount(), 1u);
    GUID dimension{};
    ASSERT_EQ(gif.GetFrameDimensionsList(&dimension, 1), Ok);
    EXPECT_EQ(dimension, FrameDimensionTime);
    EXPECT_EQ(gif.GetFrameCount(&FrameDimensionTime), 2u);
    EXPECT_EQ(FrameDelays(gif), (std::vector<LONG>{10, 30}));

    // The two frames are drawn side by side, frame 0 at x = 0 and frame 1 at x = 10, so that one
    // snapshot shows both. Columns 8 and 9 must stay white between them.
    HDC dc = Canvas(20, 10);
    Graphics graphics(dc);
    EXPECT_EQ(graphics.DrawImage(&gif, 0, 0), Ok);
    ASSERT_EQ(gif.SelectActiveFrame(&FrameDimensionTime, 1), Ok);
    EXPECT_EQ(graphics.DrawImage(&gif, 10, 0), Ok);
    // Indexes start at 0, so with two frames the index 2 is the first one out of range.
    EXPECT_EQ(gif.SelectActiveFrame(&FrameDimensionTime, 2), InvalidParameter);
    const PixelProbe probe = Probe(dc);
    probe.Save("gdiplus_gif_frames");
    EXPECT_EQ(probe.CountOther(QRect(0, 0, 8, 8), qRgb(255, 0, 0)), 0);
    EXPECT_EQ(probe.CountOther(QRect(10, 0, 8, 8), qRgb(0, 0, 255)), 0);
    EXPECT_EQ(probe.CountOther(QRect(8, 0, 2, 10), qRgb(255, 255, 255)), 0);
}

// An animation is read a frame at a time: frames selected in any order show their own pixels, a copy steps on its
// own, and a file cut inside a frame keeps the complete frames before it.
TEST_F(ImageTest, AnAnimationIsReadAFrameAtATimeInAnyOrder) {
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<quillo::test::GifFrame> frames;
    // Frame i is 4 x 4 pixels that all hold palette index i, with a delay of 5 + i. Each frame is
    // therefore recognisable by a single colour, and the delays read 5, 6, 7.
    for (uint8_t i = 0; i < 3; ++i) frames.push_back({std::vector<uint8_t>(16, i), 5 + i});
    const std::vector<uint8_t> bytes = quillo::test::WriteGif(4, 4, colours, frames);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    ImageEx gif(File("three.gif", data).c_str());
    ASSERT_EQ(gif.GetFrameCount(&FrameDimensionTime), 3u);
    EXPECT_EQ(FrameDelays(gif), (std::vector<LONG>{5, 6, 7}));
    HDC dc = Canvas(40, 4);
    Graphics graphics(dc);
    int x = 0;
    // The order starts at the last frame, goes back to the first and repeats one, so a reader that
    // can only step forwards would draw a wrong colour. Each drawing takes the next 4 columns,
    // which leaves x at 20.
    for (UINT index : {2u, 0u, 1u, 1u, 2u}) {
        ASSERT_EQ(gif.SelectActiveFrame(&FrameDimensionTime, index), Ok);
        EXPECT_EQ(graphics.DrawImage(&gif, x, 0, 4, 4), Ok);
        x += 4;
    }
    // The original is on frame 2 when it is cloned. Selecting frame 0 in the copy must leave it
    // there, so the copy draws red at x = 20 and the original still draws blue at x = 24.
    std::unique_ptr<Image> copy(gif.Clone());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->SelectActiveFrame(&FrameDimensionTime, 0), Ok);
    EXPECT_EQ(graphics.DrawImage(copy.get(), x, 0, 4, 4), Ok);
    EXPECT_EQ(graphics.DrawImage(&gif, x + 4, 0, 4, 4), Ok);
    const PixelProbe probe = Probe(dc);
    const QRgb expected[] = {0x0000FF, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0xFF0000, 0x0000FF};
    // Samples the inside of each 4-pixel tile; drawing 5, for example, is read at x = 22, which is
    // the copy's red frame.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(probe.At(4 * i + 2, 2), expected[i]) << "drawing " << i;

    // Cut inside the third frame: two frames.
    ImageEx cut(File("cut.gif", data.left(data.size() - 12)).c_str());
    // The count covers complete frames only, and the last of them, index 1, must still be
    // selectable.
    EXPECT_EQ(cut.GetFrameCount(&FrameDimensionTime), 2u);
    EXPECT_EQ(cut.SelectActiveFrame(&FrameDimensionTime, 1), Ok);
}

TEST_F(ImageTest, StillPicturesHaveOneFrameAndUnreadableInputGivesAnEmptyImageWithAnError) {
    Image png(File("alpha.png", images::AlphaPng()).c_str());
    EXPECT_EQ(png.GetLastStatus(), Ok);
    EXPECT_EQ(png.GetWidth(), 12u);
    EXPECT_EQ(png.GetHeight(), 10u);
    EXPECT_EQ(png.GetPixelFormat(), PixelFormat32bppARGB);
    // A still picture reports the page dimension, where an animation reports the time dimension.
    // It has one frame there and no delay property.
    GUID dimension{};
    png.GetFrameDimensionsList(&dimension, 1);
    EXPECT_EQ(dimension, FrameDimensionPage);
    EXPECT_EQ(png.GetFrameCount(&FrameDimensionPage), 1u);
    EXPECT_TRUE(FrameDelays(png).empty());

    struct Case {
        const char* what;
        std::unique_ptr<Image> image;
    };
    std::vector<Case> cases;
    cases.push_back({"text file", std::make_unique<ImageEx>(File("notes.txt", "just some text\n").c_str())});
    cases.push_back({"missing file", std::make_unique<ImageEx>(File("absent.gif").c_str())});
    cases.push_back({"empty file", std::make_unique<ImageEx>(File("empty.png", QByteArray("")).c_str())});
    cases.push_back({"truncated PNG", std::unique_ptr<Image>(Image::FromStream(Stream(images::TruncatedPng())))});
    cases.push_back({"GIF of 9000 x 9000", std::unique_ptr<Image>(Image::FromStream(Stream(images::Gif(9000, 9000, {}))))});
    // The frames are a single pixel each, so it is their number that is large and not the picture.
    std::vector<images::GifFrame> many(1001, images::GifFrame{{2}, 1});
    cases.push_back({"GIF of 1001 frames", std::unique_ptr<Image>(Image::FromStream(Stream(images::Gif(1, 1, many))))});
    // A failed load still yields an object. Its queries must answer with zero sizes and counts and
    // a null thumbnail, so that callers which skip the status check get nothing to draw.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.image->GetLastStatus(), Ok);
        EXPECT_EQ(c.image->GetWidth(), 0u);
        EXPECT_EQ(c.image->GetHeight(), 0u);
        EXPECT_EQ(c.image->GetFrameDimensionsCount(), 0u);
        EXPECT_EQ(c.image->GetFrameCount(&FrameDimensionTime), 0u);
        EXPECT_EQ(c.image->GetThumbnailImage(40, 40), nullptr);
    }
}

TEST_F(ImageTest, EncodersSaveToStreamsAndDecodeAgainKeepingSizeAndLosslessPixels) {
    Bitmap source(20, 16, PixelFormat32bppARGB);
    BitmapData data{};
    Rect all(0, 0, 20, 16);
    ASSERT_EQ(source.LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    for (int y = 0; y < 16; ++y) {
        // Rows are found through Stride, which counts bytes, so the offset is added to a byte
        // pointer before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<ARGB*>(static_cast<BYTE*>(data.Scan0) + data.Stride * y);
        for (int x = 0; x < 20; ++x) row[x] = images::Quadrant(x, y, 20, 16);
    }
    // Unlocking ends the write access; the pixels are read and saved only after it.
    ASSERT_EQ(source.UnlockBits(&data), Ok);
    EXPECT_EQ(Pixel(source, 15, 2), 0xFF00FF00u);  // the write shows in the bitmap

    struct Case {
        const wchar_t* mime;
        bool exact;
    };
    // GIF stores colours through a palette of at most 256 entries, so its exact round trip depends
    // on the source having few colours. JPEG is lossy and is judged by tolerance instead.
    for (const Case& c : {Case{L"image/png", true}, Case{L"image/bmp", true}, Case{L"image/gif", true},
                          Case{L"image/jpeg", false}}) {
        SCOPED_TRACE(QString::fromWCharArray(c.mime).toStdString());
        const CLSID encoder = EncoderOf(c.mime);
        ASSERT_NE(encoder, GUID_NULL);
        ULONG quality = 100;
        // The structure has room for one parameter, which is enough for Count = 1. The parameter
        // holds the address of quality, so that variable must outlive the Save call.
        EncoderParameters params{};
        params.Count = 1;
        params.Parameter[0] = EncoderParameter{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality};
        CComPtr<IStream> stream;
        // TRUE makes the stream own its memory, which is freed with the last reference at the end
        // of each pass.
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ASSERT_EQ(source.Save(stream, &encoder, &params), Ok);
        // Saving leaves the position behind the written data, and decoding has to start at the
        // beginning.
        Rewind(stream);
        // Declared after the stream and so destroyed before it, because a GDI+ image may go on
        // reading its stream for as long as it lives.
        Bitmap again(stream);
        ASSERT_EQ(again.GetLastStatus(), Ok);
        EXPECT_EQ(again.GetWidth(), 20u);
        EXPECT_EQ(again.GetHeight(), 16u);
        // Lossless formats keep every pixel; JPEG keeps the colour of each quadrant's middle.
        int differing = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                const QRgb want = images::Quadrant(x, y, 20, 16), got = Pixel(again, x, y);
                if (c.exact && got != want) ++differing;
                // For JPEG only x = 5 and 15 with y = 4 and 12 are compared, one point in each
                // quadrant, since compression mixes colours near the edges where quadrants meet.
                if (!c.exact && (x % 10 == 5 && y % 8 == 4) && !PixelProbe::Near(got, want, 40)) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
    // A well-formed id that belongs to no encoder must be refused by its own status.
    const CLSID unknown = quillo::com::MakeGuid("00000000-1111-2222-3333-444444444444");
    EXPECT_EQ(source.Save(File("x.png").c_str(), &unknown), UnknownImageFormat);
}

TEST_F(ImageTest, RemapTableTurnsTheCornerColourWhiteAndCloneCopiesArgb) {
    // As the animated image control makes a bitmap from a handle: the top-left colour becomes opaque white.
    HDC dc = Canvas(6, 4, RGB(255, 0, 255));
    // The right and bottom edges are exclusive, so green covers x = 2 to 3 and y = 1 to 2, and the
    // magenta border reaches all four corners.
    RECT inner{2, 1, 4, 3};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, &inner, green);
    DeleteObject(green);
    std::unique_ptr<Bitmap> bitmap(Bitmap::FromHBITMAP(static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)), nullptr));
    ASSERT_EQ(bitmap->GetLastStatus(), Ok);
    EXPECT_EQ(bitmap->GetPixelFormat(), PixelFormat32bppRGB);
    Color corner;
    bitmap->GetPixel(0, 0, &corner);
    // The old colour comes first and the new one second. The old one is read from the bitmap
    // itself, so it matches whatever the corner holds, alpha included.
    ColorMap map{corner, Color(255, 255, 255, 255)};
    ImageAttributes attributes;
    ASSERT_EQ(attributes.SetRemapTable(1, &map), Ok);
    {
        // The bitmap is drawn onto itself at the same size and place, so the remap replaces
        // colours in place. The inner scope ends the Graphics before the pixels are read.
        Graphics graphics(bitmap.get());
        const Rect all(0, 0, 6, 4);
        EXPECT_EQ(graphics.DrawImage(bitmap.get(), all, 0, 0, 6, 4, UnitPixel, &attributes), Ok);
    }
    EXPECT_EQ(Pixel(*bitmap, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(*bitmap, 5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(*bitmap, 2, 1), 0xFF008000u);

    // The rectangle is exactly the green part, so the copy's pixel (1, 1) is the source's (3, 2).
    std::unique_ptr<Bitmap> copy(bitmap->Clone(Rect(2, 1, 2, 2), PixelFormat32bppARGB));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 2u);
    EXPECT_EQ(Pixel(*copy, 1, 1), 0xFF008000u);
    // The area would reach x = 8 and y = 6 in a bitmap of 6 x 4. It is refused with null rather
    // than cut down to fit.
    EXPECT_EQ(bitmap->Clone(Rect(4, 2, 4, 4), PixelFormat32bppARGB), nullptr);
}

// A copy of a whole bitmap keeps its own pixels whichever side is drawn on, written or locked afterwards, also when
// it was taken while the source was being drawn on.
TEST_F(ImageTest, AWholeCloneKeepsItsPixelsWhenEitherSideChangesLater) {
    Bitmap source(4, 3, PixelFormat32bppARGB);
    // The Graphics lives only inside the lambda, so no drawing is in progress on the bitmap when
    // it is cloned or read afterwards.
    const auto fill = [](Bitmap& bitmap, const Color& colour) {
        Graphics graphics(&bitmap);
        SolidBrush brush(colour);
        graphics.FillRectangle(&brush, 0, 0, 4, 3);
    };
    const Color red(255, 255, 0, 0), blue(255, 0, 0, 255);
    fill(source, red);
    std::unique_ptr<Bitmap> copy(source.Clone(0, 0, 4, 3, PixelFormat32bppARGB));
    ASSERT_NE(copy, nullptr);
    // Changes the source first and the copy second, since a clone that shares pixels could be
    // separated correctly on one side and not on the other.
    fill(source, blue);
    EXPECT_EQ(Pixel(*copy, 3, 2), red.GetValue());
    fill(*copy, Color(255, 0, 255, 0));
    EXPECT_EQ(Pixel(source, 0, 0), blue.GetValue());

    std::unique_ptr<Bitmap> second(source.Clone(0, 0, 4, 3, PixelFormat32bppARGB));
    ASSERT_EQ(source.SetPixel(1, 1, red), Ok);
    BitmapData data{};
    const Rect all(0, 0, 4, 3);
    ASSERT_EQ(second->LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    // Each row is 4 pixels of 4 bytes, hence 16, and 0xFF in every byte gives opaque white. This
    // writes through the locked memory, a different path from drawing or SetPixel.
    for (UINT y = 0; y < data.Height; ++y) std::memset(static_cast<BYTE*>(data.Scan0) + y * data.Stride, 0xFF, 16);
    ASSERT_EQ(second->UnlockBits(&data), Ok);
    EXPECT_EQ(Pixel(*second, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(source, 1, 1), red.GetValue());
    EXPECT_EQ(Pixel(source, 2, 2), blue.GetValue());

    // This Graphics stays open across the clone, unlike those in the lambda. The copy must hold
    // the blue from before the black fill that the same Graphics makes next.
    Graphics open(&source);
    std::unique_ptr<Bitmap> during(source.Clone(0, 0, 4, 3, PixelFormat32bppARGB));
    SolidBrush black(Color(255, 0, 0, 0));
    open.FillRectangle(&black, 0, 0, 4, 3);
    EXPECT_EQ(Pixel(*during, 2, 2), blue.GetValue());
}

TEST_F(ImageTest, TheFileCardDrawsFramesAndCentredTextCutWithEllipses) {
    // Must come before the font is created, so that the face resolves to the box font and the
    // widths below can be calculated.
    UseBoxFont();
    Bitmap card(260, 90, PixelFormat32bppARGB);
    Graphics graphics(&card);
    SolidBrush white(Color(255, 255, 255, 255));
    SolidBrush black(Color(255, 0, 0, 0));
    Pen frame(Color(255, 0, 0, 0), 1);
    Gdiplus::Font font(L"新宋体", 12, FontStyleRegular, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    centred.SetTrimming(StringTrimmingEllipsisCharacter);
    centred.SetFormatFlags(StringFormatFlagsNoWrap);
    // Takes over the alignment and the no-wrap flag from the first format; only the trimming then
    // differs.
    StringFormat middle(&centred);
    middle.SetTrimming(StringTrimmingEllipsisPath);

    graphics.FillRectangle(&white, 0, 0, 260, 90);
    // A one-pixel outline of width 250 and height 16 covers x = 5 to 255 and y = 69 to 85, both
    // ends included, which is why the corners are probed there.
    graphics.DrawRectangle(&frame, 5, 69, 250, 16);
    // At 6 pixels each, 60 letters need 360 pixels, about twice the width of the name box, so
    // trimming has to take place.
    const std::wstring longName(60, L'n');
    const RectF nameBox(37, 49, 185, 16);
    graphics.DrawString(longName.c_str(), -1, &font, nameBox, &centred, &black);
    graphics.DrawString(L"短", -1, &font, RectF(0, 2, 260, 16), &centred, &black);
    // Seven wide characters of 12 pixels and 50 narrow ones of 6 make 384 pixels, too long for the
    // 250 of the bar.
    const std::wstring progress = L"还剩余" + std::wstring(50, L'x') + L"没有完成";
    graphics.DrawString(progress.c_str(), -1, &font, RectF(5, 72, 250, 16), &middle, &black);

    RectF measured;
    ASSERT_EQ(graphics.MeasureString(longName.c_str(), -1, &font, nameBox, &centred, &measured), Ok);
    EXPECT_LE(measured.Width, 185.0f);
    EXPECT_GE(measured.X, 37.0f);
    // The box font's narrow boxes are 6 pixels wide at 12 pixels: 27 "n" and "..." fit in 185.
    EXPECT_EQ(measured.Width, 30 * 6.0f);

    const QImage picture = PictureOf(card);
    const PixelProbe probe(picture);
    probe.Save("gdiplus_file_card");
    for (QPoint corner : {QPoint(5, 69), QPoint(255, 69), QPoint(5, 85), QPoint(255, 85)})
        EXPECT_EQ(probe.At(corner.x(), corner.y()), 0u) << corner.x() << "," << corner.y();
    // The crop takes rows 40 to 67, above the bar's frame and below the top text, so only the name
    // can leave ink in it. It starts at x = 0, so horizontal positions still match the card.
    const QRect name = PixelProbe(picture.copy(0, 40, 260, 28)).InkBox(qRgb(255, 255, 255));
    EXPECT_GE(name.left(), 37);
    EXPECT_LE(name.right(), 37 + 185);
    const QRect single = PixelProbe(picture.copy(0, 0, 260, 20)).InkBox(qRgb(255, 255, 255));
    EXPECT_NEAR(single.center().x(), 130, 1);  // one wide box, centred
    // The wide box is 12 pixels across and inset by a tenth of the em, about one pixel, on either
    // side, which leaves 10 pixels of ink.
    EXPECT_EQ(single.width(), 12 - 2 * 1);
    // The middle ellipsis keeps the start and the end of the progress text inside the bar.
    const QRect bar = PixelProbe(picture.copy(6, 70, 248, 15)).InkBox(qRgb(255, 255, 255));
    EXPECT_FALSE(bar.isEmpty());

    // The thumbnail takes exactly the requested size, even though the card is 260 x 90 and not
    // square.
    std::unique_ptr<Image> thumb(card.GetThumbnailImage(40, 40));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetWidth(), 40u);
    EXPECT_EQ(thumb->GetHeight(), 40u);
}

TEST_F(ImageTest, GraphicsOnADcDrawsWithItsOriginAndClip) {
    HDC dc = Canvas(20, 20);
    SetViewportOrgEx(dc, 5, 5, nullptr);
    // The clip is given in logical coordinates, so the origin has to be moved first: 0 to 10 then
    // means device pixels 5 to 14.
    IntersectClipRect(dc, 0, 0, 10, 10);
    {
        Graphics graphics(dc);
        SolidBrush red(Color(255, 255, 0, 0));
        // The fill spans device pixels 0 to 29 and overshoots the canvas, so the extent of the red
        // is decided by the clip alone.
        EXPECT_EQ(graphics.FillRectangle(&red, -5, -5, 30, 30), Ok);
    }
    const PixelProbe probe = Probe(dc);
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255)), QRect(5, 5, 10, 10));
    EXPECT_EQ(probe.CountOther(QRect(5, 5, 10, 10), qRgb(255, 0, 0)), 0);
}

TEST_F(ImageTest, StartupTokensAndLiveBitmapsAreKnownOnlyInThisProcess) {
    GdiplusStartupInput input;
    ULONG_PTR a = 0, b = 0;
    ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
    EXPECT_NE(a, b);
    // Ends the first token while the second is still in use; each start gives a token of its own.
    GdiplusShutdown(a);
    GdiplusShutdown(a);           // twice: nothing happens
    GdiplusShutdown(0x12345678);  // a token from elsewhere: nothing happens
    GdiplusShutdown(b);
    GdiplusStartupInput future;
    future.GdiplusVersion = 2;
    EXPECT_EQ(GdiplusStartup(&a, &future, nullptr), UnsupportedGdiplusVersion);

    auto* bitmap = new Bitmap(4, 4);
    Image still(File("p.png", images::AlphaPng()).c_str());
    EXPECT_TRUE(qwin32::IsLiveGdiplusBitmap(bitmap));
    // The picture was loaded as a plain Image, so it does not count as a bitmap although it is
    // alive.
    EXPECT_FALSE(qwin32::IsLiveGdiplusBitmap(&still));
    // Deleting ends the registration, so the same address is no longer reported as live.
    delete bitmap;
    EXPECT_FALSE(qwin32::IsLiveGdiplusBitmap(bitmap));
}

// A rounded box and a separate triangle in one path, a polygon filled by both rules and a smoothed ellipse at a
// fraction of a pixel, as a scene draws its panels.
TEST_F(ImageTest, PathsPolygonsAndEllipsesFillTheirShapes) {
    Bitmap canvas(120, 60, PixelFormat32bppARGB);
    Graphics graphics(&canvas);
    SolidBrush blue(Color(255, 0, 0, 255));
    SolidBrush green(Color(255, 0, 160, 0));
    SolidBrush red(Color(255, 255, 0, 0));

    // Corners of radius 8 drawn clockwise from the top left; the line after CloseFigure starts a figure of its own.
    GraphicsPath rounded;
    // Each arc is given by its bounding box, start angle and sweep, and a box of 16 means a radius
    // of 8. Lines join one arc's end to the next one's start, which forms the straight sides. The
    // calls use the integer, float and RectF forms in turn.
    rounded.AddArc(2, 2, 16, 16, 180, 90);
    rounded.AddArc(32, 2, 16, 16, 270, 90);
    rounded.AddArc(32.0f, 32.0f, 16.0f, 16.0f, 0.0f, 90.0f);
    rounded.AddArc(RectF(2, 32, 16, 16), 90, 90);
    rounded.CloseFigure();
    rounded.AddLine(2, 52, 12, 52);
    rounded.AddLine(12, 52, 2, 58);
    rounded.CloseFigure();
    EXPECT_EQ(graphics.FillPath(&blue, &rounded), Ok);

    // A five-pointed star: its centre is outside by the alternate rule and inside by the winding rule.
    const Point star[] = {{60, 2}, {70, 30}, {52, 12}, {74, 12}, {56, 30}};
    EXPECT_EQ(graphics.FillPolygon(&green, star, 5), Ok);
    PointF moved[5];
    // The same star 28 pixels lower, so the centre probed at y = 17 for the alternate rule is
    // probed at y = 45 for the winding rule.
    for (int i = 0; i < 5; ++i) moved[i] = PointF(static_cast<REAL>(star[i].X), star[i].Y + 28.0f);
    EXPECT_EQ(graphics.FillPolygon(&green, moved, 5, FillModeWinding), Ok);

    // Set only now, so the shapes above keep hard edges and can be compared by exact colour.
    graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    // The half-pixel offset puts the left edge at x = 84.5, inside a pixel column, so column 84
    // gets an alpha between 0 and 255.
    EXPECT_EQ(graphics.FillEllipse(&red, 84.5f, 10.5f, 30.0f, 30.0f), Ok);
    EXPECT_EQ(graphics.FillPath(&red, nullptr), InvalidParameter);

    const QImage picture = PictureOf(canvas);
    // The canvas is never cleared, so a pixel that no shape touched still reads as fully
    // transparent.
    const ARGB none = 0;
    EXPECT_EQ(Pixel(canvas, 25, 25), 0xFF0000FFu);               // inside the box
    EXPECT_EQ(Pixel(canvas, 3, 3), none);                        // cut off by the top-left corner
    EXPECT_EQ(Pixel(canvas, 46, 46), none);                      // and by the bottom-right one
    EXPECT_EQ(Pixel(canvas, 10, 3), 0xFF0000FFu);                // the top edge between the corners
    EXPECT_EQ(Pixel(canvas, 4, 53), 0xFF0000FFu);                // the triangle of its own
    EXPECT_EQ(Pixel(canvas, 30, 54), none);                      // not joined to the box
    EXPECT_EQ(Pixel(canvas, 63, 17), none);                      // the star's centre, alternate
    EXPECT_EQ(Pixel(canvas, 63, 45), 0xFF00A000u);               // and winding
    EXPECT_EQ(Pixel(canvas, 99, 25), 0xFFFF0000u);               // the ellipse's middle
    const ARGB edge = Pixel(canvas, 84, 25);                     // its left edge half covered
    EXPECT_GT(edge >> 24, 0u);
    EXPECT_LT(edge >> 24, 255u);
    quillo::test::ExpectMatchesReference(picture, "gdiplus_paths");
}

// The single-bit hints draw text with no partly covered pixels; the antialiasing hints smooth the edges.
TEST_F(ImageTest, TheTextRenderingHintDecidesWhetherTextIsSmoothed) {
    UseBoxFont();
    // At 13.4 pixels the box's inset is 1.34 pixels, so its edges fall between pixel boundaries
    // and smoothing has something to show.
    Gdiplus::Font font(L"宋体", 13.4f, FontStyleRegular, UnitPixel);
    SolidBrush black(Color(255, 0, 0, 0));
    // Draws the same text on a fresh canvas for each hint and returns how many pixels are neither
    // black nor white.
    const auto partlyCovered = [&](TextRenderingHint hint, const char* name) {
        Bitmap canvas(80, 20, PixelFormat32bppARGB);
        Graphics graphics(&canvas);
        graphics.Clear(Color(255, 255, 255, 255));
        EXPECT_EQ(graphics.SetTextRenderingHint(hint), Ok);
        EXPECT_EQ(graphics.GetTextRenderingHint(), hint);
        graphics.DrawString(L"字ab", -1, &font, PointF(2, 2), &black);
        const QImage picture = PictureOf(canvas);
        quillo::test::ExpectMatchesReference(picture, name);
        int partly = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // One channel is enough, because black text on opaque white gives greys with equal
                // channels.
                const int gray = qRed(picture.pixel(x, y));
                if (gray != 0 && gray != 255) ++partly;
            }
        return partly;
    };
    EXPECT_EQ(partlyCovered(TextRenderingHintSingleBitPerPixelGridFit, "gdiplus_text_single_bit"), 0);
    EXPECT_GT(partlyCovered(TextRenderingHintAntiAlias, "gdiplus_text_antialias"), 0);
}

// A character that the face's font holds without an outline ("℃" in the CJK font) is drawn from another font that
// has it, smoothed or single-bit, within the width the text measures.
TEST_F(ImageTest, ACharacterTheFontDrawsBlankComesFromAnotherFont) {
    // Selects the default table, since the box font would draw a box for the sign and never reach
    // the substitute font.
    qwin32::SetFontTable(qwin32::DefaultFontTable());
    Gdiplus::Font font(L"Microsoft YaHei", 19, FontStyleBold, UnitPixel);
    SolidBrush black(Color(255, 0, 0, 0));
    for (const TextRenderingHint hint : {TextRenderingHintAntiAlias, TextRenderingHintSingleBitPerPixelGridFit}) {
        SCOPED_TRACE(hint);
        Bitmap canvas(120, 30, PixelFormat32bppARGB);
        Graphics graphics(&canvas);
        graphics.Clear(Color(255, 255, 255, 255));
        graphics.SetTextRenderingHint(hint);
        RectF eight, whole;
        // Measuring the text with and without the sign gives the columns that belong to the sign:
        // from the end of "-8" to the end of the whole string.
        graphics.MeasureString(L"-8", -1, &font, PointF(2, 2), nullptr, &eight);
        graphics.MeasureString(L"-8\u2103", -1, &font, PointF(2, 2), nullptr, &whole);
        graphics.DrawString(L"-8\u2103", -1, &font, PointF(2, 2), &black);
        const PixelProbe probe(PictureOf(canvas));
        const int signLeft = static_cast<int>(eight.X + eight.Width);
        const QRect sign(signLeft, 0, static_cast<int>(whole.X + whole.Width) - signLeft, 30);
        // More than 30 pixels must differ clearly from white, so a few stray edge pixels of the
        // "8" cannot pass for the sign.
        EXPECT_GT(probe.CountOther(sign, qRgb(255, 255, 255), 40), 30) << "the sign has ink";
        // The allowed area ends one column past the measured width, which leaves room for rounding
        // but not for a substitute glyph wider than the measurement.
        EXPECT_TRUE(QRect(0, 0, sign.right() + 2, 30).contains(probe.InkBox(qRgb(255, 255, 255), 40)));
    }
}
