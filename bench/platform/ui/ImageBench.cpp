// Picture speed: decoding a 20-frame 24 x 24 GIF and drawing every frame (an emoticon playing), a 40 x 40 thumbnail
// of a 2,000 x 1,500 JPEG (a received photo), and loading the 53 emoticon PNGs a chat window shows. Targets in a
// Release build: the GIF within 2 ms, the thumbnail within 40 ms, the 53 PNGs within 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QFile>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gdiplus.h"
#include "objbase.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"

using namespace Gdiplus;
namespace images = quillo::test::images;

namespace {

// Times GDI+ image loading from memory streams and from files. StreamOf copies encoded bytes into
// a movable global block and hands the block to a stream that frees it on its last release, so
// callers release the stream and never the block. Test pictures are generated before the timed
// loops, which leaves decoding, drawing and the destruction of the images inside them. A wrong
// result marks the run as an error, so a failed decode cannot pass as a fast one.
IStream* StreamOf(const QByteArray& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()));
    std::memcpy(GlobalLock(block), bytes.constData(), static_cast<size_t>(bytes.size()));
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    return stream;
}

void BM_AnimatedGifDecodeAndDrawEveryFrame(benchmark::State& state) {
    std::vector<images::GifFrame> frames;
    for (int f = 0; f < 20; ++f) {
        images::GifFrame frame;
        // Draws diagonal bands of four palette indexes that shift with f, so neighbouring frames
        // differ. Pixel 25 is at (1, 1), and in frame 2 it gets (1 + 1 + 2) % 4 = 0.
        for (int i = 0; i < 24 * 24; ++i) frame.indices.push_back(static_cast<uint8_t>((i / 24 + i % 24 + f) % 4));
        // The timed loop does not wait for this delay; it draws the frames back to back.
        frame.delay = 10;
        frames.push_back(frame);
    }
    const QByteArray gif = images::Gif(24, 24, frames);
    Bitmap canvas(24, 24, PixelFormat32bppARGB);
    for (auto _ : state) {
        IStream* stream = StreamOf(gif);
        Image image(stream);
        // Gives up only this function's reference. The image must hold its own, since the frames
        // are still to be selected and decoded.
        stream->Release();
        Graphics graphics(&canvas);
        const UINT count = image.GetFrameCount(&FrameDimensionTime);
        for (UINT i = 0; i < count; ++i) {
            image.SelectActiveFrame(&FrameDimensionTime, i);
            graphics.DrawImage(&image, 0, 0, 24, 24);
        }
        if (count != 20) state.SkipWithError("the GIF did not decode into 20 frames");
    }
}
BENCHMARK(BM_AnimatedGifDecodeAndDrawEveryFrame)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOfLargeJpeg(benchmark::State& state) {
    const QByteArray jpeg = images::Jpeg(2000, 1500);
    for (auto _ : state) {
        IStream* stream = StreamOf(jpeg);
        Image image(stream);
        stream->Release();
        // The thumbnail is a new image that the caller owns, so the unique_ptr frees it within the
        // iteration.
        std::unique_ptr<Image> thumbnail(image.GetThumbnailImage(40, 40));
        if (!thumbnail) state.SkipWithError("no thumbnail");
    }
}
BENCHMARK(BM_ThumbnailOfLargeJpeg)->Unit(benchmark::kMillisecond);

void BM_Load53EmoticonPngs(benchmark::State& state) {
    // The process id keeps simultaneous runs from writing to, or removing, each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("quillo-bench-emoticons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::wstring> files;
    for (int i = 0; i < 53; ++i) {
        QImage picture(24, 24, QImage::Format_ARGB32);
        // The index i changes red and blue, so the files differ, and alpha runs from 0 to 230
        // across the diagonal. Red can pass 255 and is masked: 230 + 52 = 282 becomes 26.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) picture.setPixel(x, y, qRgba((x * 10 + i) & 255, (y * 10) & 255, i * 4, (x + y) * 5));
        const std::string path = (dir / (std::to_string(i) + ".png")).string();
        picture.save(QString::fromStdString(path), "png");
        files.push_back(QString::fromStdString(path).toStdWString());
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<Image>> loaded;
        for (const std::wstring& file : files) loaded.push_back(std::make_unique<Image>(file.c_str()));
        // Checks just the last image as a sample of the batch.
        if (loaded.back()->GetWidth() != 24) state.SkipWithError("an emoticon did not load");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Load53EmoticonPngs)->Unit(benchmark::kMillisecond);

}  // namespace
