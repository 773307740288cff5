// ImageEx: an image from a file or a stream that knows its frames and their delays and steps through them; the
// control shows one and its host steps it. Used on the control's UI thread.
//
// A GIF is read by gifview's own decoder (GifDecoder): loading walks its blocks and decodes frame 0 only, and each
// step decodes one frame into the decoder's canvas and copies the part that changed into a 32-bit GDI+ bitmap, the
// picture drawn. Every other format is decoded by GDI+ as the image itself.
//
// Bounds: a regular file or a stream of at most 64 MiB, at most 16,384 x 16,384 pixels and 10,000 frames; anything
// else (and anything the decoders refuse) reads as an image without frames (frame count 0, not animated). Delays
// missing from the file and stored delays of 10 ms or less count as 100 ms, as browsers show them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gdiplus.h>

#include "GifDecoder.h"

namespace gifview {

inline constexpr uint64_t kMaxImageBytes = 64ull << 20;
inline constexpr UINT kMaxImageSide = 16384;
inline constexpr UINT kMaxFrames = 10000;
inline constexpr UINT kDefaultDelayMs = 100;

class ImageEx : public Gdiplus::Image {
public:
    explicit ImageEx(const WCHAR* fileName);
    explicit ImageEx(IStream* stream);
    ~ImageEx() override;

    UINT FrameCount() const { return frameCount_; }
    UINT ActiveFrame() const { return activeFrame_; }
    bool IsAnimated() const { return frameCount_ > 1; }
    // The delay of the frame at the active index, in milliseconds.
    UINT GetFrameDelay() const;
    // Selects the frame at the active index, then moves the index on (back to 0 after the last frame).
    void SelectNextFrame();
    // The picture's size (a GIF's screen).
    UINT GetWidth();
    UINT GetHeight();
    // What to draw: the active frame's picture (never null; without frames it draws nothing).
    Gdiplus::Image* Picture();
    // Draws the picture into the rectangle (over what is there). At its own size it is drawn in bands of 64 rows:
    // the toolkit blends larger areas on worker threads, and handing a frame's rows to them costs more than blending
    // them here.
    void Draw(Gdiplus::Graphics& graphics, const Gdiplus::Rect& to);

private:
    struct Source;
    explicit ImageEx(Source&& source);
    bool LoadFrameInfo();
    // Copies the changed part of the GIF canvas into the bitmap drawn.
    void ShowCanvas(const GifDecoder::Rect& changed);

    UINT frameCount_ = 0;
    UINT activeFrame_ = 0;
    std::vector<UINT> delaysMs_;  // one per frame
    std::unique_ptr<GifDecoder> gif_;
    std::unique_ptr<Gdiplus::Bitmap> picture_;  // a GIF's active frame
};

}  // namespace gifview
