// GifDecoder: gifview's own GIF reader. Opening a file only walks its blocks (the screen, and each frame's place,
// colours, disposal, transparency and delay); a frame's pixels are decoded when it is selected, straight into one
// canvas of premultiplied ARGB pixels the size of the screen (GIF pixels are opaque or fully transparent, so the
// same values read as straight ARGB). Frames are composed in order as browsers show them: a fresh transparent canvas
// for frame 0, transparent pixels leave what lies below, and each frame's disposal (none and 1: leave; 2: clear its
// rectangle; 3: restore what was below it) is applied before the next frame is drawn.
//
// Outside bytes are trusted for nothing: frame rectangles are clipped to the screen, LZW codes are checked against
// the table (a code not yet defined ends the frame's pixels where they are), colour indexes past the colour table
// are black, and a truncated file gives what its bytes hold. Decoding work is bounded by the data and the visible
// pixels: rows and strings that fall outside the screen are skipped without being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gifview {

class GifDecoder {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool Empty() const { return width <= 0 || height <= 0; }
    };

    // Bounds of what Open takes.
    static constexpr int kMaxSide = 16384;
    static constexpr size_t kMaxFrames = 10000;

    // Whether the bytes start like a GIF (GIF87a or GIF89a).
    static bool LooksLikeGif(const uint8_t* data, size_t size);
    // Walks the blocks of a GIF (decoding nothing). Null when the bytes are no GIF, the screen is empty or larger
    // than kMaxSide a side, there is no frame, or there are more than kMaxFrames.
    static std::unique_ptr<GifDecoder> Open(std::vector<uint8_t> bytes);
    // Makes the canvas and shows frame 0 on it; returns the whole canvas's rectangle.
    Rect Start();

    int Width() const { return width_; }
    int Height() const { return height_; }
    size_t FrameCount() const { return frames_.size(); }
    // A frame's delay as stored, in hundredths of a second; -1 when the file gives none.
    int DelayHundredths(size_t index) const { return frames_[index].delay; }
    size_t CurrentFrame() const { return current_; }

    // Makes the canvas show frame `index` (composed from frame 0 on when going back, else from the frames between).
    // Returns the rectangle of the canvas that changed (empty when none, or before Start).
    Rect Select(size_t index);
    // Width x height pixels, rows top down (after Start).
    const uint32_t* Canvas() const { return canvas_.data(); }

private:
    struct Frame {
        Rect place;                  // as the file gives it (may reach past the screen)
        size_t palette = 0;          // offset of the colour table in the bytes (0: none)
        int paletteSize = 0;         // entries
        size_t data = 0;             // offset of the LZW minimum code size byte
        int transparent = -1;        // colour index drawn as nothing, -1 when none
        int disposal = 0;
        int delay = -1;
        bool interlaced = false;
    };

    GifDecoder() = default;
    bool Walk();
    Rect Clipped(const Rect& r) const;
    void Clear(const Rect& r);
    void Save(const Rect& r);  // keeps what the canvas holds there in saved_
    void Draw(const Frame& frame);
    Rect Step();  // draws the frame after current_ (disposing of current_ first)

    std::vector<uint8_t> bytes_;
    int width_ = 0, height_ = 0;
    size_t globalPalette_ = 0;
    int globalPaletteSize_ = 0;
    std::vector<Frame> frames_;
    std::vector<uint32_t> canvas_;
    std::vector<uint32_t> saved_;  // what lay below the current frame when its disposal is 3
    size_t current_ = 0;
};

}  // namespace gifview
