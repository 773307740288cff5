// ImageFixtures: picture files that tests make themselves, byte by byte where the format matters (a two-frame GIF
// with delays, 24-bit and 8-bit palette BMPs, an ICO with 16- and 32-pixel pictures) and through Qt's writers
// otherwise (PNG with alpha, JPEG), plus a truncated PNG. No picture file is copied from elsewhere.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

namespace quillo::test::images {

inline void Put16(QByteArray& b, uint32_t v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(QByteArray& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct GifFrame {
    std::vector<uint8_t> indices;  // width * height, values 0..3
    int delay = 0;                 // 1/100 s; -1: no graphic control extension
};

// A GIF of 4 colours whose frames each cover the whole picture. The pixel data is LZW with a clear code before
// every second pixel, so every code stays 3 bits wide.
inline QByteArray Gif(int width, int height, const std::vector<GifFrame>& frames,
                      const std::vector<uint32_t>& palette = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF}) {
    QByteArray b("GIF89a");
    Put16(b, width);
    Put16(b, height);
    b.append('\x81');  // global table of 4 colours
    b.append('\0');
    b.append('\0');
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
        b.append(static_cast<char>(c >> 16));
        b.append(static_cast<char>(c >> 8));
        b.append(static_cast<char>(c));
    }
    if (frames.size() > 1) b.append(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    for (const GifFrame& f : frames) {
        if (f.delay >= 0) {
            b.append(QByteArray("\x21\xF9\x04\x00", 4));
            Put16(b, static_cast<uint32_t>(f.delay));
            b.append('\0');
            b.append('\0');
        }
        b.append('\x2C');
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, width);
        Put16(b, height);
        b.append('\0');
        b.append('\x02');  // minimum code size
        std::vector<char> data;
        uint32_t bits = 0;
        int count = 0;
        auto putCode = [&](int code) {
            bits |= static_cast<uint32_t>(code) << count;
            count += 3;
            while (count >= 8) {
                data.push_back(static_cast<char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (size_t i = 0; i < f.indices.size(); ++i) {
            if (i % 2 == 0) putCode(4);
            putCode(f.indices[i]);
        }
        putCode(5);
        if (count > 0) data.push_back(static_cast<char>(bits & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            b.append(static_cast<char>(n));
            b.append(data.data() + at, static_cast<qsizetype>(n));
        }
        b.append('\0');
    }
    b.append('\x3B');
    return b;
}

// Two 8 x 8 frames, red then blue, with delays 10 and 30 (1/100 s).
inline QByteArray TwoFrameGif() {
    return Gif(8, 8, {{std::vector<uint8_t>(64, 0), 10}, {std::vector<uint8_t>(64, 1), 30}});
}

inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A PNG of one colour as bytes, as the core hands portraits out.
inline std::vector<uint8_t> PlainPng(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QByteArray bytes = Encoded(image, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// 12 x 10: left half opaque red, right half half-transparent blue, top-left pixel fully transparent.
inline QImage AlphaPicture() {
    QImage image(12, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) image.setPixel(x, y, x < 6 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 255, 128));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}
inline QByteArray AlphaPng() { return Encoded(AlphaPicture(), "png"); }
inline QByteArray TruncatedPng() {
    const QByteArray whole = Encoded(AlphaPicture(), "png");
    return whole.left(whole.size() / 2);
}

// A picture of four quadrants: red, green / blue, white (width and height even).
inline QRgb Quadrant(int x, int y, int width, int height) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)) : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
}
inline QImage QuadrantPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, Quadrant(x, y, width, height));
    return image;
}
inline QByteArray Jpeg(int width, int height) { return Encoded(QuadrantPicture(width, height), "jpeg", 90); }

inline void BmpHeaders(QByteArray& b, int width, int height, int bitCount, uint32_t colors, uint32_t imageSize) {
    const uint32_t offset = 14 + 40 + 4 * colors;
    b.append("BM", 2);
    Put32(b, offset + imageSize);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));  // bottom-up
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(bitCount));
    Put32(b, 0);
    Put32(b, imageSize);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, colors);
    Put32(b, 0);
}

// A 24-bit BMP of the quadrant picture.
inline QByteArray Bmp24(int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    QByteArray b;
    BmpHeaders(b, width, height, 24, 0, static_cast<uint32_t>(stride * height));
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const QRgb c = Quadrant(x, y, width, height);
            row[x * 3] = static_cast<char>(qBlue(c));
            row[x * 3 + 1] = static_cast<char>(qGreen(c));
            row[x * 3 + 2] = static_cast<char>(qRed(c));
        }
        b.append(row);
    }
    return b;
}

// An 8-bit palette BMP: pixel (x, y) has index (x + y) % 4 of the table red, green, blue, magenta.
inline const std::vector<QRgb>& PaletteColors() {
    static const std::vector<QRgb> colors = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 255)};
    return colors;
}
inline QByteArray Bmp8(int width, int height) {
    const int stride = (width + 3) & ~3;
    QByteArray b;
    BmpHeaders(b, width, height, 8, 4, static_cast<uint32_t>(stride * height));
    for (QRgb c : PaletteColors()) {
        b.append(static_cast<char>(qBlue(c)));
        b.append(static_cast<char>(qGreen(c)));
        b.append(static_cast<char>(qRed(c)));
        b.append('\0');
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) row[x] = static_cast<char>((x + y) % 4);
        b.append(row);
    }
    return b;
}

// An ICO with a 16 x 16 picture (opaque green, transparent left column) and a 32 x 32 one (opaque blue,
// transparent left column), 32 bits each with their AND masks.
inline QByteArray Ico() {
    struct Entry {
        int size;
        QRgb color;
    };
    const Entry entries[] = {{16, qRgb(0, 160, 0)}, {32, qRgb(0, 0, 200)}};
    std::vector<QByteArray> images;
    for (const Entry& e : entries) {
        QByteArray d;
        Put32(d, 40);
        Put32(d, static_cast<uint32_t>(e.size));
        Put32(d, static_cast<uint32_t>(e.size * 2));
        Put16(d, 1);
        Put16(d, 32);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        for (int y = e.size - 1; y >= 0; --y)
            for (int x = 0; x < e.size; ++x) {
                const bool clear = x == 0;
                d.append(static_cast<char>(qBlue(e.color)));
                d.append(static_cast<char>(qGreen(e.color)));
                d.append(static_cast<char>(qRed(e.color)));
                d.append(static_cast<char>(clear ? 0 : 255));
            }
        const int maskStride = ((e.size + 31) / 32) * 4;
        for (int y = 0; y < e.size; ++y) {
            QByteArray row(maskStride, '\0');
            row[0] = static_cast<char>(0x80);  // the left column is transparent
            d.append(row);
        }
        images.push_back(d);
    }
    QByteArray b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 2);
    uint32_t offset = 6 + 16 * 2;
    for (size_t i = 0; i < 2; ++i) {
        b.append(static_cast<char>(entries[i].size));
        b.append(static_cast<char>(entries[i].size));
        b.append('\0');
        b.append('\0');
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, static_cast<uint32_t>(images[i].size()));
        Put32(b, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const QByteArray& d : images) b.append(d);
    return b;
}

}  // namespace quillo::test::images
