// Decoding and encoding pictures through Qt's readers and writers, with the bounds every decode of outside bytes
// keeps, and the state behind Gdiplus::Image.
#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "gdiplus.h"

namespace qwin32::gdi {

// Bounds of a decode: pixels per side, decoded bytes over all frames, frames.
inline constexpr int kMaxImageSide = 8192;
inline constexpr qint64 kMaxDecodedBytes = qint64(256) << 20;
inline constexpr int kMaxFrames = 1000;

struct Decoded {
    std::vector<QImage> frames;  // Format_ARGB32
    std::vector<int> delays;     // per frame, 1/100 s (animations only)
    int loops = 0;
    bool animated = false;
    GUID format = GUID_NULL;
    Gdiplus::PixelFormat pixelFormat = PixelFormatUndefined;
    // For palette pictures: the first frame's colour indices (top row first, one byte each) and colour table.
    std::vector<uint8_t> indices;
    std::vector<QRgb> colorTable;
    Gdiplus::Status status = Gdiplus::Ok;
};

// Never throws, crashes or allocates beyond the bounds: anything wrong gives an empty result with an error status.
Decoded DecodeImage(const QByteArray& bytes, bool keepIndices = false);
// A GIF animation decoded one frame at a time, so that an image holds the pixels of its active frame only. The
// frames and delays come from the file's blocks without decoding; frames are read in order (an earlier frame
// starts the reader again). Used for images (not bitmaps) of more than one frame within the bounds.
class GifFrames {
public:
    // Null when the bytes are no GIF of more than one complete frame within the bounds (decode them whole then);
    // else `first` holds frame 0 with the image's delays and format.
    static std::shared_ptr<GifFrames> Open(const QByteArray& bytes, Decoded* first);
    ~GifFrames();
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    size_t Count() const { return count_; }
    // Frame `index` (ARGB32); false when it does not decode.
    bool Read(size_t index, QImage* frame);
    // A reader of its own over the same bytes (for a copy of the image).
    std::shared_ptr<GifFrames> Reopen() const;

private:
    GifFrames(const QByteArray& bytes, size_t count);
    bool Start();

    QByteArray bytes_;
    size_t count_;
    struct Reader;
    std::unique_ptr<Reader> reader_;
    size_t next_ = 0;                 // the frame the reader gives next
    size_t broken_ = size_t(-1);      // the first frame that did not decode
};

// Reads a whole file (a wide path, either separator) or what is left of a stream, at most kMaxDecodedBytes.
bool ReadFileBytes(const WCHAR* path, QByteArray* bytes);
bool ReadStreamBytes(IStream* stream, QByteArray* bytes);
bool WriteStreamBytes(IStream* stream, const QByteArray& bytes);
QString PathOf(const WCHAR* path);

// The Qt format name ("png", "bmp", "gif", "jpeg") of an encoder CLSID or an image format GUID; null when none.
const char* FormatOfEncoder(const CLSID& clsid);
const char* FormatOfImageFormat(const GUID& format);
// Encodes the picture; quality -1 is the writer's default.
bool EncodeImage(const QImage& image, const char* format, int quality, QByteArray* bytes);

}  // namespace qwin32::gdi

struct Gdiplus::Image::Native {
    qwin32::gdi::Decoded data;
    size_t active = 0;
    // An animation decoded a frame at a time: data.frames holds the active frame only, which is frame `lazyIndex`.
    std::shared_ptr<qwin32::gdi::GifFrames> lazy;
    size_t lazyIndex = 0;
    bool isBitmap = false;
    // The lock of LockBits: its rectangle, format, flags and buffer.
    bool locked = false;
    QRect lockRect;
    Gdiplus::PixelFormat lockFormat = 0;
    UINT lockFlags = 0;
    std::vector<uint8_t> lockBuffer;

    bool Empty() const { return data.frames.empty(); }
    QImage& Frame() { return data.frames[active]; }
};
