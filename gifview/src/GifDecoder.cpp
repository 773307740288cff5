#include "GifDecoder.h"

#include <algorithm>
#include <cstring>

namespace gifview {
namespace {

constexpr int kMaxCodes = 4096;
constexpr uint32_t kOpaque = 0xFF000000u;

int Word(const uint8_t* p) { return p[0] | p[1] << 8; }

// Moves past a run of data sub-blocks and its terminator; false when the bytes end first.
bool SkipBlocks(const std::vector<uint8_t>& bytes, size_t* pos) {
    const size_t n = bytes.size();
    while (*pos < n) {
        const size_t length = bytes[(*pos)++];
        if (length == 0) return true;
        *pos += length;
    }
    return false;
}

GifDecoder::Rect Union(const GifDecoder::Rect& a, const GifDecoder::Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// A frame's LZW data: its sub-blocks' bytes gathered into one buffer (followed by zero bytes, so that a code is read
// with one 8-byte load), as far as the bytes go.
std::vector<uint8_t> GatherBlocks(const std::vector<uint8_t>& bytes, size_t pos) {
    std::vector<uint8_t> data;
    const size_t n = bytes.size();
    size_t total = 0;
    for (size_t at = pos; at < n && bytes[at] != 0; at += 1 + bytes[at]) total += bytes[at];
    data.reserve(std::min(total, n) + sizeof(uint64_t));
    while (pos < n && bytes[pos] != 0) {
        const size_t length = std::min<size_t>(bytes[pos], n - pos - 1);  // a block cut short by the end of the bytes
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + 1 + length));
        pos += 1 + length;
    }
    data.resize(data.size() + sizeof(uint64_t), 0);
    return data;
}

// Where a frame's decoded pixels go: row after row of the frame (in interlaced order when it is interlaced), each
// written into the canvas where it lies on the screen and dropped where it does not.
class RowWriter {
public:
    RowWriter(uint32_t* canvas, int canvasWidth, int canvasHeight, const GifDecoder::Rect& place, bool interlaced,
              const uint32_t* palette, int transparent)
        : canvas_(canvas), canvasWidth_(canvasWidth), left_(place.x), top_(place.y), width_(place.width),
          height_(place.height), interlaced_(interlaced), palette_(palette), transparent_(transparent) {
        visibleWidth_ = left_ < canvasWidth ? std::min(width_, canvasWidth - left_) : 0;
        visibleHeight_ = top_ < canvasHeight ? std::min(height_, canvasHeight - top_) : 0;
        StartRow();
    }

    // Nothing of the frame lies on the screen.
    bool Hidden() const { return visibleWidth_ <= 0 || visibleHeight_ <= 0; }

    // Writes one pixel of colour index `index`. False once no pixel of the frame that is still to come can show.
    bool PutOne(int index) {
        if (row_ && col_ < visibleWidth_) Pixel(col_, static_cast<unsigned>(index));
        return ++col_ < width_ || NextRow();
    }

    // Writes the string of `code` (its characters found through the table from the last one back). False once no
    // pixel of the frame that is still to come can show.
    bool Put(int code, const uint16_t* prefix, const uint16_t* suffix, const uint16_t* length) {
        const int total = length[code];
        int offset = 0;
        bool spelled = false;
        while (offset < total) {
            const int segment = std::min(total - offset, width_ - col_);
            if (row_ && col_ < visibleWidth_) {
                const int shown = std::min(segment, visibleWidth_ - col_);
                if (!spelled && segment == total) {
                    // The whole string lies in this row: write its shown part straight from the table.
                    int c = code;
                    for (int k = total - 1; k >= shown; --k) c = prefix[c];
                    for (int k = shown - 1; k >= 0; --k) {
                        Pixel(col_ + k, suffix[c]);
                        c = prefix[c];
                    }
                } else {
                    if (!spelled) {
                        int c = code;
                        for (int k = total - 1; k >= 0; --k) {
                            spelling_[k] = suffix[c];
                            c = prefix[c];
                        }
                        spelled = true;
                    }
                    for (int k = 0; k < shown; ++k) Pixel(col_ + k, spelling_[offset + k]);
                }
            }
            offset += segment;
            col_ += segment;
            if (col_ == width_ && !NextRow()) return false;
        }
        return true;
    }

private:
    void Pixel(int x, unsigned index) {
        if (static_cast<int>(index) != transparent_) row_[x] = palette_[index];
    }

    void StartRow() {
        row_ = y_ < visibleHeight_ ? canvas_ + static_cast<size_t>(top_ + y_) * canvasWidth_ + left_ : nullptr;
    }

    bool NextRow() {
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        col_ = 0;
        if (!interlaced_) {
            ++y_;
            if (y_ >= height_ || y_ >= visibleHeight_) return false;
        } else {
            y_ += kStep[pass_];
            while (y_ >= height_) {
                if (++pass_ == 4) return false;
                y_ = kStart[pass_];
            }
            if (pass_ == 3 && y_ >= visibleHeight_) return false;  // the last pass goes down only
        }
        StartRow();
        return true;
    }

    uint32_t* canvas_;
    int canvasWidth_;
    int left_, top_, width_, height_;
    int visibleWidth_ = 0, visibleHeight_ = 0;
    bool interlaced_;
    const uint32_t* palette_;
    int transparent_;
    int pass_ = 0, y_ = 0, col_ = 0;
    uint32_t* row_ = nullptr;
    uint16_t spelling_[kMaxCodes];
};

}  // namespace

bool GifDecoder::LooksLikeGif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

std::unique_ptr<GifDecoder> GifDecoder::Open(std::vector<uint8_t> bytes) {
    if (!LooksLikeGif(bytes.data(), bytes.size())) return nullptr;
    std::unique_ptr<GifDecoder> decoder(new GifDecoder);
    decoder->bytes_ = std::move(bytes);
    if (!decoder->Walk()) return nullptr;
    return decoder;
}

GifDecoder::Rect GifDecoder::Start() {
    canvas_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u);
    current_ = 0;
    if (frames_[0].disposal == 3) Save(Clipped(frames_[0].place));
    Draw(frames_[0]);
    return {0, 0, width_, height_};
}

bool GifDecoder::Walk() {
    const std::vector<uint8_t>& d = bytes_;
    const size_t n = d.size();
    if (n < 13) return false;
    width_ = Word(&d[6]);
    height_ = Word(&d[8]);
    size_t pos = 13;
    if (d[10] & 0x80) {
        globalPaletteSize_ = 2 << (d[10] & 7);
        if (pos + 3 * static_cast<size_t>(globalPaletteSize_) > n) return false;
        globalPalette_ = pos;
        pos += 3 * static_cast<size_t>(globalPaletteSize_);
    }
    int delay = -1, disposal = 0, transparent = -1;  // from a graphic control extension, for the next frame
    while (pos < n) {
        const uint8_t introducer = d[pos++];
        if (introducer == 0x21) {
            if (pos >= n) break;
            const uint8_t label = d[pos++];
            if (label == 0xF9 && pos + 5 <= n && d[pos] >= 4) {
                const uint8_t* g = &d[pos + 1];
                disposal = (g[0] >> 2) & 7;
                delay = Word(g + 1);
                transparent = (g[0] & 1) ? g[3] : -1;
            }
            if (!SkipBlocks(d, &pos)) break;
        } else if (introducer == 0x2C) {
            if (pos + 9 > n) break;
            Frame f;
            f.place = {Word(&d[pos]), Word(&d[pos + 2]), Word(&d[pos + 4]), Word(&d[pos + 6])};
            const uint8_t flags = d[pos + 8];
            pos += 9;
            f.interlaced = (flags & 0x40) != 0;
            if (flags & 0x80) {
                f.paletteSize = 2 << (flags & 7);
                if (pos + 3 * static_cast<size_t>(f.paletteSize) > n) break;
                f.palette = pos;
                pos += 3 * static_cast<size_t>(f.paletteSize);
            } else {
                f.palette = globalPalette_;
                f.paletteSize = globalPaletteSize_;
            }
            if (pos >= n) break;
            f.data = pos++;
            f.delay = delay;
            f.disposal = disposal;
            f.transparent = transparent;
            delay = -1;
            disposal = 0;
            transparent = -1;
            if (frames_.size() == kMaxFrames) return false;
            frames_.push_back(f);
            if (!SkipBlocks(d, &pos)) break;  // a truncated frame keeps what its bytes hold
        } else {
            break;  // the trailer, or junk
        }
    }
    if (frames_.empty()) return false;
    // A screen of no size takes the first frame's.
    if (width_ == 0) width_ = frames_[0].place.x + frames_[0].place.width;
    if (height_ == 0) height_ = frames_[0].place.y + frames_[0].place.height;
    return width_ > 0 && height_ > 0 && width_ <= kMaxSide && height_ <= kMaxSide;
}

GifDecoder::Rect GifDecoder::Clipped(const Rect& r) const {
    if (r.x >= width_ || r.y >= height_) return {};
    return {r.x, r.y, std::min(r.width, width_ - r.x), std::min(r.height, height_ - r.y)};
}

void GifDecoder::Clear(const Rect& r) {
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = canvas_.data() + static_cast<size_t>(y) * width_ + r.x;
        std::fill(row, row + r.width, 0u);
    }
}

void GifDecoder::Draw(const Frame& frame) {
    const size_t n = bytes_.size();
    if (frame.data >= n || frame.place.Empty()) return;
    const int minimum = bytes_[frame.data];
    if (minimum < 1 || minimum > 8) return;  // 8-bit colour indexes at most
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        if (i < frame.paletteSize) {
            const uint8_t* c = &bytes_[frame.palette + 3 * static_cast<size_t>(i)];
            palette[i] = kOpaque | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        } else {
            palette[i] = kOpaque;  // past the colour table: black
        }
    }
    RowWriter out(canvas_.data(), width_, height_, frame.place, frame.interlaced, palette, frame.transparent);
    if (out.Hidden()) return;

    // The string table. Characters are kept in 16-bit slots: byte stores may alias anything, which would make the
    // compiler reload the writer's state after every table entry.
    uint16_t prefix[kMaxCodes];
    uint16_t suffix[kMaxCodes];
    uint16_t length[kMaxCodes];
    uint16_t first[kMaxCodes];
    const int clear = 1 << minimum, end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = first[i] = static_cast<uint16_t>(i);
        length[i] = 1;
    }
    int width = minimum + 1, next = end + 1, previous = -1;
    const std::vector<uint8_t> data = GatherBlocks(bytes_, frame.data + 1);
    const size_t bits = (data.size() - sizeof(uint64_t)) * 8;
    size_t bit = 0;
    for (;;) {
        if (bit + static_cast<size_t>(width) > bits) break;  // the data ends
        uint64_t window;
        std::memcpy(&window, data.data() + (bit >> 3), sizeof window);
        const int code = static_cast<int>((window >> (bit & 7)) & ((1u << width) - 1));
        bit += static_cast<size_t>(width);
        if (code < clear) {  // a literal: one pixel
            if (previous >= 0 && next < kMaxCodes) {
                prefix[next] = static_cast<uint16_t>(previous);
                suffix[next] = static_cast<uint16_t>(code);
                first[next] = first[previous];
                length[next] = static_cast<uint16_t>(length[previous] + 1);
                if (++next == (1 << width) && width < 12) ++width;
            }
            if (!out.PutOne(code)) break;
            previous = code;
            continue;
        }
        if (code == clear) {
            width = minimum + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (code > next || (code == next && previous < 0)) break;  // not defined yet: the pixels end here
        if (previous >= 0 && next < kMaxCodes) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first[code == next ? previous : code];
            first[next] = first[previous];
            length[next] = static_cast<uint16_t>(length[previous] + 1);
            if (++next == (1 << width) && width < 12) ++width;
        }
        if (!out.Put(code, prefix, suffix, length)) break;
        previous = code;
    }
}

void GifDecoder::Save(const Rect& r) {
    saved_.resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        std::copy_n(canvas_.data() + static_cast<size_t>(r.y + y) * width_ + r.x, r.width,
                    saved_.data() + static_cast<size_t>(y) * r.width);
}

GifDecoder::Rect GifDecoder::Step() {
    const Frame& done = frames_[current_];
    const Rect below = Clipped(done.place);
    Rect changed;
    if (done.disposal == 2) {
        Clear(below);
        changed = below;
    } else if (done.disposal == 3) {  // saved_ holds what lay below it
        for (int y = 0; y < below.height; ++y)
            std::copy_n(saved_.data() + static_cast<size_t>(y) * below.width, below.width,
                        canvas_.data() + static_cast<size_t>(below.y + y) * width_ + below.x);
        changed = below;
    }
    const Frame& frame = frames_[++current_];
    const Rect place = Clipped(frame.place);
    if (frame.disposal == 3) Save(place);
    Draw(frame);
    return Union(changed, place);
}

GifDecoder::Rect GifDecoder::Select(size_t index) {
    if (canvas_.empty() || index >= frames_.size() || index == current_) return {};
    Rect changed;
    if (index < current_) changed = Start();
    while (current_ < index) changed = Union(changed, Step());
    return changed;
}

}  // namespace gifview
