// Decoding and encoding pictures through Qt, bounded; a GIF writer of our own (Qt reads GIF but does not write it).
#include "ImageCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <map>

namespace qwin32::gdi {
namespace {

using Gdiplus::PixelFormat;

// Turns encoded bytes into ARGB32 frames under bounds on side, frame count and total size, and
// turns pictures back into bytes. DecodeImage decodes everything at once; GifFrames::Open scans
// the GIF blocks, decodes only the first frame and leaves the later ones to Read, which moves one
// reader forward. The file and stream helpers carry the raw bytes, and EncodeImage sends GIF to
// the local LZW writer and other formats to Qt. The pixel format reported is that of the picture
// before its conversion to ARGB32.
PixelFormat PixelFormatOf(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: return PixelFormat1bppIndexed;
        case QImage::Format_Indexed8: return PixelFormat8bppIndexed;
        case QImage::Format_RGB888:
        case QImage::Format_RGB32: return PixelFormat24bppRGB;
        default: return image.hasAlphaChannel() ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    }
}

GUID FormatGuid(const QByteArray& name) {
    if (name == "png") return Gdiplus::ImageFormatPNG;
    if (name == "bmp" || name == "dib") return Gdiplus::ImageFormatBMP;
    if (name == "gif") return Gdiplus::ImageFormatGIF;
    if (name == "jpeg" || name == "jpg") return Gdiplus::ImageFormatJPEG;
    if (name == "ico" || name == "cur") return Gdiplus::ImageFormatIcon;
    return GUID_NULL;
}

Decoded Failed(Gdiplus::Status status) {
    Decoded out;
    out.status = status;
    return out;
}

}  // namespace

Decoded DecodeImage(const QByteArray& bytes, bool keepIndices) {
    if (bytes.isEmpty()) return Failed(Gdiplus::UnknownImageFormat);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return Failed(Gdiplus::GenericError);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(static_cast<int>(kMaxDecodedBytes >> 20));
    const QByteArray name = reader.format();
    const GUID format = FormatGuid(name);
    if (format == GUID_NULL) return Failed(Gdiplus::UnknownImageFormat);
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > kMaxImageSide || announced.height() > kMaxImageSide))
        return Failed(Gdiplus::OutOfMemory);
    // Icons hold one picture per size; the first one is the picture, as for any still format.
    // GIF pictures carry frame delays (one per frame) even when they are still.
    const bool animated = name == "gif";

    Decoded out;
    out.format = format;
    qint64 total = 0;
    for (;;) {
        QImage frame;
        if (!reader.read(&frame) || frame.isNull()) {
            // A broken first picture fails the image; an animation cut short keeps the frames before the break.
            if (out.frames.empty()) return Failed(Gdiplus::UnknownImageFormat);
            break;
        }
        if (frame.width() > kMaxImageSide || frame.height() > kMaxImageSide) return Failed(Gdiplus::OutOfMemory);
        // Counted at four bytes a pixel, as the frames are stored in ARGB32: a 100 by 50 frame
        // adds 20000. Passing a bound fails the whole image, not just this frame.
        total += qint64(frame.width()) * frame.height() * 4;
        if (total > kMaxDecodedBytes || out.frames.size() >= static_cast<size_t>(kMaxFrames))
            return Failed(Gdiplus::OutOfMemory);
        if (out.frames.empty()) {
            // Taken from the first frame before its conversion below, which would hide the
            // source's depth and palette.
            out.pixelFormat = PixelFormatOf(frame);
            if (keepIndices && (frame.format() == QImage::Format_Indexed8 || frame.format() == QImage::Format_Mono ||
                                frame.format() == QImage::Format_MonoLSB)) {
                const QImage indexed = frame.convertToFormat(QImage::Format_Indexed8);
                {
                    const QVector<QRgb> table = indexed.colorTable();
                    out.colorTable.assign(table.begin(), table.end());
                }
                // Rows are packed without padding: QImage aligns scan lines to four bytes, so five
                // pixels take eight bytes there and five here. That is why the copy goes row by
                // row.
                out.indices.resize(static_cast<size_t>(indexed.width()) * indexed.height());
                for (int y = 0; y < indexed.height(); ++y)
                    std::memcpy(&out.indices[static_cast<size_t>(y) * indexed.width()], indexed.constScanLine(y),
                                static_cast<size_t>(indexed.width()));
            }
        }
        // Qt gives the delay of the frame just read in milliseconds, so this must follow the read;
        // 70 ms is stored as 7, and a negative answer as 0.
        if (animated) out.delays.push_back(std::max(0, reader.nextImageDelay()) / 10);
        // RGB32 pixels are ARGB32 ones with opaque alpha: no copy is needed.
        if (frame.format() == QImage::Format_RGB32)
            frame.reinterpretAsFormat(QImage::Format_ARGB32);
        else
            frame = frame.convertToFormat(QImage::Format_ARGB32);
        out.frames.push_back(std::move(frame));
        if (!animated || !reader.canRead()) break;
    }
    out.animated = animated;
    out.loops = std::max(0, reader.loopCount());
    return out;
}

namespace {

// RGB32 pixels are ARGB32 ones with opaque alpha: no copy is needed.
QImage AsArgb32(QImage image) {
    if (image.format() == QImage::Format_RGB32) {
        image.reinterpretAsFormat(QImage::Format_ARGB32);
        return image;
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The number of complete frames of a GIF and each frame's delay (1/100 s; 0 where none is given), read from its
// blocks without decoding; 0 for bytes that are no GIF. Stops at the trailer, at a truncated block or at junk.
size_t ScanGif(const QByteArray& bytes, std::vector<int>* delays, int* width, int* height) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    if (size < 13 || std::memcmp(b, "GIF8", 4) != 0) return 0;
    *width = b[6] | b[7] << 8;
    *height = b[8] | b[9] << 8;
    size_t pos = 13;
    // The low three bits give the table's size: 7 means 256 colours of 3 bytes, moving pos from 13
    // to 781.
    if (b[10] & 0x80) pos += 3 * (size_t(1) << ((b[10] & 7) + 1));
    // Skips data sub-blocks; false when they run past the end.
    auto skipBlocks = [&]() {
        while (pos < size) {
            const size_t n = b[pos++];
            if (n == 0) return true;
            pos += n;
        }
        return false;
    };
    size_t frames = 0;
    int pending = 0;
    // Counting may reach kMaxFrames + 1, which is enough for Open to see that there are too many.
    while (pos < size && frames <= static_cast<size_t>(kMaxFrames)) {
        const unsigned char kind = b[pos++];
        if (kind == 0x21) {
            if (pos >= size) break;
            const unsigned char label = b[pos++];
            // The position stays on the block's size byte, so skipBlocks can walk the extension
            // from its start. The delay is low byte first: 0A 00 is 10, a tenth of a second.
            if (label == 0xF9 && pos + 3 < size && b[pos] >= 4) pending = b[pos + 2] | b[pos + 3] << 8;
            if (!skipBlocks()) break;
        } else if (kind == 0x2C) {
            if (pos + 9 > size) break;
            const unsigned char flags = b[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3 * (size_t(1) << ((flags & 7) + 1));
            pos += 1;  // the LZW code size
            if (pos > size || !skipBlocks()) break;
            // Delay and count grow together, and only after the frame's data reached its
            // terminator, so delays has one entry for each frame counted.
            delays->push_back(pending);
            pending = 0;
            ++frames;
        } else {
            break;  // the trailer, or junk
        }
    }
    return frames;
}

}  // namespace

// The buffer comes before the reader that points at it: members are destroyed in reverse order, so
// the reader goes first.
struct GifFrames::Reader {
    QBuffer buffer;
    QImageReader reader;
};

GifFrames::GifFrames(const QByteArray& bytes, size_t count) : bytes_(bytes), count_(count) {}
GifFrames::~GifFrames() = default;

// Puts decoding back at frame 0 with a new reader. reader_ is set only once the buffer is open, so
// after a failure it is null and Read tries again.
bool GifFrames::Start() {
    reader_.reset();
    next_ = 0;
    auto r = std::make_unique<Reader>();
    r->buffer.setData(bytes_);
    if (!r->buffer.open(QIODevice::ReadOnly)) return false;
    r->reader.setDevice(&r->buffer);
    r->reader.setFormat("gif");
    r->reader.setAllocationLimit(static_cast<int>(kMaxDecodedBytes >> 20));
    reader_ = std::move(r);
    return true;
}

// The reader only moves forward, and next_ is the index it will decode next. With next_ at 3,
// Read(5) decodes 3, 4 and 5; a following Read(2), or Read(5) again, starts over from frame 0. The
// output is written only on success.
bool GifFrames::Read(size_t index, QImage* frame) {
    // Frames from the first that did not decode on are not tried again (each try would decode from the start).
    if (index >= count_ || index >= broken_) return false;
    if (!reader_ || index < next_) {
        if (!Start()) return false;
    }
    QImage image;
    while (next_ <= index) {
        if (!reader_->reader.read(&image) || image.isNull()) {
            broken_ = next_;
            reader_.reset();  // the next read starts again
            return false;
        }
        ++next_;
    }
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide) {
        broken_ = index;
        return false;
    }
    *frame = AsArgb32(std::move(image));
    return true;
}

// The new object has its own reader and position, so its reads do not disturb this one's.
std::shared_ptr<GifFrames> GifFrames::Reopen() const {
    return std::shared_ptr<GifFrames>(new GifFrames(bytes_, count_));
}

// Returns null for a still picture, an image outside the bounds or a failed first frame, leaving
// *first untouched. On success *first holds only frame 0 but the delays of all frames; the count
// comes from the scan, so a later Read can still fail.
std::shared_ptr<GifFrames> GifFrames::Open(const QByteArray& bytes, Decoded* first) {
    std::vector<int> delays;
    int width = 0, height = 0;
    const size_t count = ScanGif(bytes, &delays, &width, &height);
    // One frame, or past the bounds: decoded whole (and refused there as before).
    if (count < 2 || count > static_cast<size_t>(kMaxFrames) || width <= 0 || height <= 0 ||
        width > kMaxImageSide || height > kMaxImageSide ||
        qint64(count) * width * height * 4 > kMaxDecodedBytes)
        return nullptr;
    std::shared_ptr<GifFrames> frames(new GifFrames(bytes, count));
    frames->bytes_.squeeze();  // kept for the image's life: no spare room (a stream's bytes grew in chunks)
    if (!frames->Start()) return nullptr;
    QImage image;
    if (!frames->reader_->reader.read(&image) || image.isNull()) return nullptr;
    // Frame 0 was taken straight from the reader, so next_ must say so; Read(1) then goes on
    // without a restart.
    frames->next_ = 1;
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide) return nullptr;
    Decoded out;
    out.format = Gdiplus::ImageFormatGIF;
    out.pixelFormat = PixelFormatOf(image);
    out.animated = true;
    out.delays = std::move(delays);
    out.loops = std::max(0, frames->reader_->reader.loopCount());
    out.frames.push_back(AsArgb32(std::move(image)));
    *first = std::move(out);
    return frames;
}

QString PathOf(const WCHAR* path) {
    QString s = QString::fromWCharArray(path);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

bool ReadFileBytes(const WCHAR* path, QByteArray* bytes) {
    if (!path || !*path) return false;
    QFile file(PathOf(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDecodedBytes) return false;
    // Read into a buffer of the file's size (readAll's buffer may take twice that, and an animation keeps it).
    QByteArray data(static_cast<qsizetype>(file.size()), Qt::Uninitialized);
    const qint64 read = data.isEmpty() ? 0 : file.read(data.data(), data.size());
    if (read < 0) return false;
    data.truncate(static_cast<qsizetype>(read));
    *bytes = std::move(data);
    return true;
}

// Reads until S_FALSE or a read of nothing; a short read that returns S_OK only means another
// round. Failure can leave the part read so far in *bytes.
bool ReadStreamBytes(IStream* stream, QByteArray* bytes) {
    if (!stream) return false;
    bytes->clear();
    char chunk[65536];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr)) return false;
        if (bytes->size() + static_cast<qint64>(got) > kMaxDecodedBytes) return false;
        bytes->append(chunk, static_cast<qsizetype>(got));
        if (hr == S_FALSE || got == 0) return true;
    }
}

bool WriteStreamBytes(IStream* stream, const QByteArray& bytes) {
    ULONG written = 0;
    return stream && SUCCEEDED(stream->Write(bytes.constData(), static_cast<ULONG>(bytes.size()), &written)) &&
           written == static_cast<ULONG>(bytes.size());
}

const char* FormatOfImageFormat(const GUID& format) {
    if (format == Gdiplus::ImageFormatPNG) return "png";
    if (format == Gdiplus::ImageFormatBMP || format == Gdiplus::ImageFormatMemoryBMP) return "bmp";
    if (format == Gdiplus::ImageFormatGIF) return "gif";
    if (format == Gdiplus::ImageFormatJPEG) return "jpeg";
    return nullptr;
}

namespace {

// GIF89a with one picture: 256 colours at most, fully transparent pixels keep a transparent index, LZW coded.
class GifWriter {
public:
    explicit GifWriter(QByteArray* out) : out_(*out) {}

    void Write(const QImage& source) {
        const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
        // GIF has no partial transparency: alpha below 128 counts as transparent here and again
        // when the pixels are written, and the two tests must agree.
        bool transparent = false;
        for (int y = 0; y < argb.height() && !transparent; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(row[x]) < 128) {
                    transparent = true;
                    break;
                }
        }
        QImage indexed = argb.convertToFormat(QImage::Format_RGB32)
                             .convertToFormat(QImage::Format_Indexed8, transparent ? Qt::ThresholdDither : Qt::AutoColor);
        QVector<QRgb> table = indexed.colorTable();
        int transparentIndex = -1;
        if (transparent) {
            // Keep index 255 free for the transparent colour (Qt quantises to at most 256; drop to 255 if needed).
            if (table.size() >= 256) {
                indexed = argb.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
                table = indexed.colorTable();
                if (table.size() >= 256) transparent = false;
            }
            if (transparent) {
                transparentIndex = table.size();
                table.push_back(qRgb(0, 0, 0));
            }
        }
        // GIF colour tables hold a power of two entries: 5 colours need 3 bits and are padded to
        // 8. One colour still gets 2.
        int bits = 1;
        while ((1 << bits) < table.size()) ++bits;
        table.resize(1 << bits);

        out_.append("GIF89a", 6);
        Word(indexed.width());
        Word(indexed.height());
        out_.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));
        out_.append('\0');
        out_.append('\0');
        for (QRgb c : table) {
            out_.append(static_cast<char>(qRed(c)));
            out_.append(static_cast<char>(qGreen(c)));
            out_.append(static_cast<char>(qBlue(c)));
        }
        if (transparentIndex >= 0) {
            const char gce[] = {'\x21', '\xF9', '\x04', '\x01', '\0', '\0', static_cast<char>(transparentIndex), '\0'};
            out_.append(gce, sizeof gce);
        }
        out_.append('\x2C');
        Word(0);
        Word(0);
        Word(indexed.width());
        Word(indexed.height());
        out_.append('\0');
        std::vector<uint8_t> pixels;
        pixels.reserve(static_cast<size_t>(indexed.width()) * indexed.height());
        for (int y = 0; y < indexed.height(); ++y) {
            const uint8_t* row = indexed.constScanLine(y);
            const auto* alpha = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < indexed.width(); ++x)
                pixels.push_back(transparentIndex >= 0 && qAlpha(alpha[x]) < 128 ? static_cast<uint8_t>(transparentIndex) : row[x]);
        }
        // GIF allows no LZW code size below 2, so a two-colour picture uses 2 although its pixels
        // need 1 bit.
        Lzw(pixels, std::max(2, bits));
        out_.append('\x3B');
    }

private:
    void Word(int v) {
        out_.append(static_cast<char>(v & 0xFF));
        out_.append(static_cast<char>((v >> 8) & 0xFF));
    }

    // Codes below clear stand for single pixels; clear and end follow, and learned strings start
    // after them. With minCodeSize 2, clear is 4, end is 5 and the first string is 6, in 3-bit
    // codes.
    void Lzw(const std::vector<uint8_t>& pixels, int minCodeSize) {
        out_.append(static_cast<char>(minCodeSize));
        const int clear = 1 << minCodeSize, end = clear + 1;
        int codeSize = minCodeSize + 1, next = end + 1;
        std::map<std::pair<int, uint8_t>, int> dictionary;
        Emit(clear, codeSize);
        // prefix is the code of the longest match so far; -1 means no pixel was read yet. For
        // pixels 1, 1, 1 the loop emits 1, learns (1, 1) as 6 and then finds it, so 6 covers the
        // last two.
        int prefix = -1;
        for (uint8_t p : pixels) {
            if (prefix < 0) {
                prefix = p;
                continue;
            }
            auto it = dictionary.find({prefix, p});
            if (it != dictionary.end()) {
                prefix = it->second;
                continue;
            }
            Emit(prefix, codeSize);
            if (next < 4096) {
                dictionary[{prefix, p}] = next++;
                // The decoder learns each string one code later, so the width grows only once next
                // is past the limit: with 3-bit codes at 9, not at 8. Twelve bits are GIF's
                // maximum.
                if (next > (1 << codeSize) && codeSize < 12) ++codeSize;
            } else {
                // The table of 4096 codes is full. The clear code still goes out at the old width,
                // before the coding starts again with an empty table.
                Emit(clear, codeSize);
                dictionary.clear();
                codeSize = minCodeSize + 1;
                next = end + 1;
            }
            prefix = p;
        }
        if (prefix >= 0) Emit(prefix, codeSize);
        Emit(end, codeSize);
        // Pads the last bits with zeros to a byte; the final Flush then writes the short block,
        // and the zero byte ends the chain.
        if (bitCount_ > 0) block_.push_back(static_cast<char>(bitBuffer_ & 0xFF));
        Flush(true);
        out_.append('\0');
    }

    // Codes are packed from the low bit up and may straddle bytes. Fewer than 8 bits are left
    // between calls, so a 12-bit code makes at most 19 and fits the 32-bit buffer.
    void Emit(int code, int size) {
        bitBuffer_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += size;
        while (bitCount_ >= 8) {
            block_.push_back(static_cast<char>(bitBuffer_ & 0xFF));
            bitBuffer_ >>= 8;
            bitCount_ -= 8;
            Flush(false);
        }
    }

    // A sub-block's length is one byte, so 255 is its limit. Without all, a shorter rest waits for
    // more data: 300 bytes become a block of 255 and, at the end, one of 45.
    void Flush(bool all) {
        while (block_.size() >= 255 || (all && !block_.empty())) {
            const int n = std::min<int>(255, static_cast<int>(block_.size()));
            out_.append(static_cast<char>(n));
            out_.append(block_.data(), n);
            block_.erase(block_.begin(), block_.begin() + n);
        }
    }

    QByteArray& out_;
    std::vector<char> block_;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace

// A null image or format returns before the bytes are cleared; later failures do not restore them.
// A negative quality leaves Qt's default, and the GIF writer takes no quality.
bool EncodeImage(const QImage& image, const char* format, int quality, QByteArray* bytes) {
    if (image.isNull() || !format) return false;
    bytes->clear();
    if (std::strcmp(format, "gif") == 0) {
        GifWriter(bytes).Write(image);
        return true;
    }
    QBuffer buffer(bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    return writer.write(image);
}

}  // namespace qwin32::gdi
