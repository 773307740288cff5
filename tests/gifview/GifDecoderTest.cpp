// gifview's own GIF decoder and the image that uses it: frames composed as the toolkit's reader shows them (compressed strings, full tables,
// transparency, interlaced rows, local colour tables, leaving a frame in place), the disposal methods and places the
// toolkit gets wrong checked by their pixels, and hostile files: truncated data, codes not yet defined, frames past
// the screen, colour indexes past the table, and sizes and frame counts past the bounds. The image draws a GIF's
// frames as one drawing would (also in the bands it uses at its own size) and leaves other formats to GDI+.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gdiplus.h>
#include <objidl.h>
#include <windows.h>

#include "GifBuilder.h"
#include "GifDecoder.h"
#include "ImageEx.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

using gifview::GifDecoder;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
constexpr QRgb kNone = 0;  // a transparent pixel

// Every frame as our decoder composes it (straight ARGB; transparent pixels 0).
std::vector<QImage> Ours(const std::vector<uint8_t>& bytes) {
    std::vector<QImage> frames;
    auto decoder = GifDecoder::Open(bytes);
    if (!decoder) return frames;
    decoder->Start();
    for (size_t i = 0; i < decoder->FrameCount(); ++i) {
        decoder->Select(i);
        QImage image(decoder->Width(), decoder->Height(), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), decoder->Canvas() + static_cast<size_t>(y) * decoder->Width(),
                        static_cast<size_t>(decoder->Width()) * 4);
        frames.push_back(image);
    }
    return frames;
}

// Every frame as the toolkit's reader gives it, transparent pixels as 0.
std::vector<QImage> Toolkit(const std::vector<uint8_t>& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<QImage> frames;
    QImage image;
    while (reader.read(&image)) {
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(row[x]) == 0) row[x] = 0;
        }
        frames.push_back(argb);
    }
    return frames;
}

int Differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++count;
    return count;
}

QRgb Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

std::vector<uint8_t> Fill(int width, int height, uint8_t index) {
    return std::vector<uint8_t>(static_cast<size_t>(width * height), index);
}

// Pseudo-random indexes with runs, so that LZW builds long strings (and fills its table on large frames).
std::vector<uint8_t> Noise(int width, int height, int colours, uint32_t seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    uint32_t state = seed;
    uint8_t value = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 4 == 0) value = static_cast<uint8_t>((state >> 8) % static_cast<uint32_t>(colours));
        pixels[i] = value;
    }
    return pixels;
}

// Rows of their own colour (row y: index y % colours).
std::vector<uint8_t> Stripes(int width, int height, int colours) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), static_cast<size_t>(width), static_cast<uint8_t>(y % colours));
    return pixels;
}

const std::vector<uint32_t> kPalette = {kRed, kGreen, kBlue, kWhite, 0x102030, 0x405060, 0x708090, 0xA0B0C0};

TEST(GifDecoder, FramesComposeAsTheToolkitShowsThem) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<GifBuildFrame> frames;
    };
    GifBuildFrame full{0, 0, 40, 30, Fill(40, 30, 0)};
    GifBuildFrame noise{0, 0, 40, 30, Noise(40, 30, 8, 7)};
    GifBuildFrame big{0, 0, 160, 120, Noise(160, 120, 8, 11)};  // fills the string table several times
    GifBuildFrame kept = big;
    kept.clearWhenFull = false;
    GifBuildFrame patch{5, 4, 12, 10, Noise(12, 10, 8, 3)};
    GifBuildFrame holes{0, 0, 40, 30, Noise(40, 30, 4, 5)};
    holes.transparent = 1;
    GifBuildFrame interlaced{3, 2, 30, 21, Stripes(30, 21, 8)};
    interlaced.interlaced = true;
    GifBuildFrame local{10, 10, 8, 8, Noise(8, 8, 4, 9)};
    local.localPalette = {0x111111, 0x222222, 0x333333, 0x444444};
    const std::vector<Case> cases = {
        {"one compressed frame", 40, 30, {noise}},
        {"a table cleared when full", 160, 120, {big}},
        {"a table kept full", 160, 120, {kept}},
        {"a patch left in place", 40, 30, {full, patch, GifBuildFrame{20, 15, 6, 6, Fill(6, 6, 2)}}},
        {"transparent pixels show the frame below", 40, 30, {noise, holes}},
        {"interlaced rows", 40, 30, {full, interlaced}},
        {"a local colour table", 40, 30, {full, local}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = BuildGif(c.width, c.height, kPalette, c.frames);
        const auto ours = Ours(bytes);
        const auto theirs = Toolkit(bytes);
        ASSERT_EQ(ours.size(), c.frames.size());
        ASSERT_EQ(theirs.size(), c.frames.size());
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(Differences(ours[i], theirs[i]), 0) << "frame " << i;
    }
}

TEST(GifDecoder, DisposalClearsOrRestoresTheFramesRectangleBeforeTheNext) {
    // Frame 0 red all over; frame 1 a blue square with the disposal under test; frame 2 a green pixel elsewhere.
    struct Case {
        int disposal;
        QRgb underTheSquareAtFrame2;
    };
    const std::vector<Case> cases = {
        {1, Opaque(kBlue)},  // left in place
        {2, kNone},          // cleared to transparent, as browsers show it
        {3, Opaque(kRed)},   // what lay below comes back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposal);
        GifBuildFrame square{2, 2, 3, 3, Fill(3, 3, 2)};
        square.disposal = c.disposal;
        const auto frames =
            Ours(BuildGif(10, 8, kPalette, {GifBuildFrame{0, 0, 10, 8, Fill(10, 8, 0)}, square, GifBuildFrame{8, 6, 1, 1, {1}}}));
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[1].pixel(3, 3), Opaque(kBlue));
        EXPECT_EQ(frames[2].pixel(3, 3), c.underTheSquareAtFrame2);
        EXPECT_EQ(frames[2].pixel(0, 0), Opaque(kRed));
        EXPECT_EQ(frames[2].pixel(8, 6), Opaque(kGreen));
    }
    // A first frame that restores what lay below leaves the empty screen; the next frame restores that again.
    GifBuildFrame first{0, 0, 4, 4, Fill(4, 4, 0)};
    first.disposal = 3;
    GifBuildFrame second{1, 1, 2, 2, Fill(2, 2, 2)};
    second.disposal = 3;
    const auto frames = Ours(BuildGif(4, 4, kPalette, {first, second, GifBuildFrame{3, 3, 1, 1, {1}}}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].pixel(0, 0), Opaque(kRed));
    EXPECT_EQ(frames[1].pixel(0, 0), kNone);
    EXPECT_EQ(frames[1].pixel(1, 1), Opaque(kBlue));
    EXPECT_EQ(frames[2].pixel(1, 1), kNone);
    EXPECT_EQ(frames[2].pixel(3, 3), Opaque(kGreen));
}

TEST(GifDecoder, SteppingOnAndGoingBackGiveTheSameFramesAndNameWhatChanged) {
    GifBuildFrame square{2, 2, 3, 3, Fill(3, 3, 2)};
    square.disposal = 2;
    const auto bytes = BuildGif(10, 8, kPalette, {GifBuildFrame{0, 0, 10, 8, Fill(10, 8, 0)}, square, GifBuildFrame{8, 6, 1, 1, {1}}});
    const auto inOrder = Ours(bytes);
    auto decoder = GifDecoder::Open(bytes);
    ASSERT_TRUE(decoder);
    const GifDecoder::Rect whole = decoder->Start();
    EXPECT_EQ(whole.width, 10);
    EXPECT_EQ(whole.height, 8);
    const GifDecoder::Rect one = decoder->Select(1);
    EXPECT_EQ((std::vector<int>{one.x, one.y, one.width, one.height}), (std::vector<int>{2, 2, 3, 3}));
    const GifDecoder::Rect two = decoder->Select(2);
    EXPECT_EQ((std::vector<int>{two.x, two.y, two.width, two.height}), (std::vector<int>{2, 2, 7, 5}))
        << "the cleared square and the new pixel";
    EXPECT_TRUE(decoder->Select(2).Empty()) << "already shown";
    const GifDecoder::Rect back = decoder->Select(1);
    EXPECT_EQ(back.width, 10) << "going back composes from frame 0 on";
    QImage again(10, 8, QImage::Format_ARGB32);
    std::memcpy(again.bits(), decoder->Canvas(), 10 * 8 * 4);
    EXPECT_EQ(Differences(again, inOrder[1]), 0);
}

TEST(GifDecoder, HostileDataEndsAFramesPixelsWithoutHarm) {
    // A truncated file: frame 0's data cut half way gives its top rows; the rows after stay transparent.
    {
        const auto whole = BuildGif(16, 16, kPalette, {GifBuildFrame{0, 0, 16, 16, Stripes(16, 16, 4)}});
        // Header and screen 13 bytes, 8 colours 24, control extension 8, descriptor 10, code size 1: data at 56.
        const size_t data = 56;
        ASSERT_EQ(whole[data - 1], 3) << "the minimum code size";
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(data + (whole.size() - data) / 2));
        const auto frames = Ours(cut);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].pixel(0, 0), Opaque(kRed));
        EXPECT_EQ(frames[0].pixel(5, 1), Opaque(kGreen));
        EXPECT_EQ(frames[0].pixel(15, 15), kNone);
        // Where the toolkit decodes the cut file too, the rows it gives match ours.
        const auto theirs = Toolkit(cut);
        if (!theirs.empty()) {
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 16; ++x) EXPECT_EQ(frames[0].pixel(x, y), theirs[0].pixel(x, y));
        }
    }
    // A code not yet in the table: the pixels before it are drawn, nothing after.
    {
        GifBuildFrame bad{0, 0, 4, 2};
        bad.rawCodes = {256, 1, 2, 300, 3, 3, 3, 257};
        const auto frames = Ours(BuildGif(4, 2, kPalette, {bad}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].pixel(0, 0), Opaque(kGreen));
        EXPECT_EQ(frames[0].pixel(1, 0), Opaque(kBlue));
        EXPECT_EQ(frames[0].pixel(2, 0), kNone);
        EXPECT_EQ(frames[0].pixel(3, 1), kNone);
    }
    // A first code that names a string before any was made, and a string code naming itself first.
    for (const std::vector<int>& codes : {std::vector<int>{256, 258, 1, 257}, std::vector<int>{258, 1, 257}}) {
        GifBuildFrame bad{0, 0, 2, 1};
        bad.rawCodes = codes;
        const auto frames = Ours(BuildGif(2, 1, kPalette, {bad}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].pixel(0, 0), kNone);
    }
    // The string of the code just being made (the one case where a code may name the next entry): 1, then 258 = 1 1.
    {
        GifBuildFrame next{0, 0, 3, 1};
        next.rawCodes = {256, 1, 258, 257};
        const auto frames = Ours(BuildGif(3, 1, kPalette, {next}));
        ASSERT_EQ(frames.size(), 1u);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(frames[0].pixel(x, 0), Opaque(kGreen));
    }
    // Colour indexes past the colour table are black.
    {
        GifBuildFrame past{0, 0, 2, 1};
        past.rawCodes = {256, 0, 200, 257};
        const auto frames = Ours(BuildGif(2, 1, {kRed, kGreen}, {past}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].pixel(0, 0), Opaque(kRed));
        EXPECT_EQ(frames[0].pixel(1, 0), Opaque(0));
    }
}

TEST(GifDecoder, FramesPastTheScreenAreClipped) {
    // One frame half past the right and bottom edges, one wholly past them, one at the far corner of the
    // coordinates and of the largest size: only what lies on the screen is drawn (drawing the whole of the largest
    // frame would take minutes and gigabytes).
    GifBuildFrame half{6, 4, 8, 8, Stripes(8, 8, 3)};
    half.interlaced = true;
    GifBuildFrame outside{20, 20, 4, 4, Fill(4, 4, 2)};
    GifBuildFrame far{65535, 65535, 65535, 65535};
    far.rawCodes = {256, 1, 1, 258, 259, 260, 261, 262, 263, 257};
    GifBuildFrame huge{0, 0, 65535, 65535};
    huge.rawCodes = {256, 2, 2, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 257};
    const auto frames = Ours(BuildGif(10, 8, kPalette, {GifBuildFrame{0, 0, 10, 8, Fill(10, 8, 0)}, half, outside, far, huge}));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[1].pixel(6, 4), Opaque(kRed)) << "row 0 of the stripes";
    EXPECT_EQ(frames[1].pixel(9, 5), Opaque(kGreen)) << "row 1, placed by the interlace";
    EXPECT_EQ(frames[1].pixel(9, 7), Opaque(kRed)) << "row 3";
    EXPECT_EQ(frames[1].pixel(5, 5), Opaque(kRed)) << "left of the frame: frame 0";
    EXPECT_EQ(Differences(frames[2], frames[1]), 0) << "nothing of a frame past the screen shows";
    EXPECT_EQ(Differences(frames[3], frames[1]), 0);
    // The huge frame's strings cover its first row across the whole screen width, in blue.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(frames[4].pixel(x, 0), Opaque(kBlue));
    EXPECT_EQ(frames[4].pixel(0, 1), Opaque(kRed));
}

TEST(GifDecoder, FilesPastTheBoundsOrWithoutFramesAreRefused) {
    const GifBuildFrame dot{0, 0, 1, 1, {0}};
    EXPECT_TRUE(GifDecoder::Open(BuildGif(16384, 1, kPalette, {dot})));
    EXPECT_FALSE(GifDecoder::Open(BuildGif(16385, 1, kPalette, {dot})));
    EXPECT_FALSE(GifDecoder::Open(BuildGif(1, 16385, kPalette, {dot})));
    EXPECT_FALSE(GifDecoder::Open(BuildGif(4, 4, kPalette, {}))) << "no frame";
    EXPECT_FALSE(GifDecoder::Open({'G', 'I', 'F', '8', '9', 'a', 4, 0})) << "a cut header";
    EXPECT_FALSE(GifDecoder::Open({'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A screen of no size takes the first frame's place.
    const auto sized = GifDecoder::Open(BuildGif(0, 0, kPalette, {GifBuildFrame{2, 1, 3, 3, Fill(3, 3, 1)}}));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->Width(), 5);
    EXPECT_EQ(sized->Height(), 4);
    // 10,000 frames are read; one more is too many.
    std::vector<GifBuildFrame> many(GifDecoder::kMaxFrames, dot);
    EXPECT_TRUE(GifDecoder::Open(BuildGif(1, 1, kPalette, many)));
    many.push_back(dot);
    EXPECT_FALSE(GifDecoder::Open(BuildGif(1, 1, kPalette, many)));
    // Minimum code sizes of 0 and 12 draw nothing, and the frame still counts.
    for (uint8_t minimum : {0, 12}) {
        GifBuildFrame frame{0, 0, 2, 2};
        frame.rawCodes = {256, 0, 257};
        auto bytes = BuildGif(2, 2, kPalette, {frame});
        const size_t at = bytes.size() - 1 /*trailer*/ - 1 /*terminator*/ - 4 /*data*/ - 1 /*count*/ - 1;
        ASSERT_EQ(bytes[at], 8);
        bytes[at] = minimum;
        const auto frames = Ours(bytes);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].pixel(0, 0), kNone);
    }
}


// A stream over a copy of the bytes, at its start.
IStream* StreamOf(const std::vector<uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    return stream;
}

class GifviewImage : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

    // A grey 120 x 160 canvas with the picture drawn at (3, 2) by `draw`; its pixels.
    template <typename DrawFn>
    static std::vector<Gdiplus::ARGB> Drawn(DrawFn draw) {
        Gdiplus::Bitmap canvas(120, 160, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics g(&canvas);
            g.Clear(Gdiplus::Color(255, 128, 128, 128));
            draw(g);
        }
        std::vector<Gdiplus::ARGB> pixels;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 120; ++x) {
                Gdiplus::Color c;
                canvas.GetPixel(x, y, &c);
                pixels.push_back(c.GetValue());
            }
        return pixels;
    }

    ULONG_PTR token = 0;
};

TEST_F(GifviewImage, AGifIsDrawnInBandsAsOneDrawingWouldDrawIt) {
    // 100 x 150 (bands of 64, 64 and 22 rows), with transparent pixels over the grey, stepped to its second frame.
    GifBuildFrame second{0, 0, 100, 150, Noise(100, 150, 4, 21)};
    second.transparent = 3;
    IStream* stream = StreamOf(BuildGif(100, 150, kPalette, {GifBuildFrame{0, 0, 100, 150, Fill(100, 150, 0)}, second}));
    gifview::ImageEx image(stream);
    stream->Release();
    ASSERT_EQ(image.FrameCount(), 2u);
    EXPECT_EQ(image.GetWidth(), 100u);
    EXPECT_EQ(image.GetHeight(), 150u);
    image.SelectNextFrame();
    image.SelectNextFrame();
    const Gdiplus::Rect place(3, 2, 100, 150);
    const auto banded = Drawn([&](Gdiplus::Graphics& g) { image.Draw(g, place); });
    const auto whole = Drawn([&](Gdiplus::Graphics& g) { g.DrawImage(image.Picture(), place); });
    EXPECT_EQ(banded, whole);
    EXPECT_EQ(banded[0], Gdiplus::Color(255, 128, 128, 128).GetValue());
    // A transparent pixel of frame 1 shows frame 0's red; a pixel of index 1 is green.
    const auto at = [&](uint8_t index) {
        const size_t i = static_cast<size_t>(std::find(second.pixels.begin(), second.pixels.end(), index) -
                                             second.pixels.begin());
        return banded[(2 + i / 100) * 120 + 3 + i % 100];
    };
    EXPECT_EQ(at(3), Gdiplus::Color(255, 255, 0, 0).GetValue());
    EXPECT_EQ(at(1), Gdiplus::Color(255, 0, 255, 0).GetValue());
    // Scaled, it is one drawing.
    const Gdiplus::Rect half(0, 0, 50, 75);
    EXPECT_EQ(Drawn([&](Gdiplus::Graphics& g) { image.Draw(g, half); }),
              Drawn([&](Gdiplus::Graphics& g) { g.DrawImage(image.Picture(), half); }));
}

TEST_F(GifviewImage, OtherFormatsAreDecodedByGdiplus) {
    Gdiplus::Bitmap source(5, 4, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&source);
        g.Clear(Gdiplus::Color(255, 10, 200, 30));
    }
    CLSID png{};
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<unsigned char> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, encoders);
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(encoders[i].MimeType) == L"image/png") png = encoders[i].Clsid;
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(source.Save(stream, &png), Gdiplus::Ok);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    gifview::ImageEx image(stream);
    stream->Release();
    EXPECT_EQ(image.FrameCount(), 1u);
    EXPECT_FALSE(image.IsAnimated());
    EXPECT_EQ(image.GetWidth(), 5u);
    EXPECT_EQ(image.Picture(), &image);
    const auto pixels = Drawn([&](Gdiplus::Graphics& g) { image.Draw(g, Gdiplus::Rect(3, 2, 5, 4)); });
    EXPECT_EQ(pixels[3 * 120 + 4], Gdiplus::Color(255, 10, 200, 30).GetValue());
    EXPECT_EQ(pixels[0], Gdiplus::Color(255, 128, 128, 128).GetValue());
}

}  // namespace
}  // namespace quillo::test
